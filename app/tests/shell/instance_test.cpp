/*
 * These tests check how a later start of the program hands its file over to the instance already
 * running. A lock file tells a start whether it is the first one. If not, its path goes as a small
 * .msg file into a private inbox folder, where the running instance's watcher picks it up. Both
 * places come from environment variables, so the fixture redirects them before each of its tests.
 * The lock belongs to the whole process and has to be released between tests, or the next one
 * would not count as a first start.
 */
#include "shell/instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/instance.h"

namespace fs = std::filesystem;
using instance::InboxMessage;

namespace {

// Points APPDATA and XDG_RUNTIME_DIR at fresh temporary folders.
class InstanceTest : public ::testing::Test {
protected:
    // The variables are set anew for each test, so a test may unset one without putting it back.
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/tessaryn-instance-XXXXXX";
        root_ = fs::path(mkdtemp(tmpl));
        fs::create_directories(root_ / "appdata");
        fs::create_directories(root_ / "run");
        ::chmod((root_ / "run").c_str(), 0700);
        setenv("APPDATA", (root_ / "appdata").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    }
    void TearDown() override {
        // hand_off_to_running_instance leaves the lock held after a first start, so it is given
        // back here, before its folder goes.
        instance::release_instance_lock();
        // With an error code a failed removal does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path inbox() { return *instance::inbox_folder(); }
    fs::path make_inbox() {
        EXPECT_TRUE(platform::make_private_folder(inbox()));
        return inbox();
    }
    // Binary mode keeps bytes such as \r\n and 0xff as given. The temporary stream closes at the
    // end of the statement, so the file is complete when the call returns.
    static void write(const fs::path& p, const std::string& body) { std::ofstream(p, std::ios::binary) << body; }
    fs::path root_;
};

// A directory listing has no defined order, so the names are sorted before they are compared.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(InstanceNames, MessageNamesSortInTheOrderWritten) {
    // The time is padded to 24 digits: five zeros go before these 19. Without padding, "999-1"
    // would sort after "1000-1" as text.
    EXPECT_EQ(instance::message_name(1'700'000'000'123'456'789, 4812), "000001700000000123456789-4812");
    // A time before the epoch is held at zero, because a minus sign would break the order.
    EXPECT_EQ(instance::message_name(-5, 7), "000000000000000000000000-7");
    EXPECT_LT(instance::message_name(999, 1), instance::message_name(1000, 1));
    EXPECT_EQ(instance::message_name(999, 1).size(), 26u);
}

TEST(InstanceNames, NextMsgFileGivesOnlyMessagesAndSortPathsGoesByComponent) {
    char tmpl[] = "/tmp/tessaryn-listing-XXXXXX";
    const fs::path dir(mkdtemp(tmpl));
    // Only the exact last extension .msg counts: c.MSG differs in case, d.msg.tmp ends in .tmp,
    // and "msg" has no extension at all.
    for (const char* name : {"b.msg", "a.tmp", "c.MSG", "d.msg.tmp", "msg", "e.msg"}) std::ofstream(dir / name) << "x";
    std::filesystem::directory_iterator listing(dir);
    std::vector<fs::path> got;
    while (auto p = instance::next_msg_file(listing)) got.push_back(*p);
    EXPECT_FALSE(instance::next_msg_file(listing));  // the end stays the end
    instance::sort_paths(got);
    EXPECT_EQ(got, (std::vector<fs::path>{dir / "b.msg", dir / "e.msg"}));
    fs::remove_all(dir);

    // Component by component: "a" before "a b" although ' ' sorts before '/'.
    std::vector<fs::path> paths{"a b/c", "b", "a/b", "a/a"};
    instance::sort_paths(paths);
    EXPECT_EQ(paths, (std::vector<fs::path>{"a/a", "a/b", "a b/c", "b"}));
}

TEST_F(InstanceTest, FoldersFollowTheEnvironment) {
    EXPECT_EQ(*instance::inbox_folder(), root_ / "appdata" / "Tessaryn" / "inbox-Free");
    EXPECT_EQ(*instance::instance_lock_path(), root_ / "run" / "tessaryn-Free.lock");
    // Without a runtime folder the lock file falls back to the folder that also holds the inbox.
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(*instance::instance_lock_path(), root_ / "appdata" / "Tessaryn" / "tessaryn-Free.lock");
}

TEST_F(InstanceTest, ReadInboxTakesMessagesInOrderAndLeavesTheRest) {
    fs::path dir = make_inbox();
    // The files are written in the order 300, 100, 200, so the result below can only come from
    // sorting by name.
    write(dir / (instance::message_name(300, 1) + ".msg"), "/songs/c.tsn\n");
    write(dir / (instance::message_name(100, 1) + ".msg"), "  /songs/a.tsn  ");
    write(dir / (instance::message_name(200, 9) + ".msg"), " \r\n\t ");
    write(dir / (instance::message_name(150, 1) + ".tmp"), "/half/written");
    write(dir / (instance::message_name(160, 1) + ".MSG"), "/wrong/case");
    // This body is not valid UTF-8. It sorts between 100 and 200, so it also shows that a bad
    // message does not stop the ones after it.
    write(dir / (instance::message_name(170, 1) + ".msg"), std::string("/bad\xff\xfe utf8"));
    std::vector<InboxMessage> got = instance::read_inbox(dir);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].path, fs::path("/songs/a.tsn"));
    EXPECT_EQ(got[1].path, std::nullopt);  // only blanks: a start without a file
    EXPECT_EQ(got[2].path, fs::path("/songs/c.tsn"));
    // The temporary file, the other extension and the unreadable body stay.
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{instance::message_name(150, 1) + ".tmp",
                                                       instance::message_name(160, 1) + ".MSG",
                                                       instance::message_name(170, 1) + ".msg"}));
    // The three messages were removed as they were read, and the leftovers are refused again.
    EXPECT_TRUE(instance::read_inbox(dir).empty());
}

