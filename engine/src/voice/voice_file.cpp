/*
 * Turns a VoiceFile into indented JSON text and back. Both directions share one field table and
 * one repair() pass: to_json() stamps the format and version on a copy, repairs it and writes it,
 * while parse_voice_file() reads the record, checks the format, then the version, and repairs
 * last, so a refused file never gets that far. save() and load_voice_file() add the file access
 * around these two.
 */
#include "voice/voice_file.h"

#include <fmt/format.h>

#include <cmath>

#include "base/files.h"
#include "base/json.h"

namespace {

constexpr json::Field<VoiceFile> VOICE_FILE_FIELDS[] = {
    json::field<&VoiceFile::format>("format", json::required),
    json::field<&VoiceFile::version>("version", json::required),
    json::field<&VoiceFile::author>("author"),
    json::field<&VoiceFile::description>("description"),
    json::field<&VoiceFile::sliders>("sliders"),
    json::field<&VoiceFile::base>("base"),
    json::field<&VoiceFile::profile>("profile", json::required),
};

// A slider outside -0.5 .. 1.5 is limited to it; a non-finite one is centred.
constexpr double SLIDER_LOWEST = -0.5;
constexpr double SLIDER_HIGHEST = 1.5;
constexpr double SLIDER_CENTRE = 0.5;

// NaN has to be caught first: fmax and fmin return the other operand when one is NaN, so it would
// come out as -0.5 instead of the centre 0.5. A finite 2.0 passes fmax unchanged and fmin brings
// it down to 1.5.
double repaired_slider(double v) {
    if (!std::isfinite(v)) return SLIDER_CENTRE;
    return std::fmin(SLIDER_HIGHEST, std::fmax(SLIDER_LOWEST, v));
}

// The reader's repair, also applied before writing so that a saved file
// always reads back as what was saved.
void repair(VoiceFile& file) {
    if (file.profile.mode != VOICE_MODE_CUSTOM) file.profile.mode = VOICE_MODE_REALISM;
    if (file.base && !preset_sliders(*file.base)) file.base.reset();
    // Full ranges whatever the mode: a "realism" voice may keep values that the
    // engine narrows only when it sings.
    std::string mode = std::move(file.profile.mode);
    file.profile.mode = VOICE_MODE_CUSTOM;
    file.profile = file.profile.clamped();
    // The assignment above replaced the whole profile, mode included, so the real mode goes back
    // only after it.
    file.profile.mode = std::move(mode);
    if (file.sliders) {
        Sliders& s = *file.sliders;
        for (double* v : {&s.gender, &s.size, &s.brightness, &s.breathiness, &s.tension, &s.power, &s.vibrato})
            *v = repaired_slider(*v);
    }
}

Result<void> read_json(json::Reader& r, VoiceFile& out) {
    return json::read_record(r, out, "VoiceFile", VOICE_FILE_FIELDS);
}

}  // namespace

VoiceFile VoiceFile::create(VoiceProfile profile, std::optional<Sliders> sliders, std::string author,
                            std::string description) {
    VoiceFile file;
    file.author = std::move(author);
    file.description = std::move(description);
    file.sliders = sliders;
    file.profile = std::move(profile);
    return file;
}

VoiceFile VoiceFile::with_base(std::optional<std::string_view> name) const {
    VoiceFile file = *this;
    if (name && preset_profile(*name))
        file.base = std::string(*name);
    else
        file.base.reset();
    return file;
}

std::string VoiceFile::to_json() const {
    // The repair works on a copy, so the object in memory keeps its values even where the written
    // text differs.
    VoiceFile file = *this;
    file.format = VOICE_FILE_FORMAT;
    file.version = VOICE_FILE_VERSION;
    repair(file);
    json::Writer w(json::Writer::Style::indented);
    json::write_record(w, file, VOICE_FILE_FIELDS);
    return w.take();
}

// The cap is the one load_voice_file() reads with, so a text too long to load again is refused
// here.
Result<void> VoiceFile::save(const std::filesystem::path& path) const {
    return files::save_file_atomic(path, to_json(), VOICE_FILE_SIZE_CAP);
}

Result<VoiceFile> parse_voice_file(std::string_view bytes) {
    // 1. The JSON form.
    VoiceFile file;
    // A fresh VoiceFile already carries the right format word, which would pass the check below by
    // itself; clearing it leaves that to the bytes.
    file.format.clear();
    file.version = 0;
    json::Reader r(bytes);
    Result<void> read = read_json(r, file);
    if (read) read = r.finish();
    if (!read) return fail(fmt::format("not a voice file: {}", read.error()));
    // 2. The format word.
    if (file.format != VOICE_FILE_FORMAT)
        return fail(fmt::format("not a Tessaryn voice (format {})", json::quoted(file.format)));
    // 3. The form version.
    if (file.version > VOICE_FILE_VERSION)
        return fail(
            fmt::format("voice file version {} is newer than this Tessaryn ({})", file.version, VOICE_FILE_VERSION));
    // 4.-7. Mode, base, ranges and sliders, repaired silently.
    repair(file);
    return file;
}

Result<VoiceFile> load_voice_file(const std::filesystem::path& path) {
    Result<std::string> bytes = files::read_file_capped(path, VOICE_FILE_SIZE_CAP);
    // Only a failed read names the path; a parse error comes back without it.
    if (!bytes) return fail(fmt::format("{}: {}", path.string(), bytes.error()));
    return parse_voice_file(*bytes);
}
