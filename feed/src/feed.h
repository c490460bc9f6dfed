// The signed news-and-updates feed: its records and the one way to read them.
//
// A feed document (as fetched, and as cached in feed.json) is an `Envelope`:
// the JSON text of a `Feed` carried as a JSON string in `feed`, and an Ed25519
// signature over FEED_CONTEXT followed by exactly that text in `sig`.
// read_feed checks the signature before a byte of the `Feed` is interpreted.
//
// Records are read from a JSON object (keys in any order, unknown keys
// skipped, a known key twice is an error) or from a JSON array holding the
// fields in declaration order. They are only read, never written: the cache
// keeps the fetched text byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace feed {

// One release of the program, offered as an installer. Nothing is validated
// beyond JSON types: the users of each field judge it.
struct Release {
    std::string version;             // semantic version, compared with is_newer_version
    std::vector<std::string> notes;  // release notes, in order
    std::string url;                 // download address
    uint64_t size = 0;               // file length in bytes
    std::string sha256;              // digest of the file in hexadecimal
    bool operator==(const Release&) const = default;
};

// One downloadable engine library.
struct Engine {
    uint32_t version = 0;  // the library's version number
    uint32_t abi = 0;      // the library interface it implements
    std::vector<std::string> notes;
    std::string url;
    uint64_t size = 0;
    std::string sha256;
    bool operator==(const Engine&) const = default;
};

// One news post.
struct Post {
    std::string date;  // not interpreted here
    std::string id;
    std::string title;
    std::string link;               // an address
    std::vector<std::string> text;  // the body, in order
    bool operator==(const Post&) const = default;
};

// The signed payload. Every field has a default; an empty object is a feed.
struct Feed {
    uint64_t serial = 0;  // issue number: the larger of two feeds is the newer
    std::optional<Release> free;
    std::optional<Release> pro;
    std::vector<Engine> engines;
    std::vector<Post> news;
    bool operator==(const Feed&) const = default;
};

// The signed wrapper; both fields are required.
struct Envelope {
    std::string feed;  // the JSON text of a Feed as decoded from its string: the signed bytes
    std::string sig;   // the signature in hexadecimal, checked by read_feed, not here
    bool operator==(const Envelope&) const = default;
};

// Reads one whole text as an Envelope: one JSON value, then only JSON white
// space. Fails with the JSON reader's message and its place (" at line {}
// column {}"), e.g. "missing field `sig`", "invalid length 1, expected
// struct Envelope with 2 elements", "trailing characters".
Result<Envelope> parse_envelope_json(std::string_view text);

// The same for a Feed ("duplicate field `serial`", "invalid type: map,
// expected a sequence", ...).
Result<Feed> parse_feed_json(std::string_view text);

// Turns a feed document into its Feed when it carries a valid signature under
// `key_hex` (the feed public key as hexadecimal text). Failures:
//   "the feed is not from Tessaryn (not a feed)"        the document is no Envelope
//   "the feed is not from Tessaryn ({})"                the check's text (verify_signed)
//   "the feed cannot be read: {}"                       the signed text is no Feed; the
//                                                       JSON message with its place in it
// Pure and keeps nothing; calls may overlap on several threads.
Result<Feed> read_feed(std::string_view document, std::string_view key_hex);

}  // namespace feed
