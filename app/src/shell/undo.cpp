/*
 * Keeps whole project states for undo and redo and bounds the memory they take. Each state holds
 * its tracks through shared pointers, and make_undo_step reuses a neighbour's copy where a track
 * is equal, so the budget has to count by pointer and not by state. Estimates are taken when a
 * track is stored and travel beside its pointer in track_bytes, whose indexes must match those of
 * tracks. push adds a state and trims the oldest, while undo and redo move one state between the
 * two lists and store the current project in the other. The stored tracks are const, so a rewrite
 * replaces pointers instead of changing a track in place.
 */
#include "shell/undo.h"

#include <algorithm>
#include <map>
#include <unordered_set>

namespace {

// --- heap estimates ---

// A text's own buffer; a short text lives inside the string object.
size_t heap(const std::string& s) { return s.capacity() > std::string().capacity() ? s.capacity() + 1 : 0; }

// Counts capacity, not size, since reserved room takes memory too: 5 entries in room for 8 count
// as 8. What the elements themselves own is added by the callers.
template <class T>
size_t buffer(const std::vector<T>& v) {
    return v.capacity() * sizeof(T);
}

size_t heap(const std::vector<std::string>& v) {
    size_t n = buffer(v);
    for (const std::string& s : v) n += heap(s);
    return n;
}
size_t heap(const std::optional<std::string>& s) { return s ? heap(*s) : 0; }
size_t heap(const std::optional<Curve>& c) { return c ? buffer(c->t) + buffer(c->c) : 0; }
size_t heap(const VoiceProfile& v) { return heap(v.name) + heap(v.mode); }
size_t heap(const std::vector<PhAdj>& rows) {
    size_t n = buffer(rows);
    for (const PhAdj& row : rows) n += heap(row.ph);
    return n;
}
// Counts only what hangs off the note. The NoteData record itself is already in the buffer of the
// track's note list.
size_t heap(const NoteData& note) {
    size_t n = heap(note.lyric) + buffer(note.syls) + heap(note.pitch_curve) + heap(note.pitch_delta) +
               heap(note.style.phonemes) + heap(note.style.vowels);
    for (const SylData& s : note.syls) n += heap(s.onset) + heap(s.vowel) + heap(s.coda);
    return n;
}

// A map node: the tree's links and colour beside the entry.
constexpr size_t kMapNodeLinks = 4 * sizeof(void*);

// Starts with the record's own size because each stored track is a separate heap object. Any new
// member that owns memory must be added here, or the budget will count too little.
size_t heap_of_track(const TrackData& t) {
    size_t n = sizeof(TrackData) + heap(t.name) + heap(t.voice) + buffer(t.notes) + heap(t.audio) + heap(t.voice_base);
    for (const NoteData& note : t.notes) n += heap(note);
    if (t.blend) n += heap(t.blend->name) + heap(t.blend->voice);
    for (const auto& [name, value] : t.voice_modes)
        n += kMapNodeLinks + sizeof(std::pair<const std::string, double>) + heap(name);
    for (const Lane& lane : t.curves.lanes) n += buffer(lane);
    n += buffer(t.groups);
    for (const Group& g : t.groups) n += heap(g.name);
    return n;
}

// The copy of `track` that `neighbour` already holds, if any: the same index
// first, then the ones beside it.
const std::shared_ptr<const TrackData>* shared_copy(const TrackData& track, size_t index, const UndoStep& neighbour) {
    // After a track is inserted at the front, old track 3 stands at index 4 and is found at index
    // - 1. A shift by two is not found, and the track is then copied. The result points into the
    // neighbour's list and holds only while that list is unchanged.
    for (const size_t at : {index, index - 1, index + 1}) {
        if (at >= neighbour.tracks.size()) continue;  // index - 1 of 0 wraps to a large value
        if (*neighbour.tracks[at] == track) return &neighbour.tracks[at];
    }
    return nullptr;
}

// The bytes that go with `step` when it is dropped: the tracks that no other
// state holds (a track may stand in one step more than once).
size_t bytes_freed_by_dropping(const UndoStep& step) {
    size_t freed = 0;
    const auto& tracks = step.tracks;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const auto first = std::find(tracks.begin(), tracks.end(), tracks[i]);
        if (first != tracks.begin() + static_cast<ptrdiff_t>(i)) continue;  // counted at its first place
        // When every reference to the track comes from this step, dropping the step frees it. A
        // track standing here twice with a use count of 3 is also held elsewhere and adds nothing.
        if (tracks[i].use_count() == std::count(tracks.begin(), tracks.end(), tracks[i])) freed += step.track_bytes[i];
    }
    return freed;
}

}  // namespace

size_t track_heap_bytes(const TrackData& track) { return heap_of_track(track); }

Project UndoStep::project() const {
    Project p = without_tracks;
    p.tracks.reserve(tracks.size());
    for (const auto& t : tracks) p.tracks.push_back(*t);
    return p;
}

