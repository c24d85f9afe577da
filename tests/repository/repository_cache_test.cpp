/*
 * Checks that reading commit history through the repository memo gives exactly the rows a read
 * that bypasses it gives, after each of many kinds of change: new commits, branches, resets, a
 * detached HEAD, missing objects, alternates, shallow and grafts files, packed refs, and commits
 * sharing one second. Rows are rendered as text lines by describe, so a check compares lists of
 * strings and a failure prints the differing rows. Most tests clear the cache first, build a
 * fixture repository, then apply a list of named changes; after each change the memo is read, then
 * a fresh read, then the memo again. The KeptList and random tests also refill a vector the caller
 * keeps, through load_commits_into, and compare it with a fresh read.
 */
#include "repository/repository_cache.h"

#include "repository/commits.h"
#include "repository/repo_helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <span>

namespace lorvex::test {
namespace {

// Renders one row as id, time, [author], summary, the parents between < and >, then each label as
// name:kind number. A commit with one parent and one branch label gives "<id> <seconds> [author]
// summary < <parent id> > main:<kind>".
std::string describe(const CommitRow& row) {
    // A pseudo row's time is the clock's when it is built: two reads may
    // straddle a second.
    const bool pseudo = oid_equal(row.id, WORKING_TREE_ID) || oid_equal(row.id, INDEX_ID);
    std::string text = hex_of(row.id) + " " + (pseudo ? std::string("now") : std::to_string(row.time)) +
                       " [" + row.author + "] " + row.summary + " <";
    // Parents and labels are written in the order the row holds them, so rows that differ only in
    // that order still compare unequal.
    for (const git_oid& parent : row.parents) {
        text += ' ';
        text += hex_of(parent);
    }
    text += " >";
    for (const RefLabel& label : row.labels) {
        text += ' ';
        text += label.name;
        text += ':';
        text += std::to_string(static_cast<int>(label.kind));
    }
    return text;
}

// Renders each row in list order, so row order is part of every comparison.
std::vector<std::string> describe(const std::vector<CommitRow>& rows) {
    std::vector<std::string> lines;
    for (const CommitRow& row : rows) lines.push_back(describe(row));
    return lines;
}

// Passes the memo flag and the row limit to rows_with_cache and renders what it returns.
std::vector<std::string> load_with_memo(const FixtureRepo& repo, bool memo, uint64_t limit) {
    return describe(rows_with_cache(repo, memo, limit));
}

// Two calls through the memo (the second one finds the walk remembered)
// give exactly what a call without it gives. The memo is asked first, so
// that the fresh read cannot put right what it remembered.
void expect_same_as_without_memo(const FixtureRepo& repo) {
    // Limits of 1 and 3 cut the list short and 200 covers the whole of these small histories, so
    // both a truncated walk and a complete one are checked against a fresh read.
    for (uint64_t limit : {1u, 3u, 200u}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        std::vector<std::string> first = load_with_memo(repo, true, limit);
        std::vector<std::string> fresh = load_with_memo(repo, false, limit);
        EXPECT_EQ(first, fresh);
        EXPECT_EQ(load_with_memo(repo, true, limit), fresh);
    }
}

// A named change to a repository.
using Step = std::pair<const char*, std::function<void()>>;

// Makes each change in turn; after each, the memo gives what a fresh read gives.
void expect_each_step_same_as_without_memo(const FixtureRepo& repo, std::span<const Step> steps) {
    // SCOPED_TRACE attaches the step's name to any failure inside it, including failures in the
    // nested checks.
    for (const auto& [name, change] : steps) {
        SCOPED_TRACE(name);
        change();
        expect_same_as_without_memo(repo);
    }
}

TEST(RepositoryCache, ResultsMatchAFreshWalkAcrossRepositoryChanges) {
    // The memo outlives a test, so it is cleared first; otherwise walks remembered from an earlier
    // test's repositories could carry over.
    clear_repository_cache();
    FixtureRepo repo;
    // A second repository, read between two steps of the first, checks that what the memo holds
    // for one repository never shows up in the other's rows.
    FixtureRepo elsewhere;
    elsewhere.commit_file("x.txt", "x\n", "another repository");
    repo.commit_file("a.txt", "1\n", "one");
    repo.commit_file("a.txt", "2\n", "two");
    repo.commit_file("a.txt", "3\n", "three");

    const Step steps[] = {
        {"initial history", [] {}},
        {"a new commit", [&] { repo.commit_file("a.txt", "4\n", "four"); }},
        {"a branch with its own commit",
         [&] {
             // The side branch starts one commit below main's tip and gets a commit of its own, so
             // the history forks.
             repo.branch("side", "HEAD~1");
             repo.checkout("side");
             repo.commit_file("b.txt", "side\n", "side work");
             repo.checkout("main");
         }},
        {"the other repository in between", [&] { expect_same_as_without_memo(elsewhere); }},
        {"the branch deleted", [&] { repo.git({"branch", "-q", "-D", "side"}); }},
        {"a reset", [&] { repo.git({"reset", "-q", "--hard", "HEAD~2"}); }},
        {"a detached HEAD with a commit of its own",
         [&] {
             repo.checkout("HEAD~1");
             repo.commit_file("c.txt", "detached\n", "detached work");
         }},
        {"a branch created at the detached commit", [&] { repo.branch("keep"); }},
        {"back on main", [&] { repo.checkout("main"); }},
        {"the branch moved back onto main's history",
         [&] { repo.git({"branch", "-q", "-f", "keep", "main~1"}); }},
        {"a remote-tracking branch ahead of main",
         [&] {
             // commit-tree makes a commit on main's tree, with main as its parent, without moving
             // any branch; update-ref then points a remote-tracking ref at it, so that commit is
             // reachable only through refs/remotes.
             std::string tree = repo.rev("main^{tree}");
             std::string ahead = trim_line(repo.git({"commit-tree", tree, "-p", "main", "-m", "ahead"}));
             repo.git({"update-ref", "refs/remotes/origin/main", ahead});
         }},
        {"a shallow boundary",
         [&] { std::ofstream(repo.git_dir() / "shallow") << repo.rev("main~1") << "\n"; }},
        {"the shallow boundary removed",
         [&] { std::filesystem::remove(repo.git_dir() / "shallow"); }},
    };
    expect_each_step_same_as_without_memo(repo, steps);
}

TEST(RepositoryCache, HistoryWithAMissingCommitEndsAndMatchesAFreshWalk) {
    // A commit in the middle of the history loses its object while every ref stays where it was.
    clear_repository_cache();
    FixtureRepo repo;
    repo.commit_file("a.txt", "1\n", "one");
    std::string lost = repo.commit_file("a.txt", "2\n", "two");
    repo.commit_file("a.txt", "3\n", "three");
    // Removing the loose object file makes the middle commit unreadable, so a walk from the tip
    // stops there.
    std::filesystem::remove(repo.git_dir() / "objects" / lost.substr(0, 2) / lost.substr(2));
    // The fresh read comes first here; the first memo read then walks the broken history and the
    // second is served from what it remembered.
    std::vector<std::string> fresh = load_with_memo(repo, false, 200);
    EXPECT_EQ(load_with_memo(repo, true, 200), fresh);
    EXPECT_EQ(load_with_memo(repo, true, 200), fresh);
}

namespace fs = std::filesystem;

// Loose objects are stored under a directory named by the first two hex digits and a file named by
// the rest: an id starting "ab12" maps to objects/ab/12....
fs::path loose_object(const FixtureRepo& repo, const std::string& id) {
    return repo.git_dir() / "objects" / id.substr(0, 2) / id.substr(2);
}

// Moves a loose object out of the repository and back, as a fetch that
// writes the ref before its pack lands, or a pruned and restored object.
class HiddenObjects {
public:
    // Holds a reference to the repository, so the repository must outlive this object.
    explicit HiddenObjects(const FixtureRepo& repo) : repo_(repo) {}
    // Returns false when the object has no loose file, as after a repack or when it is already
    // hidden. A hidden object is moved to "hidden-<id>" in the repository root, outside the object
    // store.
    bool hide(const std::string& id) {
        fs::path from = loose_object(repo_, id);
        if (!fs::exists(from)) return false;
        fs::path to = repo_.root() / ("hidden-" + id);
        fs::rename(from, to);
        hidden_.push_back(id);
        return true;
    }
    // Puts every hidden object back. The two-digit directory is created again because a prune or
    // repack may have removed it. If a loose copy has reappeared in the meantime, the hidden file
    // is dropped instead of being moved over it.
    void restore_all() {
        for (const std::string& id : hidden_) {
            fs::path to = loose_object(repo_, id);
            fs::create_directories(to.parent_path());
            fs::path from = repo_.root() / ("hidden-" + id);
            if (fs::exists(to)) {
                fs::remove(from);
            } else {
                fs::rename(from, to);
            }
        }
        // After a restore the list is empty, so a second restore_all does nothing.
        hidden_.clear();
    }

private:
    const FixtureRepo& repo_;
    // Ids in the order they were hidden; each has a file in the repository root until restore_all
    // runs.
    std::vector<std::string> hidden_;
};

// A ref written straight into its file, as git would refuse when the
// object is missing.
void write_ref(const FixtureRepo& repo, const std::string& name, const std::string& id) {
    // Writes the id and a newline into the file at the ref's path under the git directory, for
    // example refs/heads/side, so the ref may name an id with no object.
    write_text(repo.git_dir() / name, id + "\n");
}

TEST(RepositoryCache, TipMissingWhenFirstReadIsListedOnceItsObjectArrives) {
    // Runs once with main checked out, so the hidden tip is reachable only through the side
    // branch, and once with HEAD detached at that tip.
    for (bool detached : {false, true}) {
        SCOPED_TRACE(detached ? "detached HEAD" : "branch");
        clear_repository_cache();
        FixtureRepo repo;
        repo.commit_file("a.txt", "1\n", "one");
        repo.commit_file("a.txt", "2\n", "two");
        repo.branch("side");
        repo.checkout("side");
        std::string tip = repo.commit_file("b.txt", "side\n", "side work");
        // "side~0" names the commit rather than the branch, so checking it out detaches HEAD at
        // the side tip.
        repo.checkout(detached ? "side~0" : "main");
        HiddenObjects hidden(repo);
        // The tip is hidden before any read, so the memo's very first walk sees a ref whose commit
        // cannot be read.
        ASSERT_TRUE(hidden.hide(tip));
        expect_same_as_without_memo(repo);
        hidden.restore_all();
        expect_same_as_without_memo(repo);
        // Once restored, a fresh read lists three rows: one, two and side work.
        EXPECT_EQ(load_with_memo(repo, false, 200).size(), 3u);
    }
}

TEST(RepositoryCache, RefThatBrieflyFailedToPushIsListedWhenItComesBack) {
    clear_repository_cache();
    FixtureRepo repo;
    repo.commit_file("a.txt", "1\n", "one");
    std::string base = repo.commit_file("a.txt", "2\n", "two");
    repo.branch("side");
    repo.checkout("side");
    std::string tip = repo.commit_file("b.txt", "side\n", "side work");
    repo.checkout("main");
    HiddenObjects hidden(repo);

    // The side branch's tip goes unreadable and comes back, then the ref moves to an id with no
    // object, back to the tip, to a commit already listed, and back again.
    const Step steps[] = {
        {"branch readable", [] {}},
        {"its object briefly unreadable", [&] { ASSERT_TRUE(hidden.hide(tip)); }},
        {"readable again", [&] { hidden.restore_all(); }},
        {"moved to an id without an object",
         [&] { write_ref(repo, "refs/heads/side", std::string(40, 'e')); }},
        {"moved back", [&] { write_ref(repo, "refs/heads/side", tip); }},
        {"moved to the base and back", [&] {
             // Moving the ref to a commit already in the history, then checking, then moving it
             // back makes the memo see the ref change twice between steps.
             write_ref(repo, "refs/heads/side", base);
             expect_same_as_without_memo(repo);
             write_ref(repo, "refs/heads/side", tip);
         }},
    };
    expect_each_step_same_as_without_memo(repo, steps);
}

TEST(RepositoryCache, ObjectsGoneUnderUnchangedRefsAreNoLongerListed) {
    struct Case {
        const char* name;
        // Index 2 is a commit in the middle of five; index 4 is the newest, the branch tip.
        int hidden_commit;  // index into the commits made, newest last
    };
    for (const Case& c : {Case{"a commit in the middle", 2}, Case{"the branch tip", 4}}) {
        SCOPED_TRACE(c.name);
        clear_repository_cache();
        FixtureRepo repo;
        std::vector<std::string> commits;
        for (int i = 0; i < 5; ++i) {
            const std::string n = std::to_string(i);
            commits.push_back(repo.commit_file("a.txt", n + "\n", "commit " + n));
        }
        // The memo is filled with the complete history before the object goes, so the later checks
        // show that it drops rows under refs that did not change.
        expect_same_as_without_memo(repo);
        HiddenObjects hidden(repo);
        ASSERT_TRUE(hidden.hide(commits[c.hidden_commit]));
        std::vector<std::string> fresh = load_with_memo(repo, false, 200);
        // Fewer than five rows in a fresh read confirms that hiding the object took effect.
        EXPECT_LT(fresh.size(), 5u);
        expect_same_as_without_memo(repo);
        hidden.restore_all();
        expect_same_as_without_memo(repo);
    }
}

TEST(RepositoryCache, AlternatesRemovedOrAddedChangeWhatIsListed) {
    clear_repository_cache();
    FixtureRepo lender;
    lender.commit_file("a.txt", "1\n", "one");
    std::string lent = lender.commit_file("a.txt", "2\n", "two");
    FixtureRepo borrower;
    borrower.commit_file("own.txt", "own\n", "own commit");
    const fs::path alternates = borrower.git_dir() / "objects" / "info" / "alternates";
    // The alternates file lists other object directories one per line; it points the borrower at
    // the lender's objects so the borrowed branch's commits can be read.
    const std::string lender_objects = (lender.git_dir() / "objects").string() + "\n";

    const Step steps[] = {
        {"a branch whose commits are elsewhere",
         [&] { write_ref(borrower, "refs/heads/borrowed", lent); }},
        {"alternates added", [&] { write_text(alternates, lender_objects); }},
        {"alternates removed", [&] { fs::remove(alternates); }},
        {"alternates added again", [&] { write_text(alternates, lender_objects); }},
        {"alternates pointing elsewhere", [&] { write_text(alternates, "/nonexistent/objects\n"); }},
        {"alternates back", [&] { write_text(alternates, lender_objects); }},
        {"the lent commit hidden in the lender", [&] {
             // The lent commit is hidden in the lender while the borrower's refs and alternates
             // stay the same, then restored before the next step.
             HiddenObjects hidden(lender);
             ASSERT_TRUE(hidden.hide(lent));
             expect_same_as_without_memo(borrower);
             hidden.restore_all();
         }},
    };
    expect_each_step_same_as_without_memo(borrower, steps);
    // With the alternates back in place, the borrower lists its own commit and the lender's two.
    EXPECT_EQ(load_with_memo(borrower, true, 200).size(), 3u);
}

// A refresh after new commits or a new branch works from what was read
// before; histories with clock skew, merges and commits of the same second
// (where only libgit2's own walk knows the order) match fresh walks.
TEST(RepositoryCache, RefreshesAfterNewCommitsAndBranchesMatchFreshWalks) {
    clear_repository_cache();
    FixtureRepo repo;
    repo.commit_file("a.txt", "1\n", "one");
    repo.commit_file("a.txt", "2\n", "two");
    repo.branch("topic");
    repo.checkout("topic");
    repo.commit_file("t.txt", "1\n", "topic one");
    // Moving the clock two hours back makes "topic two" older than its parent, so time order and
    // parent order disagree.
    repo.set_next_time(repo.next_time() - 7200);  // the topic's clock runs behind
    repo.commit_file("t.txt", "2\n", "topic two, skewed");
    repo.checkout("main");
    repo.commit_file("a.txt", "3\n", "three");
    repo.merge("topic", "merge topic");
    expect_same_as_without_memo(repo);

    const Step steps[] = {
        {"a new commit on the checked-out branch",
         [&] { repo.commit_file("a.txt", "4\n", "four"); }},
        {"a new branch at a known commit", [&] { repo.branch("old", "HEAD~2"); }},
        {"a new branch at the tip of another", [&] { repo.branch("same-as-topic", "topic"); }},
        {"a new commit older than its parent",
         [&] {
             // A day back, so the new commit on main is older than its parent.
             repo.set_next_time(repo.next_time() - 86400);
             repo.commit_file("a.txt", "5\n", "five, from the past");
         }},
        {"two new commits on a branch off the middle",
         [&] {
             // Two commits on old, which starts two below main's tip, make a branch that forks off
             // the middle of the history.
             repo.checkout("old");
             repo.commit_file("o.txt", "1\n", "old one");
             repo.commit_file("o.txt", "2\n", "old two");
             repo.checkout("main");
         }},
        {"a commit of the same second as another branch's tip",
         [&] {
             repo.set_next_time(repo.next_time() - 60);
             repo.checkout("topic");
             repo.commit_file("t.txt", "3\n", "topic three");
             repo.checkout("main");
         }},
        {"a merge on top", [&] { repo.merge("topic", "merge topic again"); }},
        {"a branch at the same-second commit", [&] { repo.branch("tied", "topic"); }},
        {"a run of commits of one second",
         [&] {
             // Setting the same time before each of the four commits gives them one timestamp,
             // leaving their order to the walk.
             const int64_t second = repo.next_time();
             for (int k = 0; k < 4; ++k) {
                 repo.set_next_time(second);
                 repo.commit_file("r.txt", std::to_string(k) + "\n", "run " + std::to_string(k));
             }
         }},
        {"a merge of two lines of one second, in that second",
         [&] {
             // Both sides of the merge and the merge itself get the same second, so timestamps
             // cannot order them.
             const int64_t second = repo.next_time();
             repo.branch("left");
             repo.set_next_time(second);
             repo.commit_file("a.txt", "right\n", "right");
             repo.checkout("left");
             repo.set_next_time(second);
             repo.commit_file("l.txt", "left\n", "left");
             repo.checkout("main");
             repo.set_next_time(second);
             repo.merge("left", "merge of one second");
         }},
        {"tips of one second on several branches",
         [&] {
             const int64_t second = repo.next_time();
             // Each tip branch starts at old and gets one commit of the same second, giving
             // several branch tips that timestamps cannot order.
             for (const char* name : {"tip-a", "tip-b", "tip-c"}) {
                 repo.checkout("old");
                 repo.git({"checkout", "-q", "-b", name});
                 repo.set_next_time(second);
                 repo.commit_file(std::string(name) + ".txt", "tip\n", name);
             }
             repo.checkout("main");
         }},
        // Names whose order depends on how directories sort among files;
        // all on one commit, so that its labels show the order read.
        {"a branch in a directory", [&] { repo.branch("feat/one", "old"); }},
        {"a branch beside that directory", [&] { repo.branch("feat-two", "old"); }},
        {"another one", [&] { repo.branch("feat.three", "old"); }},
        {"and one after it", [&] { repo.branch("feat0", "old"); }},
        {"one deeper", [&] { repo.branch("feat/one-more/x", "old"); }},
        {"one with capitals", [&] { repo.branch("Feat", "old"); }},
    };
    expect_each_step_same_as_without_memo(repo, steps);

    // Only what is new is read: one commit on top costs one commit read.
    RepositoryPtr handle = open_repository(repo.path().string());
    ASSERT_TRUE(handle);
    // Looks up the memo by libgit2's repository path and common directory, the same pair the reads
    // above use, so it holds what those reads left.
    RepositoryMemo* memo = repository_memo(git_repository_path(handle.get()),
                                           git_repository_commondir(handle.get()));
    ASSERT_NE(memo, nullptr);
    // Past the time when the files just written could still change unseen.
    repo.set_next_time(repo.next_time() + 86400);
    repo.commit_file("a.txt", "6\n", "six");
    std::vector<std::string> fresh = load_with_memo(repo, false, 200);
    // The read count is taken after the fresh read; the memo read must add exactly one, the new
    // commit "six".
    const size_t before = memo->graph.reads();
    EXPECT_EQ(load_with_memo(repo, true, 200), fresh);
    EXPECT_EQ(memo->graph.reads(), before + 1);
    // Commits of one second never sent the order back to libgit2.
    EXPECT_EQ(memo->libgit2_walks, 0u);
    // The moved branch was read alone, in its place among the others.
    ASSERT_TRUE(memo->refs.has_value());
    EXPECT_TRUE(memo->refs->loose_first_in_order);
}

// The generated history with patch series and merges of one second: the
// remembered walk gives libgit2's order for the whole of it, and after a new
// commit and a new branch, without handing the order back to libgit2.
TEST(RepositoryCache, GeneratedHistoryWithCommitsOfOneSecondMatchesFreshWalks) {
    clear_repository_cache();
    TempDir dir;
    const fs::path history = dir.path() / "history";
    // The script lives in scripts/ at the top of the tree, three parent directories above this
    // source file.
    const fs::path script = fs::path(__FILE__).parent_path().parent_path().parent_path() / "scripts" / "make-large-repo";
    RunResult made = run_program({"bash", script.string(), "--shape", "ties", "1500", history.string()}, dir.path());
    ASSERT_EQ(made.status, 0) << made.err;
    // Switches the cache off only for a fresh read and always turns it back on, so every later
    // read uses the memo unless asked not to.
    auto read = [&](bool memo) {
        set_repository_cache_enabled(memo);
        RepositoryPtr handle = open_repository(history.string());
        EXPECT_TRUE(handle);
        // The limit of 5000 is meant to cover the whole generated history, so the comparison spans
        // all of it.
        std::vector<std::string> rows = handle ? describe(load_commits(handle.get(), 5000)) : std::vector<std::string>{};
        set_repository_cache_enabled(true);
        return rows;
    };
    auto git = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"git", "-C", history.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        // Fixed dates and identity make the commit and branch that follow come out the same on
        // every run.
        RunResult r = run_program(argv, dir.path(),
                                  {{"GIT_COMMITTER_DATE", "1500000000 +0000"}, {"GIT_AUTHOR_DATE", "1500000000 +0000"},
                                   {"GIT_AUTHOR_NAME", "A"}, {"GIT_AUTHOR_EMAIL", "a@example.com"},
                                   {"GIT_COMMITTER_NAME", "A"}, {"GIT_COMMITTER_EMAIL", "a@example.com"}});
        EXPECT_EQ(r.status, 0) << r.err;
    };
    std::vector<std::string> fresh = read(false);
    // More than 500 rows confirms that the script produced a large history before it is compared.
    ASSERT_GT(fresh.size(), 500u);
    EXPECT_EQ(read(true), fresh);
    git({"commit", "-q", "--allow-empty", "-m", "new on top"});
    EXPECT_EQ(read(true), read(false));
    // A branch forty commits below the tip starts inside history the memo already holds.
    git({"branch", "new-branch", "HEAD~40"});
    EXPECT_EQ(read(true), read(false));
    RepositoryPtr handle = open_repository(history.string());
    ASSERT_TRUE(handle);
    RepositoryMemo* memo = repository_memo(git_repository_path(handle.get()), git_repository_commondir(handle.get()));
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->libgit2_walks, 0u);
}

