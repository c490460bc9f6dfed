// Lane moves for the engine's vector-extension types (four doubles in
// `vector_size(32)`), in one form that GCC (12 and later) and clang both build:
// GCC's own __builtin_shuffle is unknown to clang.
//
// SHUFFLE_LANES(a, b, i0, i1, i2, i3) gives {c[i0], c[i1], c[i2], c[i3]} where
// c is the eight lanes of a then b (index 4 is b[0]); SHUFFLE_LANE(v, i0, ...)
// picks from v alone. The indices are compile-time constants, so each compiler
// lowers the move to a fixed permutation: lanes are copied, never computed,
// and every bit stays as it was. A macro rather than a function: GCC then
// emits the very code its own built-in gave, with no inlined call in between
// to shift its register choices.
#pragma once

#if !defined(__has_builtin)
#error "the vector code needs __builtin_shufflevector (GCC 12 or later, or clang)"
#elif !__has_builtin(__builtin_shufflevector)
#error "the vector code needs __builtin_shufflevector (GCC 12 or later, or clang)"
#endif

#define SHUFFLE_LANES(a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
#define SHUFFLE_LANE(v, ...) __builtin_shufflevector(v, v, __VA_ARGS__)
