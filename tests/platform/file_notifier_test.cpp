#include "platform/file_notifier.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fixture_repo.h"

namespace lorvex {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Kind = FileEventKind;

void write_file(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Collects every report of one notifier; waits on them with a bound.
class Recorder {
public:
    FileNotifier::Callback callback() {
        return [this](const FileNotice& notice) {
            std::lock_guard<std::mutex> lock(mutex_);
            notices_.push_back(notice);
            changed_.notify_all();
        };
    }

    // True once a report satisfying `match` has arrived, false after 5 s.
    bool wait_for(const std::function<bool(const FileNotice&)>& match) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] {
            for (const FileNotice& notice : notices_)
                if (match(notice)) return true;
            return false;
        });
    }
    bool wait_for(Kind kind, const fs::path& path) {
        return wait_for([&](const FileNotice& n) { return is(n, kind, path); });
    }
    bool seen(Kind kind, const fs::path& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const FileNotice& notice : notices_)
            if (is(notice, kind, path)) return true;
        return false;
    }
    // Any report that names `path` or something below it.
    bool seen_within(const fs::path& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const FileNotice& notice : notices_)
            for (const fs::path& p : notice.event.paths)
                if (p.string().rfind(path.string(), 0) == 0) return true;
        return false;
    }
    std::vector<FileNotice> notices() {
        std::lock_guard<std::mutex> lock(mutex_);
        return notices_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        notices_.clear();
    }

private:
    static bool is(const FileNotice& n, Kind kind, const fs::path& path) {
        return !n.error && n.event.kind == kind && n.event.paths.size() == 1 && n.event.paths[0] == path;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FileNotice> notices_;
};

class FileNotifierTest : public ::testing::Test {
protected:
    TempDir dir;
    Recorder recorder;
    std::unique_ptr<FileNotifier> notifier = FileNotifier::create(recorder.callback());

    fs::path at(const std::string& relative) const { return dir.path() / relative; }

    // Writes a marker file in the (watched) top directory and waits for its
    // creation: every event caused before it has been reported by then.
    void sync(const std::string& name = "marker") {
        write_file(at(name), "");
        ASSERT_TRUE(recorder.wait_for(Kind::create, at(name)));
    }
};

TEST_F(FileNotifierTest, ReportsCreateModifyRemoveAndAccessInAWatchedDirectory) {
    ASSERT_TRUE(notifier);
    ASSERT_FALSE(notifier->watch(dir.path(), WatchMode::non_recursive));

    write_file(at("a.txt"), "one");
    EXPECT_TRUE(recorder.wait_for(Kind::create, at("a.txt")));
    EXPECT_TRUE(recorder.wait_for(Kind::modify, at("a.txt")));   // IN_MODIFY
    EXPECT_TRUE(recorder.wait_for(Kind::access, at("a.txt")));   // IN_OPEN, IN_CLOSE_WRITE
    fs::remove(at("a.txt"));
    EXPECT_TRUE(recorder.wait_for(Kind::remove, at("a.txt")));

    fs::create_directory(at("sub"));
    EXPECT_TRUE(recorder.wait_for([&](const FileNotice& n) {
        return n.event.kind == Kind::create && n.event.paths == std::vector<fs::path>{at("sub")} &&
               n.event.is_dir;
    }));
}

TEST_F(FileNotifierTest, ReadingAFileGivesOnlyAccessReports) {
    write_file(at("a.txt"), "content");
    ASSERT_FALSE(notifier->watch(dir.path(), WatchMode::non_recursive));
    {
        std::ifstream in(at("a.txt"));
        std::string text;
        in >> text;
        EXPECT_EQ(text, "content");
    }
    sync();
    EXPECT_TRUE(recorder.seen(Kind::access, at("a.txt")));
    for (const FileNotice& n : recorder.notices()) {
        if (n.event.paths == std::vector<fs::path>{at("a.txt")}) {
            EXPECT_EQ(n.event.kind, Kind::access);
        }
    }
}

TEST_F(FileNotifierTest, ARenameGivesOneReportPerSideAndOneForThePair) {
    write_file(at("old"), "x");
    ASSERT_FALSE(notifier->watch(dir.path(), WatchMode::non_recursive));
    fs::rename(at("old"), at("new"));
    ASSERT_TRUE(recorder.wait_for([&](const FileNotice& n) {
        return n.event.kind == Kind::modify && n.event.paths == std::vector<fs::path>{at("old"), at("new")};
    }));
    EXPECT_TRUE(recorder.seen(Kind::modify, at("old")));
    EXPECT_TRUE(recorder.seen(Kind::modify, at("new")));
}

