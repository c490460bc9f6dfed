// Checked downloads of installers and engine libraries, and the installer start.
//
// A download streams the body into a part file of its own job in the target
// folder, reads at most `size` + 1 bytes, syncs the file, hashes the bytes on
// disk and keeps the file (renamed to its name N) only when the length and the
// SHA-256 match the feed's entry exactly. A file N already in the folder that
// matches is used again without any network access. Failure texts are lower
// case without a final full stop; the notices wrap them as "It did not work: {}.":
//   "no folder for downloads"            no local folder / no engines folder
//   "the engine is described wrongly"    the engine's address names another library
//   "the update is described wrongly"    the file name or the size breaks the rules
//   "cancelled"                          the cancel flag was found set
//   "the download stopped: {}"           reading the body failed (curl's text)
//   "the download is damaged, try again" length or digest does not match
//   "the installer did not start"        the installer could not be started
//   the system's or the HTTP client's own text otherwise.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "feed.h"
#include "platform/spawn.h"
#include "updates/update_state.h"

namespace updates {

inline constexpr uint64_t MAX_DOWNLOAD_SIZE = 314572800;  // 300 MiB
inline constexpr size_t DOWNLOAD_CHUNK = 65536;

inline constexpr std::string_view NO_FOLDER = "no folder for downloads";
inline constexpr std::string_view ENGINE_DESCRIBED_WRONGLY = "the engine is described wrongly";
inline constexpr std::string_view UPDATE_DESCRIBED_WRONGLY = "the update is described wrongly";
inline constexpr std::string_view CANCELLED = "cancelled";
inline constexpr std::string_view DAMAGED = "the download is damaged, try again";
inline constexpr std::string_view INSTALLER_DID_NOT_START = "the installer did not start";

// How one download talks to the server.
struct DownloadSettings {
    HttpOptions http;  // connect and inactivity time-outs, plain HTTP only for the loop-back test feed
    std::chrono::seconds deadline{30 * 60};
    uint64_t job_id = 0;  // names the job's part file
};

// What a download thread owns.
struct DownloadJob {
    feed::Release entry;  // url, size and sha256 are used
    std::filesystem::path folder;
    std::shared_ptr<std::atomic<uint64_t>> progress;
    std::shared_ptr<std::atomic<bool>> cancel_flag;
    Repaint repaint;
    Sender<DownloadResult> sender;
    DownloadSettings settings;
    std::optional<feed::Engine> engine;  // set for an engine library: loaded once checked
};

// The text after the last "/" of `url` (the whole text when it has none).
std::string_view last_segment(std::string_view url);

// The file-name rule of downloads: at least 4 bytes, ends in ".exe" or ".dll"
// (these lower-case bytes), only ASCII letters, digits, ".", "-", "_", and no
// leading ".".
bool download_name_allowed(std::string_view name);

// A left-over of an earlier installer download: at least 9 bytes, begins
// "Tessaryn-", and either (at least 10 bytes and ends "-setup.exe") or ends ".part".
bool stale_update_file(std::string_view name);

// The part file of one job: "{N}.{job}.part", so a cancelled job that is still
// reading never writes into or removes the file of the job that replaced it.
std::string part_file_name(std::string_view name, uint64_t job_id);

// Success when `received` equals the entry's size and `digest_hex` (lower
// case) equals its sha256 exactly; else "the download is damaged, try again".
Result<void> check_download(uint64_t received, std::string_view digest_hex, const feed::Release& entry);

// Hashes the file at `path` when its size (from its metadata, before a byte is
// read) equals `size`: the lower-case SHA-256 text, or none when the sizes
// differ or it cannot be read.
std::optional<std::string> sha256_of_file_with_size(const std::filesystem::path& path, uint64_t size);

// The next readable entry of a folder listing; entries that cannot be read
// are skipped. None at the end of the listing.
std::optional<std::filesystem::directory_entry> next_folder_entry(std::filesystem::directory_iterator& it);

// The whole download of one file: see the header comment. Returns the full
// path of the checked file. `download_engine_file` is the same procedure.
DownloadResult download_update_file(const feed::Release& entry, const std::filesystem::path& folder,
                                    std::atomic<uint64_t>& progress, const std::atomic<bool>& cancel_flag,
                                    const Repaint& repaint, const DownloadSettings& settings);
DownloadResult download_engine_file(const feed::Release& entry, const std::filesystem::path& folder,
                                    std::atomic<uint64_t>& progress, const std::atomic<bool>& cancel_flag,
                                    const Repaint& repaint, const DownloadSettings& settings);

// The thread bodies: download (and for an engine, check and load the
// library), send the one result, ask for a repaint.
void app_download_thread(DownloadJob job);
void engine_download_thread(DownloadJob job);

// The catalogue engine as a download entry: version in decimal, no notes.
feed::Release engine_entry(const feed::Engine& engine);

// Starts a downloaded installer: hashes the file once more against `entry`
// ("the download is damaged, try again" when it changed), then starts it with
// no arguments ("the installer did not start" when the system refuses).
Result<void> start_installer(const std::filesystem::path& path, const feed::Release& entry,
                             const platform::SpawnFunction& spawn = platform::spawn);

}  // namespace updates
