#include "repository/object_guard.h"

#include "platform/file_read.h"
#include "repository/alternates.h"
#include "repository/git_handle.h"
#include "repository/types.h"

#include <git2/sys/odb_backend.h>
#include <git2/sys/repository.h>
#include <git2/sys/commit_graph.h>
#include <git2/sys/errors.h>
#include <zlib.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace lorvex {

namespace {

// libgit2's own priorities: packs are searched before loose objects.
constexpr int LOOSE_PRIORITY = 1;
constexpr int PACKED_PRIORITY = 2;
// "commit 18446744073709551615" and its NUL fit well within this.
constexpr size_t MAX_HEADER = 64;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The header "<type> <size>\0" as it arrives, possibly split across chunks.
struct HeaderParser {
    std::string text;
    bool done = false;
    bool bad = false;
    uint64_t size = 0;

    // Takes bytes until the header's NUL; returns how many were taken.
    size_t take(const unsigned char* data, size_t length) {
        size_t used = 0;
        while (used < length && !done && !bad) {
            const char c = static_cast<char>(data[used++]);
            if (c == '\0') {
                finish();
            } else if (text.size() >= MAX_HEADER) {
                bad = true;
            } else {
                text.push_back(c);
            }
        }
        return used;
    }

    void finish() {
        done = true;
        const size_t blank = text.find(' ');
        if (blank == std::string::npos) {
            bad = true;
            return;
        }
        const std::string_view type(text.data(), blank);
        if (type != "commit" && type != "tree" && type != "blob" && type != "tag") bad = true;
        const std::string_view digits = std::string_view(text).substr(blank + 1);
        if (digits.empty() || digits.size() > 19) bad = true;
        for (char d : digits) {
            if (d < '0' || d > '9') {
                bad = true;
                break;
            }
            size = size * 10 + static_cast<uint64_t>(d - '0');
        }
    }
};

enum class Check { whole, header_only };

// Inflates the file's stream, never more than the header allows, and tells
// whether it is sound. Each round of the loop either reads input or
// produces output, and a stream that can do neither counts as damaged.
bool check_loose_file(const std::string& path, Check mode) {
    // Non-blocking, so that a FIFO in the object directory cannot hold us up.
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return false;
    struct stat info;
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;

    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit(&zs) != Z_OK) return false;
    std::unique_ptr<z_stream, int (*)(z_stream*)> end_stream(&zs, inflateEnd);

    constexpr size_t CHUNK = 64 * 1024;
    std::unique_ptr<unsigned char[]> in(new (std::nothrow) unsigned char[CHUNK]);
    std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[CHUNK]);
    if (!in || !out) return false;

    HeaderParser header;
    uint64_t body = 0;
    bool at_end_of_file = false;
    for (;;) {
        if (zs.avail_in == 0 && !at_end_of_file) {
            ssize_t got;
            do {
                got = read(fd.get(), in.get(), CHUNK);
            } while (got < 0 && errno == EINTR);
            if (got < 0) return false;
            if (got == 0) {
                at_end_of_file = true;
            } else {
                zs.next_in = in.get();
                zs.avail_in = static_cast<uInt>(got);
            }
        }
        zs.next_out = out.get();
        zs.avail_out = static_cast<uInt>(CHUNK);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const size_t produced = CHUNK - zs.avail_out;
        size_t used = header.done ? 0 : header.take(out.get(), produced);
        if (header.bad) return false;
        if (header.done) {
            if (mode == Check::header_only) return true;
            body += produced - used;
            if (body > header.size) return false;
        }
        if (rc == Z_STREAM_END) break;
        if (rc == Z_OK) continue;
        // No progress: more input may help, unless the file has ended.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && !at_end_of_file) continue;
        return false;
    }
    return header.done && body == header.size;
}

std::string loose_path(const std::string& objects_dir, const git_oid& id) {
    char hex[GIT_OID_SHA1_HEXSIZE + 1] = {};
    git_oid_tostr(hex, sizeof hex, &id);
    std::string path = objects_dir;
    path += '/';
    path.append(hex, 2);
    path += '/';
    path.append(hex + 2);
    return path;
}

bool file_exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

struct GuardState {
    git_odb_backend* inner = nullptr;
    std::string objects_dir;
    // Ids whose files passed the whole check while this database lives.
    std::unordered_set<git_oid, OidHash, OidEqual> sound;
};

// The backend handed to libgit2; `parent` must stay the first member.
struct GuardBackend {
    git_odb_backend parent;
    GuardState* state;
};

