#include "repository/walk_memo.h"

#include "repository/types.h"

#include <filesystem>
#include <fstream>
#include <list>
#include <sstream>

namespace lorvex {

namespace {

// A few walks cover switching between repositories and back; each holds
// 20 bytes per commit of its history.
constexpr size_t MAX_WALKS = 4;

struct RememberedWalk {
    WalkKey key;
    std::vector<git_oid> order;
};

struct RepositoryObjects {
    std::string common_dir;
    std::string history_files;
    std::unordered_map<git_oid, CommitCore, OidHash, OidEqual> commits;
    std::unordered_map<git_oid, bool, OidHash, OidEqual> seeds;
};

// One memo per thread: the reader runs on the UI thread and takes no lock.
struct Memo {
    bool enabled = true;
    std::list<RememberedWalk> walks;  // most recently used first
    std::list<RepositoryObjects> objects;  // most recently used first
};

Memo& memo() {
    thread_local Memo instance;
    return instance;
}

bool same_ids(const std::vector<git_oid>& a, const std::vector<git_oid>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!oid_equal(a[i], b[i])) return false;
    }
    return true;
}

// The file's bytes, tagged so that a missing file differs from an empty one.
std::string file_state(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "-";
    std::ostringstream content;
    content << in.rdbuf();
    // Length-prefixed so that neighbouring files cannot run into each other.
    std::string state = "+";
    state += std::to_string(content.str().size());
    state += ':';
    state += content.str();
    return state;
}

}  // namespace

bool WalkKey::operator==(const WalkKey& other) const {
    if (git_dir != other.git_dir || common_dir != other.common_dir || sorted != other.sorted)
        return false;
    if (head.has_value() != other.head.has_value()) return false;
    if (head && !oid_equal(*head, *other.head)) return false;
    return same_ids(branch_pushes, other.branch_pushes) && history_files == other.history_files;
}

const std::vector<git_oid>* find_walk(const WalkKey& key) {
    Memo& m = memo();
    if (!m.enabled) return nullptr;
    for (auto it = m.walks.begin(); it != m.walks.end(); ++it) {
        if (it->key == key) {
            m.walks.splice(m.walks.begin(), m.walks, it);
            return &m.walks.front().order;
        }
    }
    return nullptr;
}

const std::vector<git_oid>& remember_walk(WalkKey key, std::vector<git_oid> order) {
    Memo& m = memo();
    // A newer walk of the same repository replaces the older one: the
    // viewer rarely returns to an earlier state of the same repository.
    m.walks.remove_if([&](const RememberedWalk& walk) {
        return walk.key.git_dir == key.git_dir && walk.key.common_dir == key.common_dir;
    });
    m.walks.push_front(RememberedWalk{std::move(key), std::move(order)});
    while (m.walks.size() > MAX_WALKS) m.walks.pop_back();
    return m.walks.front().order;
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
        state += file_state(fs::path(dir) / "shallow") + "|";
        state += file_state(fs::path(dir) / "info" / "grafts") + "|";
    }
    return state;
}

namespace {
RepositoryObjects& objects_of(const std::string& common_dir) {
    Memo& m = memo();
    for (auto it = m.objects.begin(); it != m.objects.end(); ++it) {
        if (it->common_dir == common_dir) {
            m.objects.splice(m.objects.begin(), m.objects, it);
            return m.objects.front();
        }
    }
    m.objects.push_front(RepositoryObjects{common_dir, {}, {}, {}});
    while (m.objects.size() > MAX_WALKS) m.objects.pop_back();
    return m.objects.front();
}
}  // namespace

std::unordered_map<git_oid, CommitCore, OidHash, OidEqual>& commit_cache(
    const std::string& common_dir, const std::string& history_files) {
    RepositoryObjects& objects = objects_of(common_dir);
    if (objects.history_files != history_files) {
        objects.commits.clear();
        objects.history_files = history_files;
    }
    return objects.commits;
}

std::optional<bool> cached_seed(const std::string& common_dir, const git_oid& id) {
    RepositoryObjects& objects = objects_of(common_dir);
    auto found = objects.seeds.find(id);
    if (found == objects.seeds.end()) return std::nullopt;
    return found->second;
}

void remember_seed(const std::string& common_dir, const git_oid& id, bool accepted) {
    objects_of(common_dir).seeds[id] = accepted;
}

void clear_walk_memo() {
    memo().walks.clear();
    memo().objects.clear();
}

void set_walk_memo_enabled(bool enabled) { memo().enabled = enabled; }

bool walk_memo_enabled() { return memo().enabled; }

}  // namespace lorvex
