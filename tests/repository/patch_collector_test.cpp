/*
 * Checks collect_patch_line, which receives libgit2 diff lines one at a time through a PatchState
 * holding an optional current entry index plus the file and line lists it fills. Each line is
 * appended as a DiffLine whose text and kind follow its origin character. The entry for the
 * delta's path, which is the first entry with that path, counts additions and deletions and is
 * expected to record as its start the index of the line where it became current. Collector builds
 * that state over its own vectors; classify_by_prefix and delta_path are also checked directly.
 */
#include "repository/patch_collector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "repository/diff_printers.h"

namespace lorvex {
namespace {

using K = DiffLineKind;

// Only the two path pointers are set, borrowed from the caller; every other delta field stays
// zeroed.
git_diff_delta make_delta(const char* new_path, const char* old_path) {
    git_diff_delta delta{};
    delta.new_file.path = new_path;
    delta.old_file.path = old_path;
    return delta;
}

// Feeds synthetic libgit2 lines to the collector.
struct Collector {
    std::vector<FileEntry> files;
    std::vector<DiffLine> lines;
    // Declared after files and lines so both are initialised before the state is built from them;
    // an empty current_file means no entry is current yet.
    PatchState state{std::nullopt, files, lines};

    // Entries start with zero counts and a start of 0; leading stat lines shift every later index,
    // so with 3 of them the first fed line lands at index 3.
    explicit Collector(std::vector<std::string> paths, size_t leading_lines = 0) {
        for (auto& p : paths) files.push_back(FileEntry{p, 0, 0, 0});
        for (size_t i = 0; i < leading_lines; ++i) lines.push_back({"lead", K::stat});
    }