// Random sequences of changes to refs, HEAD, the index, the working tree,
// the shallow and grafts files, the alternates and the object database;
// every read through the memo matches a read that bypasses it.
// A list kept by the caller and read into again equals a fresh read after
// each kind of change, and a re-read that changes nothing takes over the
// rows it held instead of building them again.
struct KeptListCase {
    // Also the test's name; "nothing" marks the one case whose re-read must report no change.
    const char* name;
    // Row limit for the first read into the kept list.
    uint64_t limit_before;
    // Row limit for the reads after the change, so a case can grow or shrink the list with no
    // change to the repository.
    uint64_t limit_after;
    std::function<void(FixtureRepo&)> change;
};

class KeptList : public ::testing::TestWithParam<KeptListCase> {};

TEST_P(KeptList, ReadIntoEqualsAFreshRead) {
    const KeptListCase& c = GetParam();
    clear_repository_cache();
    FixtureRepo repo;
    // Twelve commits, a side branch merged back and a tag give rows with several parents and
    // labels.
    repo.fast_linear_history(12);
    repo.branch("side", "HEAD~4");
    repo.checkout("side");
    repo.commit_file("s.txt", "side\n", "side work");
    repo.checkout("main");
    repo.merge("side", "merge side");
    repo.tag("v1", "HEAD~2");

    // Each read opens the repository anew, as the viewer does.
    std::vector<CommitRow> rows;
    // Returns false if the repository cannot be opened, otherwise what load_commits_into reports.
    auto read_into = [&](uint64_t limit) {
        RepositoryPtr handle = open_repository(repo.path().string());
        EXPECT_TRUE(handle);
        return handle && load_commits_into(handle.get(), limit, rows);
    };
    EXPECT_TRUE(read_into(c.limit_before));
    ASSERT_EQ(describe(rows), load_with_memo(repo, false, c.limit_before));
    c.change(repo);
    // It tells whether anything differs from the rows it was given.
    EXPECT_EQ(read_into(c.limit_after), std::string(c.name) != "nothing");
    EXPECT_EQ(describe(rows), load_with_memo(repo, false, c.limit_after));
    // Once more with nothing changed: every row is taken over where it stands.
    std::vector<const char*> held;
    // Records where each summary's characters live; if a row is taken over rather than built
    // again, its string stays in place and the address is unchanged.
    for (const CommitRow& row : rows) held.push_back(row.summary.data());
    EXPECT_FALSE(read_into(c.limit_after));
    EXPECT_EQ(describe(rows), load_with_memo(repo, false, c.limit_after));
    ASSERT_EQ(rows.size(), held.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const bool pseudo = oid_equal(rows[i].id, WORKING_TREE_ID) || oid_equal(rows[i].id, INDEX_ID);
        // Pseudo rows are skipped because their time is taken when they are built, so they may be
        // built anew on each read.
        if (!pseudo) {
            EXPECT_EQ(rows[i].summary.data(), held[i]) << "row " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, KeptList,
    ::testing::Values(
        KeptListCase{"nothing", 200, 200, [](FixtureRepo&) {}},
        KeptListCase{"new_commit_on_top", 200, 200,
                     [](FixtureRepo& r) { r.commit_file("n.txt", "new\n", "new on top"); }},
        KeptListCase{"many_new_commits_on_top", 200, 200,
                     [](FixtureRepo& r) {
                         for (int i = 0; i < 40; ++i)
                             r.commit_file("n.txt", std::to_string(i) + "\n", "new " + std::to_string(i));
                     }},
        KeptListCase{"top_commits_dropped", 200, 200, [](FixtureRepo& r) { r.git({"reset", "-q", "--hard", "HEAD~3"}); }},
        KeptListCase{"branch_renamed_same_commit", 200, 200,
                     [](FixtureRepo& r) { r.git({"branch", "-m", "side", "other"}); }},
        KeptListCase{"tag_moved", 200, 200,
                     [](FixtureRepo& r) { r.git({"tag", "-f", "v1", "HEAD~5"}); }},
        KeptListCase{"grafted_parents", 200, 200,
                     [](FixtureRepo& r) {
                         // The grafts line gives HEAD~1 the single parent HEAD~6, changing the
                         // parents read without moving any ref.
                         std::ofstream(r.git_dir() / "info" / "grafts")
                             << r.rev("HEAD~1") << " " << r.rev("HEAD~6") << "\n";
                     }},
        KeptListCase{"working_tree_and_index_changes", 200, 200,
                     [](FixtureRepo& r) {
                         // Staging one content and then writing another leaves both the index and
                         // the working tree different from HEAD.
                         r.write("f.txt", "staged\n");
                         r.git({"add", "f.txt"});
                         r.write("f.txt", "unstaged\n");
                     }},
        KeptListCase{"more_rows", 4, 200, [](FixtureRepo&) {}},
        KeptListCase{"fewer_rows", 200, 3, [](FixtureRepo&) {}},
        KeptListCase{"other_history_checked_out", 200, 200,
                     [](FixtureRepo& r) {
                         // An orphan branch with its own root and the side branch deleted leave a
                         // history that shares nothing with the list kept before.
                         r.git({"checkout", "-q", "--orphan", "fresh"});
                         r.commit_file("o.txt", "orphan\n", "orphan root");
                         r.git({"branch", "-q", "-D", "side"});
                     }}),
    [](const ::testing::TestParamInfo<KeptListCase>& info) { return std::string(info.param.name); });

// One seed a test, so that the seeds run side by side.
class RepositoryCacheRandom : public ::testing::TestWithParam<unsigned> {};

TEST_P(RepositoryCacheRandom, RandomChangesMatchFreshReads) {
    // Each seed runs seventy random changes, with every read compared after each one.
    constexpr int STEPS = 70;
    {
        const unsigned seed = GetParam();
        SCOPED_TRACE("seed " + std::to_string(seed));
        clear_repository_cache();
        std::mt19937 random(seed);
        // Draws a number from 0 to n-1 from the seeded generator, so a seed always replays the
        // same sequence of changes.
        auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
        FixtureRepo repo;
        FixtureRepo lender;
        std::string lent = lender.commit_file("l.txt", "lent\n", "lent commit");
        std::vector<std::string> commits;
        std::vector<std::string> branches{"main"};
        // The root commit is always recorded first, so commits is never empty and some_commit can
        // always be drawn.
        commits.push_back(repo.commit_file("a.txt", "0\n", "root"));
        HiddenObjects hidden(repo);
        const fs::path alternates = repo.git_dir() / "objects" / "info" / "alternates";
        int serial = 0;
        // Lists kept from call to call, as the viewer keeps its rows: each
        // re-read takes over what it can of them. One keeps its limit, one
        // grows and shrinks as the list is scrolled and reloaded.
        std::vector<CommitRow> kept_list, resized_list;

        for (int step = 0; step < STEPS; ++step) {
            // Nineteen operations, one for each case from 0 to 18.
            const size_t op = pick(19);
            std::string trace = "step " + std::to_string(step) + " op " + std::to_string(op);
            SCOPED_TRACE(trace);
            // Drawn from every commit recorded so far, including ones hidden, pruned or no longer
            // reachable, so later steps may point refs at unreadable ids.
            const std::string some_commit = commits[pick(commits.size())];
            switch (op) {
                case 0:
                case 1: {  // a commit, sometimes with a clock that went backwards
                    // Steps the clock back by 0 to 4 hours; pick(5) returning 3 moves it back
                    // 10800 seconds.
                    if (pick(3) == 0) repo.set_next_time(repo.next_time() - 3600 * static_cast<int>(pick(5)));
                    if (pick(4) == 0) repo.set_next_time(repo.next_time() - 60);  // the same second
                    ++serial;
                    commits.push_back(repo.commit_file("f" + std::to_string(pick(3)) + ".txt",
                                                       std::to_string(serial) + "\n",
                                                       "work " + std::to_string(serial)));
                    break;
                }
                case 2: {  // a new branch at a known commit
                    std::string name = "b" + std::to_string(++serial);
                    // git refuses a commit it cannot read: then the file is written.
                    if (repo.try_git({"branch", "-q", "-f", name, some_commit}).status != 0)
                        write_ref(repo, "refs/heads/" + name, some_commit);
                    branches.push_back(name);
                    break;
                }
                case 3: {  // a branch moved, by git or straight into its file
                    std::string name = branches[pick(branches.size())];
                    if (pick(2) == 0) {
                        write_ref(repo, "refs/heads/" + name, some_commit);
                    } else {
                        repo.try_git({"update-ref", "refs/heads/" + name, some_commit});
                    }
                    break;
                }
                case 4: {  // a branch deleted
                    // main sits at index 0 and is never deleted; k is drawn from 1 to size-1.
                    if (branches.size() < 2) break;
                    size_t k = 1 + pick(branches.size() - 1);
                    repo.try_git({"branch", "-q", "-D", branches[k]});
                    branches.erase(branches.begin() + static_cast<long>(k));
                    break;
                }
                case 5: {  // HEAD moved: a branch checked out, or detached
                    repo.try_git({"checkout", "-q", "-f",
                                  pick(2) == 0 ? branches[pick(branches.size())] : some_commit});
                    break;
                }
                case 6: {  // merge of a branch
                    std::string other = branches[pick(branches.size())];
                    RunResult merged = repo.try_git({"merge", "-q", "--no-edit", "--no-ff", other});
                    // A merge that fails is aborted, so a conflict leaves no half-merged state for
                    // the next step.
                    if (merged.status == 0) commits.push_back(repo.rev("HEAD"));
                    else repo.try_git({"merge", "--abort"});
                    break;
                }
                case 7: {  // working tree and index
                    size_t what = pick(3);
                    if (what == 0) repo.write("f0.txt", "edit " + std::to_string(++serial) + "\n");
                    if (what == 1) repo.git({"add", "-A"});
                    if (what == 2) repo.try_git({"reset", "-q", "--hard"});
                    break;
                }
                case 8:  // an object gone
                    // Does nothing when the object is packed or already hidden, since only loose
                    // files can be hidden.
                    hidden.hide(some_commit);
                    break;
                case 9:
                    hidden.restore_all();
                    break;
                case 10:  // everything packed; loose copies pruned
                    // After packing and pruning the loose copies, later hide calls find no loose
                    // file for these commits.
                    repo.try_git({"repack", "-q", "-a", "-d"});
                    repo.try_git({"prune-packed"});
                    break;
                case 11: {  // unreachable objects pruned for good
                    // Expiring the reflogs first lets the prune delete commits that no ref reaches
                    // any more.
                    repo.try_git({"reflog", "expire", "--expire=now", "--all"});
                    repo.try_git({"prune", "--expire=now"});
                    break;
                }
                case 12: {  // alternates, with a branch at a borrowed commit
                    if (pick(2) == 0) {
                        write_text(alternates, (lender.git_dir() / "objects").string() + "\n");
                        // The borrowed ref is written together with the alternates, so it can be
                        // read only while they are in place.
                        write_ref(repo, "refs/heads/borrowed", lent);
                    } else {
                        fs::remove(alternates);
                    }
                    break;
                }
                case 13: {  // shallow boundary
                    if (pick(2) == 0) write_text(repo.git_dir() / "shallow", some_commit + "\n");
                    else fs::remove(repo.git_dir() / "shallow");
                    break;
                }
                case 14: {  // grafts
                    if (pick(2) == 0) {
                        write_text(repo.git_dir() / "info" / "grafts",
                                   some_commit + " " + commits[pick(commits.size())] + "\n");
                    } else {
                        fs::remove(repo.git_dir() / "info" / "grafts");
                    }
                    break;
                }
                case 15:  // a ref at an id without an object
                    // Either an id with no object or a real commit, so the same ref name swings
                    // between the two.
                    write_ref(repo, "refs/heads/dangling", pick(2) == 0 ? std::string(40, 'd') : some_commit);
                    break;
                case 16:  // loose refs packed, so that later changes shadow packed ones
                    // Packing moves every loose ref into packed-refs; a ref written loose
                    // afterwards shadows its packed copy.
                    repo.try_git({"pack-refs", "--all"});
                    break;
                case 17: {  // a run of commits of one second, as git am or a rebase makes
                    const int64_t second = repo.next_time();
                    // Two to four commits, all at the same second.
                    for (size_t k = 0, n = 2 + pick(3); k < n; ++k) {
                        repo.set_next_time(second);
                        ++serial;
                        commits.push_back(repo.commit_file("f" + std::to_string(pick(3)) + ".txt",
                                                           std::to_string(serial) + "\n",
                                                           "same second " + std::to_string(serial)));
                    }
                    break;
                }
                case 18: {  // two lines of one second each, merged in that second
                    const int64_t second = repo.next_time();
                    const std::string left = "left" + std::to_string(++serial);
                    const std::string right = "right" + std::to_string(serial);
                    // -B creates or resets the left branch at the current HEAD, and -f discards
                    // local edits that would block the checkout.
                    if (repo.try_git({"checkout", "-q", "-f", "-B", left}).status != 0) break;
                    branches.push_back(left);
                    repo.set_next_time(second);
                    commits.push_back(repo.commit_file("l.txt", std::to_string(serial) + "\n", "left " + left));
                    // The right branch starts at HEAD~1, where left started, so the two lines fork
                    // from one commit.
                    if (repo.try_git({"checkout", "-q", "-f", "-B", right, "HEAD~1"}).status != 0) break;
                    branches.push_back(right);
                    repo.set_next_time(second);
                    commits.push_back(repo.commit_file("r.txt", std::to_string(serial) + "\n", "right " + right));
                    repo.set_next_time(second);
                    if (repo.try_git({"merge", "-q", "--no-edit", "--no-ff", left}).status == 0)
                        commits.push_back(repo.rev("HEAD"));
                    else
                        repo.try_git({"merge", "--abort"});
                    // Moves the clock past the shared second so later commits do not join it.
                    repo.set_next_time(second + 60);
                    break;
                }
            }
            // Limit 2 checks the top of the list, 200 the whole of it.
            for (uint64_t limit : {2u, 200u}) {
                std::vector<std::string> remembered = load_with_memo(repo, true, limit);
                ASSERT_EQ(remembered, load_with_memo(repo, false, limit)) << "limit " << limit;
            }
            // The resized list reloads with a limit drawn from 1, 3, 6 or 200, so it grows and
            // shrinks between steps.
            const uint64_t resized_limit = std::array<uint64_t, 4>{1, 3, 6, 200}[pick(4)];
            RepositoryPtr handle = open_repository(repo.path().string());
            ASSERT_TRUE(handle);
            // The kept list always asks for 200 rows and is refilled in place each step, so it
            // must track every change.
            load_commits_into(handle.get(), 200, kept_list);
            ASSERT_EQ(describe(kept_list), load_with_memo(repo, false, 200)) << "kept list";
            load_commits_into(handle.get(), resized_limit, resized_list);
            ASSERT_EQ(describe(resized_list), load_with_memo(repo, false, resized_limit))
                << "resized list, limit " << resized_limit;
        }
        // Hidden objects are put back before the repositories go out of scope.
        hidden.restore_all();
    }
}

// Each seed is a separate test instance, so the seeds can run in parallel.
INSTANTIATE_TEST_SUITE_P(Seeds, RepositoryCacheRandom, ::testing::Values(1u, 2u, 3u));

}  // namespace
}  // namespace lorvex::test
