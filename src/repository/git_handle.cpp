#include "repository/git_handle.h"

#include "repository/object_guard.h"

#include <mutex>

namespace lorvex {

void ensure_libgit2() {
    static std::once_flag once;
    std::call_once(once, [] { git_libgit2_init(); });
}

RepositoryPtr open_repository(const std::string& path) {
    ensure_libgit2();
    GitBuf found;
    if (git_repository_discover(&found.buf, path.c_str(), 1, nullptr) < 0) return nullptr;
    git_repository* raw = nullptr;
    if (git_repository_open(&raw, found.buf.ptr) < 0) return nullptr;
    RepositoryPtr repo(raw);
    // Loose objects are read only through the guard, or not at all.
    if (!install_object_guard(repo.get())) return nullptr;
    return repo;
}

}  // namespace lorvex
