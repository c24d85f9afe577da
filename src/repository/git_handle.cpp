#include "repository/git_handle.h"

#include "platform/file_read.h"
#include "repository/object_guard.h"

#include <git2/sys/repository.h>

#include <cctype>

#include <mutex>

namespace lorvex {

void ensure_libgit2() {
    static std::once_flag once;
    std::call_once(once, [] { git_libgit2_init(); });
}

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
    // Loose objects are read only through the guard, or not at all.
    if (!install_object_guard(repo.get())) return nullptr;
    keep_index_from_blocking(repo.get());
    return repo;
}

}  // namespace lorvex
