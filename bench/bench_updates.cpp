// The update checks: hashing a finished 300 MB download from a warm page
// cache (what check_download, the reuse check and the installer start do),
// and fetching and checking a 1 MiB feed from a loop-back server.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "loopback_server.h"
#include "test_signing.h"
#include "updates/downloads.h"
#include "updates/update_state.h"

namespace {

namespace fs = std::filesystem;

// In bytes, decimal: the size written, the size the hash call is told to expect, and the basis of
// the throughput figure.
constexpr uint64_t FILE_SIZE = 300'000'000;

// Owns a temporary file for one benchmark's lifetime. The process id in the name keeps benchmark
// programs running at the same time off each other's file.
struct BigFile {
    fs::path path;
    BigFile() {
        path = fs::temp_directory_path() / ("tessaryn-bench-" + std::to_string(::getpid()) + ".exe");
        std::ofstream out(path, std::ios::binary);
        std::string block(1 << 20, '\0');
        uint32_t x = 1;
        // A linear congruential step; the unsigned product wraps modulo 2^32 by definition, so
        // each run writes the same bytes. The top eight bits become the byte: from x = 1 the first
        // step gives 1015568748, whose top byte is 60.
        for (auto& c : block) {
            x = x * 1664525u + 1013904223u;
            c = static_cast<char>(x >> 24);
        }
        // The one block is written repeatedly and the last write is cut short: 286 full blocks of
        // 1048576 bytes leave 107264 bytes for the 287th.
        for (uint64_t left = FILE_SIZE; left > 0;) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
            out.write(block.data(), static_cast<std::streamsize>(n));
            left -= n;
        }
    }
    ~BigFile() {
        // The error_code overload reports a failed removal here instead of throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove(path, ec);
    }
};

void BM_CheckDownload(benchmark::State& state) {
    BigFile file;
    (void)updates::sha256_of_file_with_size(file.path, FILE_SIZE);  // warm the page cache
    for (auto _ : state) {
        auto digest = updates::sha256_of_file_with_size(file.path, FILE_SIZE);
        benchmark::DoNotOptimize(digest);
        if (!digest) state.SkipWithError("could not hash the file");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FILE_SIZE));
}
BENCHMARK(BM_CheckDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FeedFetch(benchmark::State& state) {
    updates::http_init();
    auto keys = feed_test::test_key_pair(41);
    // News posts until the document is just under 1 MiB.
    std::string payload = "{\"serial\": 1, \"news\": [";
    std::string post =
        R"({"date": "2026-01-01", "id": "p", "title": "A post", "link": "https://example.invalid/p", "text": ["Some words of news, and then some more words."]})";
    std::string document;
    // Each candidate is signed in full before it is measured, because the limit applies to the
    // signed document and not to the bare payload. `payload` stays without its closing "]}" so
    // that another post can be appended.
    for (int n = 0;; ++n) {
        std::string next = payload + (n ? ", " : "") + post;
        std::string doc = feed_test::signed_document(keys, next + "]}");
        // A document of exactly the limit is still kept; the first one above it is dropped, and
        // `document` holds the one before.
        if (doc.size() > updates::FEED_BODY_LIMIT) break;
        payload = next;
        document = doc;
    }
    updates_test::LoopbackServer server;
    server.route("/v1/feed.json", updates_test::ok(document));
    updates::HttpOptions http;
    http.plain_http = true;
    for (auto _ : state) {
        auto r = updates::fetch_feed(server.url("/v1/feed.json"), keys.public_hex(), http);
        if (!r) state.SkipWithError(r.error().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
    state.counters["feed_bytes"] = static_cast<double>(document.size());
}
// Wall-clock time, so that waiting on the loop-back connection counts too.
BENCHMARK(BM_FeedFetch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
