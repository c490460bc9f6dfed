// OpenUtau song reader (.ustx, a YAML document read by base/yaml.h).
//
// `import_ustx` reads the resolution, the tempo list, the tracks and the notes
// of every voice part into an ImportedSong. Errors: "not a .ustx file: {}"
// (the YAML reader's description), "empty .ustx file" and the budget's
// refusals.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/yaml.h"
#include "import/sequence.h"

// The reader's steps.
TempoPoint ustx_read_tempo(const yaml::Value* element);
ImportedTrack ustx_read_track(const yaml::Value* element, size_t index);
PitchPoint ustx_read_pitch_point(const yaml::Value* element);
// Never empty. A bracketed phoneme hint is used on an English track only when
// every symbol in it is ARPAbet; otherwise the word before it is read alone.
std::vector<ImportedSylItem> ustx_lyric_syllables(std::string_view lyric, std::string_view language);

// `source` names the file in the refusals of a song it will not import whole.
Result<ImportedSong> import_ustx(std::string_view bytes, std::string_view source = {});
