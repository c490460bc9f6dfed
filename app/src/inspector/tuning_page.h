// The Tuning page's parts that do not need a window.
#pragma once

#include <cstdint>
#include <string>

#include "model/project.h"

// 440 · 2^((key · 100 + cents) / 1200).
double concert_pitch_hz(int32_t key_shift, double pitch_shift);
// "{:.2} Hz" of the concert pitch.
std::string concert_pitch_text(int32_t key_shift, double pitch_shift);
// The key slider's value as stored: rounded (halves away from zero), limited
// to the 32-bit range, NaN as 0.
int32_t key_shift_from_slider(double value);
