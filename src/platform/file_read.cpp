#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lorvex {

namespace {

bool is_missing(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

FileRead read_small_file(const std::string& path, size_t limit) {
    FileRead result;
    // Looked at before it is opened: opening a device can do things of its own.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (!is_missing(errno)) result.state = FileReadState::unreadable;
        return result;
    }
    result.state = FileReadState::unreadable;
    if (!S_ISREG(info.st_mode)) return result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (is_missing(errno)) result.state = FileReadState::missing;
        return result;
    }
    // Checked again on what was opened: the path may have changed meanwhile.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok) {
        std::string bytes;
        // One byte more than the limit tells a file that is too large.
        bytes.resize(limit + 1);
        size_t length = 0;
        while (length < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + length, bytes.size() - length);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) ok = false;
            if (got <= 0) break;
            length += static_cast<size_t>(got);
        }
        bytes.resize(length);
        if (ok && length <= limit) {
            result.state = FileReadState::read;
            result.bytes = std::move(bytes);
        }
    }
    ::close(fd);
    return result;
}

bool safe_to_open(const std::string& path) {
    struct stat info {};
    // What cannot be looked at cannot be opened either: the open fails.
    if (::stat(path.c_str(), &info) != 0) return true;
    return S_ISREG(info.st_mode) || S_ISDIR(info.st_mode);
}

}  // namespace lorvex
