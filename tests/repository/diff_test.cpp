/*
 * Checks load_diff end to end on fixture repositories. Each test builds commits or index and
 * working-tree changes with FixtureRepo, reopens the repository and compares the DiffView's typed
 * lines and per-file entries. The helpers cut a view into its header (everything before the first
 * stat line), its lines of one kind, and its patch (everything after the blank that ends the
 * statistics). The cases cover the commit, index and working-tree rows, message and author
 * decoding, the Date range, context and whitespace settings, binary and size limits, non-UTF-8
 * paths and a symlink.
 */
#include "repository/diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "repository/diff_printers.h"
#include "support/fixture_repo.h"

namespace lorvex {
namespace {

using test::FixtureRepo;
using test::Signature;
using K = DiffLineKind;

// Each invalid byte sequence in commit text is expected to appear as this three-byte UTF-8
// sequence.
const std::string R = "\xEF\xBF\xBD";  // U+FFFD

git_oid oid_of(const std::string& hex) {
    git_oid oid{};
    // A hex string that fails to parse is recorded as a failure that shows the string.
    EXPECT_EQ(git_oid_fromstr(&oid, hex.c_str()), 0) << hex;
    return oid;
}

// Opens the repository afresh on each call, so the view reflects every commit made so far. If the
// open fails, the test fails and the view is empty.
DiffView diff_of(const FixtureRepo& fx, const git_oid& id, DiffSettings settings = {}) {
    RepositoryPtr repo = open_repository(fx.path().string());
    EXPECT_TRUE(repo != nullptr);
    if (!repo) return {};
    return load_diff(repo.get(), id, settings);
}

DiffView diff_of(const FixtureRepo& fx, const std::string& hex, DiffSettings settings = {}) {
    return diff_of(fx, oid_of(hex), settings);
}

std::string dump(const DiffView& v) {
    std::string out;
    for (size_t i = 0; i < v.lines.size(); ++i)
        out += std::to_string(i) + " [" + std::to_string(static_cast<int>(v.lines[i].kind)) +
               "] " + v.lines[i].text + "\n";
    for (const auto& f : v.files)
        out += "file '" + f.path + "' +" + std::to_string(f.additions) + " -" +
               std::to_string(f.deletions) + " @" + std::to_string(f.first_line) + "\n";
    return out;
}

// The lines of kind `kind`, texts only.
std::vector<std::string> texts_of(const DiffView& v, K kind) {
    std::vector<std::string> out;
    for (const auto& l : v.lines)
        if (l.kind == kind) out.push_back(l.text);
    return out;
}

// The header: every line before the first stat line.
std::vector<DiffLine> header_of(const DiffView& v) {
    std::vector<DiffLine> out;
    for (const auto& l : v.lines) {
        if (l.kind == K::stat) break;
        out.push_back(l);
    }
    return out;
}

// Patch lines: everything after the blank line that follows the statistics.
std::vector<DiffLine> patch_of(const DiffView& v) {
    // If the view has no stat lines, the first loop reaches the end and the patch is empty. In the
    // first test, the stat lines are entries 8 and 9 and the blank is 10, so the patch starts at
    // 11.
    size_t i = 0;
    while (i < v.lines.size() && v.lines[i].kind != K::stat) ++i;
    while (i < v.lines.size() && v.lines[i].kind == K::stat) ++i;
    if (i < v.lines.size()) ++i;  // the blank after the statistics
    return {v.lines.begin() + static_cast<std::ptrdiff_t>(i), v.lines.end()};
}

// Takes the first 7 hex digits of the object, the length the "index" line of the patch shows.
std::string short_blob(FixtureRepo& fx, const std::string& spec) { return fx.rev(spec).substr(0, 7); }

// The message lines are indented by four spaces and the Date comes from the committer time. The
// whole file header, with its embedded line feeds, is a single hunk_header entry.
TEST(LoadDiff, ModifiedFileGivesHeaderStatisticsAndTypedPatch) {
    FixtureRepo fx;
    fx.commit_file("f.txt", "one\ntwo\nthree\n", "first");
    Signature author;
    author.name = "Grace Hopper";
    author.email = "grace@example.com";
    author.time = 1000;
    Signature committer = author;
    committer.time = 1704103200;  // 12:00 at +02:00 is 10:00 UTC
    committer.zone = "+0200";
    fx.write("f.txt", "one\nTWO\nthree\nfour\n");
    const std::string id = fx.commit("Subject\n\nBody line\n", author, &committer);

    const DiffView v = diff_of(fx, id);
    const std::string index = "index " + short_blob(fx, "HEAD^:f.txt") + ".." +
                              short_blob(fx, "HEAD:f.txt") + " 100644";
    const std::vector<DiffLine> expected = {
        {"commit " + id, K::commit_header},
        {"Author: Grace Hopper <grace@example.com>", K::commit_header},
        {"Date:   2024-01-01 10:00:00", K::commit_header},
        {"", K::context},
        {"    Subject", K::commit_header},
        {"    ", K::commit_header},
        {"    Body line", K::commit_header},
        {"", K::context},
        {" f.txt | 3 ++-", K::stat},
        {" 1 file changed, 2 insertions(+), 1 deletion(-)", K::stat},
        {"", K::context},
        {"diff --git a/f.txt b/f.txt\n" + index + "\n--- a/f.txt\n+++ b/f.txt", K::hunk_header},
        {"@@ -1,3 +1,4 @@", K::hunk_header},
        {"one", K::context},
        {"-two", K::removed},
        {"+TWO", K::added},
        {"three", K::context},
        {"+four", K::added},
    };
    EXPECT_EQ(v.lines, expected) << dump(v);
    // The counts are 2 additions and 1 deletion, and 11 is the index of the "diff --git" entry.
    EXPECT_EQ(v.files, (std::vector<FileEntry>{{"f.txt", 2, 1, 11}})) << dump(v);
}

// With no parent there is nothing to remove, so both files count only additions. Each entry's
// first line must hold its "new file mode" header.
TEST(LoadDiff, RootCommitShowsEveryFileAsAdded) {
    FixtureRepo fx;
    fx.write("a.txt", "alpha\n");
    fx.write("dir/b.txt", "beta\ngamma\n");
    const std::string id = fx.commit("root");

    const DiffView v = diff_of(fx, id);
    ASSERT_GE(v.lines.size(), 4u) << dump(v);
    EXPECT_EQ(v.lines[0], (DiffLine{"commit " + id, K::commit_header}));
    EXPECT_EQ(v.lines[1], (DiffLine{"Author: Ada Lovelace <ada@example.com>", K::commit_header}));
    EXPECT_EQ(v.lines[2], (DiffLine{"Date:   2023-11-14 22:13:20", K::commit_header}));
    EXPECT_EQ(texts_of(v, K::stat).back(), " 2 files changed, 3 insertions(+)") << dump(v);
    ASSERT_EQ(v.files.size(), 2u);
    EXPECT_EQ(v.files[0].path, "a.txt");
    EXPECT_EQ(v.files[1].path, "dir/b.txt");
    EXPECT_EQ(v.files[0].additions, 1u);
    EXPECT_EQ(v.files[1].additions, 2u);
    EXPECT_EQ(v.files[0].deletions + v.files[1].deletions, 0u);
    for (const auto& f : v.files) {
        ASSERT_LT(f.first_line, v.lines.size());
        EXPECT_NE(v.lines[f.first_line].text.find("new file mode 100644"), std::string::npos);
    }
    EXPECT_TRUE(texts_of(v, K::removed).empty());
}

// main.txt is already in the first parent, so only side.txt differs. The second parent is not
// compared.
TEST(LoadDiff, MergeIsComparedWithItsFirstParentOnly) {
    FixtureRepo fx;
    fx.commit_file("base.txt", "base\n", "base");
    fx.branch("side");
    fx.commit_file("main.txt", "main\n", "on main");
    fx.checkout("side");
    fx.commit_file("side.txt", "side\n", "on side");
    fx.checkout("main");
    const std::string merge = fx.merge("side", "merge side");

    const DiffView v = diff_of(fx, merge);
    ASSERT_EQ(v.files.size(), 1u) << dump(v);
    EXPECT_EQ(v.files[0].path, "side.txt");
    EXPECT_EQ(texts_of(v, K::added), std::vector<std::string>{"+side"});
}

// An id that names no object, a blob or a tree all give an empty view, and so does a null
// repository.
TEST(LoadDiff, UnknownIdsGiveAnEmptyView) {
    FixtureRepo fx;
    fx.commit_file("f.txt", "x\n", "first");
    for (const std::string& hex : {std::string(40, '1'), fx.rev("HEAD:f.txt"), fx.rev("HEAD^{tree}")}) {
        const DiffView v = diff_of(fx, hex);
        EXPECT_TRUE(v.lines.empty()) << hex << "\n" << dump(v);
        EXPECT_TRUE(v.files.empty()) << hex;
    }
    EXPECT_TRUE(load_diff(nullptr, oid_of(fx.rev("HEAD")), {}).lines.empty());
}

// With no HEAD commit, the index row is compared with the empty tree. Its header is only the title
// and a blank line, with no commit lines.
TEST(LoadDiff, IndexRowWithUnbornHeadComparesTheEmptyTree) {
    FixtureRepo fx;
    fx.write("a.txt", "a\n");
    fx.write("b.txt", "b\nb\n");
    fx.git({"add", "a.txt", "b.txt"});

    const DiffView v = diff_of(fx, INDEX_ID);
    ASSERT_GE(v.lines.size(), 2u) << dump(v);
    EXPECT_EQ(v.lines[0], (DiffLine{"Staged changes (index)", K::commit_header}));
    EXPECT_EQ(v.lines[1], (DiffLine{"", K::context}));
    // The first lines are read back from the view itself because only the paths and counts are
    // checked here.
    EXPECT_EQ(v.files, (std::vector<FileEntry>{{"a.txt", 1, 0, v.files.at(0).first_line},
                                               {"b.txt", 2, 0, v.files.at(1).first_line}}));
    EXPECT_EQ(texts_of(v, K::stat).back(), " 2 files changed, 3 insertions(+)");
    EXPECT_NE(v.lines[v.files[0].first_line].text.find("new file mode"), std::string::npos);
}

// The index row compares the index with HEAD, and the working-tree row compares the working tree
// with the index. So each row shows only its own step.
TEST(LoadDiff, IndexRowShowsOnlyStagedChanges) {
    FixtureRepo fx;
    fx.commit_file("a.txt", "a\n", "first");
    fx.write("a.txt", "staged\n");
    fx.git({"add", "a.txt"});
    fx.write("a.txt", "unstaged\n");

    const DiffView staged = diff_of(fx, INDEX_ID);
    EXPECT_EQ(texts_of(staged, K::added), std::vector<std::string>{"+staged"}) << dump(staged);
    EXPECT_EQ(texts_of(staged, K::removed), std::vector<std::string>{"-a"});

    const DiffView work = diff_of(fx, WORKING_TREE_ID);
    EXPECT_EQ(work.lines.at(0), (DiffLine{"Uncommitted changes (working tree)", K::commit_header}));
    EXPECT_EQ(texts_of(work, K::added), std::vector<std::string>{"+unstaged"}) << dump(work);
    EXPECT_EQ(texts_of(work, K::removed), std::vector<std::string>{"-staged"});
    // Entry 5 is the file header, after the title, a blank, the stat line, the summary and the
    // blank.
    EXPECT_EQ(work.files, (std::vector<FileEntry>{{"a.txt", 1, 1, 5}})) << dump(work);
}

// A bare repository has no working tree, so its row is empty rather than a zero summary.
TEST(LoadDiff, WorkingTreeRowOfABareRepositoryIsEmpty) {
    FixtureRepo fx(true);
    fx.commit_file("a.txt", "a\n", "first");
    const DiffView v = diff_of(fx, WORKING_TREE_ID);
    EXPECT_TRUE(v.lines.empty()) << dump(v);
    EXPECT_TRUE(v.files.empty());
}

// Untracked files are not part of the diff. A clean tree still gives the title and a zero summary,
// each followed by a blank.
TEST(LoadDiff, CleanWorkingTreeGivesTitleAndSummaryOnly) {
    FixtureRepo fx;
    fx.commit_file("a.txt", "a\n", "first");
    fx.write("untracked.txt", "not shown\n");
    const DiffView v = diff_of(fx, WORKING_TREE_ID);
    const std::vector<DiffLine> expected = {
        {"Uncommitted changes (working tree)", K::commit_header},
        {"", K::context},
        {" 0 files changed, 0 insertions(+), 0 deletions(-)", K::stat},
        {"", K::context},
    };
    EXPECT_EQ(v.lines, expected) << dump(v);
    EXPECT_TRUE(v.files.empty());
}

// name labels the test instance and its failure output. shown lists the expected indented message
// lines, in order.
struct MessageCase {
    const char* name;
    std::string message;
    std::vector<std::string> shown;  // the "    " lines
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class MessageTest : public ::testing::TestWithParam<MessageCase> {};

// The header always ends with a blank context line. When shown is empty, that blank directly
// follows the blank after the Date.
TEST_P(MessageTest, MessageLinesFollowTheLineRule) {
    FixtureRepo fx;
    fx.commit_file("f.txt", "x\n", "first");
    fx.write("f.txt", "y\n");
    const std::string id = fx.commit(GetParam().message);

    const DiffView v = diff_of(fx, id);
    std::vector<DiffLine> expected = {
        {"commit " + id, K::commit_header},
        {"Author: Ada Lovelace <ada@example.com>", K::commit_header},
        {"Date:   2023-11-14 22:14:20", K::commit_header},
        {"", K::context},
    };
    for (const auto& s : GetParam().shown) expected.push_back({s, K::commit_header});
    expected.push_back({"", K::context});
    EXPECT_EQ(header_of(v), expected) << dump(v);
    EXPECT_FALSE(texts_of(v, K::stat).empty());
}

// Cases: CR LF line ends are cut off, a final lone CR and a CR inside a line are kept, an empty
// message adds no lines, and a message that is not UTF-8 shows no lines at all.
INSTANTIATE_TEST_SUITE_P(
    Messages, MessageTest,
    ::testing::Values(
        MessageCase{"crlf", "Subject\r\n\r\nBody\r\n", {"    Subject", "    ", "    Body"}},
        MessageCase{"last_line_keeps_cr", "Subject\r\nlast\r", {"    Subject", "    last\r"}},
        MessageCase{"no_final_feed", "Subject\nlast", {"    Subject", "    last"}},
        MessageCase{"empty_lines", "A\n\n\nB\n", {"    A", "    ", "    ", "    B"}},
        MessageCase{"lone_cr_inside", "a\rb\n", {"    a\rb"}},
        MessageCase{"empty", "", {}},
        MessageCase{"invalid_utf8", "caf\xe9\nsecond line\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The expected text shows how invalid bytes are replaced: the lone \xFC becomes one R, the cut-off
// \xE2\x82 becomes one R, and \xC0\xAF becomes two.
TEST(LoadDiff, AuthorWithInvalidBytesShowsReplacementCharacters) {
    FixtureRepo fx;
    Signature author;
    author.name = "J\xFCrgen \xE2\x82";
    author.email = "j\xC0\xAF@example.com";
    const std::string id = fx.commit_file("f.txt", "x\n", "first");
    fx.write("f.txt", "y\n");
    const std::string second = fx.commit("second", author);
    (void)id;

    const DiffView v = diff_of(fx, second);
    ASSERT_GE(v.lines.size(), 2u);
    EXPECT_EQ(v.lines[1].text, "Author: J" + R + "rgen " + R + " <j" + R + R + "@example.com>");
    EXPECT_EQ(v.lines[1].kind, K::commit_header);
}

// The zone -0700 does not shift the time, since the Date is printed in UTC. Years of more than
// four digits carry a sign, and so do negative years. Past either end of the range there is no
// Date line, and the blank comes straight after Author.
TEST(LoadDiff, DateLineUsesTheCommitterTimeInUtcAndIsLeftOutOfRange) {
    struct Case {
        int64_t time;
        std::string date;  // empty: no Date line
    };
    const std::vector<Case> cases = {
        {8210266876799, "Date:   +262142-12-31 23:59:59"},
        {8210266876800, ""},
        {-8334601315200, "Date:   -262144-12-31 00:00:00"},
        {-8334601315201, ""},
        {253402300799, "Date:   9999-12-31 23:59:59"},
        {253402300800, "Date:   +10000-01-01 00:00:00"},
        {-62167219201, "Date:   -0001-12-31 23:59:59"},
        {-59011459200, "Date:   0100-01-01 00:00:00"},
    };
    FixtureRepo fx;
    fx.commit_file("f.txt", "x\n", "first");
    for (const Case& c : cases) {
        Signature author;
        author.time = 0;
        Signature committer;
        committer.time = c.time;
        committer.zone = "-0700";
        const std::string id = fx.commit("m", author, &committer);
        const std::vector<DiffLine> header = header_of(diff_of(fx, id));
        ASSERT_GE(header.size(), 3u) << c.time;
        EXPECT_EQ(header[1].text, "Author: Ada Lovelace <ada@example.com>");
        if (c.date.empty()) {
            EXPECT_EQ(header[2], (DiffLine{"", K::context})) << c.time;
            EXPECT_EQ(header[3], (DiffLine{"    m", K::commit_header})) << c.time;
        } else {
            EXPECT_EQ(header[2], (DiffLine{c.date, K::commit_header})) << c.time;
            EXPECT_EQ(header[3], (DiffLine{"", K::context})) << c.time;
        }
    }
}

// The commit's tree equals its parent's, so the view has the zero summary, no patch, and ends with
// the blank after the statistics.
TEST(LoadDiff, CommitWithTheTreeOfItsParentHasNoFiles) {
    FixtureRepo fx;
    fx.commit_file("f.txt", "x\n", "first");
    const std::string id = fx.commit("empty");
    const DiffView v = diff_of(fx, id);
    EXPECT_TRUE(v.files.empty());
    EXPECT_EQ(texts_of(v, K::stat),
              std::vector<std::string>{" 0 files changed, 0 insertions(+), 0 deletions(-)"});
    EXPECT_TRUE(patch_of(v).empty()) << dump(v);
    EXPECT_EQ(v.lines.back(), (DiffLine{"", K::context}));
}

TEST(LoadDiff, ContextLinesSettingIsPassedOn) {
    FixtureRepo fx;
    std::string before;
    for (int i = 1; i <= 20; ++i) before += "line" + std::to_string(i) + "\n";
    fx.commit_file("f.txt", before, "first");
    std::string after = before;
    // Replaces the 7 characters of "line10\n" alone, so the file differs in one line.
    after.replace(after.find("line10\n"), 7, "TEN\n");
    fx.write("f.txt", after);
    const std::string id = fx.commit("change");

    DiffSettings zero;
    zero.context_lines = 0;
    const std::vector<DiffLine> expected0 = {
        {"@@ -10 +10 @@ line9", K::hunk_header}, {"-line10", K::removed}, {"+TEN", K::added}};
    const std::vector<DiffLine> patch0 = patch_of(diff_of(fx, id, zero));
    // Entry 0 is the file header. With no context the hunk has only its header and the two changed
    // lines, and a count of 1 is left out of "-10 +10".
    ASSERT_EQ(patch0.size(), 4u);
    EXPECT_EQ(std::vector<DiffLine>(patch0.begin() + 1, patch0.end()), expected0);

    DiffSettings five;
    five.context_lines = 5;
    const std::vector<DiffLine> patch5 = patch_of(diff_of(fx, id, five));
    ASSERT_EQ(patch5.size(), 14u);
    EXPECT_EQ(patch5[1], (DiffLine{"@@ -5,11 +5,11 @@ line4", K::hunk_header}));
    EXPECT_EQ(patch5[2], (DiffLine{"line5", K::context}));
    EXPECT_EQ(patch5[13], (DiffLine{"line15", K::context}));
}

// Under the ignore setting, f.txt's change is all whitespace and drops out, while g.txt's real
// change still shows.
TEST(LoadDiff, IgnoreWhitespaceDropsWhitespaceOnlyChanges) {
    FixtureRepo fx;
    fx.commit_file("f.txt", "a b\nkeep\n", "first");
    fx.commit_file("g.txt", "g\n", "second");
    fx.write("f.txt", "a   b \nkeep\n");
    fx.write("g.txt", "G\n");
    const std::string id = fx.commit("spaces");

    const DiffView plain = diff_of(fx, id);
    EXPECT_EQ(texts_of(plain, K::added), (std::vector<std::string>{"+a   b ", "+G"})) << dump(plain);

    DiffSettings ignore;
    ignore.ignore_whitespace = true;
    const DiffView ignored = diff_of(fx, id, ignore);
    EXPECT_EQ(texts_of(ignored, K::added), std::vector<std::string>{"+G"}) << dump(ignored);
    EXPECT_EQ(texts_of(ignored, K::removed), std::vector<std::string>{"-g"});
}

// a.txt goes from 1,2,3 to 1,3,4,5: "2" is removed and "4" and "5" are added. Its patch is 7
// entries: file header, hunk header, 1, -2, 3, +4, +5. That is why b.txt starts 7 entries later.
TEST(LoadDiff, TwoFilesEachHaveTheirOwnFirstLineAndCounts) {
    FixtureRepo fx;
    fx.write("a.txt", "1\n2\n3\n");
    fx.write("b.txt", "x\n");
    fx.commit("first");
    fx.write("a.txt", "1\n3\n4\n5\n");
    fx.write("b.txt", "y\nz\n");
    const std::string id = fx.commit("second");

    const DiffView v = diff_of(fx, id);
    ASSERT_EQ(v.files.size(), 2u) << dump(v);
    EXPECT_EQ(v.files[0].path, "a.txt");
    EXPECT_EQ(v.files[0].additions, 2u);
    EXPECT_EQ(v.files[0].deletions, 1u);
    EXPECT_EQ(v.files[1].path, "b.txt");
    EXPECT_EQ(v.files[1].additions, 2u);
    EXPECT_EQ(v.files[1].deletions, 1u);
    EXPECT_EQ(v.lines[v.files[0].first_line].text.rfind("diff --git a/a.txt b/a.txt\n", 0), 0u)
        << dump(v);
    EXPECT_EQ(v.lines[v.files[1].first_line].text.rfind("diff --git a/b.txt b/b.txt\n", 0), 0u)
        << dump(v);
    EXPECT_EQ(v.files[1].first_line, v.files[0].first_line + 7) << dump(v);
}

// A binary file's patch is its file header plus the libgit2 notice as a context line. It counts no
// additions or deletions, and its first line is the second-to-last entry.
TEST(LoadDiff, BinaryFileGivesItsNoticeAsContext) {
    FixtureRepo fx;
    fx.commit_file("bin.dat", std::string("\0\1\2", 3), "first");
    fx.write("bin.dat", std::string("\0\3\4", 3));
    const std::string id = fx.commit("binary");

    const DiffView v = diff_of(fx, id);
    const std::vector<DiffLine> patch = patch_of(v);
    ASSERT_EQ(patch.size(), 2u) << dump(v);
    EXPECT_EQ(patch[0].kind, K::hunk_header);
    EXPECT_EQ(patch[1], (DiffLine{"Binary files a/bin.dat and b/bin.dat differ", K::context}));
    EXPECT_EQ(v.files, (std::vector<FileEntry>{{"bin.dat", 0, 0, v.lines.size() - 2}}));
}

// A text of `size` bytes in lines of 10.
std::string lines_of_size(size_t size) {
    // Each line is a 9-digit zero-padded number plus a line feed, 10 bytes. The last line is cut
    // to reach the size exactly, so 1001 bytes gives 100 full lines and a 101st of one byte with
    // no line feed.
    std::string text;
    text.reserve(size);
    for (size_t i = 0; text.size() < size; ++i) {
        // 16 bytes hold the 9 digits, the line feed and the terminator for any index below one
        // billion.
        char line[16];
        std::snprintf(line, sizeof line, "%09zu\n", i);
        text.append(line, std::min<size_t>(10, size - text.size()));
    }
    return text;
}

TEST(LoadDiff, AFileAboveTheBigFileThresholdOnEitherSideShowsAsBinary) {
    // At 1000 bytes a file is still text. At 1001 bytes, on either side of the diff, it is binary.
    constexpr int64_t kThreshold = 1000;
    FixtureRepo fx;
    const std::string at = fx.commit_file("at.txt", lines_of_size(1000), "exactly the threshold");
    const std::string above = fx.commit_file("above.txt", lines_of_size(1001), "one byte more");
    fx.write("above.txt", "short now\n");
    const std::string shrunk = fx.commit("the old side alone is above");
    fx.write("at.txt", lines_of_size(1001));
    fx.git({"add", "at.txt"});
    fx.write("at.txt", lines_of_size(2000));

    RepositoryPtr repo = open_repository(fx.path().string());
    ASSERT_TRUE(repo != nullptr);
    // Passes the test's own limit as load_diff's fourth argument.
    auto patch = [&](const git_oid& id) { return patch_of(load_diff(repo.get(), id, {}, kThreshold)); };
    auto binary = [](const std::string& old_path, const std::string& path) {
        return DiffLine{"Binary files " + old_path + " and b/" + path + " differ", K::context};
    };

    // At the threshold the text shows, line by line.
    EXPECT_EQ(patch(oid_of(at)).size(), 1u + 1u + 100u);
    struct Case {
        const char* what;
        git_oid id;
        const char* old_path;
        const char* path;
    };
    // Cases: a new file above the limit, a file whose old side alone is above it, a staged
    // 1001-byte version against HEAD's 1000 bytes, and a 2000-byte working-tree file against that
    // staged version.
    for (const Case& c : {Case{"added", oid_of(above), "/dev/null", "above.txt"},
                          Case{"shrunk", oid_of(shrunk), "a/above.txt", "above.txt"},
                          Case{"staged", INDEX_ID, "a/at.txt", "at.txt"},
                          Case{"unstaged", WORKING_TREE_ID, "a/at.txt", "at.txt"}}) {
        const std::vector<DiffLine> lines = patch(c.id);
        ASSERT_EQ(lines.size(), 2u) << c.what;
        if (oid_equal(c.id, WORKING_TREE_ID)) {
            // libgit2 hashes no working-tree file above the limit, and then
            // names its side /dev/null in this line (the header is right).
            EXPECT_EQ(lines[1], (DiffLine{"Binary files a/at.txt and /dev/null differ", K::context}));
            EXPECT_NE(lines[0].text.find("diff --git a/at.txt b/at.txt"), std::string::npos) << lines[0].text;
            continue;
        }
        EXPECT_EQ(lines[1], binary(c.old_path, c.path)) << c.what;
    }
    // Without a threshold of its own, the viewer's applies.
    // 101 lines, the last without a line feed and so followed by its note.
    EXPECT_EQ(patch_of(load_diff(repo.get(), oid_of(above), {})).size(), 1u + 1u + 101u + 1u);
}

// The limit applies to whole file sizes, not line lengths. A 20,000,000-byte single line stays
// text, while a file of BIG_FILE_THRESHOLD + 1 bytes in 10-byte lines turns binary.
TEST(LoadDiff, TheViewersThresholdKeepsALongLineAndDropsAHugeText) {
    FixtureRepo fx;
    fx.commit_file("README", "hello\n", "first");
    // One line of 20 MB (minified or generated text) keeps its text.
    const std::string line(20'000'000, 'x');
    const std::string long_line = fx.commit_file("line.txt", line, "a long line");
    // Just past the threshold: binary, without reading its lines.
    const std::string huge = fx.commit_file("huge.txt", lines_of_size(BIG_FILE_THRESHOLD + 1), "huge");

    const std::vector<DiffLine> kept = patch_of(diff_of(fx, long_line));
    ASSERT_GE(kept.size(), 3u);
    EXPECT_EQ(kept[2].kind, K::added);
    // kept[2] is the added line, one byte longer than the content because of its "+".
    EXPECT_EQ(kept[2].text.size(), line.size() + 1);

    const DiffView dropped = diff_of(fx, huge);
    const std::vector<DiffLine> lines = patch_of(dropped);
    ASSERT_EQ(lines.size(), 2u) << dump(dropped);
    EXPECT_EQ(lines[1], (DiffLine{"Binary files /dev/null and b/huge.txt differ", K::context}));
    EXPECT_EQ(dropped.files, (std::vector<FileEntry>{{"huge.txt", 0, 0, dropped.lines.size() - 2}}));
}

TEST(LoadDiff, MissingFinalNewlineGivesTheNoteLine) {
    FixtureRepo fx;
    fx.commit_file("f.txt", "a\nb\n", "first");
    fx.write("f.txt", "a\nc");
    const std::string id = fx.commit("no final newline");

    const DiffView v = diff_of(fx, id);
    const std::vector<DiffLine> patch = patch_of(v);
    const std::vector<DiffLine> expected = {
        {"@@ -1,2 +1,2 @@", K::hunk_header},
        {"a", K::context},
        {"-b", K::removed},
        {"+c", K::added},
        {"\n\\ No newline at end of file", K::context},
    };
    // Entry 0 is the file header. The note is a context entry whose text begins with a line feed.
    ASSERT_EQ(patch.size(), 6u) << dump(v);
    EXPECT_EQ(std::vector<DiffLine>(patch.begin() + 1, patch.end()), expected);
    // b becoming c is 1 addition and 1 deletion, and the 6 patch entries end the view, so the file
    // starts 6 from the end.
    EXPECT_EQ(v.files, (std::vector<FileEntry>{{"f.txt", 1, 1, v.lines.size() - 6}}));
}

// The entry for the Latin-1 name gets an empty path but keeps its counts. The patch text still
// shows the name quoted by libgit2.
TEST(LoadDiff, PathThatIsNotUtf8BecomesEmpty) {
    FixtureRepo fx;
    fx.commit_file("ok.txt", "x\n", "first");
    fx.write("caf\xe9.txt", "one\ntwo\n");
    fx.write("ok.txt", "y\n");
    const std::string id = fx.commit("latin-1 name");

    const DiffView v = diff_of(fx, id);
    ASSERT_EQ(v.files.size(), 2u) << dump(v);
    EXPECT_EQ(v.files[0], (FileEntry{"", 2, 0, v.files[0].first_line}));
    EXPECT_EQ(v.files[1].path, "ok.txt");
    EXPECT_EQ(v.files[1].additions, 1u);
    // libgit2 quotes the name in the patch, but the statistics carry it raw,
    // so that text is not UTF-8 and gives no stat lines.
    EXPECT_TRUE(texts_of(v, K::stat).empty()) << dump(v);
    // Entries 0 to 4 are commit, Author, Date, a blank and the message. Entry 5 ends the header,
    // and entry 6 is the blank that closes the missing statistics.
    EXPECT_EQ(v.lines[5], (DiffLine{"", K::context}));
    EXPECT_EQ(v.lines[6], (DiffLine{"", K::context}));
    EXPECT_EQ(v.files[0].first_line, 7u);
    // libgit2 writes the byte 0xE9 as the octal escape \351 inside the quotes.
    EXPECT_EQ(v.lines[7].text.rfind("diff --git \"a/caf\\351.txt\"", 0), 0u) << dump(v);
    EXPECT_EQ(v.lines[v.files[1].first_line].text.rfind("diff --git a/ok.txt", 0), 0u);
}

// Turning a file into a symlink gives two entries with the same path. The removed lines and the
// "+target" line are all counted into the first, and the second has zero counts and a first line
// of 0.
TEST(LoadDiff, FileTurnedIntoASymlinkCountsIntoTheFirstEntryOfItsPath) {
    FixtureRepo fx;
    fx.commit_file("p", "one\ntwo\n", "file");
    fx.remove("p");
    std::filesystem::create_symlink("target", fx.path() / "p");
    const std::string id = fx.commit("symlink");

    const DiffView v = diff_of(fx, id);
    ASSERT_EQ(v.files.size(), 2u) << dump(v);
    EXPECT_EQ(v.files[0].path, "p");
    EXPECT_EQ(v.files[0].deletions, 2u) << dump(v);
    EXPECT_EQ(v.files[0].additions, 1u) << dump(v);
    EXPECT_NE(v.lines[v.files[0].first_line].text.find("deleted file mode 100644"),
              std::string::npos)
        << dump(v);
    EXPECT_EQ(v.files[1], (FileEntry{"p", 0, 0, 0}));
    EXPECT_EQ(texts_of(v, K::added).back(), "+target");
}

// For a commit, parent_tree gives the same tree as HEAD^{tree}. For a null commit it gives null.
TEST(ParentTree, GivesTheTreeOrNothing) {
    FixtureRepo fx;
    const std::string id = fx.commit_file("f.txt", "x\n", "first");
    RepositoryPtr repo = open_repository(fx.path().string());
    ASSERT_TRUE(repo);
    git_commit* raw = nullptr;
    const git_oid oid = oid_of(id);
    ASSERT_EQ(git_commit_lookup(&raw, repo.get(), &oid), 0);
    TreePtr tree = parent_tree(CommitPtr(raw));
    ASSERT_TRUE(tree);
    char hex[GIT_OID_HEXSZ + 1];
    git_oid_tostr(hex, sizeof hex, git_tree_id(tree.get()));
    EXPECT_EQ(hex, fx.rev("HEAD^{tree}"));
    EXPECT_FALSE(parent_tree(nullptr));
}

}  // namespace
}  // namespace lorvex
