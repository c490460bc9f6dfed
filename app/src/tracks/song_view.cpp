// The ruler, overview and track rows come with the track list work; until
// then the tracks panel shows its frame alone.
#include "tracks/song_view.h"

std::optional<TrackListRequest> draw_song_view(SongView&, TrackPanelContext&) { return std::nullopt; }
