#pragma once

// objects/info/alternates, read the one way that both the object guard and
// the disk stamps use, and that matches libgit2's own object database: one
// directory per line, lines split at any run of carriage returns and line
// feeds, the file's text ending at a NUL; a line starting with '#' is a
// comment; a line starting with '.' is joined to the objects directory, but
// only in the repository's own file; any other relative line stays relative
// to the working directory of the process; alternates of alternates are
// followed five levels deep; a directory that cannot be looked at is left
// out, and one already added (same device and inode) is not added again.
// Unlike libgit2 the file is read only when it is a regular file of at most
// MAX_SMALL_FILE_SIZE bytes: anything else names no directory.

#include <string>
#include <string_view>
#include <vector>

namespace lorvex {

// libgit2 reads the alternates of directories this deep, no deeper.
inline constexpr int MAX_ALTERNATES_DEPTH = 5;

struct ObjectsDirectory {
    std::string path;
    int depth = 0;           // 0 for the repository's own
    std::string alternates;  // its alternates file: "-" missing, "!" unreadable, else "+" and the bytes
};

// The directories named by the text of one alternates file of `objects_dir`
// read at `depth`, in the file's order, before any is looked at.
std::vector<std::string> alternate_entries(std::string_view text, const std::string& objects_dir, int depth);

// `objects_dir` and every alternate directory that libgit2 would add, in the
// order it adds them (each directory followed by its own alternates). Empty
// when `objects_dir` itself cannot be looked at.
std::vector<ObjectsDirectory> object_directories(const std::string& objects_dir);

}  // namespace lorvex
