#pragma once

// The two pseudo rows above the commits: "Uncommitted changes" when the
// working tree differs from the index, "Staged changes" when the index
// differs from HEAD's tree.

#include "repository/types.h"

#include <git2.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace lorvex {

struct RepositoryMemo;

bool is_pseudo_id(const git_oid& id);

// How many of the leading rows are pseudo rows.
size_t leading_pseudo_rows(const std::vector<CommitRow>& rows);

// Whether two pseudo rows show the same, their times (the clock's) aside.
bool same_pseudo_row(const CommitRow& a, const CommitRow& b);

// The number of changes between the index and the working tree; none when
// that diff cannot be made.
std::optional<size_t> unstaged_changes(git_repository* repo);

// unstaged_changes for the repository at `git_dir` with its working
// directory `workdir`, through a handle of its own opened there (it may run
// on another thread). None when such a handle cannot be had or would not be
// the same repository.
std::optional<std::optional<size_t>> unstaged_changes_apart(const std::string& git_dir,
                                                            const std::string& workdir);

// The pseudo rows, from the working-tree diff made once (`unstaged`): whether
// it could be made decides whether staged changes are looked for, and its
// deltas whether the working tree has changes. With a memo, the staged
// state is kept while the index and configuration files stand.
std::vector<CommitRow> pseudo_rows(git_repository* repo, const std::optional<git_oid>& head,
                                   const std::optional<size_t>& unstaged, RepositoryMemo* memo);

}  // namespace lorvex
