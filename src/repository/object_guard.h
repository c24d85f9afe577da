#pragma once

// An object database for a repository whose loose objects are checked before
// libgit2 reads them. libgit2's loose-object reader loops for ever on a
// truncated zlib stream and writes past its buffer when an object's header
// claims fewer bytes than its body holds; a loose object is therefore read
// only after its whole stream inflated cleanly to exactly the size its
// header states. Anything else makes the read fail like a missing object
// would. libgit2 still parses every object; packs are read as libgit2 reads
// them.

#include <git2.h>

#include <string>

namespace lorvex {

// Replaces the object database of `repo` by one whose loose objects (its own
// and those of its alternates) go through the check. False when no object
// database could be made; `repo` then keeps libgit2's own.
bool install_object_guard(git_repository* repo);

// Whether libgit2 may scan the pack directories of `objects_dir` and of its
// alternates as they are: none holds a pack file it would block on.
bool pack_files_safe(const std::string& objects_dir);

// Whether the loose object file at `path` is sound: a regular file holding
// one complete zlib stream that inflates to "<type> <size>\0" followed by
// exactly <size> bytes, the type being one of the four object types.
bool loose_object_is_sound(const std::string& path);

}  // namespace lorvex
