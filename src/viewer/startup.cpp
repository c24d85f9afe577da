/*
 * Start-up helpers that use libgit2 to test whether a path opens as a repository and to turn its
 * working directory into a window title name. Any handle is only opened for the call and released
 * when the RepositoryPtr goes out of scope.
 */
#include "viewer/startup.h"

#include <git2.h>

#include "base/utf8.h"
#include "repository/git_handle.h"

namespace lorvex {

std::string title_name_for_workdir(const char* workdir) {
    if (workdir == nullptr) return APP_NAME;
    std::string dir = workdir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    size_t slash = dir.rfind('/');
    std::string last = slash == std::string::npos ? dir : dir.substr(slash + 1);
    if (last.empty() || !is_valid_utf8(last)) return APP_NAME;
    return last;
}

std::string window_title(const std::string& name) {
    return std::string(APP_NAME) + " \u2014 " + name;
}

// The opened handle is a temporary and is dropped at once.
bool repository_opens(const std::string& path) { return open_repository(path) != nullptr; }

std::optional<std::string> read_title_name(const std::string& path) {
    RepositoryPtr repo = open_repository(path);
    if (!repo) return std::nullopt;
    // git_repository_workdir gives null for a bare repository, which title_name_for_workdir maps
    // to APP_NAME.
    return title_name_for_workdir(git_repository_workdir(repo.get()));
}

std::string not_a_repository_message(const std::string& path) {
    return "Not a git repository: " + path;
}

}  // namespace lorvex