    // The git_diff_line points into content, which stays alive for the call, and its length counts
    // no terminator; no hunk is passed, and every call must return 0.
    void feed(const git_diff_delta& delta, char origin, const std::string& content) {
        git_diff_line line{};
        line.origin = origin;
        line.content = content.data();
        line.content_len = content.size();
        EXPECT_EQ(collect_patch_line(&delta, nullptr, &line, &state), 0);
    }
};

// One origin character and its raw content, with the DiffLine expected from them and the counts
// they should add to the single entry.
struct OriginCase {
    const char* name;
    char origin;
    std::string content;
    DiffLine expected;
    uint64_t additions;
    uint64_t deletions;
};

// Lets gtest name a case by its name instead of printing its bytes.
void PrintTo(const OriginCase& c, std::ostream* os) { *os << c.name; }

class OriginTest : public ::testing::TestWithParam<OriginCase> {};

// With three leading lines the fed line sits at index 3, and the entry is expected to take 3 as
// its start whatever the origin.
TEST_P(OriginTest, KindPrefixAndCount) {
    const OriginCase& c = GetParam();
    const git_diff_delta delta = make_delta("f.txt", "f.txt");
    Collector col({"f.txt"}, 3);
    col.feed(delta, c.origin, c.content);
    ASSERT_EQ(col.lines.size(), 4u);
    EXPECT_EQ(col.lines[3], c.expected);
    EXPECT_EQ(col.files[0], (FileEntry{"f.txt", c.additions, c.deletions, 3}));
    EXPECT_EQ(col.state.current_file, 0u);
}

// The cases fix these rules. '+' and '-' gain their sign and one count, and their text is never
// classified. ' ' lines are classified by prefix. 'F' and 'H' both become hunk_header, and '=',
// '>', '<' and 'B' stay context verbatim. Trailing line feeds are dropped, but a carriage return
// or an inner feed stays. Text that is not valid UTF-8 becomes empty, so the invalid context case
// ends as empty context rather than a file header.
INSTANTIATE_TEST_SUITE_P(
    Origins, OriginTest,
    ::testing::Values(
        OriginCase{"addition", '+', "new\n", {"+new", K::added}, 1, 0},
        OriginCase{"deletion", '-', "old\n", {"-old", K::removed}, 0, 1},
        OriginCase{"addition_like_hunk", '+', "@@ x\n", {"+@@ x", K::added}, 1, 0},
        OriginCase{"addition_like_diff", '+', "diff --git\n", {"+diff --git", K::added}, 1, 0},
        OriginCase{"deletion_like_path", '-', "--- a\n", {"---- a", K::removed}, 0, 1},
        OriginCase{"addition_invalid_utf8", '+', "caf\xe9\n", {"+", K::added}, 1, 0},
        OriginCase{"addition_empty", '+', "\n", {"+", K::added}, 1, 0},
        OriginCase{"file_header", 'F', "diff --git a/f b/f\n--- a/f\n+++ b/f\n",
                   {"diff --git a/f b/f\n--- a/f\n+++ b/f", K::hunk_header}, 0, 0},
        OriginCase{"hunk_header", 'H', "@@ -1 +1 @@ fn\n", {"@@ -1 +1 @@ fn", K::hunk_header}, 0, 0},
        OriginCase{"hunk_header_plain_text", 'H', "plain\n", {"plain", K::hunk_header}, 0, 0},
        OriginCase{"context", ' ', "  indented\n", {"  indented", K::context}, 0, 0},
        OriginCase{"context_like_diff", ' ', "diff --git x\n", {"diff --git x", K::file_header}, 0, 0},
        OriginCase{"context_like_index", ' ', "index 12\n", {"index 12", K::file_header}, 0, 0},
        OriginCase{"context_like_old_path", ' ', "--- a\n", {"--- a", K::path_header}, 0, 0},
        OriginCase{"context_like_new_path", ' ', "+++ b\n", {"+++ b", K::path_header}, 0, 0},
        OriginCase{"context_like_hunk", ' ', "@@\n", {"@@", K::hunk_header}, 0, 0},
        OriginCase{"context_invalid_utf8", ' ', "diff --git \xff\n", {"", K::context}, 0, 0},
        OriginCase{"eofnl_context", '=', "\n\\ No newline at end of file\n",
                   {"\n\\ No newline at end of file", K::context}, 0, 0},
        OriginCase{"eofnl_added", '>', "\n\\ No newline at end of file\n",
                   {"\n\\ No newline at end of file", K::context}, 0, 0},
        OriginCase{"eofnl_removed", '<', "\n\\ No newline at end of file\n",
                   {"\n\\ No newline at end of file", K::context}, 0, 0},
        OriginCase{"binary", 'B', "Binary files a/f and b/f differ\n",
                   {"Binary files a/f and b/f differ", K::context}, 0, 0},
        OriginCase{"crlf_keeps_cr", '+', "dos\r\n", {"+dos\r", K::added}, 1, 0},
        OriginCase{"two_feeds_both_go", ' ', "x\n\n", {"x", K::context}, 0, 0},
        OriginCase{"inner_feed_stays", '-', "a\nb\n", {"-a\nb", K::removed}, 0, 1},
        OriginCase{"cr_before_feeds_stays", ' ', "x\r\n\n", {"x\r", K::context}, 0, 0},
        OriginCase{"no_feed", ' ', "tail", {"tail", K::context}, 0, 0},
        OriginCase{"only_feeds", ' ', "\n\n", {"", K::context}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Only "diff " and "index " with their space, "--- " and "+++ " with theirs, and a leading "@@"
// are headers; a leading space or a near match such as "----" or "diff" is context.
TEST(ClassifyByPrefix, TestsEachBeginningInOrder) {
    const std::vector<std::pair<std::string, K>> cases = {
        {"diff --git a/x b/x", K::file_header},
        {"diff ", K::file_header},
        {"diff", K::context},
        {"diffx", K::context},
        {"index 1234..5678", K::file_header},
        {"index ", K::file_header},
        {"index", K::context},
        {"--- a/x", K::path_header},
        {"--- ", K::path_header},
        {"---", K::context},
        {"+++ b/x", K::path_header},
        {"+++", K::context},
        {"@@ -1 +1 @@", K::hunk_header},
        {"@@", K::hunk_header},
        {"@", K::context},
        {"", K::context},
        {" diff ", K::context},
        {"x@@", K::context},
        {"----", K::context},
    };
    for (const auto& [content, kind] : cases)
        EXPECT_EQ(classify_by_prefix(content), kind) << '"' << content << '"';
}

// Trace: the two stat lines take indexes 0 and 1. a's header lands at 2 and becomes its start, and
// its four lines fill 3 to 6. b's header at 7 becomes b's start. The untouched entry keeps zeros.
TEST(CollectPatchLine, TwoFilesEachGetTheirOwnFirstLineAndCounts) {
    const git_diff_delta a = make_delta("a", "a");
    const git_diff_delta b = make_delta("b", "b");
    Collector col({"a", "b", "untouched"}, 2);
    col.feed(a, 'F', "diff --git a/a b/a\n");
    col.feed(a, 'H', "@@ -1 +1 @@\n");
    col.feed(a, '-', "1\n");
    col.feed(a, '+', "2\n");
    col.feed(a, '+', "3\n");
    col.feed(b, 'F', "diff --git a/b b/b\n");
    col.feed(b, 'H', "@@ -1 +1 @@\n");
    col.feed(b, '-', "x\n");
    EXPECT_EQ(col.files, (std::vector<FileEntry>{{"a", 2, 1, 2}, {"b", 0, 1, 7}, {"untouched", 0, 0, 0}}));
    EXPECT_EQ(col.lines.size(), 10u);
    EXPECT_EQ(col.lines[7], (DiffLine{"diff --git a/b b/b", K::hunk_header}));
}

// Both deltas have path p, so the second delta's lines go to the first p entry and the second
// entry stays zero; the start stays 0.
TEST(CollectPatchLine, DeltasWithTheSamePathShareTheFirstEntry) {
    const git_diff_delta removed = make_delta("p", "p");
    const git_diff_delta added = make_delta("p", "p");
    const git_diff_delta other = make_delta("q", "q");

    Collector col({"p", "p"});
    col.feed(removed, 'F', "hdr 1\n");
    col.feed(removed, '-', "gone\n");
    col.feed(added, 'F', "hdr 2\n");
    col.feed(added, '+', "new\n");
    EXPECT_EQ(col.files, (std::vector<FileEntry>{{"p", 1, 1, 0}, {"p", 0, 0, 0}}));

    // Another file between them: the later delta moves the first entry's start.
    Collector mixed({"p", "q", "p"}, 1);
    // Trace: p becomes current at index 1, q at 3, and p again at 5, which replaces its start of 1
    // with 5 while its counts keep adding up.
    mixed.feed(removed, 'F', "hdr 1\n");
    mixed.feed(removed, '-', "gone\n");
    mixed.feed(other, 'F', "hdr q\n");
    mixed.feed(other, '+', "q\n");
    mixed.feed(added, 'F', "hdr 2\n");
    mixed.feed(added, '+', "new\n");
    EXPECT_EQ(mixed.files,
              (std::vector<FileEntry>{{"p", 1, 1, 5}, {"q", 1, 0, 3}, {"p", 0, 0, 0}}));
}

TEST(CollectPatchLine, RepeatedPathsAlwaysFindTheirFirstEntry) {
    // Lines come back to paths seen before, through other files and through
    // repeated entries: each time the first entry with that path takes them.
    const git_diff_delta x = make_delta("x", "x");
    const git_diff_delta y = make_delta("y", "y");
    const git_diff_delta z = make_delta("z", nullptr);
    Collector col({"y", "x", "y", "x", "x", "w"});
    col.feed(x, 'F', "hx1\n");  // 0
    col.feed(x, '+', "a\n");
    col.feed(y, 'F', "hy1\n");  // 2
    col.feed(y, '-', "b\n");
    col.feed(x, 'F', "hx2\n");  // 4
    col.feed(x, '-', "c\n");
    // z's only path is absent from the list, so this line at index 6 is kept but counted nowhere,
    // and y's later header still finds the first y entry.
    col.feed(z, '+', "stray\n");
    col.feed(y, 'F', "hy2\n");  // 7
    col.feed(y, '+', "d\n");
    col.feed(y, '+', "e\n");
    EXPECT_EQ(col.files, (std::vector<FileEntry>{{"y", 2, 1, 7},
                                                 {"x", 1, 1, 4},
                                                 {"y", 0, 0, 0},
                                                 {"x", 0, 0, 0},
                                                 {"x", 0, 0, 0},
                                                 {"w", 0, 0, 0}}));
    EXPECT_EQ(col.lines.size(), 10u);
}

TEST(CollectPatchLine, PathRuleNewSideThenOldSideAndInvalidIsEmpty) {
    EXPECT_EQ(delta_path(nullptr), "");
    const git_diff_delta new_only = make_delta("new", nullptr);
    const git_diff_delta old_only = make_delta(nullptr, "old");
    const git_diff_delta neither = make_delta(nullptr, nullptr);
    // An invalid new path gives empty text rather than falling back to the valid old path.
    const git_diff_delta invalid_new = make_delta("caf\xe9", "fine");
    const git_diff_delta both = make_delta("n", "o");
    EXPECT_EQ(delta_path(&new_only), "new");
    EXPECT_EQ(delta_path(&old_only), "old");
    EXPECT_EQ(delta_path(&neither), "");
    EXPECT_EQ(delta_path(&invalid_new), "");
    EXPECT_EQ(delta_path(&both), "n");

    // Both invalid paths read as empty: the second one's lines go to the first entry.
    const git_diff_delta bad1 = make_delta("\xff" "1", "\xff" "1");
    const git_diff_delta bad2 = make_delta("\xff" "2", "\xff" "2");
    // Trace: bad1 matches the first empty entry at 0, old_only the old entry at 2, and bad2 the
    // first empty entry again at 4, so that entry ends with two additions and a start of 4.
    Collector col({"", "old", ""});
    col.feed(bad1, 'F', "h1\n");
    col.feed(bad1, '+', "a\n");
    col.feed(old_only, 'F', "h2\n");
    col.feed(old_only, '-', "b\n");
    col.feed(bad2, 'F', "h3\n");
    col.feed(bad2, '+', "c\n");
    EXPECT_EQ(col.files, (std::vector<FileEntry>{{"", 2, 0, 4}, {"old", 0, 1, 2}, {"", 0, 0, 0}}));
}

TEST(CollectPatchLine, LinesWithoutAnEntryAreKeptButNotCounted) {
    const git_diff_delta known = make_delta("known", "known");
    const git_diff_delta stray = make_delta("stray", "stray");
    Collector col({"known"});
    col.feed(known, '+', "k\n");
    // stray has no entry, so from here current_file is cleared, and these lines are stored with
    // their kinds but add to no count.
    col.feed(stray, 'F', "diff --git a/stray b/stray\n");
    col.feed(stray, '+', "s\n");
    col.feed(stray, '-', "t\n");
    EXPECT_FALSE(col.state.current_file.has_value());
    EXPECT_EQ(col.files, (std::vector<FileEntry>{{"known", 1, 0, 0}}));
    EXPECT_EQ(col.lines, (std::vector<DiffLine>{{"+k", K::added},
                                                {"diff --git a/stray b/stray", K::hunk_header},
                                                {"+s", K::added},
                                                {"-t", K::removed}}));

    // With no entries at all the line is still stored.
    Collector empty({});
    empty.feed(known, '-', "x\n");
    EXPECT_EQ(empty.lines, (std::vector<DiffLine>{{"-x", K::removed}}));
    EXPECT_FALSE(empty.state.current_file.has_value());
}

TEST(CollectPatchLine, StaleCurrentFileIndexIsSearchedAgain) {
    const git_diff_delta a = make_delta("a", "a");
    Collector col({"a"});
    col.state.current_file = 7;  // beyond the list
    // The out-of-range index is not used; the lookup by path runs again and finds entry 0.
    col.feed(a, '+', "x\n");
    EXPECT_EQ(col.state.current_file, 0u);
    EXPECT_EQ(col.files, (std::vector<FileEntry>{{"a", 1, 0, 0}}));
}

}  // namespace
}  // namespace lorvex