GuardState& state_of(git_odb_backend* backend) {
    GuardState& state = *reinterpret_cast<GuardBackend*>(backend)->state;
    // The inner backend was never added to a database itself.
    state.inner->odb = backend->odb;
    return state;
}

int refuse(const git_oid& id) {
    char hex[GIT_OID_SHA1_HEXSIZE + 1] = {};
    git_oid_tostr(hex, sizeof hex, &id);
    git_error_set_str(GIT_ERROR_ODB, (std::string("damaged loose object ") + hex).c_str());
    return GIT_ERROR;
}

// 0 when the object may be read (a missing file is left to libgit2, which
// reports it as not found), otherwise the error to return.
int admit(GuardState& state, const git_oid& id, Check mode) {
    if (state.sound.count(id) != 0) return 0;
    const std::string path = loose_path(state.objects_dir, id);
    if (!file_exists(path)) return 0;
    if (!check_loose_file(path, mode)) return refuse(id);
    if (mode == Check::whole) state.sound.insert(id);
    return 0;
}

int guard_read(void** data, size_t* length, git_object_t* type, git_odb_backend* backend,
               const git_oid* id) {
    GuardState& state = state_of(backend);
    if (int rc = admit(state, *id, Check::whole); rc < 0) return rc;
    return state.inner->read(data, length, type, state.inner, id);
}

int guard_read_prefix(git_oid* full, void** data, size_t* length, git_object_t* type,
                      git_odb_backend* backend, const git_oid* prefix, size_t prefix_length) {
    GuardState& state = state_of(backend);
    git_oid found;
    if (prefix_length >= GIT_OID_SHA1_HEXSIZE) {
        git_oid_cpy(&found, prefix);
    } else {
        if (state.inner->exists_prefix == nullptr) return GIT_ENOTFOUND;
        if (int rc = state.inner->exists_prefix(&found, state.inner, prefix, prefix_length); rc < 0)
            return rc;
    }
    if (int rc = admit(state, found, Check::whole); rc < 0) return rc;
    if (int rc = state.inner->read(data, length, type, state.inner, &found); rc < 0) return rc;
    git_oid_cpy(full, &found);
    return 0;
}

// libgit2 reads only the header here, and that part of its reader stops by
// itself; a whole check would inflate a large blob just to learn its size.
int guard_read_header(size_t* length, git_object_t* type, git_odb_backend* backend,
                      const git_oid* id) {
    GuardState& state = state_of(backend);
    if (int rc = admit(state, *id, Check::header_only); rc < 0) return rc;
    return state.inner->read_header(length, type, state.inner, id);
}

int guard_readstream(git_odb_stream** stream, size_t* length, git_object_t* type,
                     git_odb_backend* backend, const git_oid* id) {
    GuardState& state = state_of(backend);
    if (state.inner->readstream == nullptr) return GIT_PASSTHROUGH;
    if (int rc = admit(state, *id, Check::whole); rc < 0) return rc;
    return state.inner->readstream(stream, length, type, state.inner, id);
}

int guard_exists(git_odb_backend* backend, const git_oid* id) {
    GuardState& state = state_of(backend);
    return state.inner->exists(state.inner, id);
}

int guard_exists_prefix(git_oid* full, git_odb_backend* backend, const git_oid* prefix,
                        size_t prefix_length) {
    GuardState& state = state_of(backend);
    return state.inner->exists_prefix(full, state.inner, prefix, prefix_length);
}

int guard_refresh(git_odb_backend* backend) {
    GuardState& state = state_of(backend);
    return state.inner->refresh != nullptr ? state.inner->refresh(state.inner) : 0;
}

int guard_foreach(git_odb_backend* backend, git_odb_foreach_cb callback, void* payload) {
    GuardState& state = state_of(backend);
    if (state.inner->foreach == nullptr) return GIT_PASSTHROUGH;
    return state.inner->foreach(state.inner, callback, payload);
}

void guard_free(git_odb_backend* backend) {
    auto* guard = reinterpret_cast<GuardBackend*>(backend);
    if (guard->state->inner != nullptr) guard->state->inner->free(guard->state->inner);
    delete guard->state;
    delete guard;
}

