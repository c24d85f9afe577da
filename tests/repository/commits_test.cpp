#include "repository/commits.h"

#include "base/clock.h"
#include "repository/repository_cache.h"
#include "repository/repo_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <tuple>

namespace lorvex::test {
namespace {

// The two pseudo ids become single letters, and any other oid becomes its hex, so one string form
// covers every row.
std::string hex_or_pseudo(const git_oid& oid) {
    if (oid_equal(oid, WORKING_TREE_ID)) return "W";
    if (oid_equal(oid, INDEX_ID)) return "I";
    return hex_of(oid);
}

// Rows as "id<parents" strings, pseudo ids written W and I.
std::vector<std::string> shape_of(const std::vector<CommitRow>& rows) {
    std::vector<std::string> shape;
    for (const CommitRow& row : rows) {
        std::string text = hex_or_pseudo(row.id) + "<";
        for (size_t i = 0; i < row.parents.size(); ++i) {
            if (i > 0) text += ',';
            text += hex_or_pseudo(row.parents[i]);
        }
        shape.push_back(text);
    }
    return shape;
}

// The expected side of `shape_of`: hex ids or the letters W and I, with parents joined by commas,
// so `shape("W", {"I"})` is "W<I".
std::string shape(const std::string& id, const std::vector<std::string>& parents = {}) {
    std::string text = id + "<";
    for (size_t i = 0; i < parents.size(); ++i) {
        if (i > 0) text += ',';
        text += parents[i];
    }
    return text;
}

// Labels in a fixed order, for comparing where libgit2's iteration order is not the point.
std::vector<RefLabel> sorted(std::vector<RefLabel> labels) {
    // The sort is by name and then by kind, so a branch and a tag that share a name still have one
    // fixed order.
    std::sort(labels.begin(), labels.end(), [](const RefLabel& a, const RefLabel& b) {
        return std::tie(a.name, a.kind) < std::tie(b.name, b.kind);
    });
    return labels;
}

// A linear search by hex that returns nullptr when the commit is absent; tests rely on that to
// show a commit is not listed.
const CommitRow* find_row(const std::vector<CommitRow>& rows, const std::string& hex) {
    for (const CommitRow& row : rows)
        if (hex_of(row.id) == hex) return &row;
    return nullptr;
}

// The flag `bare` chooses the kind of repository, and `build` runs before any rows are loaded.
struct PseudoCase {
    const char* name;
    bool bare;
    // Builds the repository; returns the expected rows as shapes.
    std::function<std::vector<std::string>(FixtureRepo&)> build;
};

TEST(LoadCommits, PseudoRowsFollowTheIndexAndWorkingTree) {
    const PseudoCase cases[] = {
        {"empty repository, unborn HEAD", false,
         [](FixtureRepo&) { return std::vector<std::string>{}; }},
        {"unborn HEAD, file only in the index", false,
         [](FixtureRepo& r) {
             r.write("a.txt", "one\n");
             r.git({"add", "a.txt"});
             // With HEAD unborn and the file only staged, no row at all is expected, not even an
             // index row.
             return std::vector<std::string>{};
         }},
        {"unborn HEAD, indexed file changed since", false,
         [](FixtureRepo& r) {
             r.write("a.txt", "one\n");
             r.git({"add", "a.txt"});
             r.write("a.txt", "two\n");
             // Only W is expected, and it has no parent because there is no HEAD commit to hang it
             // on.
             return std::vector<std::string>{shape("W")};
         }},
        {"only untracked files", false,
         [](FixtureRepo& r) {
             std::string c = r.commit_file("a.txt", "one\n", "first");
             r.write("new.txt", "untracked\n");
             return std::vector<std::string>{shape(c)};
         }},
        {"staged and unstaged changes", false,
         [](FixtureRepo& r) {
             std::string c = r.commit_file("a.txt", "one\n", "first");
             r.commit_file("b.txt", "one\n", "second");
             std::string head = r.rev("HEAD");
             r.write("a.txt", "staged\n");
             r.git({"add", "a.txt"});
             r.write("b.txt", "unstaged\n");
             return std::vector<std::string>{shape("W", {"I"}), shape("I", {head}),
                                             shape(head, {c}), shape(c)};
         }},
        {"only staged changes", false,
         [](FixtureRepo& r) {
             std::string c = r.commit_file("a.txt", "one\n", "first");
             r.write("a.txt", "staged\n");
             r.git({"add", "a.txt"});
             return std::vector<std::string>{shape("I", {c}), shape(c)};
         }},
        {"only unstaged changes", false,
         [](FixtureRepo& r) {
             std::string c = r.commit_file("a.txt", "one\n", "first");
             r.write("a.txt", "unstaged\n");
             // With nothing staged there is no I, and W takes the commit as its parent directly.
             return std::vector<std::string>{shape("W", {c}), shape(c)};
         }},
        {"a deleted tracked file", false,
         [](FixtureRepo& r) {
             std::string c = r.commit_file("a.txt", "one\n", "first");
             r.remove("a.txt");
             // Deleting a tracked file counts as an unstaged change and gives a W row.
             return std::vector<std::string>{shape("W", {c}), shape(c)};
         }},
        {"bare repository whose index differs from HEAD", true,
         [](FixtureRepo& r) {
             std::string c = r.commit_file("a.txt", "one\n", "first");
             r.write("a.txt", "staged\n");
             r.git({"add", "a.txt"});
             // A bare repository gets no pseudo rows, even though its index differs from HEAD.
             return std::vector<std::string>{shape(c)};
         }},
    };
    for (const PseudoCase& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureRepo repo(c.bare);
        std::vector<std::string> expected = c.build(repo);
        // The load is bracketed by these two readings, so a pseudo row's time must come from the
        // moment of loading.
        int64_t before = now_unix_seconds();
        std::vector<CommitRow> rows = rows_of(repo);
        int64_t after = now_unix_seconds();
        EXPECT_EQ(shape_of(rows), expected);
        for (const CommitRow& row : rows) {
            if (oid_equal(row.id, WORKING_TREE_ID)) {
                EXPECT_EQ(row.summary, "Uncommitted changes");
                EXPECT_EQ(row.labels, (std::vector<RefLabel>{{"working tree", RefKind::head}}));
            } else if (oid_equal(row.id, INDEX_ID)) {
                EXPECT_EQ(row.summary, "Staged changes");
                EXPECT_EQ(row.labels, (std::vector<RefLabel>{{"index", RefKind::tag}}));
            } else {
                // Real commits skip the pseudo-row checks below.
                continue;
            }
            // Pseudo rows have an empty author and a time between `before` and `after`.
            EXPECT_EQ(row.author, "");
            EXPECT_GE(row.time, before);
            EXPECT_LE(row.time, after);
        }
    }
}

TEST(LoadCommits, CommitRowsCarryTheirFields) {
    FixtureRepo repo;
    Signature author;
    author.name = "Grace Hopper";
    author.time = 1600000000;
    Signature committer;
    committer.name = "Someone Else";
    committer.time = 1650000000;
    committer.zone = "-0730";
    std::string first = repo.commit("First line\nof the summary\n\nBody text\n", author,
                                    &committer);
    std::vector<CommitRow> rows = rows_of(repo);
    ASSERT_EQ(rows.size(), 1u);
    // The lines of the first paragraph are joined with a space, and the body after the blank line
    // is dropped.
    EXPECT_EQ(rows[0].summary, "First line of the summary");
    EXPECT_EQ(rows[0].author, "Grace Hopper");
    // This is 1650000000 from the committer, not 1600000000 from the author, and the -0730 zone
    // does not shift it.
    EXPECT_EQ(rows[0].time, 1650000000);  // the committer's time, zone not applied
    EXPECT_EQ(hex_of(rows[0].id), first);
    EXPECT_TRUE(rows[0].parents.empty());
}

TEST(LoadCommits, SameInstantInDifferentZonesGivesTheSameTime) {
    FixtureRepo repo;
    Signature east;
    east.time = 1700001000;
    east.zone = "+0900";
    Signature west = east;
    west.zone = "-0500";
    // Both commits carry the same Unix time 1700001000, one at +0900 and one at -0500.
    std::string a = repo.commit("east", east, &east);
    std::string b = repo.commit("west", west, &west);
    std::vector<CommitRow> rows = rows_of(repo);
    // `b` is the child of `a`, so it comes first even though the times tie.
    ASSERT_EQ(ids_of(rows), (std::vector<std::string>{b, a}));
    EXPECT_EQ(rows[0].time, 1700001000);
    EXPECT_EQ(rows[1].time, 1700001000);
}

TEST(LoadCommits, TextThatIsNotUtf8BecomesEmpty) {
    FixtureRepo repo;
    Signature latin1;
    // A lone 0xE9 byte is not valid UTF-8, while "\xc3\xab" is a valid two-byte sequence.
    latin1.name = "Ren\xe9";
    std::string bad_message = repo.commit("caf\xe9 au lait\n", latin1);
    Signature fine;
    fine.name = "Zo\xc3\xab";
    std::string good = repo.commit("na\xc3\xafve\n", fine);
    std::vector<CommitRow> rows = rows_of(repo);
    ASSERT_EQ(ids_of(rows), (std::vector<std::string>{good, bad_message}));
    EXPECT_EQ(rows[0].summary, "na\xc3\xafve");
    EXPECT_EQ(rows[0].author, "Zo\xc3\xab");
    // Invalid text is not passed through but replaced by an empty string, for the summary and the
    // author alike.
    EXPECT_EQ(rows[1].summary, "");
    EXPECT_EQ(rows[1].author, "");
}

TEST(LoadCommits, MergeKeepsParentOrder) {
    FixtureRepo repo;
    std::string base = repo.commit_file("a.txt", "a\n", "base");
    repo.branch("side");
    std::string on_main = repo.commit_file("b.txt", "b\n", "main work");
    repo.checkout("side");
    std::string on_side = repo.commit_file("c.txt", "c\n", "side work");
    repo.checkout("main");
    std::string merge = repo.merge("side", "merge side");
    std::vector<CommitRow> rows = rows_of(repo);
    const CommitRow* row = find_row(rows, merge);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->parents.size(), 2u);
    // The first parent is main's tip at the time of the merge and the second is the merged side
    // branch.
    EXPECT_EQ(hex_of(row->parents[0]), on_main);
    EXPECT_EQ(hex_of(row->parents[1]), on_side);
    // Newest first and root last: the merge heads the list and `base` ends it.
    EXPECT_EQ(hex_of(rows.front().id), merge);
    EXPECT_EQ(hex_of(rows.back().id), base);
}

TEST(LoadCommits, HeadLabelComesFirstAndBranchesTagsFollow) {
    FixtureRepo repo;
    std::string base = repo.commit_file("a.txt", "a\n", "base");
    std::string top = repo.commit_file("a.txt", "b\n", "top");
    repo.branch("feature");
    repo.tag("feature");  // same short name as the branch
    repo.tag("light", base);
    repo.annotated_tag("annotated", "a release", base);
    // A remote HEAD points at origin/main; the expected labels for `base` do not list it, and the
    // note added on `top` adds no label.
    repo.git({"update-ref", "refs/remotes/origin/main", base});
    repo.git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
    repo.git({"notes", "add", "-m", "a note", top});

    std::vector<CommitRow> rows = rows_of(repo);
    ASSERT_EQ(ids_of(rows), (std::vector<std::string>{top, base}));

    const std::vector<RefLabel>& top_labels = rows[0].labels;
    ASSERT_FALSE(top_labels.empty());
    // HEAD must lead, while the order of the other labels is left to libgit2, so they are compared
    // sorted.
    EXPECT_EQ(top_labels[0], (RefLabel{"HEAD", RefKind::head}));
    std::vector<RefLabel> rest(top_labels.begin() + 1, top_labels.end());
    EXPECT_EQ(sorted(rest), sorted({{"main", RefKind::local_branch},
                                                       {"feature", RefKind::local_branch},
                                                       {"feature", RefKind::tag}}));
    // The expected labels for `base` are the light tag and the remote branch only, with no entry
    // for the annotated tag.
    EXPECT_EQ(sorted(rows[1].labels), sorted({{"light", RefKind::tag},
                                                                 {"origin/main", RefKind::remote_branch}}));
}

TEST(LoadCommits, StashAndOtherNamespacesGiveNoLabelAndSeedNothing) {
    FixtureRepo repo;
    std::string base = repo.commit_file("a.txt", "a\n", "base");
    repo.write("a.txt", "changed\n");
    repo.git({"stash", "-q"});
    std::string stash = repo.rev("refs/stash");
    repo.git({"update-ref", "refs/custom/thing", base});
    std::vector<CommitRow> rows = rows_of(repo);
    // Neither refs/stash nor refs/custom seeds the walk, so only `base` is listed.
    ASSERT_EQ(ids_of(rows), (std::vector<std::string>{base}));
    EXPECT_EQ(rows[0].labels, (std::vector<RefLabel>{{"HEAD", RefKind::head},
                                                     {"main", RefKind::local_branch}}));
    // The stash ref points at a different commit, so leaving it out of the rows is a real check.
    EXPECT_NE(stash, base);
}

TEST(LoadCommits, LocalBranchNamedHeadKeepsItsKindAndPlace) {
    FixtureRepo repo;
    std::string c = repo.commit_file("a.txt", "a\n", "only");
    // This creates a branch literally named HEAD under refs/heads.
    repo.git({"update-ref", "refs/heads/HEAD", c});
    std::vector<CommitRow> rows = rows_of(repo);
    ASSERT_EQ(rows.size(), 1u);
    // The expected set has HEAD as a local branch next to main, with no separate head-kind label.
    EXPECT_EQ(sorted(rows[0].labels), sorted({{"HEAD", RefKind::local_branch},
                                                                 {"main", RefKind::local_branch}}));
}

TEST(LoadCommits, DetachedHeadOffEveryBranchIsListedWithHeadLabel) {
    FixtureRepo repo;
    std::string base = repo.commit_file("a.txt", "a\n", "base");
    repo.checkout(base);
    std::string detached = repo.commit_file("a.txt", "detached\n", "on no branch");
    std::vector<CommitRow> rows = rows_of(repo);
    ASSERT_EQ(ids_of(rows), (std::vector<std::string>{detached, base}));
    // The detached commit carries only the HEAD label, and main stays on `base`.
    EXPECT_EQ(rows[0].labels, (std::vector<RefLabel>{{"HEAD", RefKind::head}}));
    EXPECT_EQ(rows[1].labels, (std::vector<RefLabel>{{"main", RefKind::local_branch}}));
}

TEST(LoadCommits, CommitReachableOnlyFromATagIsNotListed) {
    FixtureRepo repo;
    std::string base = repo.commit_file("a.txt", "a\n", "base");
    std::string tagged = repo.commit_file("a.txt", "b\n", "tagged only");
    repo.tag("v1");
    // After the reset, only the tag `v1` reaches `tagged`, and tags do not seed the walk.
    repo.git({"reset", "-q", "--hard", base});
    std::vector<CommitRow> rows = rows_of(repo);
    EXPECT_EQ(ids_of(rows), (std::vector<std::string>{base}));
    EXPECT_EQ(find_row(rows, tagged), nullptr);
}

TEST(LoadCommits, BareRepositoryListsCommitsAndLabels) {
    FixtureRepo repo(true);
    std::string c = repo.commit_file("a.txt", "a\n", "only");
    repo.tag("v1");
    std::vector<CommitRow> rows = rows_of(repo);
    ASSERT_EQ(ids_of(rows), (std::vector<std::string>{c}));
    // HEAD leads the labels in a bare repository too.
    EXPECT_EQ(rows[0].labels[0], (RefLabel{"HEAD", RefKind::head}));
    EXPECT_EQ(sorted(rows[0].labels), sorted({{"HEAD", RefKind::head},
                                                                 {"main", RefKind::local_branch},
                                                                 {"v1", RefKind::tag}}));
}

TEST(LoadCommits, EveryBranchSeedsTheWalkWithoutDuplicates) {
    FixtureRepo repo;
    std::string base = repo.commit_file("a.txt", "a\n", "base");
    repo.branch("other");
    repo.checkout("other");
    std::string other = repo.commit_file("b.txt", "b\n", "other work");
    repo.checkout("main");
    std::string remote_only = repo.commit_file("c.txt", "c\n", "pushed elsewhere");
    // This commit is reachable only through the remote branch once main is reset below it.
    repo.git({"update-ref", "refs/remotes/origin/main", remote_only});
    repo.git({"reset", "-q", "--hard", base});
    repo.branch("same-as-main");  // two seeds on one commit
    std::vector<CommitRow> rows = rows_of(repo);
    std::vector<std::string> ids = ids_of(rows);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()),
              (std::set<std::string>{base, other, remote_only}));
    // `base` is reached from three seeds but is listed once.
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids.back(), base);  // no parent before its children
}

