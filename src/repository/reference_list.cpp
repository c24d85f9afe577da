/*
 * Lists the repository's references so that one unreadable reference costs only itself, and checks
 * that the files behind HEAD and the index pass safe_to_open. for_each_readable_reference takes
 * libgit2's own iteration when packed-refs can be opened and that iteration yielded every loose
 * file found on disk. Otherwise it looks the loose files up one by one, in the order loose_names
 * gives, and then hands over the packed references not already seen. list_loose walks the
 * reference directories, and loose_names sorts the names and splits them between the common and
 * the worktree's own git directory.
 */
#include "repository/reference_list.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/file_read.h"
#include "repository/git_handle.h"

namespace lorvex {

namespace {

using VisitedDirs = std::set<std::pair<dev_t, ino_t>>;

// References that a linked worktree keeps in its own git directory.
bool per_worktree(std::string_view name) {
    return name.starts_with("refs/bisect/") || name.starts_with("refs/worktree/") ||
           name.starts_with("refs/rewritten/");
}

std::string with_slash(const char* dir) {
    std::string path = dir != nullptr ? dir : "";
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

// The names of the regular files under `base` + `name` (a directory),
// following links to directories but entering each directory once.
void list_loose(const std::string& base, const std::string& name, VisitedDirs& visited,
                std::vector<std::string>& names) {
    const std::string path = base + name;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    // The device and inode pair keeps a directory reached twice, as through a link back up the
    // tree, from being listed again, which also ends any loop.
    if (!visited.insert({info.st_dev, info.st_ino}).second) return;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return;
    // All entries are read and the stream closed before recursing, so only one directory stream is
    // open at a time however deep the tree goes.
    std::vector<std::string> entries;
    while (struct dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        entries.emplace_back(entry->d_name);
    }
    closedir(dir);
    for (const std::string& entry : entries) {
        const std::string child = name + "/" + entry;
        struct stat child_info {};
        // stat follows links: a link to a file counts as that file, and a broken link fails here
        // and is skipped.
        if (::stat((base + child).c_str(), &child_info) != 0) continue;
        if (S_ISDIR(child_info.st_mode)) {
            list_loose(base, child, visited, names);
        } else if (S_ISREG(child_info.st_mode) && !child.ends_with(".lock")) {
            names.push_back(child);
        }
    }
}

bool ignores_case(git_repository* repo) {
    git_config* config = nullptr;
    if (git_repository_config_snapshot(&config, repo) < 0) return false;
    int value = 0;
    // A failed snapshot, an unset key or a value that is not boolean all count as case kept.
    const bool ignores = git_config_get_bool(&value, config, "core.ignorecase") == 0 && value != 0;
    git_config_free(config);
    return ignores;
}

// The loose reference files libgit2 would list, in its order when
// `in_order` (which asks the configuration), else in any order.
std::vector<std::string> loose_names(git_repository* repo, bool in_order) {
    const std::string common = with_slash(git_repository_commondir(repo));
    const std::string own = with_slash(git_repository_path(repo));
    const bool worktree = git_repository_is_worktree(repo) == 1;
    const bool icase = in_order && ignores_case(repo);
    auto sorted = [&](std::vector<std::string> names) {
        if (!in_order) return names;
        std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
            // With case ignored, "refs/heads/a" sorts before "refs/heads/B"; in byte order "B"
            // (66) comes before "a" (97).
            return icase ? strcasecmp(a.c_str(), b.c_str()) < 0 : a < b;
        });
        return names;
    };
    VisitedDirs visited;
    std::vector<std::string> found;
    list_loose(common, "refs", visited, found);
    std::vector<std::string> names;
    // In a linked worktree the per-worktree names under the common directory are dropped; the
    // worktree's own ones follow all the shared ones, each group sorted by itself.
    for (std::string& name : sorted(std::move(found)))
        if (!worktree || !per_worktree(name)) names.push_back(std::move(name));
    if (worktree) {
        std::vector<std::string> own_found;
        // The visited set is shared, so a directory already entered under the common refs is not
        // listed again here.
        list_loose(own, "refs", visited, own_found);
        for (std::string& name : sorted(std::move(own_found)))
            if (per_worktree(name)) names.push_back(std::move(name));
    }
    return names;
}

}  // namespace

