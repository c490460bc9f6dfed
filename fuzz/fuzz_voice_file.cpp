// Voice files from other users: any bytes must either fail with a text or read
// as a repaired file that writes and reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "voice/voice_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Result<VoiceFile> file = parse_voice_file(bytes);
    if (!file) {
        if (file.error().empty()) std::abort();
        return 0;
    }
    const std::string text = file->to_json();
    Result<VoiceFile> again = parse_voice_file(text);
    if (!again) {
        std::fprintf(stderr, "a written voice file did not read back: %s\n%s\n", again.error().c_str(), text.c_str());
        std::abort();
    }
    VoiceFile expected = *file;
    expected.version = VOICE_FILE_VERSION;  // a version 0 file is written as the current form
    if (!(*again == expected) || again->to_json() != text) {
        std::fprintf(stderr, "a voice file changed on its way through writing:\n%s\n", text.c_str());
        std::abort();
    }
    return 0;
}
