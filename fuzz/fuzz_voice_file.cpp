// Voice files from other users: any bytes must either fail with a text or read
// as a repaired file that writes and reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "voice/voice_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Result<VoiceFile> file = parse_voice_file(bytes);
    if (!file) {
        fuzz_require(!file.error().empty(), "a failure has a text");
        return 0;
    }
    const std::string text = file->to_json();
    Result<VoiceFile> again = parse_voice_file(text);
    if (!again) fuzz_broken("a written voice file did not read back: " + again.error() + "\n" + text);
    VoiceFile expected = *file;
    expected.version = VOICE_FILE_VERSION;  // a version 0 file is written as the current form
    fuzz_require(*again == expected && again->to_json() == text, "a voice file reads back as it was written");
    return 0;
}