// A guarded loose backend for one objects directory. No write entries: the
// viewer never writes, and a write through this database fails.
git_odb_backend* new_guarded_loose(const std::string& objects_dir) {
    git_odb_backend* inner = nullptr;
    if (git_odb_backend_loose(&inner, objects_dir.c_str(), -1, 0, 0, 0) < 0) return nullptr;
    auto* guard = new (std::nothrow) GuardBackend{};
    auto* state = new (std::nothrow) GuardState{};
    if (guard == nullptr || state == nullptr) {
        delete guard;
        delete state;
        inner->free(inner);
        return nullptr;
    }
    git_odb_init_backend(&guard->parent, GIT_ODB_BACKEND_VERSION);
    state->inner = inner;
    state->objects_dir = objects_dir;
    guard->state = state;
    guard->parent.read = guard_read;
    guard->parent.read_prefix = guard_read_prefix;
    guard->parent.read_header = guard_read_header;
    guard->parent.readstream = guard_readstream;
    guard->parent.exists = guard_exists;
    guard->parent.exists_prefix = guard_exists_prefix;
    guard->parent.refresh = guard_refresh;
    guard->parent.foreach = guard_foreach;
    guard->parent.free = guard_free;
    return &guard->parent;
}

using OdbPtr = GitPtr<git_odb, git_odb_free>;

std::string strip_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The pack directory's index files, when one of its files that libgit2
// opens is something it would block on or read for ever (a FIFO, a
// device); none when libgit2 may read the directory as it is.
std::optional<std::vector<std::string>> packs_to_read_one_by_one(const std::string& objects_dir) {
    const std::string pack_dir = objects_dir + "/pack";
    DIR* dir = opendir(pack_dir.c_str());
    if (dir == nullptr) return std::nullopt;
    std::vector<std::string> indexes;
    bool unsafe = false;
    while (struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const std::string path = pack_dir + "/" + name;
        const bool opened = name.ends_with(".idx") || name.ends_with(".pack") || name == "multi-pack-index";
        if (!opened) continue;
        if (!safe_to_open(path)) {
            unsafe = true;
        } else if (name.ends_with(".idx")) {
            indexes.push_back(path);
        }
    }
    closedir(dir);
    if (!unsafe) return std::nullopt;
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

// One objects directory's loose objects (through the guard) and packs.
void add_objects_dir(git_odb* odb, const ObjectsDirectory& dir) {
    const bool alternate = dir.depth > 0;
    auto add = [&](git_odb_backend* backend, int priority) {
        if (backend == nullptr) return;
        const int rc = alternate ? git_odb_add_alternate(odb, backend, priority)
                                 : git_odb_add_backend(odb, backend, priority);
        if (rc < 0) backend->free(backend);
    };
    add(new_guarded_loose(dir.path), LOOSE_PRIORITY);
    if (std::optional<std::vector<std::string>> indexes = packs_to_read_one_by_one(dir.path)) {
        // Each pack whose files are plain ones, the others left out.
        for (const std::string& index : *indexes) {
            git_odb_backend* one = nullptr;
            if (git_odb_backend_one_pack(&one, index.c_str()) >= 0) add(one, PACKED_PRIORITY);
        }
        return;
    }
    git_odb_backend* packed = nullptr;
    if (git_odb_backend_pack(&packed, dir.path.c_str()) >= 0) add(packed, PACKED_PRIORITY);
}

}  // namespace

bool pack_files_safe(const std::string& objects_dir) {
    for (const ObjectsDirectory& dir : object_directories(strip_trailing_slashes(objects_dir)))
        if (packs_to_read_one_by_one(dir.path)) return false;
    return true;
}

bool loose_object_is_sound(const std::string& path) { return check_loose_file(path, Check::whole); }

bool install_object_guard(git_repository* repo) {
    GitBuf objects;
    if (git_repository_item_path(&objects.buf, repo, GIT_REPOSITORY_ITEM_OBJECTS) < 0) return false;
    const std::string objects_dir = strip_trailing_slashes(objects.buf.ptr);
    git_odb* raw = nullptr;
    if (git_odb_new(&raw) < 0) return false;
    OdbPtr odb(raw);
    for (const ObjectsDirectory& dir : object_directories(objects_dir)) add_objects_dir(odb.get(), dir);
    if (git_odb_num_backends(odb.get()) == 0) return false;
    // libgit2 walks through the commit-graph file when there is one it can
    // read without blocking.
    git_commit_graph* graph = nullptr;
    if (safe_to_open(objects_dir + "/info/commit-graph") &&
        git_commit_graph_open(&graph, objects_dir.c_str()) >= 0 &&
        git_odb_set_commit_graph(odb.get(), graph) < 0) {
        git_commit_graph_free(graph);
    }
    return git_repository_set_odb(repo, odb.get()) >= 0;
}

}  // namespace lorvex
