#include "repository/disk_state.h"

#include "platform/file_read.h"
#include "repository/alternates.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <set>
#include <utility>

namespace lorvex {

namespace {

// A file changed this recently may change again without its time stamps
// moving (they tick coarsely, and some file systems keep whole seconds), so
// its stamps prove nothing and its content or listing is compared instead.
constexpr int64_t RACY_MARGIN_NS = 3'000'000'000;

int64_t ns_of(const struct timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

FileStamp stamp_from(const struct stat& st) {
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = static_cast<uint64_t>(st.st_size);
    stamp.mtime_ns = ns_of(st.st_mtim);
    stamp.ctime_ns = ns_of(st.st_ctim);
    return stamp;
}

FileStamp stamp_at(int dir_fd, const char* name) {
    struct stat st;
    if (fstatat(dir_fd, name, &st, 0) != 0) return FileStamp{};
    return stamp_from(st);
}

FileStamp stamp_of(const std::string& path) { return stamp_at(AT_FDCWD, path.c_str()); }

bool is_racy(const FileStamp& stamp, int64_t now_ns) {
    return stamp.exists &&
           (stamp.mtime_ns >= now_ns - RACY_MARGIN_NS || stamp.ctime_ns >= now_ns - RACY_MARGIN_NS);
}

// The entries of a directory other than "." and "..", or false when it
// cannot be listed.
bool list_names(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return false;
    while (struct dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}

// Stamps of every entry of a directory; false when it exists but cannot be listed.
bool stamp_entries(const std::string& path, std::map<std::string, FileStamp>& out) {
    out.clear();
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return false;
    }
    while (struct dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        out[entry->d_name] = stamp_at(fd, entry->d_name);
    }
    closedir(dir);
    return true;
}

// Pack data and indexes are named by their content and never rewritten.
bool immutable_pack_file(const std::string& name) {
    return name.ends_with(".pack") || name.ends_with(".idx") || name.ends_with(".rev") ||
           name.ends_with(".bitmap");
}

void worsen(ObjectsChange& change, ObjectsChange to) {
    if (static_cast<int>(to) > static_cast<int>(change)) change = to;
}

const ObjectDirState* find_dir(const ObjectsSnapshot& snapshot, const std::string& path) {
    for (const ObjectDirState& dir : snapshot.dirs) {
        if (dir.path == path) return &dir;
    }
    return nullptr;
}

// Packs: any one gone or rewritten may have held what was read.
void take_pack_files(ObjectDirState& dir, const ObjectDirState* old, int64_t now, ObjectsChange& change) {
    if (!stamp_entries(dir.path + "/pack", dir.pack_files)) worsen(change, ObjectsChange::unknown);
    for (const auto& [name, stamp] : dir.pack_files) {
        if (!immutable_pack_file(name) && is_racy(stamp, now)) dir.pack_racy = true;
    }
    if (old == nullptr) return;
    if (old->pack_racy) worsen(change, ObjectsChange::unknown);
    for (const auto& [name, stamp] : old->pack_files) {
        auto found = dir.pack_files.find(name);
        if (found == dir.pack_files.end()) {
            worsen(change, ObjectsChange::unknown);
        } else if (immutable_pack_file(name)) {
            // Writing an object that a pack already holds touches the
            // pack's times ("freshens" it); only another file counts.
            const FileStamp& now_stamp = found->second;
            if (now_stamp.device != stamp.device || now_stamp.inode != stamp.inode || now_stamp.size != stamp.size)
                worsen(change, ObjectsChange::unknown);
        } else if (!(found->second == stamp)) {
            worsen(change, ObjectsChange::unknown);
        }
    }
    if (dir.pack_files.size() > old->pack_files.size()) worsen(change, ObjectsChange::added);
}

// Commit-graph files can stand in for commits' parents: any change counts.
void take_info_files(ObjectDirState& dir, const ObjectDirState* old, int64_t now, ObjectsChange& change) {
    dir.info_files["commit-graph"] = stamp_of(dir.path + "/info/commit-graph");
    std::map<std::string, FileStamp> chain;
    if (!stamp_entries(dir.path + "/info/commit-graphs", chain)) worsen(change, ObjectsChange::unknown);
    for (auto& [name, stamp] : chain) dir.info_files["commit-graphs/" + name] = stamp;
    for (const auto& [name, stamp] : dir.info_files) {
        if (is_racy(stamp, now)) dir.info_racy = true;
    }
    if (old != nullptr && (old->info_racy || old->info_files != dir.info_files))
        worsen(change, ObjectsChange::unknown);
}

// Loose objects: a fan-out directory is listed again only when its stamps
// moved or could not be trusted; a listing that lost a name is a removal.
void take_loose_dir(const std::string& sub_path, LooseDirState& now_state, LooseDirState* before, int64_t now,
                    ObjectsChange& change) {
    now_state.stamp = stamp_of(sub_path);
    now_state.racy = is_racy(now_state.stamp, now);
    if (before != nullptr && !before->stamp.exists && !now_state.stamp.exists) return;
    if (before != nullptr && !before->racy && before->stamp == now_state.stamp) {
        now_state.names = std::move(before->names);
        return;
    }
    if (now_state.stamp.exists && !list_names(sub_path, now_state.names)) {
        worsen(change, ObjectsChange::unknown);
        now_state.racy = true;
        return;
    }
    if (before == nullptr) return;
    if (!std::includes(now_state.names.begin(), now_state.names.end(), before->names.begin(), before->names.end())) {
        worsen(change, ObjectsChange::unknown);
    } else if (now_state.names.size() > before->names.size()) {
        worsen(change, ObjectsChange::added);
    }
}

// Takes the state of one objects directory, comparing it with `old` (may be
// null, and gives up its loose listings).
ObjectDirState take_dir(const std::string& path, const std::string& alternates,
                        ObjectDirState* old, int64_t now, ObjectsChange& change) {
    ObjectDirState dir;
    dir.path = path;
    dir.alternates = alternates;
    if (old == nullptr || old->alternates != alternates) worsen(change, ObjectsChange::unknown);
    take_pack_files(dir, old, now, change);
    take_info_files(dir, old, now, change);
    dir.loose.resize(256);
    char sub[4];
    for (int i = 0; i < 256; ++i) {
        std::snprintf(sub, sizeof sub, "%02x", i);
        take_loose_dir(path + "/" + sub, dir.loose[i], old != nullptr ? &old->loose[i] : nullptr, now, change);
    }
    return dir;
}

// Directories already walked, by device and inode: links can make the
// tree loop back on itself.
using VisitedDirs = std::set<std::pair<dev_t, ino_t>>;

// Every reference file with its stamp, in the order the directories list
// them: `visit(path, state)` returns false to stop early.
template <class Visit>
bool visit_ref_tree(std::string& path, Visit& visit, VisitedDirs& visited) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;
    struct stat self;
    if (fstat(fd, &self) == 0 && !visited.insert({self.st_dev, self.st_ino}).second) {
        close(fd);
        return true;
    }
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        const size_t length = path.size();
        path += '/';
        const bool go_on = visit(path, RefFileState{FileStamp{true}, true, "unlistable"});
        path.resize(length);
        return go_on;
    }
    std::vector<std::string> subdirs;
    bool go_on = true;
    const size_t length = path.size();
    while (go_on) {
        struct dirent* entry = readdir(dir);
        if (entry == nullptr) break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        path.resize(length);
        path += '/';
        path += entry->d_name;
        struct stat st;
        if (fstatat(fd, entry->d_name, &st, 0) != 0) {
            go_on = visit(path, RefFileState{});
        } else if (S_ISDIR(st.st_mode)) {
            subdirs.push_back(entry->d_name);
        } else {
            RefFileState state;
            state.stamp = stamp_from(st);
            go_on = visit(path, std::move(state));
        }
    }
    closedir(dir);
    for (size_t i = 0; go_on && i < subdirs.size(); ++i) {
        path.resize(length);
        path += '/';
        path += subdirs[i];
        go_on = visit_ref_tree(path, visit, visited);
    }
    path.resize(length);
    return go_on;
}

// HEAD, packed-refs and every loose reference file, in a fixed order.
template <class Visit>
bool visit_ref_files(const std::string& git_dir, const std::string& common_dir, Visit&& visit) {
    auto file = [&](const std::string& path) {
        RefFileState state;
        state.stamp = stamp_at(AT_FDCWD, path.c_str());
        return visit(path, std::move(state));
    };
    std::string path;
    VisitedDirs visited;
    if (!file(git_dir + "/HEAD")) return false;
    if (common_dir != git_dir) {
        if (!file(common_dir + "/HEAD")) return false;
        path = git_dir + "/refs";
        if (!visit_ref_tree(path, visit, visited)) return false;
    }
    if (!file(common_dir + "/packed-refs")) return false;
    path = common_dir + "/refs";
    return visit_ref_tree(path, visit, visited);
}

}  // namespace

