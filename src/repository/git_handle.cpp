#include "repository/git_handle.h"

#include "platform/file_read.h"
#include "repository/disk_state.h"
#include "repository/object_guard.h"

#include <git2/sys/repository.h>

#include <cctype>
#include <mutex>

namespace lorvex {

void ensure_libgit2() {
    static std::once_flag once;
    std::call_once(once, [] { git_libgit2_init(); });
}

namespace {

// The object database of the last repository opened on this thread, with a
// snapshot of its object directories. While the snapshot proves that no
// object can have gone (nor an alternate or commit-graph file changed), the
// next handle of that repository reads through the same database, so that
// its opened pack indexes, mapped pack windows and cached delta bases serve
// again instead of being built anew for every operation. Objects that were
// added since are found as libgit2 finds them, by looking again on a miss.
struct CarriedObjects {
    std::string objects_dir;
    ObjectsSnapshot snapshot;
    GitPtr<git_odb, git_odb_free> odb;
    // Whether `odb` scans its pack directories for new packs: one built
    // around a pack file it must not open reads a fixed set of packs.
    bool scans_packs = false;
};

CarriedObjects& carried_objects() {
    thread_local CarriedObjects carried;
    return carried;
}

// The one for handles opened on a second thread, used by one at a time.
std::mutex apart_mutex;
CarriedObjects apart_objects;

// Loose objects are read only through the guard, or not at all.
bool attach_object_database(git_repository* repo, CarriedObjects& carried) {
    GitBuf objects;
    if (git_repository_item_path(&objects.buf, repo, GIT_REPOSITORY_ITEM_OBJECTS) < 0) return false;
    std::string dir = objects.buf.ptr != nullptr ? objects.buf.ptr : "";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (carried.objects_dir != dir) {
        carried = CarriedObjects{};
        carried.objects_dir = dir;
    }
    const ObjectsChange change = refresh_objects_snapshot(carried.snapshot, dir);
    // New packs are found by the carried database only while it scans, and
    // then only when none of them is a file it would block on.
    const bool carry = change == ObjectsChange::same ||
                       (change == ObjectsChange::added && carried.scans_packs && pack_files_safe(dir));
    if (carry && carried.odb && git_repository_set_odb(repo, carried.odb.get()) >= 0) return true;
    carried.odb.reset();
    carried.scans_packs = pack_files_safe(dir);
    if (!install_object_guard(repo)) return false;
    git_odb* raw = nullptr;
    if (git_repository_odb(&raw, repo) >= 0) carried.odb.reset(raw);
    return true;
}

}  // namespace

bool repository_files_safe(const std::string& git_dir) {
    std::string own = git_dir;
    if (!own.empty() && own.back() != '/') own += '/';
    // libgit2 reads commondir only when it is a regular file, as this does.
    std::string common = own;
    const FileRead named = read_small_file(own + "commondir");
    if (named.state == FileReadState::read) {
        // As libgit2 takes it: trailing white space dropped, relative to the git directory.
        std::string text = named.bytes.substr(0, named.bytes.find('\0'));
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
        if (!text.empty()) common = (text[0] == '/' ? "" : own) + text + "/";
    }
    for (const std::string& path : {common + "config", own + "config.worktree", own + "shallow", common + "info/grafts"})
        if (!safe_to_open(path)) return false;
    return true;
}

void keep_index_from_blocking(git_repository* repo) {
    const char* git_dir = git_repository_path(repo);
    if (git_dir == nullptr || safe_to_open(std::string(git_dir) + "/index")) return;
    git_index* index = nullptr;
    if (git_index_new(&index) < 0) return;
    git_repository_set_index(repo, index);
    git_index_free(index);
}

RepositoryPtr open_repository(const std::string& path) {
    ensure_libgit2();
    GitBuf found;
    if (git_repository_discover(&found.buf, path.c_str(), 1, nullptr) < 0) return nullptr;
    if (!repository_files_safe(found.buf.ptr)) return nullptr;
    git_repository* raw = nullptr;
    if (git_repository_open(&raw, found.buf.ptr) < 0) return nullptr;
    RepositoryPtr repo(raw);
    if (!attach_object_database(repo.get(), carried_objects())) return nullptr;
    keep_index_from_blocking(repo.get());
    return repo;
}

RepositoryPtr open_repository_apart(const std::string& workdir, std::unique_lock<std::mutex>& hold) {
    ensure_libgit2();
    git_repository* raw = nullptr;
    if (git_repository_open_ext(&raw, workdir.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) < 0) return nullptr;
    RepositoryPtr repo(raw);
    hold = std::unique_lock<std::mutex>(apart_mutex, std::try_to_lock);
    if (hold.owns_lock()) {
        if (!attach_object_database(repo.get(), apart_objects)) return nullptr;
    } else if (!install_object_guard(repo.get())) {
        return nullptr;
    }
    return repo;
}

void drop_carried_objects() {
    carried_objects() = CarriedObjects{};
    std::lock_guard<std::mutex> lock(apart_mutex);
    apart_objects = CarriedObjects{};
}

}  // namespace lorvex
