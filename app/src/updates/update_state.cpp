/*
 * Keeps the newest feed and runs the feed fetch, the engine scan and the downloads on detached
 * threads. Each start method launches a worker and keeps the receiving end of its channel in an
 * optional member, which stays set while the work is under way. poll looks at those members
 * without waiting, moves finished results into the state and clears them. The state has no lock,
 * so its methods belong on one thread; workers get their own copies and share only a download's
 * progress count and cancel flag.
 */
#include "updates/update_state.h"

#include <fmt/format.h>

#include <mutex>
#include <thread>

#include "base/files.h"
#include "base/text.h"
#include "engines/engines.h"
#include "override.h"
#include "platform/platform.h"
#include "updates/downloads.h"
#include "updates/engine_loading.h"

#ifndef TESSARYN_FEED_HOST
#error "TESSARYN_FEED_HOST names the feed service's host (a build setting)"
#endif

namespace updates {

namespace {

// Ids start at 1 and differ within one run of the program. Relaxed order is enough, since only the
// count itself has to be atomic.
uint64_t next_job_id() {
    static std::atomic<uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Plain HTTP is allowed only for the loop-back test feed: the address must be
// http://127.0.0.1 and the override must be in force.
bool plain_http_allowed(const std::string& url, bool override_in_force) {
    return override_in_force && is_loopback_http(url);
}

// Leaves deadline and cancel unset: a download carries its time limit in DownloadSettings and its
// cancel flag in the DownloadJob.
HttpOptions download_http(const UpdateOptions& o, const std::string& url) {
    HttpOptions http;
    http.connect_timeout = o.connect_timeout;
    http.inactivity_seconds = o.download_inactivity_seconds;
    http.plain_http = plain_http_allowed(url, feed::feed_override_url().has_value());
    http.ca_file = o.ca_file;
    return http;
}

}  // namespace

std::string built_in_feed_address() { return fmt::format("https://{}/v1/feed.json", TESSARYN_FEED_HOST); }

std::optional<std::filesystem::path> feed_cache_path() {
    auto roaming = platform::roaming_app_data();
    if (roaming.empty()) return std::nullopt;
    return roaming / "Tessaryn" / "feed.json";
}

std::optional<std::filesystem::path> updates_folder() {
    auto local = platform::local_app_data();
    if (local.empty()) return std::nullopt;
    return local / "Tessaryn" / "updates";
}

std::string feed_address(const std::string& built_in) {
    if (auto o = feed::feed_override_url()) return *o;
    return built_in;
}

// The body is returned just as received, because poll caches those bytes and create puts them
// through read_feed again at the next start.
Result<FeedFetch> fetch_feed(const std::string& address, std::string_view key, const HttpOptions& http) {
    std::string body;
    auto got = http_get(address, http, [&](std::string_view chunk) {
        // The body never grows past the limit, so this cannot wrap. With 1,048,000 bytes held,
        // room is 576: a chunk of 1,000 bytes adds its first 576 and stops the read, while one of
        // exactly 576 is taken whole.
        size_t room = FEED_BODY_LIMIT - body.size();
        if (chunk.size() > room) {
            body.append(chunk.substr(0, room));
            return false;  // cut at the limit; the rest is never read
        }
        body.append(chunk);
        return true;
    });
    // A read stopped at the limit is a success for http_get, so a cut body goes on to the checks
    // below.
    if (!got) return fail(got.error().text);
    if (!text::is_valid_utf8(body)) return fail("the feed is not UTF-8 text");
    auto parsed = feed::read_feed(body, key);
    if (!parsed) return fail(parsed.error());
    return FeedFetch{std::move(body), std::move(*parsed)};
}

// Takes its arguments by value because the detached thread may outlive the state that started it.
// The outer catch matters: an exception leaving a thread's function would end the whole program.
void feed_fetch_thread(Sender<Result<FeedFetch>> sender, Repaint repaint, std::string address, std::string key,
                       HttpOptions http) {
    try {
        Result<FeedFetch> result = fail("the feed fetch failed");
        try {
            result = fetch_feed(address, key, http);
        } catch (const std::exception& e) {
            result = fail(e.what());
        }
        // Sent before the repaint is asked for, so the frame that follows can find the message.
        sender.send(std::move(result));
        if (repaint) repaint();
    } catch (...) {
        // Nothing to report to: the sender's end closes and poll drops the fetch.
    }
}

// Every early return gives a usable state that merely holds no feed.
UpdateState UpdateState::create(UpdateOptions options, Repaint repaint) {
    http_init();
    UpdateState state;
    state.options = std::move(options);
    state.repaint = std::move(repaint);
    // With the test feed in force the cache is neither read nor written.
    if (feed::feed_override_url()) return state;
    auto path = feed_cache_path();
    if (!path) return state;
    // The cache holds a fetched body, which is never longer than the fetch reads.
    auto text = files::read_file_capped(*path, FEED_BODY_LIMIT);
    if (!text || !text::is_valid_utf8(*text)) return state;
    // The cached copy passes the same check, with the same key, as a fetched one; being on the
    // local disk earns it nothing.
    auto parsed = feed::read_feed(*text, state.options.feed_key);
    if (!parsed) return state;
    // The worker gets its own copy of the feed, so this must come before the move on the next
    // line.
    state.engine_scan = start_engine_scan(*parsed, state.repaint);
    state.held_feed = std::move(*parsed);
    return state;
}

// Does nothing while a fetch is under way, that is, until poll has cleared feed_fetch.
void UpdateState::start_feed_fetch(Repaint repaint) {
    if (feed_fetch) return;
    // Everything the thread needs is read here, on this thread: the worker
    // reads no environment and nothing of the App.
    auto override_url = feed::feed_override_url();
    // The override is read once, so the address and the leave to use plain HTTP rest on the same
    // value.
    std::string address = override_url ? *override_url : options.feed_address;
    HttpOptions http;
    http.connect_timeout = options.connect_timeout;
    http.inactivity_seconds = options.feed_inactivity_seconds;
    // The limit is a fixed moment counted from here, so the time the thread takes to start is part
    // of it.
    http.deadline = std::chrono::steady_clock::now() + options.feed_deadline;
    http.plain_http = plain_http_allowed(address, override_url.has_value());
    http.ca_file = options.ca_file;
    auto [sender, receiver] = make_channel<Result<FeedFetch>>();
    try {
        std::thread(feed_fetch_thread, std::move(sender), std::move(repaint), std::move(address), options.feed_key,
                    std::move(http))
            .detach();
    } catch (...) {
        return;  // no thread: no fetch this run, as if it had failed
    }
    // Set only once the thread runs, so a failed start leaves no fetch that looks pending. A
    // result sent before this line waits in the channel.
    feed_fetch.emplace(std::move(receiver));
}

// For each receiver, Waiting leaves things as they are, Gone means the worker ended without a
// message and is dropped without an error, and Message is taken once.
bool UpdateState::poll() {
    bool took = false;
    // 1. Feed result.
    if (feed_fetch) {
        std::optional<Result<FeedFetch>> message;
        switch (feed_fetch->try_receive(message)) {
            case Look::Waiting:
                break;
            case Look::Gone:
                feed_fetch.reset();
                took = true;
                break;
            case Look::Message:
                feed_fetch.reset();
                took = true;
                if (*message) {
                    FeedFetch& fetched = **message;
                    // Only a higher serial replaces the held feed: with 7 held, 8 is taken while 7
                    // and 6 are ignored, so an older signed feed cannot undo a newer one or
                    // overwrite the cache.
                    if (!held_feed || held_feed->serial < fetched.feed.serial) {
                        if (auto path = feed_cache_path(); path && !feed::feed_override_url()) {
                            std::error_code ec;
                            // Failing to write the cache is ignored: the new feed is still used in
                            // this run.
                            std::filesystem::create_directories(path->parent_path(), ec);
                            (void)files::save_file_atomic(*path, fetched.body, FEED_BODY_LIMIT);
                        }
                        // Called before the feed is moved from. If an earlier scan is still
                        // running, its receiver is replaced here, and the lock in
                        // engine_loading.cpp makes the two scans load in turn.
                        engine_scan = start_engine_scan(fetched.feed, repaint);
                        held_feed = std::move(fetched.feed);
                    }
                }
                break;
        }
    }

    // The engine libraries of a held feed, checked on a worker.
    if (engine_scan) {
        std::optional<bool> done;
        // Message and Gone are treated alike, since the scan is over either way and the bool says
        // nothing about what was loaded.
        if (engine_scan->try_receive(done) != Look::Waiting) {
            engine_scan.reset();
            took = true;
        }
    }

    // 2. Engine download result.
    if (engine_download) {
        std::optional<DownloadResult> message;
        switch (engine_download->receiver.try_receive(message)) {
            case Look::Waiting:
                break;
            case Look::Gone:
                engine_download.reset();
                took = true;
                break;
            case Look::Message:
                took = true;
                if (*message) {
                    engine_installed = true;
                    // The version is read from engine_download, so the reset has to wait until
                    // after this.
                    engine_installed_version = engine_download->engine.version;
                } else if (!engine_download->cancel_flag->load()) {
                    engine_download_error = message->error();
                }
                engine_download.reset();
                break;
        }
    }

    // 3. Installer download result.
    if (app_download) {
        std::optional<DownloadResult> message;
        switch (app_download->receiver.try_receive(message)) {
            case Look::Waiting:
                break;
            case Look::Gone:
                app_download.reset();
                took = true;
                break;
            case Look::Message:
                took = true;
                if (*message) {
                    // Path and release are set together, so the release always describes the file
                    // at that path.
                    installer_path = **message;
                    installer_release = app_download->release;
                } else if (app_download->cancel_flag->load()) {
                    app_download_error.reset();
                } else {
                    app_download_error = message->error();
                }
                app_download.reset();
                break;
        }
    }
    return took;
}

// A missing folder is reported before the old download is touched, so that one goes on. Past that
// point the old one is stopped, even if the new thread then fails to start.
void UpdateState::start_app_download(const feed::Release& release, Repaint repaint) {
    app_download_error.reset();
    auto folder = updates_folder();
    if (!folder) {
        app_download_error = std::string(NO_FOLDER);
        return;
    }
    // A download still running would report to nobody: tell it to stop.
    if (app_download) app_download->cancel_flag->store(true);
    app_download.reset();

    auto [sender, receiver] = make_channel<DownloadResult>();
    DownloadJob job{release,
                    *folder,
                    std::make_shared<std::atomic<uint64_t>>(0),
                    std::make_shared<std::atomic<bool>>(false),
                    std::move(repaint),
                    std::move(sender),
                    DownloadSettings{download_http(options, release.url), options.download_deadline, next_job_id()},
                    std::nullopt};
    // These shared pointers are copied before the job moves into the thread; through them the
    // state reads the progress and sets the cancel flag.
    auto progress = job.progress;
    auto cancel = job.cancel_flag;
    try {
        std::thread(app_download_thread, std::move(job)).detach();
    } catch (const std::exception& e) {
        app_download_error = fmt::format("the download did not start: {}", e.what());
        return;
    }
    app_download.emplace(
        AppDownload{std::move(receiver), std::move(progress), std::move(cancel), release.size, release});
}

// Follows the same course as start_app_download, but passes the engine along in the job's last
// field, which an installer download leaves empty.
void UpdateState::start_engine_download(const feed::Engine& engine, Repaint repaint) {
    engine_download_error.reset();
    auto folder = engines::engines_folder();
    if (!folder) {
        engine_download_error = std::string(NO_FOLDER);
        return;
    }
    // The last part of the address must be the file name built from the version and the ABI. A
    // mismatch is refused before anything is fetched and leaves a running download alone.
    if (last_segment(engine.url) != engines::engine_library_file_name(engine.version, engine.abi)) {
        engine_download_error = std::string(ENGINE_DESCRIBED_WRONGLY);
        return;
    }
    if (engine_download) engine_download->cancel_flag->store(true);
    engine_download.reset();

    auto [sender, receiver] = make_channel<DownloadResult>();
    DownloadJob job{engine_entry(engine),
                    *folder,
                    std::make_shared<std::atomic<uint64_t>>(0),
                    std::make_shared<std::atomic<bool>>(false),
                    std::move(repaint),
                    std::move(sender),
                    DownloadSettings{download_http(options, engine.url), options.download_deadline, next_job_id()},
                    engine};
    auto progress = job.progress;
    auto cancel = job.cancel_flag;
    try {
        std::thread(engine_download_thread, std::move(job)).detach();
    } catch (const std::exception& e) {
        engine_download_error = fmt::format("the download did not start: {}", e.what());
        return;
    }
    engine_download.emplace(
        EngineDownload{engine, std::move(receiver), std::move(progress), std::move(cancel), engine.size});
}

// The flag is set before the reset drops this side's pointer to it; the worker's own share keeps
// it alive. With the receiver gone, poll has nothing left to report.
void UpdateState::cancel_app_download() {
    if (!app_download) return;
    app_download->cancel_flag->store(true);
    app_download.reset();
}

// A result already sent but not yet polled is dropped as well, so engine_installed stays as it
// was.
void UpdateState::cancel_engine_download() {
    if (!engine_download) return;
    engine_download->cancel_flag->store(true);
    engine_download.reset();
}

}  // namespace updates
