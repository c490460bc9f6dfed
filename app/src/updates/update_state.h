// The news-and-updates state: the newest signed feed the program has seen, the
// background fetch of a fresh one, the cached copy feed.json, and the
// mailboxes through which the download threads report back.
//
// All of it lives in one UpdateState, owned by the user-interface thread.
// Worker threads see only their channel's sending end, the repaint callback
// and, for downloads, the shared progress count and cancel flag. `poll` takes
// finished results once per frame without waiting; only it writes feed.json.
// A failed fetch or a damaged cache is never shown: the program goes on with
// the feed it holds, or with none.
//
// The frame drives it like this:
//   auto state = UpdateState::create();            // reads the cache
//   if (settings.check_updates) state.start_feed_fetch(repaint);
//   each frame: state.poll();                       // then draw the notices
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "feed.h"
#include "signature.h"
#include "updates/channel.h"
#include "updates/http.h"

namespace updates {

// Asks the GUI for another frame soon; callable from any thread. The shell
// passes its repaint handle wrapped in one.
using Repaint = std::function<void()>;

// The address of the maker's feed service: HTTPS, the build setting's host,
// the path "/v1/feed.json".
std::string built_in_feed_address();

// What the program uses; tests shorten the time-outs, sign with their own key
// and trust their own certificate authority.
struct UpdateOptions {
    std::string feed_key = std::string(feed::built_in_feed_key());
    std::string feed_address = built_in_feed_address();  // used unless TESSARYN_FEED is accepted
    std::chrono::milliseconds connect_timeout{10'000};
    long feed_inactivity_seconds = 15;
    // A feed fetch still running after this long is given up: the document is
    // at most 1 MiB, and a server dripping a byte a second must not hold the
    // fetch for minutes. Tests shorten it.
    std::chrono::milliseconds feed_deadline{30'000};
    long download_inactivity_seconds = 30;
    // A download still running after this long is given up, so a server that
    // drips a byte now and then cannot keep it alive for hours. 300 MiB, the
    // largest download, takes 30 minutes at 175 KB/s.
    std::chrono::seconds download_deadline{30 * 60};
    std::string ca_file;  // tests only; see HttpOptions
};

// One successful fetch: the document as received, and the Feed read from it.
struct FeedFetch {
    std::string body;
    feed::Feed feed;
};

using DownloadResult = Result<std::filesystem::path>;

struct AppDownload {
    Receiver<DownloadResult> receiver;
    std::shared_ptr<std::atomic<uint64_t>> progress;  // bytes written so far
    std::shared_ptr<std::atomic<bool>> cancel_flag;
    uint64_t total = 0;     // the release's size
    feed::Release release;  // what is being downloaded, kept with the finished path
};

struct EngineDownload {
    feed::Engine engine;
    Receiver<DownloadResult> receiver;
    std::shared_ptr<std::atomic<uint64_t>> progress;
    std::shared_ptr<std::atomic<bool>> cancel_flag;
    uint64_t total = 0;
};

struct UpdateState {
    // A state with the cached feed read (unless the override is in force or
    // there is no roaming folder); a bad cache is dropped. Never fails. Also
    // initialises the HTTP client, so it is made before any fetch thread. The
    // engine libraries the cached feed lists are checked and loaded on a
    // worker (`engines_loading` while it runs), not here. `repaint` is kept
    // for those workers: each asks for a frame when it is done.
    static UpdateState create(UpdateOptions options = {}, Repaint repaint = {});

    // Starts the one feed fetch on a worker thread unless one is running.
    void start_feed_fetch(Repaint repaint);

    // Takes whatever the worker threads have finished. Never blocks. True
    // when a result was taken (the caller then draws another frame).
    bool poll();

    // Starts an installer download of `release` into the updates folder, or
    // sets app_download_error ("no folder for downloads"). A download that
    // was still running is told to stop.
    void start_app_download(const feed::Release& release, Repaint repaint);

    // Starts an engine-library download into the engines folder, or sets
    // engine_download_error ("no folder for downloads", "the engine is
    // described wrongly"). The library is checked and loaded on the download
    // thread; poll reports it through engine_installed.
    void start_engine_download(const feed::Engine& engine, Repaint repaint);

    // Stop showing the running download and tell its thread to stop; its
    // thread removes its own part file. No error is shown.
    void cancel_app_download();
    void cancel_engine_download();

    // True while the engine libraries of a newly held feed are being checked.
    bool engines_loading() const { return engine_scan.has_value(); }

    std::optional<Receiver<Result<FeedFetch>>> feed_fetch;
    std::optional<AppDownload> app_download;
    std::optional<EngineDownload> engine_download;
    std::optional<feed::Feed> held_feed;
    // A downloaded, checked installer waiting to be started, and the release
    // entry it was checked against (start_installer checks it again).
    std::optional<std::filesystem::path> installer_path;
    std::optional<feed::Release> installer_release;
    std::optional<std::string> app_download_error;
    std::optional<std::string> engine_download_error;
    bool engine_installed = false;
    uint32_t engine_installed_version = 0;
    bool update_later = false;
    bool engine_later = false;

    std::optional<Receiver<bool>> engine_scan;
    UpdateOptions options;
    Repaint repaint;  // for the engine-library checks
};

// %APPDATA%\Tessaryn\feed.json, or none when there is no roaming folder.
std::optional<std::filesystem::path> feed_cache_path();

// %LOCALAPPDATA%\Tessaryn\updates, or none when there is no local folder.
std::optional<std::filesystem::path> updates_folder();

// The feed's address: the accepted TESSARYN_FEED value, else `built_in`.
std::string feed_address(const std::string& built_in);

// Fetches and checks one feed document: at most 1048576 bytes of the body are
// read (a longer body is cut there, and the cut document fails its check).
// Failures: the HTTP client's text, "the feed is not UTF-8 text", or
// read_feed's texts.
Result<FeedFetch> fetch_feed(const std::string& address, std::string_view key, const HttpOptions& http);

// The body of the feed thread: fetch, send the one result (dropped when
// nobody listens any more), ask for a repaint.
void feed_fetch_thread(Sender<Result<FeedFetch>> sender, Repaint repaint, std::string address, std::string key,
                       HttpOptions http);

// The largest feed body read, in bytes.
inline constexpr size_t FEED_BODY_LIMIT = 1048576;

}  // namespace updates
