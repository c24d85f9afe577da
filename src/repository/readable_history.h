#pragma once

// The history that can still be ordered when libgit2's walk fails because a
// commit cannot be read (a missing or damaged object, a parent id naming a
// blob, a committer time libgit2 cannot parse). libgit2's topological walk
// reads every commit it can reach before yielding the first one, so one
// unreadable commit costs the whole list.

#include <git2.h>

#include <vector>

namespace lorvex {

// The ids that a walk from HEAD and every local and remote-tracking branch,
// sorted topologically and by time as the commit list sorts, yields when the
// commits that cannot be read are taken out of the history: every readable
// commit reachable from those seeds without passing through an unreadable
// one, in the order libgit2's walk gives that history. Seeds that libgit2
// would not accept are left out as the real walk leaves them out.
std::vector<git_oid> walk_readable_history(git_repository* repo);

}  // namespace lorvex
