// Data files linked into the program by the build (cmake/Embed.cmake).
// TESSARYN_EMBEDDED(symbol) yields the bytes as a std::string_view.
#pragma once

#include <string_view>

#define TESSARYN_EMBEDDED_DECLARE(symbol)                    \
    extern "C" const char tessaryn_embed_##symbol##_begin[]; \
    extern "C" const char tessaryn_embed_##symbol##_end[];

#define TESSARYN_EMBEDDED(symbol)                     \
    std::string_view(tessaryn_embed_##symbol##_begin, \
                     static_cast<size_t>(tessaryn_embed_##symbol##_end - tessaryn_embed_##symbol##_begin))
