/*
 * Joins and splits consonant names, shifts automation curves in time, cuts notes into phrases, and
 * keeps a per-thread flag word that scoped objects replace and put back.
 */
#include "synth/engine.h"

#include "base/text.h"

namespace {

thread_local std::optional<uint16_t> render_flags_override;

void shift_lane(std::optional<Curve>& lane, double offset) {
    if (!lane) return;
    for (double& t : lane->t) t -= offset;
}

}  // namespace

std::optional<std::string> join_consonant_names(const std::vector<std::string>& names) {
    if (names.empty()) return std::nullopt;
    std::string out;
    for (const std::string& name : names) {
        // Tests the text so far, so empty names at the front add no space.
        if (!out.empty()) out.push_back(' ');
        out += name;
    }
    return out;
}

std::vector<std::string> split_consonant_names(const std::optional<std::string>& text) {
    std::vector<std::string> names;
    if (!text) return names;
    for (std::string_view piece : text::split_white_space(*text)) names.emplace_back(piece);
    return names;
}

AutoCurves AutoCurves::shifted(double offset) const {
    AutoCurves out = *this;
    for (std::optional<Curve>& lane : out.lanes) shift_lane(lane, offset);
    return out;
}

bool AutoCurves::is_empty() const {
    for (const std::optional<Curve>& lane : lanes)
        if (lane) return false;
    return true;
}

std::vector<std::vector<EngineNote>> split_phrases(const std::vector<EngineNote>& notes) {
    std::vector<std::vector<EngineNote>> phrases;
    std::vector<EngineNote> current;
    for (const EngineNote& note : notes) {
        if (!current.empty()) {
            const EngineNote& last = current.back();
            // With the last note ending at 1.0 s, a start at 1.3 stays and one at 1.4 splits; an
            // overlap gives a negative gap and stays.
            if (note.start - (last.start + last.dur) > PHRASE_GAP_SECONDS) {
                phrases.push_back(std::move(current));
                // The move leaves the vector's contents unspecified, so it is emptied before
                // reuse.
                current.clear();
            }
        }
        current.push_back(note);
    }
    if (!current.empty()) phrases.push_back(std::move(current));
    return phrases;
}

// An override of 0 counts as set and gives 0, not the default.
uint16_t render_flags() { return render_flags_override.value_or(DEFAULT_RENDER_FLAGS); }

// The old slot is copied before the body overwrites it, so nested scopes must end in reverse order
// on the same thread.
ScopedRenderFlags::ScopedRenderFlags(uint16_t value) : previous_(render_flags_override) {
    render_flags_override = value;
}

ScopedRenderFlags::~ScopedRenderFlags() { render_flags_override = previous_; }

std::optional<uint16_t> ScopedRenderFlags::current_override() { return render_flags_override; }