// Both pseudo rows over a history of `commits` commits.
void build_history_with_pseudo_rows(FixtureRepo& repo, int commits) {
    // Both pseudo rows appear because history.txt is staged with one content and then changed
    // again in the working tree.
    repo.fast_linear_history(commits);
    repo.write("history.txt", "staged\n");
    repo.git({"add", "history.txt"});
    repo.write("history.txt", "unstaged\n");
}

TEST(LoadCommits, LimitCountsPseudoRowsButKeepsOneCommit) {
    FixtureRepo repo;
    build_history_with_pseudo_rows(repo, 230);
    struct Case {
        uint64_t limit;
        size_t rows;
    };
    for (Case c : {Case{0, 3}, Case{1, 3}, Case{2, 3}, Case{3, 3}, Case{4, 4}, Case{200, 200},
                   Case{232, 232}, Case{233, 232}, Case{1000, 232}}) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        // The second argument is the row limit.
        std::vector<CommitRow> rows = rows_of(repo, c.limit);
        ASSERT_EQ(rows.size(), c.rows);
        EXPECT_EQ(hex_or_pseudo(rows[0].id), "W");
        EXPECT_EQ(hex_or_pseudo(rows[1].id), "I");
        EXPECT_EQ(hex_of(rows[2].id), repo.rev("main"));
        // Newest first along the single line of history.
        for (size_t i = 3; i < rows.size(); ++i) {
            ASSERT_EQ(rows[i - 1].parents.size(), 1u);
            EXPECT_EQ(hex_of(rows[i - 1].parents[0]), hex_of(rows[i].id));
        }
    }
}

TEST(LoadCommits, ShortHistoryWithoutPseudoRowsGivesEveryCommit) {
    FixtureRepo repo;
    std::string a = repo.commit_file("a.txt", "1\n", "one");
    std::string b = repo.commit_file("a.txt", "2\n", "two");
    for (uint64_t limit : {0u, 1u, 2u, 3u, 200u}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        std::vector<std::string> expected = {b, a};
        // Without pseudo rows, limits 0 and 1 still give one commit, the newest (`b`), and limits
        // from 2 up give both.
        if (limit < 2) expected.resize(1);
        EXPECT_EQ(ids_of(rows_of(repo, limit)), expected);
    }
}

}  // namespace
}  // namespace lorvex::test
