#include "repository/history_graph.h"

#include "repository/git_handle.h"
#include "repository/repo_helpers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace lorvex::test {
namespace {

// A random history written in one go through git fast-import: merges of up
// to three parents, roots, clocks that go backwards, and commit times drawn
// from a handful of seconds, so that most commits the walk has ready at
// once share their time with others, merges' parents included.
class RandomHistory {
public:
    RandomHistory(FixtureRepo& repo, unsigned seed) : repo_(repo), random_(seed) {}

    // Adds `count` commits and `branches` branches at random commits.
    void grow(int count, int branches, int distinct_times) {
        std::string script;
        for (int i = 0; i < count; ++i) {
            std::vector<int> parents;
            if (marks_ > 0 && pick(12) != 0) {
                const size_t wanted = pick(4) == 0 ? 2 + pick(2) : 1;
                for (size_t p = 0; p < wanted; ++p) parents.push_back(recent_mark());
            }
            const int mark = ++marks_;
            const int64_t time = 1700000000 + 60 * static_cast<int64_t>(pick(static_cast<size_t>(distinct_times)));
            const std::string message = "commit " + std::to_string(mark) + "\n";
            script += "commit refs/scratch/" + std::to_string(mark) + "\nmark :" + std::to_string(mark) + "\n";
            script += "committer Ada Lovelace <ada@example.com> " + std::to_string(time) + " +0000\n";
            script += "data " + std::to_string(message.size()) + "\n" + message;
            for (size_t p = 0; p < parents.size(); ++p)
                script += (p == 0 ? "from :" : "merge :") + std::to_string(parents[p]) + "\n";
            script += "\n";
        }
        for (int b = 0; b < branches; ++b) {
            script += "reset refs/heads/b" + std::to_string(++branch_serial_) + "\nfrom :" +
                      std::to_string(recent_mark()) + "\n\n";
        }
        script += "reset refs/heads/main\nfrom :" + std::to_string(recent_mark()) + "\n\n";
        if (pick(3) == 0) {
            script += "reset refs/remotes/origin/main\nfrom :" + std::to_string(recent_mark()) + "\n\n";
        }
        run(script);
    }

    // HEAD detached at a random commit.
    void detach_head() {
        repo_.git({"update-ref", "--no-deref", "HEAD", "refs/scratch/" + std::to_string(recent_mark())});
    }

private:
    size_t pick(size_t n) { return static_cast<size_t>(random_() % n); }
    // Mostly recent commits, so that lines of work are long and merge often.
    int recent_mark() {
        const int window = std::min(marks_, 1 + static_cast<int>(pick(2) == 0 ? 6 : marks_));
        return marks_ - static_cast<int>(pick(static_cast<size_t>(window)));
    }
    void run(const std::string& script) {
        // The marks of the earlier runs stay known through the export file.
        std::vector<std::string> argv = {"git", "--git-dir=" + repo_.git_dir().string(), "fast-import", "--quiet",
                                         "--force", "--export-marks=" + (repo_.root() / "marks").string()};
        if (imported_) argv.push_back("--import-marks=" + (repo_.root() / "marks").string());
        RunResult r = run_program(argv, repo_.root(), {{"GIT_CONFIG_NOSYSTEM", "1"}}, script);
        ASSERT_EQ(r.status, 0) << r.err;
        imported_ = true;
    }

    FixtureRepo& repo_;
    std::mt19937 random_;
    int marks_ = 0;
    int branch_serial_ = 0;
    bool imported_ = false;
};

// The walk's seeds as the reader pushes them: HEAD, then every branch in
// the branch iteration's order.
std::vector<git_oid> seeds_of(git_repository* repo) {
    std::vector<git_oid> seeds;
    git_oid head;
    if (git_reference_name_to_id(&head, repo, "HEAD") == 0) seeds.push_back(head);
    git_branch_iterator* iter = nullptr;
    EXPECT_EQ(git_branch_iterator_new(&iter, repo, GIT_BRANCH_ALL), 0);
    git_reference* ref = nullptr;
    git_branch_t type;
    while (git_branch_next(&ref, &type, iter) == 0) {
        if (const git_oid* target = git_reference_target(ref)) seeds.push_back(*target);
        git_reference_free(ref);
    }
    git_branch_iterator_free(iter);
    return seeds;
}

// libgit2's own topological walk by time of those seeds.
std::vector<std::string> libgit2_order(git_repository* repo, const std::vector<git_oid>& seeds) {
    git_revwalk* raw = nullptr;
    EXPECT_EQ(git_revwalk_new(&raw, repo), 0);
    RevwalkPtr walk(raw);
    git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME);
    for (const git_oid& seed : seeds) EXPECT_EQ(git_revwalk_push(walk.get(), &seed), 0);
    std::vector<std::string> order;
    git_oid id;
    while (git_revwalk_next(&id, walk.get()) == 0) order.push_back(hex_of(id));
    return order;
}

std::vector<std::string> graph_order(HistoryGraph& graph, git_repository* repo, const std::vector<git_oid>& seeds) {
    git_odb* odb = nullptr;
    EXPECT_EQ(git_repository_odb(&odb, repo), 0);
    std::optional<std::vector<git_oid>> order = graph.walk(odb, seeds);
    git_odb_free(odb);
    std::vector<std::string> hex;
    EXPECT_TRUE(order.has_value()) << "the graph gave no order";
    if (order) {
        for (const git_oid& id : *order) hex.push_back(hex_of(id));
    }
    return hex;
}

// The order worked out in memory is libgit2's, commit for commit, however
// many commits share their second; and it stays so as the history grows
// under a graph that keeps what it read.
TEST(HistoryGraph, OrderEqualsLibgit2sWalkWithCommitsOfTheSameSecond) {
    struct Case {
        int commits;
        int branches;
        int distinct_times;
    };
    for (const Case& c : {Case{40, 3, 1}, Case{120, 8, 3}, Case{300, 20, 6}, Case{300, 40, 40}}) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE("commits " + std::to_string(c.commits) + ", times " + std::to_string(c.distinct_times) +
                         ", seed " + std::to_string(seed));
            FixtureRepo repo(true);
            RandomHistory history(repo, seed);
            HistoryGraph kept;
            for (int round = 0; round < 3; ++round) {
                SCOPED_TRACE("round " + std::to_string(round));
                history.grow(round == 0 ? c.commits : c.commits / 10 + 1, round == 0 ? c.branches : 2,
                             c.distinct_times);
                if (round == 2 && seed % 2 == 0) history.detach_head();
                RepositoryPtr handle = open_repository(repo.path().string());
                ASSERT_TRUE(handle);
                const std::vector<git_oid> seeds = seeds_of(handle.get());
                const std::vector<std::string> expected = libgit2_order(handle.get(), seeds);
                ASSERT_FALSE(expected.empty());
                HistoryGraph fresh;
                EXPECT_EQ(graph_order(fresh, handle.get(), seeds), expected);
                const size_t known = kept.size();
                EXPECT_EQ(graph_order(kept, handle.get(), seeds), expected);
                // Only the commits not seen before were read.
                EXPECT_EQ(kept.reads(), kept.size());
                EXPECT_GE(kept.size(), known);
            }
        }
    }
}

}  // namespace
}  // namespace lorvex::test
