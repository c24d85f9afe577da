#include "repository/walk_memo.h"

#include "repository/commits.h"
#include "repository/repo_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace lorvex::test {
namespace {

std::string describe(const CommitRow& row) {
    std::string text = hex_of(row.id) + " " + std::to_string(row.time) + " [" + row.author + "] " +
                       row.summary + " <";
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

std::vector<std::string> describe(const std::vector<CommitRow>& rows) {
    std::vector<std::string> lines;
    for (const CommitRow& row : rows) lines.push_back(describe(row));
    return lines;
}

std::vector<std::string> load_with_memo(const FixtureRepo& repo, bool memo, uint64_t limit) {
    set_walk_memo_enabled(memo);
    std::vector<std::string> rows = describe(rows_of(repo, limit));
    set_walk_memo_enabled(true);
    return rows;
}

// Two calls through the memo (the second one finds the walk remembered)
// give exactly what a call without it gives.
void expect_same_as_without_memo(const FixtureRepo& repo) {
    for (uint64_t limit : {1u, 3u, 200u}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        std::vector<std::string> fresh = load_with_memo(repo, false, limit);
        EXPECT_EQ(load_with_memo(repo, true, limit), fresh);
        EXPECT_EQ(load_with_memo(repo, true, limit), fresh);
    }
}

TEST(WalkMemo, ResultsMatchAFreshWalkAcrossRepositoryChanges) {
    clear_walk_memo();
    FixtureRepo repo;
    FixtureRepo elsewhere;
    elsewhere.commit_file("x.txt", "x\n", "another repository");
    repo.commit_file("a.txt", "1\n", "one");
    repo.commit_file("a.txt", "2\n", "two");
    repo.commit_file("a.txt", "3\n", "three");

    const std::pair<const char*, std::function<void()>> steps[] = {
        {"initial history", [] {}},
        {"a new commit", [&] { repo.commit_file("a.txt", "4\n", "four"); }},
        {"a branch with its own commit",
         [&] {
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
             std::string tree = repo.rev("main^{tree}");
             std::string ahead = trim_line(repo.git({"commit-tree", tree, "-p", "main", "-m", "ahead"}));
             repo.git({"update-ref", "refs/remotes/origin/main", ahead});
         }},
        {"a shallow boundary",
         [&] { std::ofstream(repo.git_dir() / "shallow") << repo.rev("main~1") << "\n"; }},
        {"the shallow boundary removed",
         [&] { std::filesystem::remove(repo.git_dir() / "shallow"); }},
    };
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
    std::filesystem::remove(repo.git_dir() / "objects" / lost.substr(0, 2) / lost.substr(2));
    std::vector<std::string> fresh = load_with_memo(repo, false, 200);
    EXPECT_EQ(load_with_memo(repo, true, 200), fresh);
    EXPECT_EQ(load_with_memo(repo, true, 200), fresh);
}

}  // namespace
}  // namespace lorvex::test
