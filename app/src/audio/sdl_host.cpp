// The SDL2 sound output host. Only SDL's audio subsystem (with the event queue
// that tells of a removed device) is started here; the video subsystem
// belongs to the window and is never touched.
#include <SDL.h>
#include <fmt/format.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "audio/host.h"

namespace audio {

namespace {

// A driver that does not report a device's preferred configuration (the
// "disk" and "dummy" drivers, some PulseAudio set-ups) is opened with this;
// SDL converts to whatever the device really takes.
constexpr StreamConfig kFallbackConfig{SampleFormat::F32, 2, 48000};

std::string sdl_error() {
    const char* e = SDL_GetError();
    return (e && *e) ? std::string(e) : std::string("unknown SDL error");
}

SampleFormat from_sdl(SDL_AudioFormat f) {
    switch (f) {
        case AUDIO_U8:
            return SampleFormat::U8;
        case AUDIO_S8:
            return SampleFormat::I8;
        case AUDIO_S16LSB:
        case AUDIO_S16MSB:
            return SampleFormat::I16;
        case AUDIO_U16LSB:
        case AUDIO_U16MSB:
            return SampleFormat::U16;
        case AUDIO_S32LSB:
        case AUDIO_S32MSB:
            return SampleFormat::I32;
        case AUDIO_F32LSB:
        case AUDIO_F32MSB:
            return SampleFormat::F32;
        default:
            return SampleFormat::I32;
    }
}

StreamConfig from_spec(const SDL_AudioSpec& spec) {
    StreamConfig c;
    c.format = from_sdl(spec.format);
    c.channels = spec.channels > 0 ? spec.channels : 2;
    c.sample_rate = spec.freq > 0 ? static_cast<uint32_t>(spec.freq) : 48000;
    return c;
}

// What the error callback hears when SDL reports the stream's device gone.
constexpr const char* kDeviceRemovedText = "the sound device was removed";

class SdlStream : public AudioStream {
public:
    SdlStream(DataCallback data, ErrorCallback error) : data_(std::move(data)), error_(std::move(error)) {}
    ~SdlStream() override {
        // After SDL_DelEventWatch returns no watch call runs (SDL holds its
        // watcher lock around each); SDL_CloseAudioDevice waits for a running
        // callback and calls no more.
        if (watching_) SDL_DelEventWatch(&SdlStream::watch, this);
        if (device_ != 0) SDL_CloseAudioDevice(device_);
    }
    // SDL tells of a device that went away (unplugged, its server gone) only
    // by an SDL_AUDIODEVICEREMOVED event, posted from its own threads; the
    // watch sees it as it is posted, whoever drains the queue.
    void watch_removal() {
        SDL_AddEventWatch(&SdlStream::watch, this);
        watching_ = true;
    }
    static int SDLCALL watch(void* user, SDL_Event* event) {
        auto* self = static_cast<SdlStream*>(user);
        if (event->type == SDL_AUDIODEVICEREMOVED && event->adevice.iscapture == 0 &&
            event->adevice.which == self->device_ && !self->removed_.exchange(true)) {
            try {
                if (self->error_) self->error_(kDeviceRemovedText);
            } catch (...) {
                // SDL's thread must not unwind; the holder learns nothing more.
            }
        }
        return 1;
    }
    Result<void> play() override {
        SDL_PauseAudioDevice(device_, 0);
        if (SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_PLAYING) return fail(sdl_error());
        return {};
    }

    static void SDLCALL trampoline(void* user, Uint8* stream, int len) {
        auto* self = static_cast<SdlStream*>(user);
        const size_t bytes = len > 0 ? static_cast<size_t>(len) : 0;
        try {
            if (auto* f = std::get_if<DataCallbackF32>(&self->data_)) {
                call(*f, stream, bytes);
            } else if (auto* i = std::get_if<DataCallbackI16>(&self->data_)) {
                call(*i, stream, bytes);
            } else if (auto* u = std::get_if<DataCallbackU16>(&self->data_)) {
                call(*u, stream, bytes);
            }
        } catch (...) {
            // An audio thread must not unwind into SDL: the block is silence.
            std::memset(stream, self->silence_, bytes);
        }
    }

