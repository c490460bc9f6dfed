#include "tracks/track_rows.h"

#include <array>

#include "roll/roll_frame.h"

namespace tracks {

ui::Rgba track_accent(const TrackData& track, size_t index) {
    if (track.audio) return ui::Rgba::rgb(0x8b, 0x8f, 0x97);
    return track_colour(track, index);
}

size_t current_after_delete(const Project& project, size_t current, size_t k) {
    const size_t n = project.tracks.size();
    if (n == 0) return 0;
    size_t c = current - (k < current ? 1 : 0);
    c = std::min(c, n - 1);
    if (project.tracks[c].audio) {
        c = 0;
        for (size_t i = 0; i < n; ++i)
            if (!project.tracks[i].audio) {
                c = i;
                break;
            }
    }
    return c;
}

size_t current_after_swap(size_t current, size_t k, size_t k2) {
    if (current == k) return k2;
    if (current == k2) return k;
    return current;
}

std::optional<std::string> rename_result(const std::string& buffer, const std::string& name) {
    const auto first = buffer.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return std::nullopt;
    const auto last = buffer.find_last_not_of(" \t\r\n\f\v");
    std::string t = buffer.substr(first, last - first + 1);
    if (t == name) return std::nullopt;
    return t;
}

}  // namespace tracks
