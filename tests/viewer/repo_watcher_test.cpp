/*
 * Tests how the viewer notices changes to a repository. It covers how read_common_dir finds a
 * worktree's shared git directory from its "commondir" file, how same_directory compares paths,
 * which paths repo_watches picks, and how on_repo_event turns notices into a flag. It also runs
 * start_repo_watcher against real repositories that git commands change. Notices can arrive while
 * a test runs, so WatchedRepo records them under a mutex. It takes an access report on the refs
 * directory as a marker that earlier events have come through before it reads or clears the flag.
 */
#include "viewer/repo_watcher.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "repository/commits.h"
#include "repository/diff.h"
#include "repository/git_handle.h"
#include "support/fixture_repo.h"
#include "support/gui/headless_ui.h"
#include "viewer/app.h"

namespace lorvex {
namespace {

namespace fs = std::filesystem;
using test::FixtureRepo;
using test::TempDir;

void write_file(const fs::path& path, const std::string& content) {
    // Binary and truncating, so the bytes land exactly as given and replace any earlier content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// True once `flag` is set, false after 5 seconds.
bool wait_for_flag(const std::atomic<bool>& flag) {
    // A steady clock, so changes to the wall clock cannot move the deadline; the flag is polled
    // every 5 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// ---- the common directory ----

struct CommondirCase {
    const char* name;
    std::string content;  // written to "commondir"
    std::string expected; // "GITDIR" stands for the git directory; "ROOT" for the temp dir
};

TEST(ReadCommonDir, FromTheFileOrTheGitDirectory) {
    // Relative content is joined onto the git directory with its ".." left in place. The case
    // named "not UTF-8" expects the git directory itself. "/" stays as it is, because an absolute
    // path replaces the base.
    const std::vector<CommondirCase> cases = {
        {"relative", "../..\n", "GITDIR/../.."},
        {"absolute with a trailing newline", "ROOT/main/.git\n", "ROOT/main/.git"},
        {"unicode white space at both ends", "\xC2\xA0 \t../x\xE3\x80\x80\r\n", "GITDIR/../x"},
        {"inner spaces stay", " ../a b \n", "GITDIR/../a b"},
        {"not UTF-8", "../\xFF\n", "GITDIR"},
        {"absolute relative to nothing", "/", "/"},
    };
    for (const CommondirCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path git_dir = dir.path() / "gitdir";
        fs::create_directory(git_dir);
        std::string content = c.content;
        // rfind(prefix, 0) == 0 tests for a prefix. For example, "ROOT/main/.git\n" becomes the
        // temp path followed by "/main/.git\n".
        if (content.rfind("ROOT", 0) == 0) content = dir.path().string() + content.substr(4);
        write_file(git_dir / "commondir", content);
        std::string expected = c.expected;
        // substr(6) drops "GITDIR" and keeps the rest, as in "GITDIR/../.." to the git directory
        // plus "/../..".
        if (expected.rfind("GITDIR", 0) == 0) expected = git_dir.string() + expected.substr(6);
        if (expected.rfind("ROOT", 0) == 0) expected = dir.path().string() + expected.substr(4);
        // The comparison is on strings, so the result must keep the exact lexical form, with
        // "../.." not normalised.
        EXPECT_EQ(read_common_dir(git_dir).string(), expected);
    }
}

TEST(ReadCommonDir, MissingOrUnreadableFileGivesTheGitDirectory) {
    TempDir dir;
    const fs::path git_dir = dir.path() / "gitdir";
    fs::create_directory(git_dir);
    EXPECT_EQ(read_common_dir(git_dir), git_dir);  // missing

    // A link whose target does not exist.
    fs::create_directory_symlink(dir.path() / "nowhere", git_dir / "commondir");
    EXPECT_EQ(read_common_dir(git_dir), git_dir);  // dangling link
    fs::remove(git_dir / "commondir");

    fs::create_directory(git_dir / "commondir");
    EXPECT_EQ(read_common_dir(git_dir), git_dir);  // a directory does not read as text
    fs::remove(git_dir / "commondir");

    write_file(dir.path() / "target", "../common\n");
    fs::create_symlink(dir.path() / "target", git_dir / "commondir");
    // The link's target is read, and its relative content is joined to the git directory, not to
    // the target's directory.
    EXPECT_EQ(read_common_dir(git_dir), git_dir / "../common");  // a link is followed
}

TEST(ReadCommonDir, AFifoOrAnEndlessFileIsNeitherWaitedOnNorReadWhole) {
    // If read_common_dir blocked on the FIFO or read an endless device, SIGALRM's default action
    // would end the process after 60 seconds instead of leaving the run hanging; alarm(0) cancels
    // it at the end.
    alarm(60);  // a hang fails the test
    TempDir dir;
    const fs::path git_dir = dir.path() / "gitdir";
    fs::create_directory(git_dir);
    const fs::path file = git_dir / "commondir";
    // No writer ever opens this FIFO, so a blocking open for reading would wait for ever.
    ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
    EXPECT_EQ(read_common_dir(git_dir), git_dir);
    // Both devices yield bytes without end; the link makes each look like the commondir file.
    for (const char* device : {"/dev/zero", "/dev/urandom"}) {
        fs::remove(file);
        fs::create_symlink(device, file);
        EXPECT_EQ(read_common_dir(git_dir), git_dir) << device;
    }
    // A file past the bound cannot be read either.
    fs::remove(file);
    // Over two MiB of content: rejected for its size, so the git directory comes back.
    write_file(file, "/common" + std::string(2 * 1024 * 1024, ' '));
    EXPECT_EQ(read_common_dir(git_dir), git_dir);
    alarm(0);
}

TEST(SameDirectory, ComparesComponents) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // A trailing slash and "." do not matter. ".." is not resolved, so the worktrees path differs
    // even though it leads to the same place. A relative path never equals an absolute one.
    const Case cases[] = {
        {"/r/.git/", "/r/.git", true},
        {"/r/./.git", "/r/.git/", true},
        {"/r/.git/worktrees/w/../..", "/r/.git", false},
        {"/r/.git", "/r/.git2", false},
        {"/r/.git", "r/.git", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(same_directory(c.a, c.b), c.same);
        // Each pair is also checked the other way round, so the comparison must be symmetric.
        EXPECT_EQ(same_directory(c.b, c.a), c.same);
    }
}

// ---- the list of watches ----

TEST(RepoWatches, AnOrdinaryRepositoryWatchesFourPaths) {
    FixtureRepo repo;
    const fs::path git = repo.git_dir();
    const std::vector<RepoWatch> watches = repo_watches(git);
    // Order matters to these checks. Only refs is recursive, so a branch in a new subdirectory
    // under refs/heads is still seen.
    ASSERT_EQ(watches.size(), 4u);
    EXPECT_EQ(watches[0].path, git / "HEAD");
    EXPECT_EQ(watches[1].path, git / "index");
    EXPECT_EQ(watches[2].path, git / "refs");
    EXPECT_EQ(watches[3].path, git / "packed-refs");
    EXPECT_EQ(watches[0].mode, WatchMode::non_recursive);
    EXPECT_EQ(watches[1].mode, WatchMode::non_recursive);
    EXPECT_EQ(watches[2].mode, WatchMode::recursive);
    EXPECT_EQ(watches[3].mode, WatchMode::non_recursive);
}

// A repository with one commit and a worktree linked to it, "wt" on "side".
struct LinkedWorktree {
    FixtureRepo repo;
    TempDir other;
    fs::path own;  // the worktree's own directory under the repository's
    LinkedWorktree() {
        repo.commit("first");
        repo.add_worktree(other.path() / "wt", "side");
        own = repo.git_dir() / "worktrees" / "wt";
    }
};

TEST(RepoWatches, ALinkedWorktreeWatchesItsOwnFilesAndTheCommonOnes) {
    const LinkedWorktree linked;
    const fs::path& own = linked.own;
    const std::vector<RepoWatch> watches = repo_watches(own);
    // Five watches: the worktree's own HEAD and index, the shared refs and packed-refs, and the
    // main worktree's HEAD.
    ASSERT_EQ(watches.size(), 5u);
    EXPECT_EQ(watches[0].path, own / "HEAD");
    EXPECT_EQ(watches[1].path, own / "index");
    // The paths are compared lexically, so the common part must be exactly own / "../..";
    // fs::equivalent below checks on disk that it reaches the main HEAD.
    const fs::path common = own / "../..";  // as "commondir" says, unresolved
    EXPECT_EQ(watches[2].path, common / "refs");
    EXPECT_EQ(watches[3].path, common / "packed-refs");
    EXPECT_EQ(watches[4].path, common / "HEAD");
    EXPECT_EQ(watches[2].mode, WatchMode::recursive);
    EXPECT_TRUE(fs::equivalent(watches[4].path, linked.repo.git_dir() / "HEAD"));
}

TEST(RepoWatches, ALinkedWorktreeWithoutItsCommondirWatchesOnlyItsOwnDirectory) {
    const LinkedWorktree linked;
    const fs::path& own = linked.own;
    for (bool as_directory : {false, true}) {
        SCOPED_TRACE(as_directory ? "commondir is a directory" : "commondir is missing");
        // remove_all works whether the previous round left a file or a directory.
        fs::remove_all(own / "commondir");
        if (as_directory) fs::create_directory(own / "commondir");
        const std::vector<RepoWatch> watches = repo_watches(own);
        // Without a readable commondir, refs and packed-refs come from the worktree's own
        // directory, and no fifth watch on a main HEAD is added.
        ASSERT_EQ(watches.size(), 4u);
        EXPECT_EQ(watches[2].path, own / "refs");
        EXPECT_EQ(watches[3].path, own / "packed-refs");
        // Still a watcher, with the paths that exist.
        std::atomic<bool> flag{false};
        auto watcher = start_repo_watcher(own, [&](const FileNotice& n) { on_repo_event(n, flag); });
        EXPECT_TRUE(watcher);
    }
}

// ---- the callback ----

TEST(OnRepoEvent, CreateModifyAndRemoveSetTheFlag) {
    struct Case {
        FileEventKind kind;
        bool sets;
    };
    // Only create, modify and remove set the flag. on_repo_event never clears it, so a repeated
    // notice leaves it as the first one did.
    const Case cases[] = {
        {FileEventKind::create, true}, {FileEventKind::modify, true}, {FileEventKind::remove, true},
        {FileEventKind::access, false}, {FileEventKind::other, false}, {FileEventKind::any, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        std::atomic<bool> flag{false};
        FileNotice notice;
        notice.event.kind = c.kind;
        notice.event.paths = {"/anything"};
        on_repo_event(notice, flag);
        EXPECT_EQ(flag.load(), c.sets);
        on_repo_event(notice, flag);  // a second report changes nothing
        EXPECT_EQ(flag.load(), c.sets);
    }
    std::atomic<bool> flag{false};
    FileNotice error;
    error.event.kind = FileEventKind::modify;
    // A notice that carries an error is ignored even though its kind is modify.
    error.error = std::make_error_code(std::errc::io_error);
    on_repo_event(error, flag);
    EXPECT_FALSE(flag.load());
}

// ---- the watcher on real repositories ----

// Watches a repository's git directory with the real callback and keeps
// every report, to know when the notifier has caught up.
class WatchedRepo : public ::testing::Test {
protected:
    FixtureRepo repo;
    // Set by the callback on the notifier's side, and cleared only by reset().
    std::atomic<bool> flag{false};
    // Guards notices; reported is signalled after each notice is stored.
    std::mutex mutex;
    std::condition_variable reported;
    std::vector<FileNotice> notices;
    std::shared_ptr<FileNotifier> watcher;
    fs::path refs_dir;

    void SetUp() override {
        repo.commit_file("a.txt", "one\n", "first");
    }
    void watch(const fs::path& git_dir) {
        // Taken from the common directory, so for a linked worktree this is the shared refs
        // directory that catch_up opens.
        refs_dir = read_common_dir(git_dir) / "refs";
        watcher = start_repo_watcher(git_dir, [this](const FileNotice& n) {
            on_repo_event(n, flag);
            std::lock_guard<std::mutex> lock(mutex);
            notices.push_back(n);
            reported.notify_all();
        });
        ASSERT_TRUE(watcher);
    }
    // Counts access notices whose single path is exactly refs_dir; callers must hold the mutex.
    size_t refs_opened() {
        size_t count = 0;
        for (const FileNotice& n : notices)
            if (n.event.kind == FileEventKind::access && n.event.paths == std::vector<fs::path>{refs_dir}) ++count;
        return count;
    }
    // Every event caused so far has been reported once the opening of the
    // "refs" directory, which only yields an access report, comes through.
    void catch_up() {
        std::unique_lock<std::mutex> lock(mutex);
        // The count is taken before the directory is opened, so only a new access report ends the
        // wait. The lock is released while iterating so the callback can take it and store
        // notices.
        const size_t before = refs_opened();
        lock.unlock();
        // Iterating opens the directory, which yields the access report used as the marker.
        for (const auto& entry : fs::directory_iterator(refs_dir)) (void)entry;
        lock.lock();
        // The predicate form also covers a notice stored before the wait began and any spurious
        // wakeup; the wait fails after 5 seconds.
        ASSERT_TRUE(reported.wait_for(lock, std::chrono::seconds(5), [&] { return refs_opened() > before; }));
    }
    // Clears the flag with the notifier caught up, so that a set flag
    // afterwards comes from what the test does next.
    void reset() {
        catch_up();
        // Cleared only after catching up, so a late report of an earlier step cannot set the flag
        // afterwards.
        flag.store(false);
    }
    bool reported_path(const fs::path& path) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const FileNotice& n : notices)
            for (const fs::path& p : n.event.paths)
                if (p.lexically_normal() == path.lexically_normal()) return true;
        return false;
    }
};

TEST_F(WatchedRepo, GitOperationsSetTheFlag) {
    watch(repo.git_dir());
    // Each step runs twice: git replaces HEAD and the index by renaming new
    // files over them, and the second time shows the new files are watched.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const std::string n = std::to_string(round);

        reset();
        repo.write("a.txt", "staged " + n + "\n");
        repo.git({"add", "a.txt"});
        EXPECT_TRUE(wait_for_flag(flag)) << "staging";

        reset();
        repo.commit("commit " + n);
        EXPECT_TRUE(wait_for_flag(flag)) << "commit";

        reset();
        repo.branch("topic/" + n);  // a new directory under refs/heads the first time
        EXPECT_TRUE(wait_for_flag(flag)) << "new branch";

        reset();
        repo.branch("topic/more" + n);  // inside the directory made above
        EXPECT_TRUE(wait_for_flag(flag)) << "branch in a new directory";

        reset();
        repo.checkout("topic/" + n);
        EXPECT_TRUE(wait_for_flag(flag)) << "checkout";
        reset();
        repo.checkout("main");
        EXPECT_TRUE(wait_for_flag(flag)) << "checkout back";
    }
}

TEST_F(WatchedRepo, WorkingTreeFilesAndReloadsLeaveTheFlagAlone) {
    repo.write("a.txt", "changed\n");  // a dirty working tree: both readers look at it
    watch(repo.git_dir());
    reset();

    repo.write("untracked.txt", "new\n");
    repo.write("a.txt", "changed again\n");
    fs::create_directory(repo.path() / "dir");
    // Waits until every notice from these writes has arrived before the flag is read.
    catch_up();
    EXPECT_FALSE(flag.load()) << "a change in the working tree";

    // What a reload reads.
    {
        // Scoped, so the repository handle is closed before catch_up.
        RepositoryPtr opened = open_repository(repo.path().string());
        ASSERT_TRUE(opened);
        const std::vector<CommitRow> rows = load_commits(opened.get(), INITIAL_ROW_LIMIT);
        ASSERT_FALSE(rows.empty());
        (void)load_diff(opened.get(), rows[0].id, DiffSettings{});
        (void)load_diff(opened.get(), rows.back().id, DiffSettings{});
    }
    catch_up();
    EXPECT_FALSE(flag.load()) << "a reload";
    EXPECT_TRUE(reported_path(repo.git_dir() / "HEAD"));  // the reload was seen, as access only
}

TEST_F(WatchedRepo, ALinkedWorktreeWatchesItsOwnHeadAndIndexAndTheCommonRefs) {
    TempDir other;
    const fs::path wt = other.path() / "wt";
    repo.add_worktree(wt, "side");
    const fs::path own = repo.git_dir() / "worktrees" / "wt";
    watch(own);
    // "-C wt" runs git inside the worktree, so its own HEAD and index change.
    auto git_in_wt = [&](const std::vector<std::string>& args) {
        std::vector<std::string> all{"-C", wt.string()};
        all.insert(all.end(), args.begin(), args.end());
        repo.git(all);
    };

    reset();
    write_file(wt / "a.txt", "staged in the worktree\n");
    git_in_wt({"add", "a.txt"});
    ASSERT_TRUE(wait_for_flag(flag)) << "staging in the worktree";
    catch_up();
    EXPECT_TRUE(reported_path(own / "index"));

    reset();
    git_in_wt({"commit", "-q", "-m", "in the worktree"});
    ASSERT_TRUE(wait_for_flag(flag)) << "commit in the worktree";
    catch_up();
    EXPECT_TRUE(reported_path(repo.git_dir() / "refs/heads/side"));  // the common refs

    reset();
    git_in_wt({"checkout", "-q", "--detach"});
    ASSERT_TRUE(wait_for_flag(flag)) << "checkout in the worktree";
    catch_up();
    EXPECT_TRUE(reported_path(own / "HEAD"));

    reset();
    repo.branch("elsewhere");
    repo.checkout("elsewhere");  // the main worktree's HEAD
    ASSERT_TRUE(wait_for_flag(flag)) << "checkout in the main worktree";
    catch_up();
    EXPECT_TRUE(reported_path(repo.git_dir() / "HEAD"));

    // Staging in the main worktree touches only its own index: not watched here.
    reset();
    repo.write("a.txt", "staged in main\n");
    repo.git({"add", "a.txt"});
    catch_up();
    EXPECT_FALSE(flag.load());
}

TEST_F(WatchedRepo, PackedRefsMissingAtStartStaysUnwatched) {
    ASSERT_FALSE(fs::exists(repo.git_dir() / "packed-refs"));
    watch(repo.git_dir());
    // Created before reset, so whatever this write causes is cleared. Only the rewrite after it is
    // checked.
    write_file(repo.git_dir() / "packed-refs", "# pack-refs with: peeled fully-peeled sorted \n");
    reset();
    write_file(repo.git_dir() / "packed-refs", "# pack-refs with: peeled fully-peeled sorted \n\n");
    catch_up();
    EXPECT_FALSE(flag.load());
}

// ---- start-up ----

TEST(RepoWatcherStartUp, TheAppStateWatchesTheRepository) {
    FixtureRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    // Empty settings.
    std::unique_ptr<AppState> state = build_app_state(repo.path().string(), {});
    ASSERT_TRUE(state);
    ASSERT_TRUE(state->watcher);
    // A shared flag that the watcher sets and app_update reads.
    EXPECT_FALSE(state->repo_changed->load());
    repo.commit_file("a.txt", "two\n", "second");
    EXPECT_TRUE(wait_for_flag(*state->repo_changed));

    // The next frame swaps the flag and shows the new commit.
    EXPECT_EQ(state->rows.size(), 1u);
    test::HeadlessUi ui;
    // This frame takes the flag and reloads the rows.
    ui.frame([&] { app_update(*state); });
    ASSERT_EQ(state->rows.size(), 2u);
    EXPECT_EQ(state->rows[0].summary, "second");
}

}  // namespace
}  // namespace lorvex