    template <class T>
    static void call(const std::function<void(std::span<T>)>& fn, Uint8* stream, size_t bytes) {
        if (fn) {
            fn(std::span<T>(reinterpret_cast<T*>(stream), bytes / sizeof(T)));
        } else {
            std::memset(stream, 0, bytes);
        }
    }

    SDL_AudioDeviceID device_ = 0;
    Uint8 silence_ = 0;

private:
    DataCallback data_;
    ErrorCallback error_;  // the device's removal, once
    bool watching_ = false;
    std::atomic<bool> removed_{false};
};

class SdlHost : public AudioHost {
public:
    std::string_view name() const override { return "sdl"; }

    std::vector<AudioDevice> output_devices() override {
        std::vector<AudioDevice> out;
        if (!start()) return out;
        const int n = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < n; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 0);
            AudioDevice d;
            if (name) {
                d.endpoint = name;
                d.name = name;
            }
            out.push_back(std::move(d));
        }
        return out;
    }

    std::optional<AudioDevice> default_output_device() override {
        if (!start()) return std::nullopt;
        char* name = nullptr;
        SDL_AudioSpec spec{};
        if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && name) {
            AudioDevice d{std::string(name), std::string(name)};
            SDL_free(name);
            return d;
        }
        // No name for the default: SDL's own default device, endpoint "".
        if (SDL_GetCurrentAudioDriver() == nullptr) return std::nullopt;
        return AudioDevice{std::string(), std::string("Default output")};
    }

    Result<StreamConfig> default_output_config(const AudioDevice& device) override {
        if (!start()) return fail(sdl_error());
        SDL_AudioSpec spec{};
        if (!device.endpoint || device.endpoint->empty()) {
            char* name = nullptr;
            if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0) {
                SDL_free(name);
                return from_spec(spec);
            }
            return kFallbackConfig;
        }
        const int n = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < n; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 0);
            if (name && *device.endpoint == name) {
                if (SDL_GetAudioDeviceSpec(i, 0, &spec) == 0) return from_spec(spec);
                return kFallbackConfig;
            }
        }
        return fail(fmt::format("the device {} is gone", *device.endpoint));
    }

    Result<std::unique_ptr<AudioStream>> build_output_stream(const AudioDevice& device, const StreamConfig& config,
                                                             DataCallback data, ErrorCallback error) override {
        if (auto ok = check_playable_format(config.format); !ok) return fail(ok.error());
        if (!start()) return fail(sdl_error());
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(std::min<uint32_t>(config.sample_rate, INT32_MAX));
        want.format = config.format == SampleFormat::F32   ? AUDIO_F32SYS
                      : config.format == SampleFormat::I16 ? AUDIO_S16SYS
                                                           : AUDIO_U16SYS;
        want.channels = static_cast<Uint8>(std::min<uint16_t>(config.channels, 255));
        want.samples = 0;  // SDL's default block for the rate
        auto stream = std::make_unique<SdlStream>(std::move(data), std::move(error));
        want.callback = &SdlStream::trampoline;
        want.userdata = stream.get();
        SDL_AudioSpec have{};
        const char* name = (device.endpoint && !device.endpoint->empty()) ? device.endpoint->c_str() : nullptr;
        // No ALLOW_* flags: SDL converts, so the callback always sees `config`.
        const SDL_AudioDeviceID id = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
        if (id == 0) return fail(sdl_error());
        stream->device_ = id;
        stream->silence_ = have.silence;
        stream->watch_removal();
        return std::unique_ptr<AudioStream>(std::move(stream));
    }

private:
    // Starts the audio subsystem once; SDL reads SDL_AUDIODRIVER here.
    bool start() {
        std::lock_guard lock(mutex_);
        if (!tried_) {
            tried_ = true;
            // The event subsystem carries the removal of a device.
            started_ = SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS) == 0;
        }
        return started_;
    }
    std::mutex mutex_;
    bool tried_ = false;
    bool started_ = false;
};

}  // namespace

AudioHost& sdl_audio_host() {
    static SdlHost* host = new SdlHost();
    return *host;
}

}  // namespace audio
