#pragma once

// Reading a small file that the user or a damaged repository may have made
// into something else: a FIFO would block an open for reading, a device
// such as /dev/zero never ends. Only a regular file is read, opened without
// blocking, and never more than a limit.

#include <cstddef>
#include <string>

namespace lorvex {

// The most of such a file that is read; a larger one cannot be read.
inline constexpr size_t MAX_SMALL_FILE_SIZE = 1024 * 1024;

enum class FileReadState {
    missing,     // nothing at the path (or a path through a non-directory)
    read,        // a regular file, read whole
    unreadable,  // something else, too large, or refused
};

struct FileRead {
    FileReadState state = FileReadState::missing;
    std::string bytes;  // the content when read
};

// The file at `path`, following symbolic links.
FileRead read_small_file(const std::string& path, size_t limit = MAX_SMALL_FILE_SIZE);

// Whether another reader (libgit2) may be asked to open `path`: it names
// nothing that can be looked at, a regular file or a directory (which such
// a reader refuses by itself), following links. A FIFO, a device or a
// socket is not to be opened.
bool safe_to_open(const std::string& path);

}  // namespace lorvex