TEST_F(InstanceTest, OnlyThisUsersPrivateFolderAndOwnFilesAreRead) {
    fs::path dir = make_inbox();
    // A link named like a message is not followed.
    write(root_ / "elsewhere", "/etc/passwd");
    fs::create_symlink(root_ / "elsewhere", dir / (instance::message_name(1, 1) + ".msg"));
    // Larger than a message may be.
    write(dir / (instance::message_name(2, 1) + ".msg"), std::string(instance::kMaxMessageBytes + 1, 'a'));
    EXPECT_TRUE(instance::read_inbox(dir).empty());
    // Refused entries are left in place, not deleted.
    EXPECT_EQ(names_in(dir).size(), 2u);

    // Only root can give a file to another user, so this part is skipped in an ordinary run.
    if (::geteuid() == 0) {
        fs::path other = dir / (instance::message_name(3, 1) + ".msg");
        write(other, "/from/another/user");
        ASSERT_EQ(::chown(other.c_str(), 12345, 12345), 0);
        EXPECT_TRUE(instance::read_inbox(dir).empty());
        EXPECT_TRUE(fs::exists(other));
    }

    // A folder others may write into is not an inbox at all.
    write(dir / (instance::message_name(4, 1) + ".msg"), "/x");
    ::chmod(dir.c_str(), 0755);
    // Mode 0755 lets others list and enter the folder, and that is already enough for the whole
    // inbox to be refused.
    EXPECT_TRUE(instance::read_inbox(dir).empty());
    EXPECT_FALSE(platform::make_private_folder(dir));
    ::chmod(dir.c_str(), 0700);
    // With the mode back at 0700 only message 4 is taken; the entries refused above are still
    // refused.
    EXPECT_EQ(instance::read_inbox(dir).size(), 1u);
}

TEST_F(InstanceTest, FirstStartHoldsTheLockAndLaterStartsSeeIt) {
    EXPECT_FALSE(instance::hand_off_to_running_instance(std::nullopt));  // first: opens its window
    platform::InstanceLock::State state{};
    auto probe = platform::InstanceLock::try_lock(*instance::instance_lock_path(), state);
    // A busy lock still gives a value here, so it is the state that tells who holds it.
    ASSERT_TRUE(probe);
    EXPECT_EQ(state, platform::InstanceLock::State::Busy);
    instance::release_instance_lock();
    probe = platform::InstanceLock::try_lock(*instance::instance_lock_path(), state);
    ASSERT_TRUE(probe);
    EXPECT_EQ(state, platform::InstanceLock::State::Held);
}