UndoStep make_undo_step(const Project& project, const UndoStep* neighbour) {
    // The fields are set one by one so the track list stays empty instead of being copied for
    // nothing. A project field left out here would come back from undo with its default value.
    UndoStep step;
    // Every field of the project but its tracks.
    step.without_tracks.format = project.format;
    step.without_tracks.version = project.version;
    step.without_tracks.tempos = project.tempos;
    step.without_tracks.key_shift = project.key_shift;
    step.without_tracks.pitch_shift = project.pitch_shift;
    step.without_tracks.loop_range = project.loop_range;
    step.tracks.reserve(project.tracks.size());
    step.track_bytes.reserve(project.tracks.size());
    for (size_t i = 0; i < project.tracks.size(); ++i) {
        const TrackData& track = project.tracks[i];
        if (const auto* shared = neighbour ? shared_copy(track, i, *neighbour) : nullptr) {
            step.tracks.push_back(*shared);
            // The neighbour's index comes from the pointer's distance to the start of its list, as
            // it may differ from i: a match at its track 3 takes estimate 3 even when i is 4.
            step.track_bytes.push_back(neighbour->track_bytes[static_cast<size_t>(shared - neighbour->tracks.data())]);
        } else {
            step.tracks.push_back(std::make_shared<const TrackData>(track));
            // Measured on the stored copy, whose capacities can differ from those of the track
            // being edited.
            step.track_bytes.push_back(heap_of_track(*step.tracks.back()));
        }
    }
    return step;
}

void UndoHistory::push(const Project& project) {
    UndoStep step = make_undo_step(project, undo.empty() ? nullptr : &undo.back());
    // Makes room for one more: with 200 states stored, 200 - 200 + 1 = 1 is erased, and the push
    // below brings the count back to 200.
    if (undo.size() >= kUndoLimit)
        undo.erase(undo.begin(), undo.begin() + static_cast<ptrdiff_t>(undo.size() - kUndoLimit + 1));
    undo.push_back(std::move(step));
    // Emptied before the bytes are counted, so undone states neither use up the budget nor keep
    // tracks alive in the use counts below.
    redo.clear();

    // Beyond the budget the oldest states go; a track that only the dropped
    // state held is freed with it.
    size_t total = bytes();
    while (total > byte_budget && undo.size() > 1) {
        // Has to be worked out while the state still exists, as it reads its use counts. Tracks
        // shared with a later state subtract nothing, so several states may go before the total
        // falls. The min keeps the unsigned total from wrapping.
        total -= std::min(total, bytes_freed_by_dropping(undo.front()));
        undo.erase(undo.begin());
    }
}

namespace {

bool swap_state(std::vector<UndoStep>& from, std::vector<UndoStep>& to, Project& project) {
    if (from.empty()) return false;
    UndoStep restored = std::move(from.back());
    from.pop_back();
    // The current project must be stored before it is overwritten below. Passing the restored
    // state as neighbour lets both lists share the tracks that undo does not change.
    to.push_back(make_undo_step(project, &restored));
    project = restored.project();
    return true;
}

}  // namespace

bool UndoHistory::undo_into(Project& project) { return swap_state(undo, redo, project); }
bool UndoHistory::redo_into(Project& project) { return swap_state(redo, undo, project); }

size_t UndoHistory::bytes() const {
    std::unordered_set<const TrackData*> counted;
    size_t total = 0;
    for (const auto* list : {&undo, &redo}) {
        for (const UndoStep& step : *list) {
            for (size_t i = 0; i < step.tracks.size(); ++i) {
                if (counted.insert(step.tracks[i].get()).second) total += step.track_bytes[i];
            }
        }
    }
    return total;
}

void UndoHistory::rewrite_tracks(const std::function<bool(TrackData&)>& edit) {
    // Each shared copy is edited once; every state that held it gets the edited one.
    std::map<const TrackData*, std::shared_ptr<const TrackData>> replaced;
    // Tracks that edit declined, remembered so that edit is not called again for the same copy in
    // another state.
    std::unordered_set<const TrackData*> kept;
    for (auto* list : {&undo, &redo}) {
        for (UndoStep& step : *list) {
            for (size_t i = 0; i < step.tracks.size(); ++i) {
                const TrackData* old = step.tracks[i].get();
                if (kept.contains(old)) continue;
                auto found = replaced.find(old);
                if (found == replaced.end()) {
                    TrackData copy = *old;
                    // edit works on a private copy, which is thrown away when it returns false.
                    if (!edit(copy)) {
                        kept.insert(old);
                        continue;
                    }
                    found = replaced.emplace(old, std::make_shared<const TrackData>(std::move(copy))).first;
                }
                step.tracks[i] = found->second;
                step.track_bytes[i] = heap_of_track(*found->second);
            }
        }
    }
}

size_t repair_current_track(const Project& project, size_t current) {
    const size_t n = project.tracks.size();
    if (n == 0) return 0;
    // Undo may have removed tracks: with 3 left, a current index of 4 becomes 2 before its kind is
    // checked.
    current = std::min(current, n - 1);
    if (!project.tracks[current].audio) return current;
    for (size_t i = 0; i < n; ++i) {
        if (!project.tracks[i].audio) return i;
    }
    return 0;
}
