#pragma once

// Owning handles for libgit2 objects, and opening a repository by discovery.

#include <git2.h>

#include <memory>
#include <mutex>
#include <string>

namespace lorvex {

template <typename T, void (*Free)(T*)>
struct GitDeleter {
    void operator()(T* p) const noexcept {
        if (p != nullptr) Free(p);
    }
};

template <typename T, void (*Free)(T*)>
using GitPtr = std::unique_ptr<T, GitDeleter<T, Free>>;

using RepositoryPtr = GitPtr<git_repository, git_repository_free>;
using CommitPtr = GitPtr<git_commit, git_commit_free>;
using TreePtr = GitPtr<git_tree, git_tree_free>;
using ReferencePtr = GitPtr<git_reference, git_reference_free>;
using ReferenceIteratorPtr = GitPtr<git_reference_iterator, git_reference_iterator_free>;
using BranchIteratorPtr = GitPtr<git_branch_iterator, git_branch_iterator_free>;
using RevwalkPtr = GitPtr<git_revwalk, git_revwalk_free>;
using DiffPtr = GitPtr<git_diff, git_diff_free>;
using DiffStatsPtr = GitPtr<git_diff_stats, git_diff_stats_free>;
using PatchPtr = GitPtr<git_patch, git_patch_free>;
using IndexPtr = GitPtr<git_index, git_index_free>;
using ObjectPtr = GitPtr<git_object, git_object_free>;

// Buffers are values, not pointers; this releases one on scope exit.
struct GitBuf {
    git_buf buf = GIT_BUF_INIT;
    GitBuf() = default;
    GitBuf(const GitBuf&) = delete;
    GitBuf& operator=(const GitBuf&) = delete;
    ~GitBuf() { git_buf_dispose(&buf); }
};

// Initialises libgit2 once per process; later calls do nothing.
void ensure_libgit2();

// Whether libgit2 may open the repository at `git_dir`: the files it reads
// while opening (the configuration, shallow, info/grafts) are missing,
// regular files or directories; commondir it reads only when it is a
// regular file. A FIFO there would hold the open
// for ever; such a repository counts as one that cannot be opened.
bool repository_files_safe(const std::string& git_dir);

// When the index file is something libgit2 would block on (a FIFO), gives
// `repo` an empty index of its own in memory instead: a commit's diff looks
// into the index for attributes. The pseudo rows look at the file itself.
void keep_index_from_blocking(git_repository* repo);

// Searches upward from `path` (crossing file systems, no ceiling directories)
// and opens the git directory found. Null when either step fails.
// The handle reads through the object database of the previous handle of
// the same repository on this thread while nothing in the object
// directories shows that an object may have gone.
RepositoryPtr open_repository(const std::string& path);

// Opens the repository at `workdir` (no search) for reading on a second
// thread. Such handles carry an object database of their own from one to
// the next, one handle at a time: `hold` keeps it for this one and must
// outlive the handle (while another holds it, the handle gets a new one).
RepositoryPtr open_repository_apart(const std::string& workdir, std::unique_lock<std::mutex>& hold);

// For tests and benchmarks: the next handle builds its object database anew.
void drop_carried_objects();

}  // namespace lorvex
