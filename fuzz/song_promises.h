// Shared by the song reader fuzz targets: a song a reader returns must keep
// the readers' promises (finite numbers, valid UTF-8, one lyric per note);
// a broken promise stops the run so the fuzzer keeps the input.
#pragma once

#include "fuzz_check.h"
#include "import/sequence.h"

inline void require_song_promises(const Result<ImportedSong>& song) {
    if (!song) return;
    Result<void> promises = check_imported_song(*song);
    if (!promises) fuzz_broken(promises.error());
}
