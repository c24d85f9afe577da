// Shallow clones: the history down to the shallow boundary, its graph, the
// boundary commit's diff, and the repository cache while the boundary moves.

#include "repository/diff.h"
#include "repository/lanes.h"
#include "repository/repo_helpers.h"
#include "repository/repository_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

namespace lorvex::test {
namespace {

// main: m1 m2 m3 m4 m5 M m6, where M merges topic (t1, forked at m3);
// other: o1 forked at m2, never merged. Every commit one minute after the
// one before, in the order written here (t1 between m4 and m5).
struct Source {
    FixtureRepo repo;
    std::map<std::string, std::string> ids;  // summary -> id

    Source() {
        for (const char* name : {"m1", "m2", "m3"}) add(name);
        repo.branch("topic");
        repo.branch("other", "HEAD~1");
        add("m4");
        repo.checkout("topic");
        add("t1");
        repo.checkout("other");
        add("o1");
        repo.checkout("main");
        add("m5");
        ids["M"] = repo.merge("topic", "M");
        add("m6");
    }
    void add(const std::string& name) {
        ids[name] = repo.commit_file(name + ".txt", name + "\nline two\n", name);
    }
};

std::vector<std::string> summaries_of(const std::vector<CommitRow>& rows) {
    std::vector<std::string> out;
    for (const CommitRow& row : rows) out.push_back(row.summary);
    return out;
}

// What git lists for the walk's seeds (HEAD, local and remote-tracking
// branches): each commit with its parents as "id p1 p2", sorted.
std::vector<std::string> git_history(FixtureRepo& repo) {
    std::istringstream in(repo.git({"log", "--format=%H %P", "HEAD", "--branches", "--remotes"}));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(trim_line(line));
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> our_history(const std::vector<CommitRow>& rows) {
    std::vector<std::string> lines;
    for (const CommitRow& row : rows) {
        std::string line = hex_of(row.id);
        if (row.parents.empty()) line += ' ';
        for (const git_oid& parent : row.parents) line += ' ' + hex_of(parent);
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string graph_text(const std::vector<GraphRow>& graph) {
    std::string text;
    for (const GraphRow& row : graph) {
        text += std::to_string(row.lane) + "/" + std::to_string(row.color) + "/" +
                std::to_string(row.lane_count) + ":";
        for (const GraphEdge& e : row.edges)
            text.append(" ").append(std::to_string(e.from_lane)).append(">")
                .append(std::to_string(e.to_lane)).append(":").append(std::to_string(e.color));
        text += "\n";
    }
    return text;
}

TEST(ShallowClone, ListsTheCommitsDownToTheBoundaryWithTheirGraph) {
    clear_repository_cache();
    Source source;
    FixtureRepo clone(source.repo, {"--depth", "3"});
    ASSERT_TRUE(std::filesystem::exists(clone.git_dir() / "shallow"));

    std::vector<CommitRow> rows = rows_of(clone);
    // Newest first, no parent before its children; the commits below the
    // boundary (m4 and older) are not there, nor is the other branch.
    EXPECT_EQ(summaries_of(rows), (std::vector<std::string>{"m6", "M", "m5", "t1"}));
    // The same commits and parents as git shows: the boundary commits have none.
    EXPECT_EQ(our_history(rows), git_history(clone));
    for (const CommitRow& row : rows) {
        if (row.summary == "m5" || row.summary == "t1") {
            EXPECT_TRUE(row.parents.empty()) << row.summary;
        }
    }
    // The same relative order as the full history's walk.
    const std::vector<std::string> listed = summaries_of(rows);
    std::vector<std::string> full_order;
    for (const std::string& summary : summaries_of(rows_of(source.repo))) {
        if (std::find(listed.begin(), listed.end(), summary) != listed.end())
            full_order.push_back(summary);
    }
    EXPECT_EQ(full_order, listed);

    // The boundary rows end their lanes: nothing runs below m5 and t1.
    EXPECT_EQ(graph_text(layout_graph(rows)),
              "0/0/1: 0>0:0\n"
              "0/0/2: 0>0:0 0>1:1\n"
              "0/0/2: 1>1:1\n"
              "1/1/2:\n");
}

TEST(ShallowClone, AllBranchesCloneListsWhatGitListsForEveryBranch) {
    clear_repository_cache();
    Source source;
    FixtureRepo clone(source.repo, {"--depth", "3", "--no-single-branch"});
    std::vector<CommitRow> rows = rows_of(clone);
    EXPECT_EQ(our_history(rows), git_history(clone));
    // origin/other reaches o1, m2 and m1 within three, origin/topic t1, m3
    // and m2; only m4 stays below the boundary.
    EXPECT_EQ(summaries_of(rows),
              (std::vector<std::string>{"m6", "M", "m5", "o1", "t1", "m3", "m2", "m1"}));
    ASSERT_EQ(layout_graph(rows).size(), rows.size());
}

TEST(ShallowClone, BoundaryCommitDiffsAgainstNothing) {
    Source source;
    FixtureRepo clone(source.repo, {"--depth", "3"});
    RepositoryPtr repo = open_repository(clone.path().string());
    ASSERT_TRUE(repo);
    const git_oid m5 = oid_of(source.ids["m5"]);
    DiffView view = load_diff(repo.get(), m5, DiffSettings{});

    // Every file of m5's tree shows as added, with all its lines.
    std::istringstream listed(clone.git({"ls-tree", "-r", "--name-only", source.ids["m5"]}));
    std::vector<std::string> paths;
    for (std::string path; std::getline(listed, path);) paths.push_back(path);
    ASSERT_EQ(paths.size(), 5u);
    ASSERT_EQ(view.files.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(view.files[i].path, paths[i]);
        EXPECT_EQ(view.files[i].additions, 2u);
        EXPECT_EQ(view.files[i].deletions, 0u);
        const DiffLine& header = view.lines.at(view.files[i].first_line);
        EXPECT_EQ(header.kind, DiffLineKind::hunk_header);
        EXPECT_NE(header.text.find("new file mode"), std::string::npos) << header.text;
    }
    ASSERT_FALSE(view.lines.empty());
    EXPECT_EQ(view.lines[0].text, "commit " + source.ids["m5"]);
    EXPECT_EQ(view.lines[0].kind, DiffLineKind::commit_header);
    bool summary_seen = false;
    for (const DiffLine& line : view.lines) {
        if (line.kind == DiffLineKind::stat && line.text.find("files changed") != std::string::npos) {
            EXPECT_EQ(line.text, " 5 files changed, 10 insertions(+)");
            summary_seen = true;
        }
    }
    EXPECT_TRUE(summary_seen);

    // In the full history the same commit only adds its own file.
    RepositoryPtr full = open_repository(source.repo.path().string());
    ASSERT_TRUE(full);
    DiffView whole = load_diff(full.get(), m5, DiffSettings{});
    ASSERT_EQ(whole.files.size(), 1u);
    EXPECT_EQ(whole.files[0].path, "m5.txt");
}

std::vector<std::string> describe(const std::vector<CommitRow>& rows) {
    std::vector<std::string> out;
    for (const CommitRow& row : rows) {
        std::string line = hex_of(row.id) + " " + row.summary + " " + std::to_string(row.time) + " <";
        for (const git_oid& parent : row.parents) line.append(" ").append(hex_of(parent));
        line += " >";
        for (const RefLabel& label : row.labels) line.append(" ").append(label.name);
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> load(const FixtureRepo& repo, bool memo, uint64_t limit) {
    return describe(rows_with_cache(repo, memo, limit));
}

TEST(ShallowClone, MemoMatchesAFreshReadWhileTheBoundaryMoves) {
    clear_repository_cache();
    Source source;
    FixtureRepo clone(source.repo, {"--depth", "2", "--no-single-branch"});
    const std::pair<const char*, std::vector<std::string>> steps[] = {
        {"as cloned", {}},
        {"deepened by one", {"fetch", "-q", "--deepen", "1"}},
        {"deepened by two more", {"fetch", "-q", "--deepen", "2"}},
        {"unshallowed", {"fetch", "-q", "--unshallow"}},
    };
    size_t previous = 0;
    for (const auto& [name, fetch] : steps) {
        SCOPED_TRACE(name);
        if (!fetch.empty()) clone.git(fetch);
        for (uint64_t limit : {2u, 200u}) {
            SCOPED_TRACE("limit " + std::to_string(limit));
            // Through the memo twice (the second call finds the walk
            // remembered), then without it.
            std::vector<std::string> first = load(clone, true, limit);
            std::vector<std::string> again = load(clone, true, limit);
            std::vector<std::string> fresh = load(clone, false, limit);
            EXPECT_EQ(first, fresh);
            EXPECT_EQ(again, fresh);
        }
        std::vector<CommitRow> rows = rows_of(clone);
        EXPECT_EQ(our_history(rows), git_history(clone));
        EXPECT_GT(rows.size(), previous);
        previous = rows.size();
    }
    EXPECT_FALSE(std::filesystem::exists(clone.git_dir() / "shallow"));
    EXPECT_EQ(previous, 9u);
}

}  // namespace
}  // namespace lorvex::test
