#pragma once

// Cheap checks of the repository files on which remembered results depend:
// the object directories (with their alternates) and the reference files.
// A check either proves that nothing relevant changed or says that it
// cannot; a file touched too recently for its time stamps to be trusted is
// compared by content (or listing) instead of by its stamps.

#include "platform/file_read.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lorvex {

struct FileStamp {
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t mtime_ns = 0;
    int64_t ctime_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

// A file's content as a text to compare with a later one: "-" when it is
// missing, "+", its length and its bytes when read. One that cannot be read
// (not a regular file, too large) gets a text of its own each time, so that
// nothing remembered is taken as still holding. Never blocks on a FIFO.
std::string content_state(const FileRead& file);
std::string content_state(const std::string& path, size_t limit = MAX_SMALL_FILE_SIZE);

// The wall clock in nanoseconds, as file time stamps count it.
int64_t wall_clock_ns();

// The file's stamp (not existing when it cannot be read), and whether it is
// old enough that any later change to the file must change the stamp.
FileStamp file_stamp(const std::string& path);
bool stamp_settled(const FileStamp& stamp, int64_t now_ns);

// How the object database changed since the last snapshot.
enum class ObjectsChange {
    same,     // nothing that reading could notice
    added,    // objects or packs were only added
    unknown,  // something may be gone or different: nothing remembered holds
};

struct LooseDirState {
    FileStamp stamp;
    bool racy = true;
    std::vector<std::string> names;  // sorted
};

struct ObjectDirState {
    std::string path;
    std::string alternates;  // the alternates file, tagged when missing
    std::map<std::string, FileStamp> pack_files;
    bool pack_racy = false;  // a mutable file of the pack directory was touched lately
    std::map<std::string, FileStamp> info_files;  // commit-graph files
    bool info_racy = false;
    std::vector<LooseDirState> loose;  // 256 fan-out directories
};

struct ObjectsSnapshot {
    bool taken = false;
    std::vector<ObjectDirState> dirs;  // the repository's own first, then alternates
};

// Brings `snapshot` up to date for the objects directory `objects_dir` and
// tells how the database changed since the snapshot was last taken (always
// `unknown` the first time). `now_ns` is the wall clock's time, which tells
// the stamps that can be trusted from the racy ones.
ObjectsChange refresh_objects_snapshot(ObjectsSnapshot& snapshot, const std::string& objects_dir,
                                       int64_t now_ns = wall_clock_ns());

struct RefFileState {
    FileStamp stamp;
    bool racy = false;
    std::string content;  // kept only for racy files
};

struct RefsSnapshot {
    bool taken = false;
    std::map<std::string, RefFileState> files;
    // The entries of `files` in the order the last listing found them.
    std::vector<const std::pair<const std::string, RefFileState>*> order;

    RefsSnapshot() = default;
    RefsSnapshot(RefsSnapshot&&) = default;
    RefsSnapshot& operator=(RefsSnapshot&&) = default;
    // A copy would point into the original's entries.
    RefsSnapshot(const RefsSnapshot&) = delete;
    RefsSnapshot& operator=(const RefsSnapshot&) = delete;
};

// Brings `snapshot` up to date with HEAD, packed-refs and every loose
// reference file of `git_dir` and `common_dir`; true when provably nothing
// changed since it was last taken. `changed`, when given, receives the
// paths that may have changed (every path the first time). `now_ns` as above.
bool refresh_refs_snapshot(RefsSnapshot& snapshot, const std::string& git_dir,
                           const std::string& common_dir,
                           std::vector<std::string>* changed = nullptr,
                           int64_t now_ns = wall_clock_ns());

}  // namespace lorvex
