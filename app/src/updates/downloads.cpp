/*
 * Fetches a release file over HTTP, proves it against its feed entry and starts installers. A
 * worker thread runs the procedure, loads the library when the job is for an engine, and posts one
 * result through the job's sender before asking for a repaint. Progress and cancellation pass
 * through atomics shared with the other side. The final name appears only by renaming a part file
 * that has been checked, so the steps of the download must keep their order.
 */
#include "updates/downloads.h"

#include <fmt/format.h>

#include <vector>

#include "base/text.h"
#include "digest.h"
#include "platform/dynlib.h"
#include "platform/write_file.h"
#include "updates/engine_loading.h"

namespace updates {

namespace {

std::string system_text(const std::error_code& ec) { return platform::os_error_text(ec.value()); }

// The SHA-256 text of everything in an open file, from its start.
Result<std::string> sha256_of_file(platform::ReadFile& file) {
    // The digest must cover the file from its first byte, wherever earlier reads left the
    // position.
    if (auto r = file.rewind(); !r) return fail(r.error());
    feed::Sha256 digest;
    std::vector<uint8_t> buffer(1 << 20);
    for (;;) {
        auto n = file.read(buffer);
        if (!n) return fail(n.error());
        if (*n == 0) break;
        digest.update(std::span<const uint8_t>(buffer.data(), *n));
    }
    return digest.finish_hex();
}

std::string deadline_text(std::chrono::seconds deadline) {
    auto s = deadline.count();
    // Whole minutes are worded as minutes: 1800 gives "30 minutes", while 90 gives "90 seconds".
    if (s % 60 == 0) return fmt::format("it took longer than {} minutes", s / 60);
    return fmt::format("it took longer than {} seconds", s);
}

bool is_ascii_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

using DownloadProcedure = DownloadResult (*)(const feed::Release&, const std::filesystem::path&, std::atomic<uint64_t>&,
                                             const std::atomic<bool>&, const Repaint&, const DownloadSettings&);

// Takes the job by value, so the sender lives until this function ends. The inner try turns a
// thrown exception into a failure that can still be sent; the outer one keeps anything else from
// leaving the thread, which would end the program.
void download_thread(DownloadJob job, DownloadProcedure procedure) {
    try {
        DownloadResult result = fail("the download failed");
        try {
            result = procedure(job.entry, job.folder, *job.progress, *job.cancel_flag, job.repaint, job.settings);
            // Loading happens before the result is sent, so the receiver hears of success only for
            // a library that also loaded.
            if (result && job.engine) {
                auto loaded = load_engine_in_turn(*job.engine, *result);
                if (!loaded) result = fail(loaded.error());
            }
        } catch (const std::exception& e) {
            result = fail(e.what());
        }
        // Send before repainting: the frame this asks for should already find the result waiting.
        job.sender.send(std::move(result));
        if (job.repaint) job.repaint();
    } catch (...) {
        // The sender closes; poll drops the download without an error.
    }
}

}  // namespace

std::string_view last_segment(std::string_view url) {
    auto slash = url.rfind('/');
    return slash == std::string_view::npos ? url : url.substr(slash + 1);
}

bool download_name_allowed(std::string_view name) {
    if (name.size() < 4) return false;
    if (!name.ends_with(".exe") && !name.ends_with(".dll")) return false;
    if (name.front() == '.') return false;
    // With no slash, backslash or colon allowed, the name joined to the folder stays directly
    // inside it. A query also fails the rule: "a.exe?x=1" does not end in ".exe".
    for (char c : name)
        if (!is_ascii_name_char(c)) return false;
    return true;
}

bool stale_update_file(std::string_view name) {
    if (name.size() < 9 || !name.starts_with("Tessaryn-")) return false;
    // Prefix and suffix may share a hyphen, so "Tessaryn-setup.exe" matches as well as a name with
    // a version in between.
    return (name.size() >= 10 && name.ends_with("-setup.exe")) || name.ends_with(".part");
}

std::string part_file_name(std::string_view name, uint64_t job_id) {
    // The process id keeps two running copies of the program apart even when their job ids are
    // equal: "a.exe" in process 12 for job 3 becomes "a.exe.12-3.part".
    return fmt::format("{}.{}-{}.part", name, static_cast<long>(::getpid()), job_id);
}

Result<void> check_download(uint64_t received, std::string_view digest_hex, const feed::Release& entry) {
    if (received != entry.size || digest_hex != entry.sha256) return fail(std::string(DAMAGED));
    return {};
}

std::optional<std::string> sha256_of_file_with_size(const std::filesystem::path& path, uint64_t size) {
    auto file = platform::ReadFile::open(path);
    if (!file) return std::nullopt;
    auto actual = file->size();
    // Comparing sizes first avoids reading a large file that cannot match.
    if (!actual || *actual != size) return std::nullopt;
    auto digest = sha256_of_file(*file);
    if (!digest) return std::nullopt;
    return *digest;
}

std::optional<std::filesystem::directory_entry> next_folder_entry(std::filesystem::directory_iterator& it) {
    std::error_code ec;
    while (it != std::filesystem::directory_iterator()) {
        // Copied before the increment, which moves the iterator off this entry. The caller may
        // then delete the file, since the listing has already stepped past it.
        std::filesystem::directory_entry entry = *it;
        it.increment(ec);
        if (ec)
            it = std::filesystem::directory_iterator();  // the listing ended early:
                                                         // stop
        return entry;
    }
    return std::nullopt;
}

DownloadResult download_update_file(const feed::Release& entry, const std::filesystem::path& folder,
                                    std::atomic<uint64_t>& progress, const std::atomic<bool>& cancel_flag,
                                    const Repaint& repaint, const DownloadSettings& settings) {
    namespace fs = std::filesystem;
    // 1-2. The entry.
    std::string name(last_segment(entry.url));
    if (!download_name_allowed(name)) return fail(std::string(UPDATE_DESCRIBED_WRONGLY));
    if (entry.size < 1 || entry.size > MAX_DOWNLOAD_SIZE) return fail(std::string(UPDATE_DESCRIBED_WRONGLY));

    // 3. The folder.
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(system_text(ec));

    // 4. Reuse a complete, matching file.
    fs::path target = folder / name;
    // Must come before the clean-up, which would otherwise delete a finished installer that could
    // be used again.
    if (auto digest = sha256_of_file_with_size(target, entry.size); digest && *digest == entry.sha256) return target;

    // 5. Clean up left-overs of earlier installer downloads.
    fs::directory_iterator listing(folder, ec);
    if (ec) return fail(system_text(ec));
    while (auto found = next_folder_entry(listing)) {
        std::string file_name = text::to_valid_utf8(found->path().filename().string());
        if (stale_update_file(file_name)) {
            std::error_code ignored;
            fs::remove(found->path(), ignored);
        }
    }

    // 6-7. This job's own part file. Installers are started as programs, so
    // the file may be run by its owner.
    fs::path part = folder / part_file_name(name, settings.job_id);
    auto file = platform::WriteFile::create(part, true);
    if (!file) return fail(file.error());
    // Failures from here up to the rename leave through this, so no part file of a failed job is
    // left on purpose. Errors while tidying up are dropped in favour of the text that explains the
    // failure.
    auto give_up = [&](std::string text) -> DownloadResult {
        (void)file->close();
        std::error_code ignored;
        fs::remove(part, ignored);
        return fail(std::move(text));
    };

    // 8. Stream the body into the part file, reading at most size + 1 bytes:
    // one byte too many is enough to know the download is damaged.
    const uint64_t limit = entry.size + 1;
    uint64_t count = 0;
    std::optional<std::string> write_error;
    HttpOptions http = settings.http;
    http.cancel = &cancel_flag;
    // Turns the allowed duration into a fixed point in time, so it bounds the whole transfer and
    // not each read.
    http.deadline = std::chrono::steady_clock::now() + settings.deadline;
    auto got = http_get(entry.url, http, [&](std::string_view chunk) {
        // Example with size 1000, so limit 1001: at count 990 a chunk of 50 is cut to 11, count
        // becomes 1001 and the callback returns false to stop. A body of exactly 1000 never
        // reaches the limit and ends by itself.
        uint64_t room = limit - count;
        std::string_view take = chunk.substr(0, static_cast<size_t>(std::min<uint64_t>(room, chunk.size())));
        if (auto w = file->write(take); !w) {
            write_error = w.error();
            return false;
        }
        count += take.size();
        // Relaxed order is enough because the counter stands alone; the finished file is announced
        // through the channel, not through this number.
        progress.store(count, std::memory_order_relaxed);
        if (repaint) repaint();
        return count < limit;
    });
    // Looked at before the HTTP outcome, so a failed disk write is reported with its own text and
    // not as a stopped transfer.
    if (write_error) return give_up(*write_error);
    if (!got) {
        switch (got.error().kind) {
            case HttpFailure::Kind::Cancelled:
                return give_up(std::string(CANCELLED));
            case HttpFailure::Kind::Deadline:
                return give_up(fmt::format("the download stopped: {}", deadline_text(settings.deadline)));
            case HttpFailure::Kind::Body:
                return give_up(fmt::format("the download stopped: {}", got.error().text));
            case HttpFailure::Kind::Request:
                return give_up(got.error().text);
        }
    }
    // Catches a cancel that arrived after the last byte, when the transfer itself had already
    // succeeded.
    if (cancel_flag.load()) return give_up(std::string(CANCELLED));
    if (auto synced = file->sync(); !synced) return give_up(synced.error());

    // 9-10. Check what is on the disk, not what passed through memory.
    if (auto closed = file->close(); !closed) return give_up(closed.error());
    auto written = platform::ReadFile::open(part);
    if (!written) return give_up(written.error());
    auto on_disk = written->size();
    if (!on_disk) return give_up(on_disk.error());
    auto digest = sha256_of_file(*written);
    if (!digest) return give_up(digest.error());
    // Compares the disk with what was written; the next check then compares count and digest with
    // the feed entry, which also rejects short bodies and the one extra byte.
    if (*on_disk != count) return give_up(std::string(DAMAGED));
    if (auto checked = check_download(count, *digest, entry); !checked) return give_up(checked.error());

    // 11-12. Keep it under its name.
    fs::rename(part, target, ec);
    if (ec) return fail(system_text(ec));
    return target;
}

DownloadResult download_engine_file(const feed::Release& entry, const std::filesystem::path& folder,
                                    std::atomic<uint64_t>& progress, const std::atomic<bool>& cancel_flag,
                                    const Repaint& repaint, const DownloadSettings& settings) {
    return download_update_file(entry, folder, progress, cancel_flag, repaint, settings);
}

void app_download_thread(DownloadJob job) { download_thread(std::move(job), download_update_file); }
void engine_download_thread(DownloadJob job) { download_thread(std::move(job), download_engine_file); }

// Lets an engine pass through the same download steps as a release; fields not set here keep their
// defaults.
feed::Release engine_entry(const feed::Engine& engine) {
    feed::Release r;
    r.version = fmt::format("{}", engine.version);
    r.url = engine.url;
    r.size = engine.size;
    r.sha256 = engine.sha256;
    return r;
}

Result<void> start_installer(const std::filesystem::path& path, const feed::Release& entry,
                             const platform::SpawnFunction& spawn) {
    // The file is checked once more right before it runs: what starts is
    // what was checked.
    auto digest = sha256_of_file_with_size(path, entry.size);
    // A missing digest means the size differs or the file cannot be read; both count as damaged,
    // and nothing is started.
    if (!digest || *digest != entry.sha256) return fail(std::string(DAMAGED));
    if (!spawn(path, {})) return fail(std::string(INSTALLER_DID_NOT_START));
    return {};
}

}  // namespace updates
