#include "override.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

#include "base/text.h"

namespace feed {

namespace {

constexpr std::string_view kPrefix = "http://127.0.0.1:";

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlText {
    char* p = nullptr;
    ~CurlText() { curl_free(p); }
};

// The URL part, or none when the URL has none (or the parse refuses it).
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
    CurlText text;
    if (curl_url_get(url, part, &text.p, 0) != CURLUE_OK || !text.p) return std::nullopt;
    return std::string(text.p);
}

}  // namespace

bool is_accepted_feed_override(std::string_view value) {
    if (!text::is_valid_utf8(value)) return false;
    if (value.size() < kPrefix.size() || value.substr(0, kPrefix.size()) != kPrefix) return false;
    if (value.find('\0') != std::string_view::npos) return false;
    // The bare prefix names no port; curl refuses an empty port, and the rule
    // keeps that one value (it can only reach port 80 on the loop-back).
    if (value.size() == kPrefix.size()) return true;
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) return false;
    const std::string owned(value);
    if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) return false;
    const auto scheme = url_part(url.get(), CURLUPART_SCHEME);
    const auto host = url_part(url.get(), CURLUPART_HOST);
    if (!scheme || *scheme != "http" || !host || *host != "127.0.0.1") return false;
    if (url_part(url.get(), CURLUPART_USER) || url_part(url.get(), CURLUPART_PASSWORD)) return false;
    return true;
}

std::optional<std::string> feed_override_url() {
    const char* value = std::getenv(kFeedOverrideVariable);
    if (!value) return std::nullopt;
    std::string text(value);
    if (!is_accepted_feed_override(text)) return std::nullopt;
    return text;
}

}  // namespace feed
