// Failures as values: a Result carries either the value or the short English
// text that the system shows ("the file is damaged", "missing field `name`").
// Exceptions never cross a module boundary; these travel instead.
#pragma once

#include <exception>
#include <expected>
#include <new>
#include <string>

#include "base/expected_compat.h"  // a stand-in where <expected> provides nothing (clang 14)

template <class T>
using Result = std::expected<T, std::string>;

// Result<void>: success, or the text of what went wrong. (No alias named
// Status: X11's headers define that word as a macro.)

// Builds the failure side: `return fail("the file is damaged");`
inline std::unexpected<std::string> fail(std::string text) { return std::unexpected<std::string>(std::move(text)); }

// What an allocation failure reads as: std::bad_alloc's own what() names no
// cause a user would know.
inline constexpr const char* OUT_OF_MEMORY_TEXT = "not enough memory";

// The text of a caught exception, for a thread body that must report any
// failure as a value: OUT_OF_MEMORY_TEXT for an allocation failure, what() of
// another standard exception, else "unknown failure".
inline std::string exception_text(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
        return OUT_OF_MEMORY_TEXT;
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "unknown failure";
    }
}
