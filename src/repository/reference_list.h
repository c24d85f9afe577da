#pragma once

// The references of a repository as far as they can be read. libgit2's own
// iteration stops listing loose references at the first entry of the refs
// tree that it cannot look at (a dangling link, a link loop), so that one
// broken file would hide every reference sorted after it; and libgit2
// blocks in open() on a reference file that is a FIFO. Both are avoided
// here: a file that is not a regular one is never handed to libgit2.

#include <git2.h>

#include <functional>

namespace lorvex {

// Calls `visit` with every reference that can be read, in the order of
// libgit2's iteration (loose references sorted by name, then the packed
// ones that no loose file replaces). False when the listing could not be
// made whole (nothing or only part was visited).
bool for_each_readable_reference(git_repository* repo, const std::function<void(git_reference*)>& visit);

// Whether libgit2 may be asked for HEAD: HEAD, and the reference that a
// symbolic HEAD names (or packed-refs when no loose file holds it), are
// missing or regular files.
bool head_safe_to_read(git_repository* repo);

// Whether libgit2 may open the index: missing or a regular file.
bool index_safe_to_read(git_repository* repo);

}  // namespace lorvex