std::string content_state(const FileRead& file) {
    static std::atomic<uint64_t> unreadable_count{0};
    if (file.state == FileReadState::missing) return "-";
    if (file.state == FileReadState::unreadable) {
        std::string state = "!";
        state += std::to_string(++unreadable_count);
        return state;
    }
    // Length-prefixed so that neighbouring files cannot run into each other.
    std::string state = "+";
    state += std::to_string(file.bytes.size());
    state += ':';
    state += file.bytes;
    return state;
}

std::string content_state(const std::string& path, size_t limit) {
    return content_state(read_small_file(path, limit));
}

FileStamp file_stamp(const std::string& path) { return stamp_of(path); }

bool stamp_settled(const FileStamp& stamp, int64_t now_ns) { return !is_racy(stamp, now_ns); }

int64_t wall_clock_ns() {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return ns_of(t);
}

ObjectsChange refresh_objects_snapshot(ObjectsSnapshot& snapshot, const std::string& objects_dir,
                                       int64_t now) {
    ObjectsChange change = snapshot.taken ? ObjectsChange::same : ObjectsChange::unknown;
    ObjectsSnapshot next;
    next.taken = true;
    std::vector<ObjectsDirectory> dirs = object_directories(objects_dir);
    // A missing directory of its own is still stamped, to see it come.
    if (dirs.empty()) dirs.push_back({objects_dir, 0, content_state(objects_dir + "/info/alternates")});
    for (const ObjectsDirectory& dir : dirs) {
        ObjectDirState* old = const_cast<ObjectDirState*>(find_dir(snapshot, dir.path));
        next.dirs.push_back(take_dir(dir.path, dir.alternates, old, now, change));
    }
    if (next.dirs.size() != snapshot.dirs.size()) worsen(change, ObjectsChange::unknown);
    snapshot = std::move(next);
    return change;
}

