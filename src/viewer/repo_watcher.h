#pragma once

// Watches the repository's HEAD, index and references so that the view
// reloads when they change on disk. The notifier's thread only sets the
// shared flag and asks for a repaint; the next frame does the reload.

#include <git2.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/file_notifier.h"

namespace lorvex {

struct RepoWatch {
    std::filesystem::path path;
    WatchMode mode = WatchMode::non_recursive;
};

// The directory holding the references: the trimmed content of "commondir"
// in `git_dir` (relative to `git_dir` unless absolute), or `git_dir` itself
// when that file is missing or not UTF-8 text.
std::filesystem::path read_common_dir(const std::filesystem::path& git_dir);

// Component by component: "." and a trailing separator make no difference,
// ".." is not resolved.
bool same_directory(const std::filesystem::path& a, const std::filesystem::path& b);

// The watched paths in the order they are registered.
std::vector<RepoWatch> repo_watches(const std::filesystem::path& git_dir);

// The notifier's callback: a create, modify or remove sets the flag and
// requests a repaint; anything else, errors included, is ignored.
void on_repo_event(const FileNotice& notice, std::atomic<bool>& repo_changed);

// Creates a watcher with `callback` and registers the watches of the
// repository at `git_dir`; null when no watcher can be created.
std::shared_ptr<FileNotifier> start_repo_watcher(const std::filesystem::path& git_dir,
                                                 FileNotifier::Callback callback);

// Creates the watcher for `repo` and registers its watches; a path that
// cannot be watched is left out. Null when no watcher can be created.
std::shared_ptr<FileNotifier> start_repo_watcher(git_repository* repo,
                                                 std::shared_ptr<std::atomic<bool>> repo_changed);

}  // namespace lorvex
