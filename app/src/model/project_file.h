// Project files: one compact JSON text whose root object is the `Project`.
//
// `load_project_file` reads a ".tessaryn" file (any letter case) and settles the
// languages of its tracks; any other extension is a song of another editor and
// goes through the song import (import_project.h). `save_project_file` writes
// the project in the compact form, keys in declaration order, through a
// temporary file that replaces the old one only when it is complete.
//
// The JSON form of every record is declared here as `read_json`/`write_json`
// for the shared JSON layer: an object with exact keys in any order or an array
// of the values in key order; unknown keys skipped; "duplicate field `k`",
// "missing field `k`"; null only where a value is optional. A track writes no
// `span` when it is all zero and no `voice_modes` when it is empty.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "model/engine_json.h"
#include "model/enum_json.h"
#include "model/project.h"

// The project file's own type: its extension, compared after lower-casing,
// and the name the file dialogs give it.
inline constexpr std::string_view kProjectExtension = "tessaryn";
inline constexpr std::string_view kProjectTypeName = "Tessaryn project";

// Every extension `load_project_file` opens: the project's own, then the song
// formats of the import (import/import.h) in their table's order.
std::vector<std::string> openable_extensions();

// Largest project file read; a real song is a few megabytes.
inline constexpr size_t kMaxProjectFileBytes = size_t{256} << 20;

// The most notes a project holds, all tracks together. A real song has a few
// thousand and an imported one at most 100,000; without a bound a valid 214 MB
// file of 10 million small notes took 7.1 GB to read. The reader refuses a file
// beyond it (having built no more than this many notes), and the editor refuses
// every edit that would pass it, so that it never makes a project it cannot
// open again. A million notes take about half a gigabyte in memory.
inline constexpr size_t kMaxProjectNotes = 1'000'000;

// The notes of every track.
size_t count_project_notes(const Project& project);
// "the project has too many notes ({notes}; at most {limit})", both grouped
// by thousands: "(1,000,001; at most 1,000,000)".
std::string too_many_notes_text(size_t notes, size_t limit = kMaxProjectNotes);
// None when `added` more notes keep the project within kMaxProjectNotes; else
// "the project would have {total} notes, and a project holds at most 1,000,000".
std::optional<std::string> added_notes_refusal(const Project& project, size_t added);

// Reads a project (or imports a song of another editor). Failures:
// "{path}: {error}", "not a Tessaryn project: {reader message at line L column C}",
// "not a Tessaryn project", `too_many_notes_text`, or the import's own message
// (for a type it does not open, "unsupported project type .{ext} (supported:
// {openable_extensions, joined by ", "})").
Result<Project> load_project_file(const std::filesystem::path& path);
// Writes the project. Failure: "{path}: {error}".
Result<void> save_project_file(const Project& project, const std::filesystem::path& path);

// The project as the file holds it (a cleaned copy: see `clean_for_saving`).
std::string project_to_text(const Project& project);
// Reads a project text as `load_project_file` does after reading the file:
// parse, format check, note count, default tempo, repairs, languages. Beyond
// `max_notes` notes the later ones are counted, not built, and the text is
// refused with `too_many_notes_text`.
Result<Project> project_from_text(std::string_view text, size_t max_notes = kMaxProjectNotes);

// A copy that always reads back: every non-finite number becomes its field's
// default (none for optional values), and lane, tempo and curve points holding
// one are dropped. The JSON writer would put null there, which the reader
// accepts only for optional values.
Project clean_for_saving(Project project);
// Repairs after loading: a curve whose `t` and `c` differ in length is cut to
// the shorter one.
void repair_after_load(Project& project);

Result<void> read_json(json::Reader& r, TempoPoint& out);
void write_json(json::Writer& w, const TempoPoint& value);
Result<void> read_json(json::Reader& r, SylData& out);
void write_json(json::Writer& w, const SylData& value);
Result<void> read_json(json::Reader& r, PhAdj& out);
void write_json(json::Writer& w, const PhAdj& value);
Result<void> read_json(json::Reader& r, Expr& out);
void write_json(json::Writer& w, const Expr& value);
Result<void> read_json(json::Reader& r, Group& out);
void write_json(json::Writer& w, const Group& value);
Result<void> read_json(json::Reader& r, Blend& out);
void write_json(json::Writer& w, const Blend& value);
Result<void> read_json(json::Reader& r, AudioSpan& out);
void write_json(json::Writer& w, const AudioSpan& value);
Result<void> read_json(json::Reader& r, Curves& out);
void write_json(json::Writer& w, const Curves& value);
Result<void> read_json(json::Reader& r, NoteStyle& out);
void write_json(json::Writer& w, const NoteStyle& value);
Result<void> read_json(json::Reader& r, NoteData& out);
void write_json(json::Writer& w, const NoteData& value);
Result<void> read_json(json::Reader& r, TrackData& out);
void write_json(json::Writer& w, const TrackData& value);
Result<void> read_json(json::Reader& r, Project& out);
void write_json(json::Writer& w, const Project& value);
