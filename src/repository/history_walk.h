#pragma once

// The walk's order: the commits reachable from the seeds (HEAD, then every
// branch), newest first in topological order, as libgit2's walk gives it.
// It is worked out from the commits that earlier walks read (the in-memory
// history graph) where that gives libgit2's order exactly, and left to
// libgit2 where not; a history libgit2 cannot walk whole is read around the
// damage.

#include "repository/reference_labels.h"
#include "repository/repository_cache.h"

#include <git2.h>

#include <cstddef>
#include <string>
#include <vector>

namespace lorvex {

// The walk as read without anything remembered, from the seeds of `refs`.
// `clean` tells whether no step failed.
std::vector<git_oid> fresh_walk(git_repository* repo, const RefsRead& refs, bool& clean);

// The key of the walk from the seeds of `refs` that libgit2 accepts.
WalkKey key_for(git_repository* repo, RepositoryMemo& memo, const RefsRead& refs,
                const std::string& history_files);

// The walk's order for `key`. `clean` tells whether the whole history was
// read without a failed step; `key` is corrected when a seed no longer pushes.
std::vector<git_oid> walk_history(git_repository* repo, RepositoryMemo& memo, WalkKey& key, bool& clean);

// Gives the freed pages of a long walk (`read` commit objects) back to the system.
void return_freed_memory(size_t read);

}  // namespace lorvex
