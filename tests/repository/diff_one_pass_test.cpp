// The diff view makes each file's patch once for both its statistics and its
// patch text; it must equal, byte for byte, the view that libgit2's
// statistics pass and its printing pass give one after the other.

#include "repository/diff.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "repository/repo_helpers.h"
#include "support/fixture_repo.h"

namespace lorvex::test {
namespace {

// Flattens a view into one string: a row per line with its index and numeric kind, then a row per
// file entry with path, counts and first line. Two views can then be compared with one string
// equality, and a failure shows the first row where they part.
std::string dump(const DiffView& v) {
    std::string out;
    for (size_t i = 0; i < v.lines.size(); ++i)
        out += std::to_string(i) + " [" + std::to_string(static_cast<int>(v.lines[i].kind)) + "] " + v.lines[i].text +
               "\n";
    for (const auto& f : v.files)
        out += "file '" + f.path + "' +" + std::to_string(f.additions) + " -" + std::to_string(f.deletions) + " @" +
               std::to_string(f.first_line) + "\n";
    return out;
}

std::string numbered(int count, int changed_from = 0, int changed_to = 0, const std::string& word = "line") {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += (i >= changed_from && i <= changed_to ? "changed " : word + " ") + std::to_string(i) + "\n";
    return text;
}

// Commits that cover what the statistics and the patch render differently:
// added, removed, renamed (by hand and as libgit2 finds them), binary and
// mode-changed files, whitespace-only edits, CR LF lines, a missing final
// line feed, files large enough to scale the statistics bars, a file above
// a small size limit, a name that is not UTF-8, and an empty commit.
std::vector<std::string> make_history(FixtureRepo& fx) {
    // The order matters to the second test, which picks commits by index: [1] is the many-kinds
    // commit, [4] the empty one and [6] the pure renames.
    std::vector<std::string> commits;
    fx.write("a.txt", numbered(10));
    fx.write("dir/b.txt", numbered(5, 0, 0, "bee"));
    fx.write("long/path/name/with/many/segments/file.txt", numbered(30));
    // The NUL bytes make libgit2 treat this content as binary, so its statistics and patch take
    // the binary branches.
    fx.write("bin.dat", std::string("\0\1\2\3", 4));
    fx.write("ws.txt", "one two\nthree  four\n\tfive\n");
    fx.write("big.txt", numbered(3000));
    fx.write("crlf.txt", "first\r\nsecond\r\n");
    fx.write("nonl.txt", "a\nb");
    fx.write("exec.sh", "#!/bin/sh\necho hi\n");
    commits.push_back(fx.commit("root"));

    fx.write("a.txt", numbered(10, 3, 4));
    fx.write("big.txt", numbered(3000, 100, 1600));
    fx.write("ws.txt", "one  two\nthree four \n        five\n");
    fx.write("bin.dat", std::string("\0\4\5\6\7", 5));
    fx.remove("dir/b.txt");
    fx.remove("long/path/name/with/many/segments/file.txt");
    fx.write("long/path/other/file.txt", numbered(30, 2, 2));
    // Adds the execute bit to exec.sh without touching its content, so the next commit records
    // only a mode change.
    std::filesystem::permissions(fx.path() / "exec.sh", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    fx.write("empty.txt", "");
    fx.write("crlf.txt", "first\r\nchanged\r\nthird\r\n");
    fx.write("nonl.txt", "a\nc");
    commits.push_back(fx.commit("many kinds of change"));

    // Each "line N\n" is 7 to 9 bytes: 9*7 + 90*8 + 101*9 = 1692 bytes. That is above the
    // 1000-byte limit the first test uses, so over.txt goes binary under that setting only.
    fx.write("over.txt", numbered(200));
    fx.write("a.txt", numbered(10, 1, 10));
    commits.push_back(fx.commit("a file over a small limit"));

    fx.write("caf\xe9.txt", "one\ntwo\n");
    fx.write("a.txt", numbered(11));
    commits.push_back(fx.commit("latin-1 name"));

    // Commits the same tree as its parent, so the diff has no files.
    commits.push_back(fx.commit("nothing changed"));

    fx.write("big.txt", numbered(2800));
    fx.remove("over.txt");
    commits.push_back(fx.commit("deletions only"));

    // moved-a.txt and dir2/ws.txt repeat the removed files' content exactly, so rename finding can
    // pair each with its old path.
    fx.remove("a.txt");
    fx.write("moved-a.txt", numbered(11));
    fx.remove("ws.txt");
    fx.write("dir2/ws.txt", "one  two\nthree four \n        five\n");
    commits.push_back(fx.commit("pure renames"));
    return commits;
}

// Starts from libgit2's defaults and then sets the context lines and max_size, above which libgit2
// treats a blob as binary. The ignore-whitespace flag is added only when asked for.
git_diff_options options_for(uint32_t context, bool ignore_ws, int64_t max_size) {
    git_diff_options opts;
    git_diff_options_init(&opts, GIT_DIFF_OPTIONS_VERSION);
    opts.context_lines = context;
    opts.max_size = max_size;
    if (ignore_ws) opts.flags |= GIT_DIFF_IGNORE_WHITESPACE;
    return opts;
}

// Diffs the commit's first parent's tree against its own tree. For a root commit old_tree stays
// null, so every file shows as added. Lookup and diff failures are EXPECT failures, not ASSERTs,
// so the loop goes on and reports every setting that fails.
DiffPtr commit_diff(git_repository* repo, const std::string& hex, const git_diff_options& opts, bool renames) {
    git_commit* raw_commit = nullptr;
    const git_oid id = oid_of(hex);
    EXPECT_EQ(git_commit_lookup(&raw_commit, repo, &id), 0);
    CommitPtr commit(raw_commit);
    git_tree* raw_tree = nullptr;
    EXPECT_EQ(git_commit_tree(&raw_tree, commit.get()), 0);
    TreePtr tree(raw_tree);
    TreePtr old_tree;
    git_commit* raw_parent = nullptr;
    // parent_tree takes the parent commit by owning pointer. When there is no parent,
    // git_commit_parent fails and old_tree is left empty.
    if (git_commit_parent(&raw_parent, commit.get(), 0) == 0) old_tree = parent_tree(CommitPtr(raw_parent));
    git_diff* raw_diff = nullptr;
    EXPECT_EQ(git_diff_tree_to_tree(&raw_diff, repo, old_tree.get(), tree.get(), &opts), 0);
    DiffPtr diff(raw_diff);
    if (renames) {
        git_diff_find_options find;
        git_diff_find_options_init(&find, GIT_DIFF_FIND_OPTIONS_VERSION);
        // Renames and copies are searched on the same diff object, so both views built from it see
        // the same pairing.
        find.flags = GIT_DIFF_FIND_RENAMES | GIT_DIFF_FIND_COPIES | GIT_DIFF_FIND_COPIES_FROM_UNMODIFIED;
        EXPECT_EQ(git_diff_find_similar(diff.get(), &find), 0);
    }
    return diff;
}

// Covers 5 context sizes × 2 whitespace modes × 2 size limits = 20 settings. For each, all 7
// commits are checked with and without rename finding, and the one-pass view must dump identically
// to the two-pass view.
TEST(DiffOnePass, EqualsTheStatisticsAndPrintingPassesByteForByte) {
    FixtureRepo fx;
    const std::vector<std::string> commits = make_history(fx);
    // Unstaged and staged changes for the two pseudo rows.
    fx.write("staged.txt", numbered(40));
    // staged.txt is staged, while big.txt and bin.dat change only in the working tree, so the
    // index and working-tree rows both have content.
    fx.git({"add", "staged.txt"});
    fx.write("big.txt", numbered(2800, 5, 900));
    fx.write("bin.dat", std::string("\0" "9", 2));

    RepositoryPtr repo = open_repository(fx.path().string());
    ASSERT_TRUE(repo);
    for (uint32_t context : {0u, 1u, 3u, 10u, 99u}) {
        for (bool ignore_ws : {false, true}) {
            for (int64_t max_size : {int64_t{1000}, BIG_FILE_THRESHOLD}) {
                const git_diff_options opts = options_for(context, ignore_ws, max_size);
                const std::string setting = "context " + std::to_string(context) + (ignore_ws ? ", ignoring" : "") +
                                            ", limit " + std::to_string(max_size);
                for (const std::string& commit : commits) {
                    for (bool renames : {false, true}) {
                        // Names the setting, commit and rename mode in any failure from this
                        // iteration.
                        SCOPED_TRACE(setting + ", commit " + commit + (renames ? ", renames found" : ""));
                        // A diff each: making a patch marks binary files in its diff.
                        DiffPtr once = commit_diff(repo.get(), commit, opts, renames);
                        // Each builder gets its own diff, so neither sees the binary flags the
                        // other's patching left behind.
                        DiffPtr twice = commit_diff(repo.get(), commit, opts, renames);
                        const DiffView one_pass = build_diff_view(once.get(), "title");
                        const DiffView two_passes = build_diff_view_in_two_passes(twice.get(), "title");
                        ASSERT_EQ(dump(one_pass), dump(two_passes));
                    }
                    // The commit's own view carries the same statistics and patch.
                    if (max_size == BIG_FILE_THRESHOLD) {
                        DiffPtr twice = commit_diff(repo.get(), commit, opts, false);
                        const DiffView two_passes = build_diff_view_in_two_passes(twice.get(), "title");
                        const DiffView loaded = load_diff(repo.get(), oid_of(commit), {context, ignore_ws});
                        // The two-pass view opens with the title and a blank line, while the
                        // loaded view opens with the longer commit header. shift is how many more
                        // header lines the loaded view has, and the comparison starts after both
                        // headers.
                        ASSERT_GE(loaded.lines.size(), two_passes.lines.size() - 2);
                        const size_t shift = loaded.lines.size() - two_passes.lines.size();
                        EXPECT_TRUE(std::equal(two_passes.lines.begin() + 2, two_passes.lines.end(),
                                               loaded.lines.begin() + static_cast<std::ptrdiff_t>(shift + 2)));
                        ASSERT_EQ(loaded.files.size(), two_passes.files.size());
                        for (size_t i = 0; i < loaded.files.size(); ++i) {
                            EXPECT_EQ(loaded.files[i].path, two_passes.files[i].path);
                            EXPECT_EQ(loaded.files[i].additions, two_passes.files[i].additions);
                            EXPECT_EQ(loaded.files[i].deletions, two_passes.files[i].deletions);
                            EXPECT_EQ(loaded.files[i].first_line,
                                      two_passes.files[i].first_line == 0 ? 0 : two_passes.files[i].first_line + shift);
                        }
                    }
                }
                // The pseudo rows.
                DiffSettings settings{context, ignore_ws};
                git_diff* raw = nullptr;
                // A null index makes libgit2 use the repository's own index, which is what the
                // working-tree row compares against.
                ASSERT_EQ(git_diff_index_to_workdir(&raw, repo.get(), nullptr, &opts), 0);
                DiffPtr workdir(raw);
                if (max_size == BIG_FILE_THRESHOLD) {
                    EXPECT_EQ(dump(load_diff(repo.get(), WORKING_TREE_ID, settings)),
                              dump(build_diff_view_in_two_passes(workdir.get(), WORKING_TREE_TITLE)));
                }
            }
        }
    }
}

// What the statistics look like in the cases the rendering branches on, so
// that the comparison above is known to meet them.
TEST(DiffOnePass, StatisticsCoverScaledBarsBinaryFilesAndRenames) {
    FixtureRepo fx;
    const std::vector<std::string> commits = make_history(fx);
    RepositoryPtr repo = open_repository(fx.path().string());
    ASSERT_TRUE(repo);
    const git_diff_options opts = options_for(3, false, BIG_FILE_THRESHOLD);
    // Builds the one-pass view and keeps only its stat lines, each followed by a line feed, so the
    // checks below search the statistics alone.
    auto stats = [&](const std::string& commit, bool renames) {
        DiffPtr diff = commit_diff(repo.get(), commit, opts, renames);
        std::string text;
        for (const DiffLine& line : build_diff_view(diff.get(), "t").lines)
            if (line.kind == DiffLineKind::stat) text += line.text + "\n";
        return text;
    };
    const std::string many = stats(commits[1], false);
    EXPECT_NE(many.find(" big.txt "), std::string::npos) << many;
    // 3002 is big.txt's 1501 additions plus 1501 deletions. The bar is cut to the width rather
    // than drawn with 3002 signs.
    EXPECT_NE(many.find("| 3002 ++++++++"), std::string::npos) << many;  // scaled to the width
    EXPECT_NE(many.find("Bin 4 -> 5 bytes"), std::string::npos) << many;
    EXPECT_NE(many.find("exec.sh"), std::string::npos) << many;
    EXPECT_NE(many.find(" files changed, "), std::string::npos) << many;
    const std::string renamed = stats(commits[6], true);
    EXPECT_NE(renamed.find(" a.txt => moved-a.txt "), std::string::npos) << renamed;
    const std::string moved = stats(commits[1], true);
    // A rename whose paths share the prefix "long/path/" is shown with only the differing parts in
    // braces.
    EXPECT_NE(moved.find(" long/path/{name/with/many/segments/file.txt => other/file.txt} "), std::string::npos)
        << moved;
    // commits[4] has its parent's tree, so the statistics are the zero summary alone.
    EXPECT_EQ(stats(commits[4], false), " 0 files changed, 0 insertions(+), 0 deletions(-)\n");
}

}  // namespace
}  // namespace lorvex::test
