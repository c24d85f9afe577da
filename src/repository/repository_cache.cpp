#include "repository/repository_cache.h"

#include "platform/file_read.h"
#include "repository/types.h"

#include <filesystem>
#include <list>

namespace lorvex {

namespace {

// A few repositories cover switching between them and back; each holds
// about 20 bytes per commit of its history besides the rows read.
constexpr size_t MAX_REPOSITORIES = 4;

// One memo per thread: the reader runs on the UI thread and takes no lock.
struct Memo {
    bool enabled = true;
    std::list<RepositoryMemo> repositories;  // most recently used first
};

Memo& memo() {
    thread_local Memo instance;
    return instance;
}

// A shallow or grafts file this large is not compared by its content.
constexpr size_t MAX_HISTORY_FILE_SIZE = 16 * MAX_SMALL_FILE_SIZE;

}  // namespace

bool WalkKey::operator==(const WalkKey& other) const {
    if (git_dir != other.git_dir || common_dir != other.common_dir || sorted != other.sorted)
        return false;
    if (head.has_value() != other.head.has_value()) return false;
    if (head && !oid_equal(*head, *other.head)) return false;
    return same_ids(branch_pushes, other.branch_pushes) && history_files == other.history_files;
}

std::vector<git_oid> WalkKey::seeds() const {
    std::vector<git_oid> seeds;
    seeds.reserve(branch_pushes.size() + 1);
    if (head) seeds.push_back(*head);
    seeds.insert(seeds.end(), branch_pushes.begin(), branch_pushes.end());
    return seeds;
}

RepositoryMemo* repository_memo(const std::string& git_dir, const std::string& common_dir) {
    Memo& m = memo();
    if (!m.enabled) return nullptr;
    for (auto it = m.repositories.begin(); it != m.repositories.end(); ++it) {
        if (it->git_dir == git_dir && it->common_dir == common_dir) {
            m.repositories.splice(m.repositories.begin(), m.repositories, it);
            return &m.repositories.front();
        }
    }
    m.repositories.emplace_front();
    m.repositories.front().git_dir = git_dir;
    m.repositories.front().common_dir = common_dir;
    while (m.repositories.size() > MAX_REPOSITORIES) m.repositories.pop_back();
    return &m.repositories.front();
}

void forget(RepositoryMemo& memo, CacheChange change) {
    switch (change) {
    case CacheChange::objects_unknown:
        // An object that a remembered walk, seed or row came from may be
        // gone: only the references, which do not live there, stay.
        memo.seeds.clear();
        memo.walk_key.reset();
        memo.walk.clear();
        memo.walk.shrink_to_fit();
        memo.walk_cores = {};
        memo.graph.clear();
        memo.commits.clear();
        memo.staged.reset();
        break;
    case CacheChange::history_files:
        // They change commits' parents.
        memo.commits.clear();
        memo.walk_cores.clear();
        break;
    case CacheChange::refs_read_failed:
        memo.refs_snapshot = RefsSnapshot{};
        break;
    case CacheChange::walk_failed:
        // The next call walks again.
        memo.walk_key.reset();
        break;
    }
}

ObjectsChange check_objects(RepositoryMemo& memo) {
    std::string objects_dir = memo.common_dir;
    while (objects_dir.size() > 1 && objects_dir.back() == '/') objects_dir.pop_back();
    objects_dir += "/objects";
    ObjectsChange change = refresh_objects_snapshot(memo.objects, objects_dir);
    if (change == ObjectsChange::unknown) forget(memo, CacheChange::objects_unknown);
    return change;
}

void check_history_files(RepositoryMemo& memo, const std::string& history_files) {
    if (history_files == memo.history_files) return;
    forget(memo, CacheChange::history_files);
    memo.history_files = history_files;
}

std::string read_history_files(git_repository* repo) {
    namespace fs = std::filesystem;
    const char* git_dir = git_repository_path(repo);
    const char* common_dir = git_repository_commondir(repo);
    std::string state;
    for (const char* dir : {git_dir, common_dir}) {
        if (dir == nullptr) {
            state += "?|?|";
            continue;
        }
        state += content_state((fs::path(dir) / "shallow").string(), MAX_HISTORY_FILE_SIZE) + "|";
        state += content_state((fs::path(dir) / "info" / "grafts").string(), MAX_HISTORY_FILE_SIZE) + "|";
    }
    return state;
}

void clear_repository_cache() { memo().repositories.clear(); }

void set_repository_cache_enabled(bool enabled) { memo().enabled = enabled; }

bool repository_cache_enabled() { return memo().enabled; }

}  // namespace lorvex
