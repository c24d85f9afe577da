// What selection and search keep between steps never outlives the rows it was
// made from: after each change of the rows the results are those of a fresh
// computation.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <unordered_map>

#include "base/text_case.h"
#include "repository/git_handle.h"
#include "support/fixture_repo.h"
#include "viewer/app_state.h"

namespace lorvex {
namespace {

// Puts the low two bytes of n into the first two id bytes and keeps the rest fixed, so every n
// below 65536 gives its own id and equal n give equal ids.
git_oid oid(unsigned n) {
    git_oid id{};
    id.id[0] = static_cast<unsigned char>(n);
    id.id[1] = static_cast<unsigned char>(n >> 8);
    id.id[19] = 0x22;
    return id;
}

// Builds the id and parents with oid, so parents refer to other rows by the same small numbers
// that name those rows.
CommitRow row(unsigned id, std::vector<unsigned> parents, std::string summary, std::string author = "Ann",
              std::vector<RefLabel> labels = {}) {
    CommitRow r;
    r.id = oid(id);
    for (unsigned p : parents) r.parents.push_back(oid(p));
    r.summary = std::move(summary);
    r.author = std::move(author);
    r.labels = std::move(labels);
    return r;
}

// The highlight set as the selection rules state it, from nothing kept.
std::set<uint64_t> fresh_highlight(const std::vector<CommitRow>& rows, uint64_t selected) {
    std::unordered_map<git_oid, uint64_t, OidHash, OidEqual> index;
    // Maps each id to its row so a parent id can be turned back into a row; a parent that is not
    // among the rows is not found and is skipped.
    for (uint64_t i = 0; i < rows.size(); ++i) index[rows[i].id] = i;
    std::unordered_map<git_oid, uint64_t, OidHash, OidEqual> child;
    // For each commit, the topmost row that names it as first parent; try_emplace keeps the
    // earliest entry, so in history() commit 7 maps to row 1 (commit 9), not row 2 (commit 8).
    for (uint64_t i = 0; i < rows.size(); ++i)
        if (!rows[i].parents.empty()) child.try_emplace(rows[i].parents[0], i);
    std::set<uint64_t> set{selected};
    std::vector<uint64_t> stack{selected};
    while (!stack.empty()) {
        uint64_t r = stack.back();
        stack.pop_back();
        // Walks every parent, not only the first, so all ancestors join the set; insert's second
        // value keeps any row from being pushed twice.
        for (const git_oid& parent : rows[r].parents) {
            auto found = index.find(parent);
            if (found != index.end() && set.insert(found->second).second) stack.push_back(found->second);
        }
    }
    // Descendants follow first parents only, one child row at a time. Selecting row 2 (commit 8)
    // gives ancestors rows 3 and 5, then child row 0 (commit 10), so the result is {0, 2, 3, 5}.
    for (auto c = child.find(rows[selected].id); c != child.end(); c = child.find(rows[c->second].id)) {
        // Stops at a row already in the set, which also ends the walk if first parents ever form a
        // loop.
        if (!set.insert(c->second).second) break;
    }
    // A set covering every row is returned empty, which the reload test's last check expects.
    if (set.size() == rows.size()) set.clear();
    return set;
}

// Copies the state's rows into an ordered set so the comparison with fresh_highlight ignores their
// order.
std::set<uint64_t> held(const AppState& s) { return {s.highlighted_rows.begin(), s.highlighted_rows.end()}; }

std::vector<CommitRow> history() {
    // 10 merges 8 and 9; 8 and 9 fork from 7; 6 is another line.
    return {row(10, {8, 9}, "Merge topic", "Bo", {{"main", RefKind::local_branch}}),
            row(9, {7}, "Topic work", "Cy"),
            row(8, {7}, "Main work", "Ann"),
            row(7, {5}, "Base", "Ann", {{"v1.0", RefKind::tag}}),
            row(6, {5}, "Other LINE", "Dee", {{"feature/Sigma", RefKind::remote_branch}}),
            row(5, {}, "Root", "Ann")};
}

// One edit of the row list, named for the trace output; its indices assume the six rows of
// history().
struct RowsChange {
    const char* name;
    std::function<void(std::vector<CommitRow>&)> apply;
};

const RowsChange changes[] = {
    {"nothing", [](auto&) {}},
    {"a summary changed in place", [](auto& rows) { rows[2].summary = "Renamed WORK"; }},
    {"an author changed in place", [](auto& rows) { rows[4].author = "Work Person"; }},
    {"a label added", [](auto& rows) { rows[5].labels.push_back({"work-branch", RefKind::local_branch}); }},
    {"a label removed", [](auto& rows) { rows[0].labels.clear(); }},
    {"a label renamed", [](auto& rows) { rows[3].labels[0].name = "v2.0-work"; }},
    {"a new row on top", [](auto& rows) { rows.insert(rows.begin(), row(11, {10}, "Newer work")); }},
    {"a row removed", [](auto& rows) { rows.erase(rows.begin() + 1); }},
    {"parents rewritten", [](auto& rows) { rows[1].parents = {oid(6)}; }},
    {"rows swapped", [](auto& rows) { std::swap(rows[1], rows[2]); }},
    {"a summary moved to another text: the pieces' bounds count",
     [](auto& rows) {
         // Summary and author joined read "Topic workCy" both before and after this edit, so only
         // results built from each field separately can tell it happened.
         rows[1].summary = "Topic";
         rows[1].author = " workCy";
     }},
    {"fewer rows", [](auto& rows) { rows.resize(3); }},
    {"no rows", [](auto& rows) { rows.clear(); }},
};

TEST(RowCaches, SearchAfterTheRowsChangedGivesFreshMatches) {
    for (const char* query : {"work", "WORK", "a", "sigma", "v", " "}) {
        for (const RowsChange& change : changes) {
            SCOPED_TRACE(std::string(query) + ": " + change.name);
            AppState s;
            s.rows = history();
            s.search_query = query;
            update_search(s);  // fills what the search keeps
            // Matches are compared with collect_search_matches on the lower-cased query, so "WORK"
            // and "work" must give the same rows.
            EXPECT_EQ(s.search_matches, collect_search_matches(s.rows, lower_case(query)));
            change.apply(s.rows);
            // This call must reflect the edited rows, not the results kept from the call before
            // the edit.
            update_search(s);
            EXPECT_EQ(s.search_matches, collect_search_matches(s.rows, lower_case(query)));
        }
    }
}

TEST(RowCaches, SelectionAfterTheRowsChangedGivesAFreshHighlightSet) {
    for (const RowsChange& change : changes) {
        SCOPED_TRACE(change.name);
        AppState s;
        s.rows = history();
        // Selecting every row before the edit leaves the last selection's kept state in place, so
        // the first selection after the edit meets it.
        for (uint64_t r = 0; r < s.rows.size(); ++r) {
            select_row(s, r);
            EXPECT_EQ(held(s), fresh_highlight(s.rows, r)) << "row " << r;
        }
        change.apply(s.rows);
        // After "fewer rows" only three rows are selected, and after "no rows" this loop does not
        // run.
        for (uint64_t r = 0; r < s.rows.size(); ++r) {
            select_row(s, r);
            EXPECT_EQ(held(s), fresh_highlight(s.rows, r)) << "row " << r << " after the change";
        }
    }
}

TEST(RowCaches, SearchAfterAReloadWithChangedRowsFindsTheNewTexts) {
    test::FixtureRepo repo;
    repo.commit_file("a.txt", "1\n", "First apple");
    repo.commit_file("a.txt", "2\n", "Second pear");
    RepositoryPtr handle = open_repository(repo.path().string());
    ASSERT_TRUE(handle);
    AppState s;
    s.repo_path = repo.path().string();
    reload_commits(s, handle.get(), std::nullopt);
    s.search_query = "Pear";
    update_search(s);
    // Rows come newest first, and "Second pear" is row 0.
    EXPECT_EQ(s.search_matches, (std::vector<uint64_t>{0}));

    // The newest commit rewritten with another summary, and a new one on top.
    repo.git({"commit", "--amend", "-q", "-m", "Second plum"});
    repo.commit_file("a.txt", "3\n", "Third pear");
    reload_commits(s, handle.get(), std::nullopt);
    ASSERT_EQ(s.rows.size(), 3u);
    // The query is still "Pear" and update_search is not called again, so the reload itself must
    // redo the matches: row 0 is now "Third pear".
    EXPECT_EQ(s.search_matches, (std::vector<uint64_t>{0}));
    s.search_query = "plum";
    update_search(s);
    // The amended commit is row 1, and the first commit has moved down to row 2.
    EXPECT_EQ(s.search_matches, (std::vector<uint64_t>{1}));
    s.search_query = "apple";
    update_search(s);
    EXPECT_EQ(s.search_matches, (std::vector<uint64_t>{2}));
    // The selection follows the new rows too: the first commit's line of
    // descendants now runs through the rewritten commit.
    select_row(s, 2);
    // With three rows, the first commit's first-parent descendants cover all of them, and a set
    // that covers every row is held as empty.
    EXPECT_TRUE(s.highlighted_rows.empty());
}

}  // namespace
}  // namespace lorvex
