#include "shell/instance.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <system_error>

#include "base/files.h"
#include "base/text.h"
#include "platform/instance.h"
#include "platform/platform.h"
#include "shell/product.h"

namespace instance {
namespace {

std::string edition() { return std::string(kEditionWord); }

// The lock this process holds as the first instance. Never destroyed: the
// kernel releases it when the process ends.
std::mutex& lock_mutex() {
    static auto* m = new std::mutex;
    return *m;
}
platform::InstanceLock& held_lock() {
    static auto* lock = new platform::InstanceLock;
    return *lock;
}
// When this process took the lock (nanoseconds since 1970), -1 while it holds none.
std::atomic<int64_t> lock_taken_at{-1};

int64_t now_nanoseconds() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return ns < 0 ? 0 : static_cast<int64_t>(ns);
}

// What a second start sends: the canonical path when the file exists, else
// the path made absolute (the running instance has another working folder, so
// a relative path would name another file there), as valid UTF-8.
std::string message_body(const std::optional<std::filesystem::path>& path) {
    if (!path) return {};
    std::error_code ec;
    std::filesystem::path sent = std::filesystem::canonical(*path, ec);
    if (ec) {
        sent = std::filesystem::absolute(*path, ec);
        if (ec) sent = *path;
    }
    return text::to_valid_utf8(sent.string());
}

bool exists_no_follow(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found && !ec;
}

}  // namespace

std::optional<std::filesystem::path> inbox_folder() {
    std::filesystem::path roaming = platform::roaming_app_data();
    if (roaming.empty()) return std::nullopt;
    return roaming / "Tessaryn" / ("inbox-" + edition());
}

std::optional<std::filesystem::path> instance_lock_path() {
    std::string name = "tessaryn-" + edition() + ".lock";
    if (auto runtime = platform::runtime_folder()) return *runtime / name;
    std::filesystem::path roaming = platform::roaming_app_data();
    if (roaming.empty()) return std::nullopt;
    return roaming / "Tessaryn" / name;
}

std::string message_name(int64_t nanoseconds_since_1970, int64_t process_id) {
    char name[64];
    std::snprintf(name, sizeof name, "%024lld-%lld",
                  static_cast<long long>(std::max<int64_t>(0, nanoseconds_since_1970)),
                  static_cast<long long>(process_id));
    return name;
}

std::optional<std::filesystem::path> next_msg_file(std::filesystem::directory_iterator& listing) {
    const std::filesystem::directory_iterator end;
    while (listing != end) {
        std::filesystem::path p = listing->path();
        std::error_code ec;
        listing.increment(ec);
        if (ec) listing = end;  // the rest of the listing cannot be read
        if (p.extension() == ".msg") return p;
    }
    return std::nullopt;
}

void sort_paths(std::vector<std::filesystem::path>& paths) { std::sort(paths.begin(), paths.end()); }

std::vector<InboxMessage> read_inbox(const std::filesystem::path& folder) {
    std::vector<InboxMessage> out;
    if (!platform::check_private_folder(folder)) return out;
    std::vector<std::filesystem::path> paths;
    std::error_code ec;
    std::filesystem::directory_iterator listing(folder, ec);
    if (ec) return out;
    while (std::optional<std::filesystem::path> p = next_msg_file(listing)) paths.push_back(std::move(*p));
    sort_paths(paths);
    for (const std::filesystem::path& p : paths) {
        auto body = platform::read_own_file(p, kMaxMessageBytes);
        if (!body || !text::is_valid_utf8(*body)) continue;
        std::error_code remove_error;
        if (!std::filesystem::remove(p, remove_error) || remove_error) continue;
        std::string_view trimmed = text::trim_white_space(*body);
        InboxMessage message;
        if (!trimmed.empty()) message.path = std::filesystem::path(std::string(trimmed));
        out.push_back(std::move(message));
    }
    return out;
}

