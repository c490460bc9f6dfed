// The sound output host: the output devices, the default device and its
// default configuration, and output streams that pull samples through a data
// callback. Playback builds on the `AudioHost` interface; `sdl_audio_host()`
// is the real one (SDL2's audio subsystem only, never its video), and
// `FakeAudioHost` (audio/fake_host.h) drives the callback by hand in tests.
//
// Also here: the two process-wide values that the settings step writes, the
// chosen output device (`set_output_device_name`) and the listening gain, and
// `output_device_name`, one step of the device list the settings page shows.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace audio {

// Sample formats a device may ask for. Only I16, U16 and F32 can be played;
// the others exist so that the refusal can name them.
enum class SampleFormat : uint8_t { I8, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64, DsdU8, DsdU16, DsdU32 };

// "I8", "I16", ... "F32", "F64", "DsdU8", "DsdU16", "DsdU32".
std::string_view sample_format_name(SampleFormat format);

struct StreamConfig {
    SampleFormat format = SampleFormat::F32;
    uint16_t channels = 2;         // at least 1
    uint32_t sample_rate = 48000;  // frames per second
    bool operator==(const StreamConfig&) const = default;
};

// One output device as the host lists it. Either text may be missing when the
// host cannot read it; a device without an endpoint gives no list entry.
struct AudioDevice {
    std::optional<std::string> endpoint;  // the host's own identifier of the device
    std::optional<std::string> name;      // display name
    bool operator==(const AudioDevice&) const = default;
};

// The data callbacks, one per playable format: each fills a device block of
// interleaved samples (a whole number of frames as a rule).
using DataCallbackF32 = std::function<void(std::span<float>)>;
using DataCallbackI16 = std::function<void(std::span<int16_t>)>;
using DataCallbackU16 = std::function<void(std::span<uint16_t>)>;
using DataCallback = std::variant<DataCallbackF32, DataCallbackI16, DataCallbackU16>;
// Asynchronous errors of a running stream, as the host describes them.
using ErrorCallback = std::function<void(std::string_view)>;

// A built output stream. `play` starts the callbacks; destroying the stream
// stops them (after the destructor returns, the callback is never called
// again and has been released).
class AudioStream {
public:
    virtual ~AudioStream() = default;
    virtual Result<void> play() = 0;
};

class AudioHost {
public:
    virtual ~AudioHost() = default;
    // The host's name, the part before the colon of a device identifier ("sdl").
    virtual std::string_view name() const = 0;
    virtual std::vector<AudioDevice> output_devices() = 0;
    virtual std::optional<AudioDevice> default_output_device() = 0;
    // The device whose endpoint identifier is exactly `endpoint`, when present.
    virtual std::optional<AudioDevice> find_output_device(std::string_view endpoint);
    // Sample format, channels and rate the device prefers. Failure: the host's text.
    virtual Result<StreamConfig> default_output_config(const AudioDevice& device) = 0;
    // A stream for `device` with exactly `config`. The callback's kind must
    // match config.format (F32, I16, U16); any other format fails with
    // "Unsupported sound output format {}" (the format's short name).
    virtual Result<std::unique_ptr<AudioStream>> build_output_stream(const AudioDevice& device,
                                                                     const StreamConfig& config, DataCallback data,
                                                                     ErrorCallback error) = 0;
};

// The SDL2 host, process-wide and never destroyed. Its name is "sdl"; the
// endpoint identifier of a device is its SDL device name, and the default
// device has the endpoint "" (SDL's own default).
AudioHost& sdl_audio_host();

// "Unsupported sound output format {}" for formats other than F32, I16, U16.
Result<void> check_playable_format(SampleFormat format);

// A device list entry: identifier text "{host}:{endpoint}" and display name.
struct OutputDeviceEntry {
    std::string id;
    std::string name;
    bool operator==(const OutputDeviceEntry&) const = default;
};

// The entry of one device, or none when its endpoint (or its display name)
// cannot be read.
std::optional<OutputDeviceEntry> output_device_name(const AudioHost& host, AudioDevice device);

// The endpoint named by an identifier text, when its part before the first
// colon is the host's name (compared without regard to ASCII case).
std::optional<std::string> parse_device_identifier(std::string_view host_name, std::string_view identifier);

// The process-wide output device setting (an identifier text; none = the
// system default). Written by the settings step, read when a stream opens.
void set_output_device_name(std::optional<std::string> value);
std::optional<std::string> output_device_setting();

// The device a new stream plays on: the stored identifier's device when it
// reads and is present, else the host's default device; no device at all
// gives "No sound output device found". The setting's lock is not held while
// the host is asked.
Result<AudioDevice> choose_output_device(AudioHost& host);

// The listening gain, 10^(master_db / 20); scales playback and previews only.
// Read once per block by the sound callback without a lock.
float listening_gain();
void set_listening_gain(float gain);
// The settings step's form: stores 10^(master_db / 20), computed in double.
void set_listening_gain_db(double master_db);

}  // namespace audio
