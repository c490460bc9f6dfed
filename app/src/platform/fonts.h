// System fonts: where the Japanese fall-back font lives (Noto Sans CJK JP,
// found through fontconfig). The caller reads the file.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {

struct FontFile {
    std::filesystem::path path;
    int face = 0;  // index of the face within a collection (.ttc)
};

// Noto Sans CJK JP's regular face, or none when fontconfig finds no font of that family.
std::optional<FontFile> japanese_font_file();

}  // namespace platform
