#include "viewer/app_state.h"

#include <gtest/gtest.h>

#include <set>

#include "repository/git_handle.h"
#include "support/fixture_repo.h"

namespace lorvex {
namespace {

git_oid oid(unsigned char n) {
    git_oid id{};
    id.id[0] = n;
    id.id[19] = 0x11;
    return id;
}

// A row with an id and parent ids made from small numbers.
CommitRow row(unsigned char id, std::vector<unsigned char> parents, std::string summary = "",
              std::string author = "", std::vector<RefLabel> labels = {}) {
    CommitRow r;
    r.id = oid(id);
    for (unsigned char p : parents) r.parents.push_back(oid(p));
    r.summary = std::move(summary);
    r.author = std::move(author);
    r.labels = std::move(labels);
    return r;
}

std::set<uint64_t> highlighted(const AppState& s) {
    return {s.highlighted_rows.begin(), s.highlighted_rows.end()};
}

TEST(SelectRow, HighlightSets) {
    // 1 <- 2 <- 3 (linear): every row is in the set, so it is stored empty.
    AppState linear;
    linear.rows = {row(3, {2}), row(2, {1}), row(1, {})};
    select_row(linear, 1);
    EXPECT_EQ(linear.selected_row, 1u);
    EXPECT_TRUE(linear.highlighted_rows.empty());

    // A parent beyond the loaded rows ends that path.
    AppState cut;
    cut.rows = {row(5, {4}), row(4, {3}), row(9, {8})};
    select_row(cut, 1);
    EXPECT_EQ(highlighted(cut), (std::set<uint64_t>{0, 1}));

    // Two children of 1 (rows 1 and 2): only the topmost is followed.
    // Rows: 4 (parent 2), 3 (parent 1), 2 (parent 1), 1, 7.
    AppState fork;
    fork.rows = {row(4, {2}), row(3, {1}), row(2, {1}), row(1, {}), row(7, {})};
    select_row(fork, 3);
    EXPECT_EQ(highlighted(fork), (std::set<uint64_t>{1, 3}));

    // Merge: all parents are followed for ancestors.
    AppState merge;
    merge.rows = {row(4, {3, 2}), row(3, {1}), row(2, {1}), row(1, {}), row(8, {})};
    select_row(merge, 0);
    EXPECT_EQ(highlighted(merge), (std::set<uint64_t>{0, 1, 2, 3}));
}

TEST(SelectRow, PseudoRowsFormALineOfDescendants) {
    AppState s;
    CommitRow wt = row(0, {});
    wt.id = WORKING_TREE_ID;
    wt.parents = {INDEX_ID};
    CommitRow ix = row(0, {});
    ix.id = INDEX_ID;
    ix.parents = {oid(3)};
    s.rows = {wt, ix, row(3, {2}), row(2, {1}), row(1, {}), row(9, {})};
    select_row(s, 2);  // HEAD's commit: index row, then working-tree row, above it
    EXPECT_EQ(highlighted(s), (std::set<uint64_t>{0, 1, 2, 3, 4}));
    select_row(s, 0);  // the working-tree row: everything below it on its line
    EXPECT_EQ(highlighted(s), (std::set<uint64_t>{0, 1, 2, 3, 4}));
    s.rows.pop_back();
    select_row(s, 0);
    EXPECT_TRUE(s.highlighted_rows.empty());
}

TEST(Search, MatchRules) {
    AppState s;
    s.rows = {row(0xab, {}, "Fix the Parser", "Ada Lovelace", {{"main", RefKind::local_branch}}),
              row(0xcd, {}, "\xce\x9f\xce\x94\xce\x9f\xcf\x82 works", "Grace", {{"v1.0", RefKind::tag}}),
              row(0xef, {}, "nothing here", "Linus")};
    struct Case {
        std::string query;
        std::vector<uint64_t> matches;
    };
    const std::vector<Case> cases = {
        {"parser", {0}},
        {"PARSER", {0}},
        {" ", {0, 1, 2}},                              // a blank is not trimmed
        {"grace", {1}},
        {"MAIN", {0}},
        {"v1.", {1}},
        {"AB", {0}},                                   // upper-case hex matches the id
        {"ab00000000000000000000000000000000000011", {0}},
        {"ab000000000000000000000000000000000000110", {}},  // 41 characters
        {"\xce\x9f\xce\x94\xce\x9f\xce\xa3", {1}},     // capital final sigma lower-cases to final form
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        s.search_query = c.query;
        update_search(s);
        EXPECT_EQ(s.search_matches, c.matches) << "query: " << c.query;
    }
}

TEST(Search, PseudoIdsAndCursorRules) {
    AppState s;
    CommitRow wt = row(0, {}, "Uncommitted changes");
    wt.id = WORKING_TREE_ID;
    CommitRow ix = row(0, {}, "Staged changes");
    ix.id = INDEX_ID;
    s.rows = {wt, ix, row(0xfe, {}), row(1, {})};
    s.search_query = "f";
    update_search(s);
    EXPECT_EQ(s.search_matches, (std::vector<uint64_t>{0, 1, 2}));
    s.search_query = "fef";
    update_search(s);
    EXPECT_EQ(s.search_matches, (std::vector<uint64_t>{1}));

    s.search_query = "changes";
    s.search_cursor = 1;
    update_search(s);
    EXPECT_EQ(s.search_cursor, 1u);
    s.search_cursor = 5;
    update_search(s);
    EXPECT_EQ(s.search_cursor, 0u);
    s.search_cursor = 1;
    s.search_query.clear();
    update_search(s);
    EXPECT_TRUE(s.search_matches.empty());
    EXPECT_EQ(s.search_cursor, 1u);  // an empty query keeps the cursor
}

class ReloadTest : public ::testing::Test {
protected:
    test::FixtureRepo repo;
    std::vector<std::string> ids;  // newest last
    void SetUp() override {
        for (int i = 0; i < 5; ++i) ids.push_back(repo.commit_file("f.txt", std::to_string(i), std::string("c").append(std::to_string(i))));
    }
    git_oid parse(const std::string& hex) {
        git_oid id;
        git_oid_fromstr(&id, hex.c_str());
        return id;
    }
};

TEST_F(ReloadTest, KeepsSelectionByIdFallsBackToRowZeroAndEmptiesOnNoRows) {
    RepositoryPtr handle = open_repository(repo.path().string());
    ASSERT_TRUE(handle);
    AppState s;
    reload_commits(s, handle.get(), parse(ids[2]));
    ASSERT_EQ(s.rows.size(), 5u);
    EXPECT_EQ(s.graph.size(), 5u);
    EXPECT_EQ(s.selected_row, 2u);
    EXPECT_TRUE(s.all_rows_loaded);

    // A new commit on top: the selection follows the commit to row 3.
    ids.push_back(repo.commit_file("f.txt", "new", "c5"));
    reload_commits(s, handle.get(), std::nullopt);
    EXPECT_EQ(s.selected_row, 3u);

    // An id that is gone selects row 0, not the previous selection.
    git_oid gone{};
    gone.id[0] = 1;
    reload_commits(s, handle.get(), gone);
    EXPECT_EQ(s.selected_row, 0u);

    reload_diff(s, handle.get());
    EXPECT_FALSE(s.diff.lines.empty());
    s.selected_row = 99;
    reload_diff(s, handle.get());
    EXPECT_TRUE(s.diff.lines.empty());
    EXPECT_TRUE(s.diff.files.empty());

    // An empty result: nothing selected, no highlight.
    test::FixtureRepo empty;
    RepositoryPtr empty_handle = open_repository(empty.path().string());
    s.highlighted_rows = {1, 2};
    reload_commits(s, empty_handle.get(), std::nullopt);
    EXPECT_TRUE(s.rows.empty());
    EXPECT_FALSE(s.selected_row.has_value());
    EXPECT_TRUE(s.highlighted_rows.empty());
}

}  // namespace
}  // namespace lorvex

namespace lorvex {
namespace {

TEST(ReloadLimit, SevenHundredRowsOfSevenHundredAreNotTheEnd) {
    for (int commits : {699, 700}) {
        test::FixtureRepo repo;
        repo.fast_linear_history(commits);
        RepositoryPtr handle = open_repository(repo.path().string());
        AppState s;
        s.rows.resize(700);
        reload_commits(s, handle.get(), std::nullopt);
        EXPECT_EQ(s.rows.size(), static_cast<size_t>(commits));
        EXPECT_EQ(s.all_rows_loaded, commits == 699) << commits;
    }
}

}  // namespace
}  // namespace lorvex