TEST_F(InstanceTest, SecondStartsAreDeliveredInOrderAsAbsolutePaths) {
    platform::InstanceLock::State state{};
    // This lock plays the running instance, so it has to stay in scope while the hand-offs below
    // run.
    auto running = platform::InstanceLock::try_lock(*instance::instance_lock_path(), state);
    ASSERT_TRUE(running);
    ASSERT_EQ(state, platform::InstanceLock::State::Held);
    make_inbox();
    // Declared before the watcher, so it outlives the callback that refers to it.
    std::atomic<int> repaints{0};
    auto watcher = instance::InboxWatcher::start(
        inbox(), [&] { ++repaints; }, std::chrono::milliseconds(5));

    write(root_ / "song.tsn", "{}");
    fs::path cwd = fs::current_path();
    // The working directory belongs to the whole process, so it is changed only around this one
    // call. The relative path has to be resolved by the sender, as the receiver may run elsewhere.
    fs::current_path(root_);
    bool relative = instance::hand_off_to_running_instance(fs::path("song.tsn"));
    fs::current_path(cwd);
    EXPECT_TRUE(relative);
    EXPECT_TRUE(instance::hand_off_to_running_instance(root_ / "missing.tsn"));
    EXPECT_TRUE(instance::hand_off_to_running_instance(std::nullopt));

    std::vector<InboxMessage> got;
    // One take may return only some of the messages, so they are gathered over at most 200 waits
    // of 5 ms, about a second.
    for (int i = 0; i < 200 && got.size() < 3; ++i) {
        for (auto& m : watcher.take()) got.push_back(m);
        if (got.size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].path, fs::canonical(root_ / "song.tsn"));
    EXPECT_EQ(got[1].path, root_ / "missing.tsn");  // passed on as it is
    EXPECT_EQ(got[2].path, std::nullopt);
    EXPECT_GE(repaints.load(), 3);
    EXPECT_TRUE(names_in(inbox()).empty());  // nothing left behind
}

TEST_F(InstanceTest, AnInstanceThatNeverReadsMakesTheSecondStartOpenItsOwnWindow) {
    platform::InstanceLock::State state{};
    auto running = platform::InstanceLock::try_lock(*instance::instance_lock_path(), state);
    ASSERT_TRUE(running);
    instance::HandOffOptions quick{std::chrono::milliseconds(60), std::chrono::milliseconds(5)};
    // No inbox was made beforehand, so the hand-off has to create it; otherwise the listing below
    // would throw.
    EXPECT_FALSE(instance::hand_off_to_running_instance(root_ / "x.tsn", quick));
    EXPECT_TRUE(names_in(inbox()).empty());  // its message was taken back
}

TEST_F(InstanceTest, AStartBetweenTheLockAndTheWatcherIsNotDroppedAsStale) {
    fs::path dir = make_inbox();
    write(dir / (instance::message_name(5, 5) + ".msg"), "/old/song.tsn");
    // This name holds no time, so the message cannot be dated and is dropped with the old ones.
    write(dir / "not-a-name.msg", "/odd/song.tsn");
    ASSERT_FALSE(instance::hand_off_to_running_instance(std::nullopt));  // first: takes the lock
    // A second start writes while this instance is still getting its window up.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // Nanoseconds since the epoch, the unit of the message names, which puts this message after
    // the moment the lock was taken.
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    write(dir / (instance::message_name(ns, 77) + ".msg"), "/new/song.tsn");
    auto watcher = instance::InboxWatcher::start(dir, nullptr, std::chrono::milliseconds(5));
    std::vector<InboxMessage> got;
    for (int i = 0; i < 400 && got.empty(); ++i) {
        got = watcher.take();
        if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, fs::path("/new/song.tsn"));
    EXPECT_TRUE(names_in(dir).empty());
    EXPECT_EQ(instance::message_time("000000000000000000000012-3.msg"), 12);
    // The time must be exactly 24 digits: a letter in the last place or a shorter number gives no
    // time at all.
    EXPECT_EQ(instance::message_time("00000000000000000000001x-3.msg"), std::nullopt);
    EXPECT_EQ(instance::message_time("12-3.msg"), std::nullopt);
}

TEST_F(InstanceTest, StaleMessagesAreDroppedWhenTheWatcherStarts) {
    fs::path dir = make_inbox();
    write(dir / (instance::message_name(5, 5) + ".msg"), "/old/song.tsn");
    auto watcher = instance::InboxWatcher::start(dir, nullptr, std::chrono::milliseconds(5));
    // Six polling intervals, enough for a wrongly kept message to turn up in take.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(watcher.take().empty());
    EXPECT_TRUE(names_in(dir).empty());
    watcher.stop();
    EXPECT_FALSE(watcher.running());
    // Taking from a stopped watcher is still allowed and gives nothing.
    EXPECT_TRUE(watcher.take().empty());
}

}  // namespace
