// The one HTTP client of the feed and the downloads, over libcurl.
//
// Every call uses a fresh handle and a fresh connection. Certificates are
// always checked. Redirects are never followed: a 3xx answer is an ordinary
// response whose body the caller reads as if it were the document (and which
// then fails its signature or size check). A status of 400 or more is an
// error with curl's own text. There is a connect time-out and an inactivity
// time-out (less than 1 byte per second for a while) rather than a total
// time-out, so a large download on a slow line is not cut off; a caller that
// needs an overall limit passes a deadline.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace updates {

// Initialises libcurl for the whole process. Call once at start, before any
// thread that uses http_get runs; later calls do nothing.
void http_init();

struct HttpOptions {
    std::chrono::milliseconds connect_timeout{10'000};
    // Gives up when less than 1 byte per second arrives over this many seconds.
    long inactivity_seconds = 15;
    // Gives up when the transfer is still running at this time.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // Checked before every read and about once a second while waiting.
    const std::atomic<bool>* cancel = nullptr;
    // Plain "http" instead of "https": only for the loop-back test feed.
    bool plain_http = false;
    // Tests only: trust the certificate authorities in this file instead of
    // the system's. Certificate checks stay on either way.
    std::string ca_file;
};

// A response whose body was read to its end, or until the reader stopped it.
struct HttpResponse {
    long status = 0;
    bool stopped_by_reader = false;
};

struct HttpFailure {
    enum class Kind {
        Request,    // no usable answer: connection, TLS, time-out before data, status >= 400
        Body,       // the answer began but reading its body failed
        Cancelled,  // the cancel flag was found set
        Deadline,   // the overall deadline passed
    };
    Kind kind = Kind::Request;
    std::string text;  // curl's own description
};

// Receives the body in pieces as they arrive (at most 64 KiB each); returns
// false to stop reading, which ends the call as a success with
// `stopped_by_reader`.
using BodySink = std::function<bool(std::string_view)>;

// GETs `url`; the body goes to `sink`. See above for what is an error.
std::expected<HttpResponse, HttpFailure> http_get(const std::string& url, const HttpOptions& options,
                                                  const BodySink& sink);

// True when `url` parses as an http:// address whose host is exactly
// 127.0.0.1 (no user name, no password).
bool is_loopback_http(const std::string& url);

}  // namespace updates
