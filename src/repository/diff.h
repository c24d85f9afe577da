#pragma once

// The diff of one row of the commit list: a commit against its first parent,
// or one of the two pseudo rows (working tree, index).

#include <git2.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "repository/git_handle.h"
#include "repository/types.h"

namespace lorvex {

// Width of libgit2's statistics rendering.
inline constexpr size_t STATS_WIDTH = 80;

inline constexpr std::string_view WORKING_TREE_TITLE = "Uncommitted changes (working tree)";
inline constexpr std::string_view INDEX_TITLE = "Staged changes (index)";

// A file larger than this, in bytes, on either side of a diff is shown as a
// binary file ("Binary files ... differ"), as git does past its big-file
// threshold: the patch of a 200 MB text would take a minute and gigabytes
// to build and show. Well above any source file, and above the single long
// lines of minified or generated text that still show in reasonable time.
inline constexpr int64_t BIG_FILE_THRESHOLD = 32 * 1024 * 1024;

// The view of the row `id` (a commit id, WORKING_TREE_ID or INDEX_ID). Never
// fails: a step that fails yields less, down to an empty view. `repo` is borrowed.
DiffView load_diff(git_repository* repo, const git_oid& id, const DiffSettings& settings);
// The same with another size above which a file is shown as binary.
DiffView load_diff(git_repository* repo, const git_oid& id, const DiffSettings& settings,
                   int64_t big_file_threshold);

// The view of a pseudo row: `title`, a blank line, statistics and patch of `diff`.
DiffView build_diff_view(git_diff* diff, std::string_view title);
// The same through libgit2's statistics and then its printing, each of which
// makes every file's patch: what the view falls back to when a patch cannot
// be made, and what it must equal byte for byte otherwise.
DiffView build_diff_view_in_two_passes(git_diff* diff, std::string_view title);

// The tree of `parent`, or null; the commit is freed either way.
TreePtr parent_tree(CommitPtr parent);

DiffLine new_diff_line(std::string_view text, DiffLineKind kind);

}  // namespace lorvex