bool refresh_refs_snapshot(RefsSnapshot& snapshot, const std::string& git_dir,
                           const std::string& common_dir, std::vector<std::string>* changed, int64_t now) {
    // Mostly nothing changed: the files then come in the order of the last
    // listing with settled, equal stamps, and nothing is rebuilt.
    if (snapshot.taken && !snapshot.order.empty()) {
        size_t next = 0;
        const bool same = visit_ref_files(git_dir, common_dir, [&](const std::string& path, const RefFileState& state) {
            if (next >= snapshot.order.size()) return false;
            const auto& [old_path, old_state] = *snapshot.order[next];
            if (old_state.racy || !(old_state.stamp == state.stamp) || old_path != path ||
                is_racy(state.stamp, now))
                return false;
            ++next;
            return true;
        });
        if (same && next == snapshot.order.size()) return true;
    }

    RefsSnapshot fresh;
    fresh.taken = true;
    std::vector<std::string> order;
    visit_ref_files(git_dir, common_dir, [&](const std::string& path, RefFileState state) {
        auto [place, added] = fresh.files.try_emplace(path, std::move(state));
        if (added) order.push_back(path);
        return true;
    });

    bool unchanged = snapshot.taken;
    for (auto& [path, state] : fresh.files) {
        state.racy = is_racy(state.stamp, now);
        auto found = snapshot.files.find(path);
        bool same = found != snapshot.files.end() && found->second.stamp == state.stamp;
        if (state.racy || (same && found->second.racy)) state.content = content_state(path);
        if (same && found->second.racy && found->second.content != state.content) same = false;
        if (!same) {
            unchanged = false;
            if (changed != nullptr) changed->push_back(path);
        }
        if (!state.racy) state.content.clear();
    }
    for (const auto& [path, state] : snapshot.files) {
        if (fresh.files.count(path) == 0) {
            unchanged = false;
            if (changed != nullptr) changed->push_back(path);
        }
    }
    snapshot.taken = true;
    snapshot.files = std::move(fresh.files);
    snapshot.order.clear();
    snapshot.order.reserve(order.size());
    for (const std::string& path : order) snapshot.order.push_back(&*snapshot.files.find(path));
    return unchanged;
}

}  // namespace lorvex
