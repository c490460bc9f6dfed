// Helpers the synthesis tests share: a plain sung note and the hash that pins
// rendered samples.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "synth/engine.h"

namespace synth_test {

// A note of the given vowel at full velocity, with an optional onset consonant.
inline EngineNote sung(double start, double dur, double pitch, const char* vowel,
                       std::optional<std::string> consonant = std::nullopt) {
    EngineNote n;
    n.start = start;
    n.dur = dur;
    n.pitch = pitch;
    n.vowel = std::string(vowel);
    n.velocity = 1.0;
    n.consonant = std::move(consonant);
    return n;
}

// FNV-1a over the samples' bytes, little-endian.
inline uint64_t fnv1a(const std::vector<float>& samples) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (float f : samples) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        for (int b = 0; b < 4; ++b) {
            h ^= (bits >> (8 * b)) & 0xFF;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

// FNV-1a over the values' bytes, little-endian.
inline uint64_t fnv1a(const std::vector<double>& values) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (double v : values) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        for (int b = 0; b < 8; ++b) {
            h ^= (bits >> (8 * b)) & 0xFF;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

}  // namespace synth_test