bool for_each_readable_reference(git_repository* repo, const std::function<void(git_reference*)>& visit) {
    const std::string common = with_slash(git_repository_commondir(repo));
    const bool packed_safe = safe_to_open(common + "packed-refs");
    // Without a packed-refs file that passes safe_to_open nothing is iterated: `listed` stays
    // empty, the result is false, and every loose file is looked up alone.
    bool whole = packed_safe;

    std::vector<ReferencePtr> listed;
    std::unordered_set<std::string> listed_names;
    if (packed_safe) {
        git_reference_iterator* raw_iter = nullptr;
        if (git_reference_iterator_new(&raw_iter, repo) < 0) return false;
        ReferenceIteratorPtr iter(raw_iter);
        for (;;) {
            git_reference* raw_ref = nullptr;
            const int rc = git_reference_next(&raw_ref, iter.get());
            if (rc == GIT_ITEROVER) break;
            // A failed step is skipped and the iteration goes on; the false result tells the
            // caller the list may be incomplete.
            if (rc < 0) {
                whole = false;
                continue;
            }
            listed_names.insert(git_reference_name(raw_ref));
            listed.emplace_back(raw_ref);
        }
    }

    // Mostly libgit2 listed every loose file; otherwise the loose ones are
    // looked up one by one, the broken ones left out, and the packed ones
    // follow.
    const std::vector<std::string> unordered = loose_names(repo, false);
    // A loose file on disk that the iteration did not yield means its list is incomplete, so its
    // order is not used.
    const bool cut_short =
        !packed_safe || std::any_of(unordered.begin(), unordered.end(),
                                    [&](const std::string& name) { return listed_names.count(name) == 0; });
    if (!cut_short) {
        for (const ReferencePtr& ref : listed) visit(ref.get());
        return whole;
    }
    const std::vector<std::string> loose = loose_names(repo, true);
    std::unordered_set<std::string> read_loose;
    for (const std::string& name : loose) {
        git_reference* raw = nullptr;
        // A loose file that cannot be parsed does not fall back on packed-refs.
        if (git_reference_lookup(&raw, repo, name.c_str()) < 0) continue;
        ReferencePtr ref(raw);
        read_loose.insert(name);
        visit(ref.get());
    }
    // Each iterated reference whose name was not read as a loose file follows, in iteration order.
    for (const ReferencePtr& ref : listed)
        if (read_loose.count(git_reference_name(ref.get())) == 0) visit(ref.get());
    return whole;
}

bool head_safe_to_read(git_repository* repo) {
    const std::string own = with_slash(git_repository_path(repo));
    const std::string common = with_slash(git_repository_commondir(repo));
    const FileRead head = read_small_file(own + "HEAD");
    if (head.state == FileReadState::unreadable) return false;
    // A missing HEAD, or one holding an id rather than "ref: ", leads to no further file.
    if (head.state == FileReadState::missing || !head.bytes.starts_with("ref: ")) return true;
    // For "ref: refs/heads/main\n" this gives "refs/heads/main" once the trailing newline is
    // stripped.
    std::string name = head.bytes.substr(5);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r' || name.back() == ' ')) name.pop_back();
    if (name.empty() || name.find('\0') != std::string::npos) return true;
    const std::string path = (per_worktree(name) ? own : common) + name;
    struct stat info {};
    // An existing file that is neither regular nor a directory, such as a FIFO, makes HEAD unsafe.
    if (::stat(path.c_str(), &info) == 0) return S_ISREG(info.st_mode) || S_ISDIR(info.st_mode);
    // With no file of that name, the reference can only resolve through packed-refs, so that file
    // must pass safe_to_open.
    return safe_to_open(common + "packed-refs");
}

bool index_safe_to_read(git_repository* repo) {
    return safe_to_open(with_slash(git_repository_path(repo)) + "index");
}

}  // namespace lorvex