TEST_F(FileNotifierTest, AWatchedFileReportsItsOwnChangesAndRemoval) {
    write_file(at("HEAD"), "ref: refs/heads/main\n");
    ASSERT_FALSE(notifier->watch(at("HEAD"), WatchMode::non_recursive));
    fs::permissions(at("HEAD"), fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_TRUE(recorder.wait_for(Kind::modify, at("HEAD")));  // IN_ATTRIB
    fs::remove(at("HEAD"));
    EXPECT_TRUE(recorder.wait_for(Kind::remove, at("HEAD")));  // IN_DELETE_SELF
}

TEST_F(FileNotifierTest, ANonRecursiveDirectoryIgnoresItsSubdirectories) {
    fs::create_directory(at("sub"));
    ASSERT_FALSE(notifier->watch(dir.path(), WatchMode::non_recursive));
    write_file(at("sub/inner"), "x");
    sync();
    EXPECT_FALSE(recorder.seen_within(at("sub/inner")));
}

TEST_F(FileNotifierTest, ARecursiveWatchCoversTheTreeAndDirectoriesMadeLater) {
    fs::create_directories(at("refs/heads"));
    fs::create_directories(dir.path() / "outside/moved/deeper");
    ASSERT_FALSE(notifier->watch(at("refs"), WatchMode::recursive));

    write_file(at("refs/heads/main"), "1");
    EXPECT_TRUE(recorder.wait_for(Kind::create, at("refs/heads/main")));

    // A directory made later is watched once its creation has been
    // handled: the report of a marker made after it shows that it has.
    fs::create_directory(at("refs/heads/feature"));
    ASSERT_TRUE(recorder.wait_for(Kind::create, at("refs/heads/feature")));
    sync("refs/marker1");
    write_file(at("refs/heads/feature/x"), "1");
    EXPECT_TRUE(recorder.wait_for(Kind::create, at("refs/heads/feature/x")));

    // A tree moved in is watched, subdirectories included.
    fs::rename(dir.path() / "outside/moved", at("refs/moved"));
    ASSERT_TRUE(recorder.wait_for(Kind::modify, at("refs/moved")));
    sync("refs/marker2");
    write_file(at("refs/moved/deeper/y"), "1");
    EXPECT_TRUE(recorder.wait_for(Kind::create, at("refs/moved/deeper/y")));
}

TEST_F(FileNotifierTest, ARecursiveWatchOfAFileWatchesTheFile) {
    write_file(at("file"), "x");
    ASSERT_FALSE(notifier->watch(at("file"), WatchMode::recursive));
    write_file(at("file"), "y");
    EXPECT_TRUE(recorder.wait_for(Kind::modify, at("file")));
}

TEST_F(FileNotifierTest, ARecursiveWalkThroughALinkLoopEnds) {
    fs::create_directories(at("tree/a"));
    fs::create_directory_symlink("..", at("tree/a/up"));
    ASSERT_FALSE(notifier->watch(at("tree"), WatchMode::recursive));
    write_file(at("tree/a/file"), "x");
    EXPECT_TRUE(recorder.wait_for(Kind::create, at("tree/a/file")));
}

TEST_F(FileNotifierTest, AMissingPathCannotBeRegistered) {
    EXPECT_EQ(notifier->watch(at("missing"), WatchMode::non_recursive), std::errc::no_such_file_or_directory);
    EXPECT_EQ(notifier->watch(at("missing"), WatchMode::recursive), std::errc::no_such_file_or_directory);
    // The notifier goes on working.
    EXPECT_FALSE(notifier->watch(dir.path(), WatchMode::non_recursive));
    sync();
}

// Git replaces a file by writing a new one and renaming it over the path.
void replace_file(const fs::path& path, const std::string& content) {
    fs::path temp = path;
    temp += ".lock";
    write_file(temp, content);
    fs::rename(temp, path);
}

TEST_F(FileNotifierTest, ARenewedFileWatchFollowsReplacements) {
    fs::create_directory(at("git"));
    write_file(at("git/index"), "0");
    write_file(at("git/marker"), "");
    ASSERT_FALSE(notifier->watch(at("git/index"), WatchMode::non_recursive, true));
    ASSERT_FALSE(notifier->watch(at("git/marker"), WatchMode::non_recursive));

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        recorder.clear();
        replace_file(at("git/index"), std::to_string(round));
        ASSERT_TRUE(recorder.wait_for(Kind::remove, at("git/index")));
        // Events are reported in order: once the marker's change is in, the
        // old watch's end has been handled and the new file is watched.
        write_file(at("git/marker"), std::to_string(round));
        ASSERT_TRUE(recorder.wait_for(Kind::modify, at("git/marker")));
        write_file(at("git/index"), "written in place");
        EXPECT_TRUE(recorder.wait_for(Kind::modify, at("git/index")));
    }
}

