#include "version.h"

#include <compare>
#include <cstdint>
#include <optional>
#include <vector>

namespace feed {

namespace {

struct SemanticVersion {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::vector<std::string_view> pre_release;  // empty: none
    std::vector<std::string_view> build;        // empty: none
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

bool all_digits(std::string_view s) {
    for (char c : s)
        if (!is_digit(c)) return false;
    return true;
}

// Reads a major, minor or patch number at `pos`: digits without a leading zero
// (0 itself allowed) whose value fits 64 bits unsigned.
std::optional<uint64_t> read_number(std::string_view text, size_t& pos) {
    size_t start = pos;
    uint64_t value = 0;
    while (pos < text.size() && is_digit(text[pos])) {
        uint64_t digit = static_cast<uint64_t>(text[pos] - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
        ++pos;
    }
    if (pos == start) return std::nullopt;
    if (text[start] == '0' && pos - start > 1) return std::nullopt;
    return value;
}

// Reads one or more dot-separated identifiers at `pos`, stopping at the first
// character that continues neither an identifier nor the list; the caller
// decides what may follow. Pre-release identifiers of digits only may not
// have a leading zero; build identifiers may.
bool read_identifiers(std::string_view text, size_t& pos, bool allow_leading_zero, std::vector<std::string_view>& out) {
    while (true) {
        size_t start = pos;
        while (pos < text.size() && is_identifier_char(text[pos])) ++pos;
        std::string_view identifier = text.substr(start, pos - start);
        if (identifier.empty()) return false;
        if (!allow_leading_zero && identifier.size() > 1 && identifier[0] == '0' && all_digits(identifier))
            return false;
        out.push_back(identifier);
        if (pos < text.size() && text[pos] == '.') {
            ++pos;
            continue;
        }
        return true;
    }
}

std::optional<SemanticVersion> parse_version(std::string_view text) {
    SemanticVersion v;
    size_t pos = 0;
    auto major = read_number(text, pos);
    if (!major || pos >= text.size() || text[pos] != '.') return std::nullopt;
    ++pos;
    auto minor = read_number(text, pos);
    if (!minor || pos >= text.size() || text[pos] != '.') return std::nullopt;
    ++pos;
    auto patch = read_number(text, pos);
    if (!patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    if (pos < text.size() && text[pos] == '-') {
        ++pos;
        if (!read_identifiers(text, pos, false, v.pre_release)) return std::nullopt;
    }
    if (pos < text.size() && text[pos] == '+') {
        ++pos;
        if (!read_identifiers(text, pos, true, v.build)) return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;
    return v;
}

// Compares two digit strings by numeric value, however long they are.
std::strong_ordering compare_digit_strings(std::string_view a, std::string_view b) {
    auto strip = [](std::string_view s) {
        size_t zeros = 0;
        while (zeros + 1 < s.size() && s[zeros] == '0') ++zeros;
        return s.substr(zeros);
    };
    std::string_view sa = strip(a), sb = strip(b);
    if (sa.size() != sb.size()) return sa.size() <=> sb.size();
    return sa.compare(sb) <=> 0;
}

// One identifier against another: digits-only ones by value (and, in build
// metadata, more leading zeros after), digits-only before alphanumeric ones,
// alphanumeric ones by their ASCII bytes.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b, bool is_build) {
    bool digits_a = all_digits(a), digits_b = all_digits(b);
    if (digits_a && digits_b) {
        auto by_value = compare_digit_strings(a, b);
        if (by_value != 0) return by_value;
        return is_build ? a.size() <=> b.size() : std::strong_ordering::equal;
    }
    if (digits_a) return std::strong_ordering::less;
    if (digits_b) return std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

// Identifier lists from left to right; when every shared identifier is equal
// the longer list orders after.
std::strong_ordering compare_identifier_lists(const std::vector<std::string_view>& a,
                                              const std::vector<std::string_view>& b, bool is_build) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        auto c = compare_identifiers(a[i], b[i], is_build);
        if (c != 0) return c;
    }
    return a.size() <=> b.size();
}

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A release orders after each of its pre-releases.
    bool pre_a = !a.pre_release.empty(), pre_b = !b.pre_release.empty();
    if (pre_a != pre_b) return pre_a ? std::strong_ordering::less : std::strong_ordering::greater;
    if (auto c = compare_identifier_lists(a.pre_release, b.pre_release, false); c != 0) return c;
    // Build metadata is the last tie-break; none orders before any, which
    // the list comparison gives since an empty list is the shorter one.
    return compare_identifier_lists(a.build, b.build, true);
}

}  // namespace

bool is_newer_version(std::string_view candidate, std::string_view reference) {
    auto a = parse_version(candidate);
    auto b = parse_version(reference);
    if (!a || !b) return false;
    return compare_versions(*a, *b) > 0;
}

}  // namespace feed
