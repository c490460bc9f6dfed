/*
 * Runs one blocking HTTP GET over libcurl and streams the body to the caller's sink. http_get
 * keeps a Transfer on its stack and gives its address to two curl callbacks, which note there why
 * they stopped the transfer. When curl returns, http_get weighs those marks, curl's code and the
 * status to choose a response or a kind of failure. http_init has to run before any of this, and
 * is_loopback_http judges an address without connecting.
 */
#include "updates/http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace updates {

namespace {

// Both curl buffers and our chunks: the downloads read 64 KiB at a time.
constexpr long READ_CHUNK = 65536;

// Remembers why a callback ended the transfer, because curl's own code says only that a write
// failed or a callback aborted. It points at the caller's sink and options, so it must not outlive
// the http_get call.
struct Transfer {
    const BodySink* sink = nullptr;
    const HttpOptions* options = nullptr;
    bool stopped_by_reader = false;
    bool cancelled = false;
    bool past_deadline = false;
};

// The cancel flag is looked at first, so a transfer both cancelled and overdue ends as Cancelled.
bool should_stop(Transfer& t) {
    if (t.options->cancel && t.options->cancel->load(std::memory_order_relaxed)) {
        t.cancelled = true;
        return true;
    }
    if (t.options->deadline && std::chrono::steady_clock::now() >= *t.options->deadline) {
        t.past_deadline = true;
        return true;
    }
    return false;
}

// Returning less than n makes curl stop with CURLE_WRITE_ERROR. Exceptions are caught here because
// they must not unwind through curl's C code.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    size_t n = size * count;
    if (should_stop(t)) return 0;
    try {
        if (!(*t.sink)(std::string_view(data, n))) {
            t.stopped_by_reader = true;
            return 0;
        }
    } catch (...) {
        t.stopped_by_reader = true;
        return 0;
    }
    return n;
}

// Called about once a second even while no data arrives, so a cancelled or
// overdue transfer ends while it waits, not only at its next chunk.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return should_stop(*static_cast<Transfer*>(user)) ? 1 : 0;
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

void http_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::expected<HttpResponse, HttpFailure> http_get(const std::string& url, const HttpOptions& options,
                                                  const BodySink& sink) {
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return std::unexpected(HttpFailure{HttpFailure::Kind::Request, "the HTTP client could not start"});
    CURL* c = easy.get();

    Transfer t;
    t.sink = &sink;
    t.options = &options;
    char error[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    // Exactly one scheme is allowed, so with plain_http set an https address is refused too.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, options.plain_http ? "http" : "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, options.plain_http ? "http" : "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // A status of 400 or more ends the transfer before its error page can reach the sink.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    // Worker threads: no signals for time-outs.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.inactivity_seconds);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, READ_CHUNK);
    // The loop-back address never goes through a proxy from the environment.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // curl's progress calls are off by default; without this line on_progress would never run and
    // a silent transfer could not be cancelled promptly.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

    CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);

    // The marks are tested before rc: a cancel seen in on_body also gives CURLE_WRITE_ERROR and
    // would otherwise pass for a broken body.
    if (t.stopped_by_reader && rc == CURLE_WRITE_ERROR) return HttpResponse{status, true};
    if (t.cancelled) return std::unexpected(HttpFailure{HttpFailure::Kind::Cancelled, "cancelled"});
    if (t.past_deadline) return std::unexpected(HttpFailure{HttpFailure::Kind::Deadline, "past the deadline"});
    if (rc == CURLE_OK) return HttpResponse{status, false};

    std::string text = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
    // A status line was read and accepted: the failure happened in the body.
    bool in_body = status > 0 && status < 400 && rc != CURLE_HTTP_RETURNED_ERROR;
    // A connection lost after a 200 gives Body; a 404, or a refused connection that leaves status
    // at 0, gives Request.
    return std::unexpected(
        HttpFailure{in_body ? HttpFailure::Kind::Body : HttpFailure::Kind::Request, std::move(text)});
}

// The host is taken from curl's parser rather than by comparing prefixes: text before an @ is a
// user name, not the host, and makes the check fail. The port is not looked at, and the name
// localhost does not pass.
bool is_loopback_http(const std::string& url) {
    CURLU* u = curl_url();
    if (!u) return false;
    bool ok = false;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* user = nullptr;
        char* password = nullptr;
        bool has_user = curl_url_get(u, CURLUPART_USER, &user, 0) == CURLUE_OK;
        bool has_password = curl_url_get(u, CURLUPART_PASSWORD, &password, 0) == CURLUE_OK;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            ok = std::string_view(scheme) == "http" && std::string_view(host) == "127.0.0.1" && !has_user &&
                 !has_password;
        }
        // Parts that were not found are still null, which curl_free accepts.
        curl_free(scheme);
        curl_free(host);
        curl_free(user);
        curl_free(password);
    }
    curl_url_cleanup(u);
    return ok;
}

}  // namespace updates
