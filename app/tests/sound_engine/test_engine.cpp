// An engine library for tests. It answers the four-function interface and is
// told how to behave through the environment, read once when the library
// first answers (so each copy of the file, loaded separately, keeps what was
// set when it loaded):
//
//   TESSARYN_TEST_ENGINE_VERSION  the version it reports (default 21)
//   TESSARYN_TEST_ENGINE_ABI      the ABI it reports (default 1)
//   TESSARYN_TEST_ENGINE_MODE     "ok" (default), "no_answer" (null reply),
//                                 "error" (status 1 with an error text holding
//                                 one invalid UTF-8 byte), "empty" (sing answers
//                                 zero bytes), "pitch_long" (one value too
//                                 many), "cal_nan", "cal_two" (two values)
//
// Answers in "ok" mode, with v the version:
//   sing         4800 samples, sample i = v / 100 + (i % 10) / 1000 (32-bit)
//   pitch        `len` values, each v (64-bit)
//   calibration  one value, v / 10
//
// Control functions (found by opening the same file again, which gives the
// same loaded copy): tessaryn_test_engine_hold_pitch(1) makes "pitch" calls
// wait until tessaryn_test_engine_hold_pitch(0); tessaryn_test_engine_count
// ("call", "free", "pitch_waiting") counts; tessaryn_test_engine_last_request
// copies the last request's bytes.
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Config {
    uint32_t version = 21;
    uint32_t abi = 1;
    std::string mode = "ok";
};

const Config& config() {
    static const Config c = [] {
        Config c;
        if (const char* v = std::getenv("TESSARYN_TEST_ENGINE_VERSION")) c.version = std::strtoul(v, nullptr, 10);
        if (const char* v = std::getenv("TESSARYN_TEST_ENGINE_ABI")) c.abi = std::strtoul(v, nullptr, 10);
        if (const char* v = std::getenv("TESSARYN_TEST_ENGINE_MODE")) c.mode = v;
        return c;
    }();
    return c;
}

std::mutex g_mutex;
std::condition_variable g_changed;
bool g_hold_pitch = false;
uint64_t g_calls = 0, g_frees = 0, g_pitch_waiting = 0;
std::string g_last_request;

[[maybe_unused]] uint8_t* copy_out(const void* bytes, size_t n, size_t* len) {
    auto* out = static_cast<uint8_t*>(std::malloc(n ? n : 1));
    if (n) std::memcpy(out, bytes, n);
    *len = n;
    return out;
}

[[maybe_unused]] std::string op_of(const std::string& request) {
    const std::string key = "\"op\":\"";
    const size_t at = request.find(key);
    if (at == std::string::npos) return {};
    const size_t end = request.find('"', at + key.size());
    return request.substr(at + key.size(), end - at - key.size());
}

[[maybe_unused]] uint64_t len_of(const std::string& request) {
    const std::string key = "\"len\":";
    const size_t at = request.rfind(key);
    return at == std::string::npos ? 0 : std::strtoull(request.c_str() + at + key.size(), nullptr, 10);
}

}  // namespace

#ifndef TEST_ENGINE_NO_ABI
EXPORT uint32_t tessaryn_engine_abi() { return config().abi; }
#endif
EXPORT uint32_t tessaryn_engine_version() { return config().version; }

#ifndef TEST_ENGINE_NO_CALL
EXPORT int32_t tessaryn_engine_call(const uint8_t* request, size_t request_len, uint8_t** reply, size_t* reply_len) {
    const std::string text(reinterpret_cast<const char*>(request), request_len);
    const Config& c = config();
    const std::string op = op_of(text);
    {
        std::unique_lock lock(g_mutex);
        ++g_calls;
        g_last_request = text;
        if (op == "pitch" && g_hold_pitch) {
            ++g_pitch_waiting;
            g_changed.notify_all();
            g_changed.wait(lock, [] { return !g_hold_pitch; });
            --g_pitch_waiting;
        }
    }
    if (c.mode == "no_answer") return 0;
    if (c.mode == "error") {
        static const char kText[] = "voice \xFF broke";
        *reply = copy_out(kText, sizeof kText - 1, reply_len);
        return 1;
    }
    if (op == "sing") {
        if (c.mode == "empty") {
            *reply = copy_out(nullptr, 0, reply_len);
            return 0;
        }
        float samples[4800];
        for (int i = 0; i < 4800; ++i) {
            samples[i] = static_cast<float>(c.version) / 100.0f + static_cast<float>(i % 10) / 1000.0f;
        }
        *reply = copy_out(samples, sizeof samples, reply_len);
        return 0;
    }
    if (op == "pitch") {
        uint64_t n = len_of(text) + (c.mode == "pitch_long" ? 1 : 0);
        if (n > (1u << 24)) n = 1u << 24;
        std::string bytes(n * 8, '\0');
        const double v = c.version;
        for (uint64_t i = 0; i < n; ++i) std::memcpy(&bytes[i * 8], &v, 8);
        *reply = copy_out(bytes.data(), bytes.size(), reply_len);
        return 0;
    }
    if (op == "calibration") {
        double values[2] = {c.version / 10.0, c.version / 10.0};
        if (c.mode == "cal_nan") values[0] = std::strtod("nan", nullptr);
        *reply = copy_out(values, c.mode == "cal_two" ? 16 : 8, reply_len);
        return 0;
    }
    static const char kUnknown[] = "unknown op";
    *reply = copy_out(kUnknown, sizeof kUnknown - 1, reply_len);
    return 2;
}

EXPORT void tessaryn_engine_free(uint8_t* reply, size_t) {
    {
        std::lock_guard lock(g_mutex);
        ++g_frees;
    }
    std::free(reply);
}
#endif

EXPORT void tessaryn_test_engine_hold_pitch(int hold) {
    std::lock_guard lock(g_mutex);
    g_hold_pitch = hold != 0;
    g_changed.notify_all();
}

EXPORT uint64_t tessaryn_test_engine_count(const char* what) {
    std::lock_guard lock(g_mutex);
    const std::string w = what ? what : "";
    if (w == "call") return g_calls;
    if (w == "free") return g_frees;
    if (w == "pitch_waiting") return g_pitch_waiting;
    return 0;
}

EXPORT size_t tessaryn_test_engine_last_request(char* out, size_t cap) {
    std::lock_guard lock(g_mutex);
    const size_t n = g_last_request.size() < cap ? g_last_request.size() : cap;
    if (out && n) std::memcpy(out, g_last_request.data(), n);
    return g_last_request.size();
}
