/*
 * Keeps two process-wide values, a device identifier behind a mutex and a gain in an atomic, and
 * picks the device for a stream. Choosing copies the stored identifier, splits off the host's name
 * and asks the host for the endpoint; if a step yields nothing, the host's default is used. List
 * entries are built in the same "host:endpoint" form, so an entry's id can be stored and parsed
 * back.
 */
#include "audio/host.h"

#include <fmt/format.h>

#include <cmath>
#include <mutex>
#include <utility>

namespace audio {

namespace {

struct DeviceSetting {
    std::mutex mutex;
    // Read and written only with the mutex held; nullopt means the system default.
    std::optional<std::string> value;
};
// Never destroyed: a stream may be opened from a thread still running at exit.
DeviceSetting& device_setting() {
    static DeviceSetting* s = new DeviceSetting();
    return *s;
}

// Relaxed order is enough in the accessors below because the gain stands alone: no other data is
// published through it.
std::atomic<float> g_listening_gain{1.0f};
static_assert(std::atomic<float>::is_always_lock_free, "the sound callback reads the gain without a lock");

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::string_view sample_format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8:
            return "I8";
        case SampleFormat::I16:
            return "I16";
        case SampleFormat::I24:
            return "I24";
        case SampleFormat::I32:
            return "I32";
        case SampleFormat::I64:
            return "I64";
        case SampleFormat::U8:
            return "U8";
        case SampleFormat::U16:
            return "U16";
        case SampleFormat::U24:
            return "U24";
        case SampleFormat::U32:
            return "U32";
        case SampleFormat::U64:
            return "U64";
        case SampleFormat::F32:
            return "F32";
        case SampleFormat::F64:
            return "F64";
        case SampleFormat::DsdU8:
            return "DsdU8";
        case SampleFormat::DsdU16:
            return "DsdU16";
        case SampleFormat::DsdU32:
            return "DsdU32";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "unknown";
}

Result<void> check_playable_format(SampleFormat format) {
    if (format == SampleFormat::F32 || format == SampleFormat::I16 || format == SampleFormat::U16) return {};
    return fail(fmt::format("Unsupported sound output format {}", sample_format_name(format)));
}

std::optional<AudioDevice> AudioHost::find_output_device(std::string_view endpoint) {
    // The returned vector lives until the loop ends, so the match can be moved out of it. With
    // duplicate endpoints the first one listed wins.
    for (AudioDevice& d : output_devices()) {
        if (d.endpoint && *d.endpoint == endpoint) return std::move(d);
    }
    return std::nullopt;
}

std::optional<OutputDeviceEntry> output_device_name(const AudioHost& host, AudioDevice device) {
    if (!device.endpoint || !device.name) return std::nullopt;
    // The device was taken by value, so its name can be moved out without touching the caller's
    // copy.
    return OutputDeviceEntry{fmt::format("{}:{}", host.name(), *device.endpoint), std::move(*device.name)};
}

std::optional<std::string> parse_device_identifier(std::string_view host_name, std::string_view identifier) {
    // Only the first colon splits, so an endpoint may hold colons itself: "SDL:USB: Out" on host
    // "sdl" gives "USB: Out", and "sdl:" gives an empty endpoint rather than none.
    const size_t colon = identifier.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    if (!equal_ignoring_ascii_case(identifier.substr(0, colon), host_name)) return std::nullopt;
    return std::string(identifier.substr(colon + 1));
}

void set_output_device_name(std::optional<std::string> value) {
    DeviceSetting& s = device_setting();
    // Declared outside the locked block so that the previous string is freed after the mutex is
    // released.
    std::optional<std::string> old;
    {
        std::lock_guard lock(s.mutex);
        old = std::exchange(s.value, std::move(value));
    }
}

std::optional<std::string> output_device_setting() {
    DeviceSetting& s = device_setting();
    std::lock_guard lock(s.mutex);
    // The copy is made before the lock is released, so the caller never holds a reference into the
    // shared value.
    return s.value;
}

Result<AudioDevice> choose_output_device(AudioHost& host) {
    const std::optional<std::string> stored = output_device_setting();
    // A fallback leaves the setting as it is, so a device that was unplugged is chosen again by a
    // later call once the host lists it.
    if (stored) {
        if (auto endpoint = parse_device_identifier(host.name(), *stored)) {
            if (auto device = host.find_output_device(*endpoint)) return std::move(*device);
        }
    }
    if (auto device = host.default_output_device()) return std::move(*device);
    return fail("No sound output device found");
}

float listening_gain() { return g_listening_gain.load(std::memory_order_relaxed); }
void set_listening_gain(float gain) { g_listening_gain.store(gain, std::memory_order_relaxed); }
void set_listening_gain_db(double master_db) {
    // 0 dB gives 1.0, -20 dB gives 0.1, and minus infinity gives 0, which is silence.
    set_listening_gain(static_cast<float>(std::pow(10.0, master_db / 20.0)));
}

}  // namespace audio
