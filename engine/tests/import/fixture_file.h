// Reads a hand-written fixture from engine/tests/fixtures/ whole, as bytes.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

inline std::string fixture(const std::string& name) {
    std::ifstream in(std::string(TESSARYN_FIXTURES) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
