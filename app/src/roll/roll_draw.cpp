// The roll's and the lane's drawing and gestures come with the piano roll
// work; until then the central area shows the lane panel's frame and an empty
// roll.
#include "roll/roll_draw.h"

void draw_piano_roll(RollEdit&, RollInputs&) {}
void draw_lane(std::optional<std::pair<double, double>>&, CurveKind&, LaneInputs&) {}
