#include "feed.h"

#include "base/json.h"
#include "signature.h"

namespace feed {

// Field tables in declaration order, which is also the order of the array form.
// Only Envelope has required fields; every other field keeps its default.

Result<void> read_json(json::Reader& r, Release& out);
Result<void> read_json(json::Reader& r, Engine& out);
Result<void> read_json(json::Reader& r, Post& out);
Result<void> read_json(json::Reader& r, Feed& out);
Result<void> read_json(json::Reader& r, Envelope& out);

namespace {

constexpr json::Field<Release> RELEASE_FIELDS[] = {
    json::field<&Release::version>("version"), json::field<&Release::notes>("notes"),
    json::field<&Release::url>("url"),         json::field<&Release::size>("size"),
    json::field<&Release::sha256>("sha256"),
};

constexpr json::Field<Engine> ENGINE_FIELDS[] = {
    json::field<&Engine::version>("version"), json::field<&Engine::abi>("abi"),
    json::field<&Engine::notes>("notes"),     json::field<&Engine::url>("url"),
    json::field<&Engine::size>("size"),       json::field<&Engine::sha256>("sha256"),
};

constexpr json::Field<Post> POST_FIELDS[] = {
    json::field<&Post::date>("date"), json::field<&Post::id>("id"),     json::field<&Post::title>("title"),
    json::field<&Post::link>("link"), json::field<&Post::text>("text"),
};

constexpr json::Field<Feed> FEED_FIELDS[] = {
    json::field<&Feed::serial>("serial"),   json::field<&Feed::free>("free"), json::field<&Feed::pro>("pro"),
    json::field<&Feed::engines>("engines"), json::field<&Feed::news>("news"),
};

constexpr json::Field<Envelope> ENVELOPE_FIELDS[] = {
    json::field<&Envelope::feed>("feed", json::required),
    json::field<&Envelope::sig>("sig", json::required),
};

constexpr std::string_view NOT_A_FEED = "not a feed";

std::string not_from_tessaryn(std::string_view why) {
    return "the feed is not from Tessaryn (" + std::string(why) + ")";
}

}  // namespace

Result<void> read_json(json::Reader& r, Release& out) { return json::read_record(r, out, "Release", RELEASE_FIELDS); }
Result<void> read_json(json::Reader& r, Engine& out) { return json::read_record(r, out, "Engine", ENGINE_FIELDS); }
Result<void> read_json(json::Reader& r, Post& out) { return json::read_record(r, out, "Post", POST_FIELDS); }
Result<void> read_json(json::Reader& r, Feed& out) { return json::read_record(r, out, "Feed", FEED_FIELDS); }
Result<void> read_json(json::Reader& r, Envelope& out) {
    return json::read_record(r, out, "Envelope", ENVELOPE_FIELDS);
}

Result<Envelope> parse_envelope_json(std::string_view text) { return json::parse<Envelope>(text); }

Result<Feed> parse_feed_json(std::string_view text) { return json::parse<Feed>(text); }

Result<Feed> read_feed(std::string_view document, std::string_view key_hex) {
    // 1. The envelope, within the JSON reader's nesting limit; its own message is
    //    not shown, since a document that is no envelope is simply not ours.
    auto envelope = parse_envelope_json(document);
    if (!envelope) return fail(not_from_tessaryn(NOT_A_FEED));

    // 2. The signature, before a byte of the payload is interpreted.
    if (auto checked = verify_signed(FEED_CONTEXT, envelope->feed, envelope->sig, key_hex); !checked)
        return fail(not_from_tessaryn(checked.error()));

    // 3. The payload, whose fault is placed within the signed text.
    auto payload = parse_feed_json(envelope->feed);
    if (!payload) return fail("the feed cannot be read: " + payload.error());
    return std::move(*payload);
}

}  // namespace feed