TEST_F(FileNotifierTest, APlainFileWatchEndsWithTheReplacedFile) {
    fs::create_directory(at("git"));
    write_file(at("git/index"), "0");
    write_file(at("git/marker"), "");
    ASSERT_FALSE(notifier->watch(at("git/index"), WatchMode::non_recursive));
    ASSERT_FALSE(notifier->watch(at("git/marker"), WatchMode::non_recursive));

    replace_file(at("git/index"), "1");
    ASSERT_TRUE(recorder.wait_for(Kind::remove, at("git/index")));
    recorder.clear();
    write_file(at("git/index"), "2");
    write_file(at("git/marker"), "x");
    ASSERT_TRUE(recorder.wait_for(Kind::modify, at("git/marker")));
    EXPECT_FALSE(recorder.seen_within(at("git/index")));
}

TEST_F(FileNotifierTest, AQueueOverflowIsReportedAsOther) {
    // Hold the event thread in its first callback while far more events
    // pile up than the kernel queues. The overflow report comes after the
    // whole queue has been handed over, so only that report is kept (a
    // recorder of everything is slow to search on a loaded machine), and
    // the wait allows for a slow drain.
    std::mutex gate;
    std::unique_lock<std::mutex> closed(gate);
    std::mutex mutex;
    std::condition_variable changed;
    bool overflow = false;
    bool first = true;
    auto blocking = FileNotifier::create([&](const FileNotice& n) {
        if (first) {
            first = false;
            std::lock_guard<std::mutex> wait(gate);
        }
        if (n.error || n.event.kind != Kind::other || !n.event.paths.empty()) return;
        std::lock_guard<std::mutex> lock(mutex);
        overflow = true;
        changed.notify_all();
    });
    ASSERT_TRUE(blocking);
    ASSERT_FALSE(blocking->watch(dir.path(), WatchMode::non_recursive));
    for (int i = 0; i < 12000; ++i) write_file(at(i % 2 ? "a" : "b"), "x");  // 3 events each
    closed.unlock();
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(120), [&] { return overflow; }));
}

TEST(FileNotifierRelease, NoCallbackRunsAfterRelease) {
    TempDir dir;
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto notifier = FileNotifier::create([calls](const FileNotice&) { ++*calls; });
    ASSERT_TRUE(notifier);
    ASSERT_FALSE(notifier->watch(dir.path(), WatchMode::non_recursive));
    for (int i = 0; i < 200; ++i) write_file(dir.path() / "f", std::to_string(i));
    notifier.reset();  // while events are still coming in
    const int after_release = calls->load();
    // A second notifier on the same directory witnesses the later writes:
    // once it has seen the last one, a released notifier still reading
    // would have seen it too.
    Recorder witness;
    auto watching = FileNotifier::create(witness.callback());
    ASSERT_TRUE(watching);
    ASSERT_FALSE(watching->watch(dir.path(), WatchMode::non_recursive));
    for (int i = 0; i < 50; ++i) write_file(dir.path() / "f", std::to_string(i));
    write_file(dir.path() / "last", "");
    ASSERT_TRUE(witness.wait_for(Kind::create, dir.path() / "last"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(calls->load(), after_release);
}

TEST(FileNotifierRelease, TheCallbackMayReleaseItsOwnNotifier) {
    TempDir dir;
    std::mutex mutex;
    std::condition_variable done;
    bool released = false;
    std::unique_ptr<FileNotifier> notifier;
    notifier = FileNotifier::create([&](const FileNotice&) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!notifier) return;
        notifier.reset();
        released = true;
        done.notify_all();
    });
    ASSERT_TRUE(notifier);
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_FALSE(notifier->watch(dir.path(), WatchMode::non_recursive));
    }
    write_file(dir.path() / "f", "x");
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(5), [&] { return released; }));
}

}  // namespace
}  // namespace lorvex
