#pragma once

// The rows of the commit list: pseudo rows for uncommitted and staged changes,
// then the commits reachable from HEAD and every branch, newest first.

#include "repository/types.h"

#include <cstdint>
#include <vector>

namespace lorvex {

// Reads at most `limit` rows (the pseudo rows count, but at least one commit
// row follows them when the history has one). Never fails: a libgit2 step
// that fails yields fewer rows or labels. The repository is borrowed.
std::vector<CommitRow> load_commits(git_repository* repo, uint64_t limit);

// Makes `rows` what load_commits(repo, limit) returns, taking over the rows
// it held wherever they still stand: a re-read of a long list then costs
// what changed, not the list. True when the rows differ from those held
// (leaving aside the pseudo rows' times, which are the clock's).
bool load_commits_into(git_repository* repo, uint64_t limit, std::vector<CommitRow>& rows);

}  // namespace lorvex