bool hand_off_to_running_instance(const std::optional<std::filesystem::path>& path, const HandOffOptions& options) {
    auto lock_file = instance_lock_path();
    if (!lock_file) return false;
    std::error_code ec;
    std::filesystem::create_directories(lock_file->parent_path(), ec);
    platform::InstanceLock::State state = platform::InstanceLock::State::Busy;
    auto lock = platform::InstanceLock::try_lock(*lock_file, state);
    if (!lock) return false;  // no lock to be had: run a window of our own
    if (state == platform::InstanceLock::State::Held) {
        std::lock_guard guard(lock_mutex());
        held_lock() = std::move(*lock);
        lock_taken_at = now_nanoseconds();
        return false;
    }

    auto folder = inbox_folder();
    if (!folder || !platform::make_private_folder(*folder)) return false;
    std::filesystem::path message = *folder / (message_name(now_nanoseconds(), ::getpid()) + ".msg");
    if (!files::save_file_atomic(message, message_body(path), kMaxMessageBytes)) return false;

    // The message counts as handed over once the running instance took it.
    // If nobody takes it in time, take it back; when that fails, it was taken.
    auto deadline = std::chrono::steady_clock::now() + options.wait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!exists_no_follow(message)) return true;
        std::this_thread::sleep_for(options.poll);
    }
    std::error_code remove_error;
    bool taken_back = std::filesystem::remove(message, remove_error);
    return !taken_back;
}

void release_instance_lock() {
    std::lock_guard guard(lock_mutex());
    held_lock().release();
    lock_taken_at = -1;
}

// The time a message name carries, none when it does not start with one.
std::optional<int64_t> message_time(const std::filesystem::path& message) {
    const std::string name = message.filename().string();
    if (name.size() < 25 || name[24] != '-') return std::nullopt;
    int64_t t = 0;
    for (size_t i = 0; i < 24; ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        if (t > (INT64_MAX - 9) / 10) return std::nullopt;
        t = t * 10 + (name[i] - '0');
    }
    return t;
}

void drop_stale_messages(const std::filesystem::path& folder, int64_t since) {
    if (!platform::check_private_folder(folder)) return;
    std::error_code ec;
    std::filesystem::directory_iterator listing(folder, ec);
    if (ec) return;
    while (std::optional<std::filesystem::path> p = next_msg_file(listing)) {
        const std::optional<int64_t> written = message_time(*p);
        if (written && *written >= since) continue;  // a start that came after this instance's
        std::error_code remove_error;
        std::filesystem::remove(*p, remove_error);
    }
}

InboxWatcher InboxWatcher::start(std::optional<std::filesystem::path> folder, std::function<void()> repaint,
                                 std::chrono::milliseconds interval) {
    InboxWatcher w;
    if (!folder) return w;
    // Left over from before this instance took the lock: deleted unseen. A
    // start between taking the lock and now wrote to this instance: kept.
    const int64_t taken = lock_taken_at.load();
    drop_stale_messages(*folder, taken >= 0 ? taken : now_nanoseconds());
    w.shared_ = std::make_shared<Shared>();
    std::shared_ptr<Shared> shared = w.shared_;
    w.thread_ = std::thread([shared, dir = *folder, repaint = std::move(repaint), interval] {
        try {
            std::unique_lock lock(shared->mutex);
            while (!shared->stop) {
                lock.unlock();
                std::vector<InboxMessage> got = read_inbox(dir);
                lock.lock();
                for (InboxMessage& m : got) {
                    if (shared->stop) break;
                    shared->queue.push_back(std::move(m));
                    lock.unlock();
                    if (repaint) repaint();
                    lock.lock();
                }
                shared->wake.wait_for(lock, interval, [&] { return shared->stop; });
            }
        } catch (...) {
            // A watcher that fails only stops receiving; the window goes on.
        }
    });
    return w;
}

InboxWatcher::InboxWatcher(InboxWatcher&& other) noexcept
    : shared_(std::move(other.shared_)), thread_(std::move(other.thread_)) {}

InboxWatcher& InboxWatcher::operator=(InboxWatcher&& other) noexcept {
    if (this != &other) {
        stop();
        shared_ = std::move(other.shared_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

InboxWatcher::~InboxWatcher() { stop(); }

std::vector<InboxMessage> InboxWatcher::take() {
    std::vector<InboxMessage> out;
    if (!shared_) return out;
    std::lock_guard lock(shared_->mutex);
    out.assign(std::make_move_iterator(shared_->queue.begin()), std::make_move_iterator(shared_->queue.end()));
    shared_->queue.clear();
    return out;
}

void InboxWatcher::stop() {
    if (!shared_) return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
        shared_->queue.clear();
    }
    shared_->wake.notify_all();
    if (thread_.joinable()) thread_.join();
    shared_.reset();
}

}  // namespace instance
