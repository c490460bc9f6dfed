// The single running instance and its inbox.
//
// Only one instance runs per user. A second start writes its file argument as
// a message file into the running instance's inbox folder and ends; the
// running instance watches the folder on a thread of its own and hands each
// message to the frame, which brings the window forward and opens the file.
//
// Message files are written under a temporary name and renamed to
// "{name}.msg", so a reader never sees half a message; names are the time in
// nanoseconds (24 digits) and the writer's process id, so they sort in the
// order they were written. The inbox is private: a folder of this user's that
// nobody else may write into, and only this user's own regular files of at
// most 64 KiB are read as messages, so no other account can make the program
// open a file.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace instance {

// One received message: the file to open, none for a start without one.
struct InboxMessage {
    std::optional<std::filesystem::path> path;
    bool operator==(const InboxMessage&) const = default;
};

// At most this many bytes are read as one message.
inline constexpr size_t kMaxMessageBytes = 64 * 1024;

// The inbox folder: the roaming application-data folder, "Tessaryn",
// "inbox-{edition}". None when there is no such folder.
std::optional<std::filesystem::path> inbox_folder();

// The lock file that stands for the instance mutex: "tessaryn-{edition}.lock"
// in the user's runtime folder, else in the roaming "Tessaryn" folder.
std::optional<std::filesystem::path> instance_lock_path();

// The message name (without extension) for a time and a process id: the
// nanoseconds since 1970 (0 before it) in 24 digits, "-", the process id.
std::string message_name(int64_t nanoseconds_since_1970, int64_t process_id);

// The next entry of a folder listing whose extension is exactly "msg", none
// at the end of the listing. Entries that cannot be read and entries with any
// other extension (".tmp", ".MSG") are passed over.
std::optional<std::filesystem::path> next_msg_file(std::filesystem::directory_iterator& listing);

// Orders paths ascending, component by component (file names compared as text).
void sort_paths(std::vector<std::filesystem::path>& paths);

// Takes every complete message out of the folder, in the order written. A
// message that cannot be read (not this user's regular file, too large, not
// UTF-8) is left in place; one that cannot be deleted is not delivered, so no
// message is delivered twice. A folder that is not private gives nothing.
std::vector<InboxMessage> read_inbox(const std::filesystem::path& folder);

struct HandOffOptions {
    // How long a second start waits for the running instance to take its
    // message before it takes the message back and opens its own window.
    std::chrono::milliseconds wait{2000};
    std::chrono::milliseconds poll{20};
};

// True when another instance runs and took this start's message; the caller
// then ends with success. False otherwise: either this process is the first
// instance (it now holds the instance lock until `release_instance_lock` or
// its end) or the hand-over failed, and the caller opens its own window.
// `path` is sent in its canonical form when it exists, else made absolute.
bool hand_off_to_running_instance(const std::optional<std::filesystem::path>& path, const HandOffOptions& options = {});

// Drops the instance lock this process holds (a closing instance does this
// first, after stopping its watcher, so a start that follows gets a window).
void release_instance_lock();

// The time in a message's name, none for a name not made by message_name.
std::optional<int64_t> message_time(const std::filesystem::path& message);

// Deletes the messages written before `since` (nanoseconds since 1970) and
// those whose name carries no time; later ones stay to be read.
void drop_stale_messages(const std::filesystem::path& folder, int64_t since);

// The watcher of the inbox: a thread that polls the folder every interval and
// queues what it reads; the frame takes the queue without waiting. Messages
// left over from before this process took the instance lock (before the
// watcher started, when it holds none) are deleted unseen; a start that came
// between the lock and the watcher is delivered.
class InboxWatcher {
public:
    InboxWatcher() = default;  // watches nothing; `take` gives nothing
    // `repaint` is called (on the watcher thread) after each message queued.
    static InboxWatcher start(std::optional<std::filesystem::path> folder, std::function<void()> repaint,
                              std::chrono::milliseconds interval = std::chrono::milliseconds(250));
    InboxWatcher(InboxWatcher&&) noexcept;
    InboxWatcher& operator=(InboxWatcher&&) noexcept;
    ~InboxWatcher();

    // The messages received since the last call, in order.
    std::vector<InboxMessage> take();
    // Ends the thread (waiting at most one poll) and drops what is queued.
    void stop();
    bool running() const { return shared_ != nullptr; }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<InboxMessage> queue;
        bool stop = false;
    };
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace instance
