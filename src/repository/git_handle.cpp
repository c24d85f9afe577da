#include "repository/git_handle.h"

#include "repository/disk_state.h"
#include "repository/object_guard.h"

#include <git2/sys/repository.h>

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
    if (change != ObjectsChange::unknown && carried.odb && git_repository_set_odb(repo, carried.odb.get()) >= 0)
        return true;
    carried.odb.reset();
    if (!install_object_guard(repo)) return false;
    git_odb* raw = nullptr;
    if (git_repository_odb(&raw, repo) >= 0) carried.odb.reset(raw);
    return true;
}

}  // namespace

RepositoryPtr open_repository(const std::string& path) {
    ensure_libgit2();
    GitBuf found;
    if (git_repository_discover(&found.buf, path.c_str(), 1, nullptr) < 0) return nullptr;
    git_repository* raw = nullptr;
    if (git_repository_open(&raw, found.buf.ptr) < 0) return nullptr;
    RepositoryPtr repo(raw);
    if (!attach_object_database(repo.get(), carried_objects())) return nullptr;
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
