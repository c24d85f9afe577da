/*
 * Checks that commit rows read through the walk memo match, string for string, rows read with the
 * memo switched off, while the repository changes under it. describe turns each row into text: id,
 * time, author, summary, parents, and label names with their kinds. load_with_memo turns the
 * global memo switch off or on for one rows_of call and then back on. expect_same_as_without_memo
 * asks through the memo first, then fresh, then through the memo again, at limits 1, 3 and 200.
 * HiddenObjects moves loose objects aside and back, and write_ref writes ref files directly, so
 * refs can name objects that cannot be read. Each test clears the memo first so that no earlier
 * test's state is found.
 */
#include "repository/walk_memo.h"

#include "repository/commits.h"
#include "repository/repo_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

namespace lorvex::test {
namespace {

std::string describe(const CommitRow& row) {
    // A pseudo row's time is the clock's when it is built: two reads may
    // straddle a second.
    const bool pseudo = oid_equal(row.id, WORKING_TREE_ID) || oid_equal(row.id, INDEX_ID);
    // Pseudo rows get "now" instead of a time; every other field takes part in the comparison.
    std::string text = hex_of(row.id) + " " + (pseudo ? std::string("now") : std::to_string(row.time)) +
                       " [" + row.author + "] " + row.summary + " <";
    for (const git_oid& parent : row.parents) {
        text += ' ';
        text += hex_of(parent);
    }
    text += " >";
    for (const RefLabel& label : row.labels) {
        text += ' ';
        text += label.name;
        text += ':';
        // The kind is printed as a number, so a label with the same name but a different kind
        // still differs.
        text += std::to_string(static_cast<int>(label.kind));
    }
    return text;
}

std::vector<std::string> describe(const std::vector<CommitRow>& rows) {
    std::vector<std::string> lines;
    for (const CommitRow& row : rows) lines.push_back(describe(row));
    return lines;
}

std::vector<std::string> load_with_memo(const FixtureRepo& repo, bool memo, uint64_t limit) {
    // The switch is global; it is set back on after the read, so later reads use the memo.
    set_walk_memo_enabled(memo);
    std::vector<std::string> rows = describe(rows_of(repo, limit));
    set_walk_memo_enabled(true);
    return rows;
}

// Two calls through the memo (the second one finds the walk remembered)
// give exactly what a call without it gives. The memo is asked first, so
// that the fresh read cannot put right what it remembered.
void expect_same_as_without_memo(const FixtureRepo& repo) {
    // Limit 1 cuts off almost the whole history, 3 cuts inside it, and 200 is past it.
    for (uint64_t limit : {1u, 3u, 200u}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        // The memo is read first, so it has to be right about the state left by the previous step.
        std::vector<std::string> first = load_with_memo(repo, true, limit);
        std::vector<std::string> fresh = load_with_memo(repo, false, limit);
        EXPECT_EQ(first, fresh);
        // The third read finds the walk that the first one remembered.
        EXPECT_EQ(load_with_memo(repo, true, limit), fresh);
    }
}

TEST(WalkMemo, ResultsMatchAFreshWalkAcrossRepositoryChanges) {
    // Starts from an empty memo so that no earlier test's walks are found.
    clear_walk_memo();
    FixtureRepo repo;
    FixtureRepo elsewhere;
    // A read of this second repository runs between steps to check that the memo keeps
    // repositories apart.
    elsewhere.commit_file("x.txt", "x\n", "another repository");
    repo.commit_file("a.txt", "1\n", "one");
    repo.commit_file("a.txt", "2\n", "two");
    repo.commit_file("a.txt", "3\n", "three");

    // The steps add up: each starts from the state the previous one left.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"initial history", [] {}},
        {"a new commit", [&] { repo.commit_file("a.txt", "4\n", "four"); }},
        {"a branch with its own commit",
         [&] {
             repo.branch("side", "HEAD~1");
             // The work goes on side, and main is checked out again so HEAD stays on main.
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
             std::string tree = repo.rev("main^{tree}");
             // commit-tree makes a commit with main's tree and main as parent without moving any
             // ref; only the remote-tracking ref written next reaches it.
             std::string ahead = trim_line(repo.git({"commit-tree", tree, "-p", "main", "-m", "ahead"}));
             repo.git({"update-ref", "refs/remotes/origin/main", ahead});
         }},
        {"a shallow boundary",
         [&] { std::ofstream(repo.git_dir() / "shallow") << repo.rev("main~1") << "\n"; }},
        {"the shallow boundary removed",
         [&] { std::filesystem::remove(repo.git_dir() / "shallow"); }},
    };
    // The comparison runs after each change, so the memo must follow every one of them.
    for (const auto& [name, change] : steps) {
        SCOPED_TRACE(name);
        change();
        expect_same_as_without_memo(repo);
    }
}

TEST(WalkMemo, HistoryWithAMissingCommitEndsAndMatchesAFreshWalk) {
    clear_walk_memo();
    FixtureRepo repo;
    repo.commit_file("a.txt", "1\n", "one");
    std::string lost = repo.commit_file("a.txt", "2\n", "two");
    repo.commit_file("a.txt", "3\n", "three");
    // Deletes the middle commit's loose object (objects/xx/rest-of-id), so the walk meets a parent
    // that cannot be read.
    std::filesystem::remove(repo.git_dir() / "objects" / lost.substr(0, 2) / lost.substr(2));
    // A fresh read first; then the first memo read builds from the broken history, and the second
    // finds it remembered.
    std::vector<std::string> fresh = load_with_memo(repo, false, 200);
    EXPECT_EQ(load_with_memo(repo, true, 200), fresh);
    EXPECT_EQ(load_with_memo(repo, true, 200), fresh);
}

namespace fs = std::filesystem;

fs::path loose_object(const FixtureRepo& repo, const std::string& id) {
    // The first two hex digits name the directory and the rest the file, for example "ab12..."
    // gives objects/ab/12....
    return repo.git_dir() / "objects" / id.substr(0, 2) / id.substr(2);
}

// Moves a loose object out of the repository and back, as a fetch that
// writes the ref before its pack lands, or a pruned and restored object.
class HiddenObjects {
public:
    // Keeps a reference to the fixture, which must outlive this object.
    explicit HiddenObjects(const FixtureRepo& repo) : repo_(repo) {}
    bool hide(const std::string& id) {
        fs::path from = loose_object(repo_, id);
        // Returns false for an object that is not loose, for example one packed or already hidden,
        // and leaves it alone.
        if (!fs::exists(from)) return false;
        // Moved under the fixture root, outside the git directory, so the repository no longer
        // sees it.
        fs::path to = repo_.root() / ("hidden-" + id);
        fs::rename(from, to);
        // Recorded so that restore_all can put the object back.
        hidden_.push_back(id);
        return true;
    }
    void restore_all() {
        for (const std::string& id : hidden_) {
            fs::path to = loose_object(repo_, id);
            // The fan-out directory may have gone meanwhile, for example after a prune.
            fs::create_directories(to.parent_path());
            fs::path from = repo_.root() / ("hidden-" + id);
            // If the object has come back by another way, the hidden copy is dropped rather than
            // written over it.
            if (fs::exists(to)) {
                fs::remove(from);
            } else {
                fs::rename(from, to);
            }
        }
        hidden_.clear();
    }

private:
    const FixtureRepo& repo_;
    std::vector<std::string> hidden_;
};

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // Binary and truncating: exactly these bytes replace any earlier content.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A ref written straight into its file, as git would refuse when the
// object is missing.
void write_ref(const FixtureRepo& repo, const std::string& name, const std::string& id) {
    // `name` is relative to the git directory, for example "refs/heads/side".
    write_file(repo.git_dir() / name, id + "\n");
}

TEST(WalkMemo, TipMissingWhenFirstReadIsListedOnceItsObjectArrives) {
    // The same check is made with the missing tip named by a branch and by a detached HEAD.
    for (bool detached : {false, true}) {
        SCOPED_TRACE(detached ? "detached HEAD" : "branch");
        clear_walk_memo();
        FixtureRepo repo;
        repo.commit_file("a.txt", "1\n", "one");
        repo.commit_file("a.txt", "2\n", "two");
        repo.branch("side");
        repo.checkout("side");
        std::string tip = repo.commit_file("b.txt", "side\n", "side work");
        // "side~0" detaches HEAD at side's tip; "main" leaves that tip named by the side branch
        // only.
        repo.checkout(detached ? "side~0" : "main");
        HiddenObjects hidden(repo);
        // The tip is a loose object at this point; hide fails if it is not.
        ASSERT_TRUE(hidden.hide(tip));
        expect_same_as_without_memo(repo);
        hidden.restore_all();
        expect_same_as_without_memo(repo);
        // One, two and "side work": after the restore, the tip is listed again.
        EXPECT_EQ(load_with_memo(repo, false, 200).size(), 3u);
    }
}

TEST(WalkMemo, RefThatBrieflyFailedToPushIsListedWhenItComesBack) {
    clear_walk_memo();
    FixtureRepo repo;
    repo.commit_file("a.txt", "1\n", "one");
    std::string base = repo.commit_file("a.txt", "2\n", "two");
    repo.branch("side");
    repo.checkout("side");
    std::string tip = repo.commit_file("b.txt", "side\n", "side work");
    repo.checkout("main");
    HiddenObjects hidden(repo);

    const std::pair<const char*, std::function<void()>> steps[] = {
        {"branch readable", [] {}},
        {"its object briefly unreadable", [&] { ASSERT_TRUE(hidden.hide(tip)); }},
        {"readable again", [&] { hidden.restore_all(); }},
        {"moved to an id without an object",
         [&] { write_ref(repo, "refs/heads/side", std::string(40, 'e')); }},
        {"moved back", [&] { write_ref(repo, "refs/heads/side", tip); }},
        {"moved to the base and back", [&] {
             write_ref(repo, "refs/heads/side", base);
             // Checked at the base first, so the memo has seen the branch there before it returns
             // to the tip.
             expect_same_as_without_memo(repo);
             write_ref(repo, "refs/heads/side", tip);
         }},
    };
    for (const auto& [name, change] : steps) {
        SCOPED_TRACE(name);
        change();
        expect_same_as_without_memo(repo);
    }
}

TEST(WalkMemo, ObjectsGoneUnderUnchangedRefsAreNoLongerListed) {
    struct Case {
        const char* name;
        int hidden_commit;  // index into the commits made, newest last
    };
    // Index 2 is the middle of five commits; index 4 is the newest, the branch tip.
    for (const Case& c : {Case{"a commit in the middle", 2}, Case{"the branch tip", 4}}) {
        SCOPED_TRACE(c.name);
        clear_walk_memo();
        FixtureRepo repo;
        std::vector<std::string> commits;
        for (int i = 0; i < 5; ++i) {
            const std::string n = std::to_string(i);
            commits.push_back(repo.commit_file("a.txt", n + "\n", "commit " + n));
        }
        // Fills the memo while every object is still present.
        expect_same_as_without_memo(repo);
        HiddenObjects hidden(repo);
        ASSERT_TRUE(hidden.hide(commits[c.hidden_commit]));
        std::vector<std::string> fresh = load_with_memo(repo, false, 200);
        // The fresh walk ends at the hidden commit, so fewer than five rows remain.
        EXPECT_LT(fresh.size(), 5u);
        // Refs are unchanged, yet the memo must not hand back the rows it remembered from before
        // the hide.
        expect_same_as_without_memo(repo);
        hidden.restore_all();
        expect_same_as_without_memo(repo);
    }
}

TEST(WalkMemo, AlternatesRemovedOrAddedChangeWhatIsListed) {
    clear_walk_memo();
    FixtureRepo lender;
    lender.commit_file("a.txt", "1\n", "one");
    std::string lent = lender.commit_file("a.txt", "2\n", "two");
    FixtureRepo borrower;
    borrower.commit_file("own.txt", "own\n", "own commit");
    const fs::path alternates = borrower.git_dir() / "objects" / "info" / "alternates";
    // One line, ending in a line feed.
    const std::string lender_objects = (lender.git_dir() / "objects").string() + "\n";

    const std::pair<const char*, std::function<void()>> steps[] = {
        {"a branch whose commits are elsewhere",
         [&] { write_ref(borrower, "refs/heads/borrowed", lent); }},
        {"alternates added", [&] { write_file(alternates, lender_objects); }},
        {"alternates removed", [&] { fs::remove(alternates); }},
        {"alternates added again", [&] { write_file(alternates, lender_objects); }},
        {"alternates pointing elsewhere", [&] { write_file(alternates, "/nonexistent/objects\n"); }},
        {"alternates back", [&] { write_file(alternates, lender_objects); }},
        {"the lent commit hidden in the lender", [&] {
             // Hidden and restored within this step, checked while it is missing; the loop's own
             // check then sees it back.
             HiddenObjects hidden(lender);
             ASSERT_TRUE(hidden.hide(lent));
             expect_same_as_without_memo(borrower);
             hidden.restore_all();
         }},
    };
    for (const auto& [name, change] : steps) {
        SCOPED_TRACE(name);
        change();
        expect_same_as_without_memo(borrower);
    }
    // Three rows: the borrower's own commit, and the lender's two commits reached through the
    // borrowed branch.
    EXPECT_EQ(load_with_memo(borrower, true, 200).size(), 3u);
}

// A refresh after new commits or a new branch works from what was read
// before; histories with clock skew, merges and commits of the same second
// (where only libgit2's own walk knows the order) match fresh walks.
TEST(WalkMemo, RefreshesAfterNewCommitsAndBranchesMatchFreshWalks) {
    clear_walk_memo();
    FixtureRepo repo;
    repo.commit_file("a.txt", "1\n", "one");
    repo.commit_file("a.txt", "2\n", "two");
    repo.branch("topic");
    repo.checkout("topic");
    repo.commit_file("t.txt", "1\n", "topic one");
    // Two hours back: the next commit is older than its parent, so date order and parent order
    // disagree.
    repo.set_next_time(repo.next_time() - 7200);  // the topic's clock runs behind
    repo.commit_file("t.txt", "2\n", "topic two, skewed");
    repo.checkout("main");
    repo.commit_file("a.txt", "3\n", "three");
    repo.merge("topic", "merge topic");
    // Fills the memo before the steps, so that each step refreshes what was read before.
    expect_same_as_without_memo(repo);

    const std::pair<const char*, std::function<void()>> steps[] = {
        {"a new commit on the checked-out branch",
         [&] { repo.commit_file("a.txt", "4\n", "four"); }},
        {"a new branch at a known commit", [&] { repo.branch("old", "HEAD~2"); }},
        {"a new branch at the tip of another", [&] { repo.branch("same-as-topic", "topic"); }},
        {"a new commit older than its parent",
         [&] {
             // A day back, far enough to put the commit before commits already listed.
             repo.set_next_time(repo.next_time() - 86400);
             repo.commit_file("a.txt", "5\n", "five, from the past");
         }},
        {"two new commits on a branch off the middle",
         [&] {
             repo.checkout("old");
             repo.commit_file("o.txt", "1\n", "old one");
             repo.commit_file("o.txt", "2\n", "old two");
             repo.checkout("main");
         }},
        {"a commit of the same second as another branch's tip",
         [&] {
             // Sixty seconds back, so that this commit's time ties with a tip written before it.
             repo.set_next_time(repo.next_time() - 60);
             repo.checkout("topic");
             repo.commit_file("t.txt", "3\n", "topic three");
             repo.checkout("main");
         }},
        {"a merge on top", [&] { repo.merge("topic", "merge topic again"); }},
        {"a branch at the same-second commit", [&] { repo.branch("tied", "topic"); }},
        // Names whose order depends on how directories sort among files;
        // all on one commit, so that its labels show the order read.
        {"a branch in a directory", [&] { repo.branch("feat/one", "old"); }},
        {"a branch beside that directory", [&] { repo.branch("feat-two", "old"); }},
        {"another one", [&] { repo.branch("feat.three", "old"); }},
        {"and one after it", [&] { repo.branch("feat0", "old"); }},
        {"one deeper", [&] { repo.branch("feat/one-more/x", "old"); }},
        {"one with capitals", [&] { repo.branch("Feat", "old"); }},
    };
    for (const auto& [name, change] : steps) {
        SCOPED_TRACE(name);
        change();
        expect_same_as_without_memo(repo);
    }

    // Only what is new is read: one commit on top costs one commit read.
    RepositoryPtr handle = open_repository(repo.path().string());
    ASSERT_TRUE(handle);
    // The memo is found by the repository's path and its common directory.
    RepositoryMemo* memo = repository_memo(git_repository_path(handle.get()),
                                           git_repository_commondir(handle.get()));
    ASSERT_NE(memo, nullptr);
    // Past the time when the files just written could still change unseen.
    repo.set_next_time(repo.next_time() + 86400);
    repo.commit_file("a.txt", "6\n", "six");
    std::vector<std::string> fresh = load_with_memo(repo, false, 200);
    // graph.reads() counts commit reads; after one new commit on top, exactly one more read is
    // allowed.
    const size_t before = memo->graph.reads();
    EXPECT_EQ(load_with_memo(repo, true, 200), fresh);
    EXPECT_EQ(memo->graph.reads(), before + 1);
    // The moved branch was read alone, in its place among the others.
    ASSERT_TRUE(memo->refs.has_value());
    // The moved branch's loose file was read in its place among the others, not through a full
    // listing of the refs.
    EXPECT_TRUE(memo->refs->loose_first_in_order);
}

// Random sequences of changes to refs, HEAD, the index, the working tree,
// the shallow and grafts files, the alternates and the object database;
// every read through the memo matches a read that bypasses it.
TEST(WalkMemo, RandomChangesMatchFreshReads) {
    // Fixed seeds make every run the same; the seed, step and op in the trace identify a failing
    // step.
    constexpr int STEPS = 70;
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        clear_walk_memo();
        std::mt19937 random(seed);
        // Uses the modulo of the generator's output; this is uniform enough for picking test
        // operations.
        auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
        FixtureRepo repo;
        FixtureRepo lender;
        std::string lent = lender.commit_file("l.txt", "lent\n", "lent commit");
        std::vector<std::string> commits;
        std::vector<std::string> branches{"main"};
        commits.push_back(repo.commit_file("a.txt", "0\n", "root"));
        HiddenObjects hidden(repo);
        const fs::path alternates = repo.git_dir() / "objects" / "info" / "alternates";
        int serial = 0;

        for (int step = 0; step < STEPS; ++step) {
            // Ops 0 to 16; ops 0 and 1 both make a commit, so commits are twice as likely as other
            // ops.
            const size_t op = pick(17);
            std::string trace = "step " + std::to_string(step) + " op " + std::to_string(op);
            SCOPED_TRACE(trace);
            // Picked before the switch; several ops use it, and it may name a commit that is
            // hidden or already pruned.
            const std::string some_commit = commits[pick(commits.size())];
            switch (op) {
                case 0:
                case 1: {  // a commit, sometimes with a clock that went backwards
                    // One time in three, the clock goes back zero to four hours.
                    if (pick(3) == 0) repo.set_next_time(repo.next_time() - 3600 * static_cast<int>(pick(5)));
                    if (pick(4) == 0) repo.set_next_time(repo.next_time() - 60);  // the same second
                    ++serial;
                    // The content carries the serial, so each commit changes its file.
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
                    // Kept even when neither git nor the file write moved anything, so later ops
                    // may name it.
                    branches.push_back(name);
                    break;
                }
                case 3: {  // a branch moved, by git or straight into its file
                    std::string name = branches[pick(branches.size())];
                    if (pick(2) == 0) {
                        write_ref(repo, "refs/heads/" + name, some_commit);
                    } else {
                        // Failure is tolerated, for example when the commit cannot be read.
                        repo.try_git({"update-ref", "refs/heads/" + name, some_commit});
                    }
                    break;
                }
                case 4: {  // a branch deleted
                    // main sits at index 0 and is never deleted; k starts at 1.
                    if (branches.size() < 2) break;
                    size_t k = 1 + pick(branches.size() - 1);
                    repo.try_git({"branch", "-q", "-D", branches[k]});
                    // Removed from the list even if git refused, so later ops stop naming it.
                    branches.erase(branches.begin() + static_cast<long>(k));
                    break;
                }
                case 5: {  // HEAD moved: a branch checked out, or detached
                    // -f drops local changes so that a dirty tree does not stop the checkout.
                    repo.try_git({"checkout", "-q", "-f",
                                  pick(2) == 0 ? branches[pick(branches.size())] : some_commit});
                    break;
                }
                case 6: {  // merge of a branch
                    std::string other = branches[pick(branches.size())];
                    RunResult merged = repo.try_git({"merge", "-q", "--no-edit", "--no-ff", other});
                    // Only a merge that made a commit is recorded; a failed one is aborted so that
                    // no merge stays in progress.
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
                    // The result is ignored: packed or already hidden objects stay where they are.
                    hidden.hide(some_commit);
                    break;
                case 9:
                    hidden.restore_all();
                    break;
                case 10:  // everything packed; loose copies pruned
                    repo.try_git({"repack", "-q", "-a", "-d"});
                    // After the repack, the loose copies are deleted, so hide no longer finds
                    // these objects.
                    repo.try_git({"prune-packed"});
                    break;
                case 11: {  // unreachable objects pruned for good
                    // Expiring the reflogs lets prune remove unreachable commits; `commits` may
                    // then name ids with no object.
                    repo.try_git({"reflog", "expire", "--expire=now", "--all"});
                    repo.try_git({"prune", "--expire=now"});
                    break;
                }
                case 12: {  // alternates, with a branch at a borrowed commit
                    if (pick(2) == 0) {
                        write_file(alternates, (lender.git_dir() / "objects").string() + "\n");
                        write_ref(repo, "refs/heads/borrowed", lent);
                    } else {
                        fs::remove(alternates);
                    }
                    break;
                }
                case 13: {  // shallow boundary
                    // The shallow file names one commit as a boundary, which hides its parents.
                    if (pick(2) == 0) write_file(repo.git_dir() / "shallow", some_commit + "\n");
                    else fs::remove(repo.git_dir() / "shallow");
                    break;
                }
                case 14: {  // grafts
                    if (pick(2) == 0) {
                        // A grafts line "commit parent" gives some_commit a replaced parent list.
                        write_file(repo.git_dir() / "info" / "grafts",
                                   some_commit + " " + commits[pick(commits.size())] + "\n");
                    } else {
                        fs::remove(repo.git_dir() / "info" / "grafts");
                    }
                    break;
                }
                case 15:  // a ref at an id without an object
                    // Either an id with no object or a real commit, so the ref flips between
                    // broken and readable.
                    write_ref(repo, "refs/heads/dangling", pick(2) == 0 ? std::string(40, 'd') : some_commit);
                    break;
                case 16:  // loose refs packed, so that later changes shadow packed ones
                    repo.try_git({"pack-refs", "--all"});
                    break;
            }
            // The memo read comes first, as in expect_same_as_without_memo.
            for (uint64_t limit : {2u, 200u}) {
                std::vector<std::string> remembered = load_with_memo(repo, true, limit);
                // ASSERT ends this seed at the first mismatch, since later steps would only repeat
                // it.
                ASSERT_EQ(remembered, load_with_memo(repo, false, limit)) << "limit " << limit;
            }
        }
        hidden.restore_all();
    }
}

}  // namespace
}  // namespace lorvex::test
