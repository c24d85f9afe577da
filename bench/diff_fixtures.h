/*
 * Builds the bare repositories the diff benchmarks read, each holding a root commit and one child
 * commit that changes every file. Content goes in as blobs, then two levels of trees (directories
 * "dNN" holding files "fileNNNN.txt"), then two commits that move HEAD in turn. Each make_
 * function returns a Fixture naming the repository path and the hex id of the child commit, so a
 * benchmark diffs that commit against its parent. Any libgit2 call that returns an error ends the
 * process through check and fail, so callers never see a partial fixture.
 */
#pragma once

// The two large commits the diff benchmarks time: a commit that changes
// 2,000 files and a commit whose patch has 100,000 changed lines, each in a
// bare repository of its own built through libgit2.

#include <git2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "repository/git_handle.h"

namespace lorvex::bench {

namespace fs = std::filesystem;

// Prints the step that failed and, when libgit2 has recorded one, its last error message, then
// exits with status 1.
[[noreturn]] inline void fail(const char* what) {
    const git_error* e = git_error_last();
    std::fprintf(stderr, "bench: %s%s%s\n", what, e ? ": " : "", e ? e->message : "");
    std::exit(1);
}

// libgit2 reports errors as negative return codes; zero and positive values pass through.
inline void check(int code, const char* what) {
    if (code < 0) fail(what);
}

using TreeBuilderPtr = GitPtr<git_treebuilder, git_treebuilder_free>;
using SignaturePtr = GitPtr<git_signature, git_signature_free>;

// A blob id is the hash of its content, so equal strings share one blob and one id.
inline git_oid write_blob(git_repository* repo, const std::string& content) {
    git_oid oid;
    check(git_blob_create_from_buffer(&oid, repo, content.data(), content.size()), "blob");
    return oid;
}

// A tree of dirs/files: `files[d][f]` is the blob of "dNN/fileNNNN.txt".
inline git_oid write_tree(git_repository* repo, const std::vector<std::vector<git_oid>>& dirs) {
    git_treebuilder* raw = nullptr;
    // The root builder collects one subtree entry per directory.
    check(git_treebuilder_new(&raw, repo, nullptr), "treebuilder");
    TreeBuilderPtr root(raw);
    for (size_t d = 0; d < dirs.size(); ++d) {
        // `raw` is reused for each directory's builder, which `sub` then holds.
        check(git_treebuilder_new(&raw, repo, nullptr), "treebuilder");
        TreeBuilderPtr sub(raw);
        for (size_t f = 0; f < dirs[d].size(); ++f) {
            char name[32];
            // Four zero-padded digits keep the names in numeric order for up to 10,000 files: f =
            // 7 gives "file0007.txt".
            std::snprintf(name, sizeof name, "file%04zu.txt", f);
            check(git_treebuilder_insert(nullptr, sub.get(), name, &dirs[d][f], GIT_FILEMODE_BLOB),
                  "insert");
        }
        git_oid sub_oid;
        // The subtree must be written first, because the root records only its id.
        check(git_treebuilder_write(&sub_oid, sub.get()), "tree");
        char name[32];
        // Two digits: d = 3 gives "d03".
        std::snprintf(name, sizeof name, "d%02zu", d);
        check(git_treebuilder_insert(nullptr, root.get(), name, &sub_oid, GIT_FILEMODE_TREE),
              "insert");
    }
    git_oid oid;
    check(git_treebuilder_write(&oid, root.get()), "tree");
    return oid;
}

// `when` is seconds since the Unix epoch with offset 0, and a null `parent_oid` makes a root
// commit. Passing "HEAD" moves the current branch to each new commit, so the child has to be
// written after its parent.
inline git_oid write_commit(git_repository* repo, const git_oid& tree_oid, const git_oid* parent_oid,
                     const char* message, int64_t when) {
    git_signature* raw_sig = nullptr;
    check(git_signature_new(&raw_sig, "Bench", "bench@example.com", when, 0), "signature");
    SignaturePtr sig(raw_sig);
    git_tree* raw_tree = nullptr;
    check(git_tree_lookup(&raw_tree, repo, &tree_oid), "tree lookup");
    TreePtr tree(raw_tree);
    CommitPtr parent;
    if (parent_oid != nullptr) {
        git_commit* raw = nullptr;
        check(git_commit_lookup(&raw, repo, parent_oid), "parent lookup");
        parent.reset(raw);
    }
    // The array always has one slot. With no parent the count passed is 0, so libgit2 takes none
    // of it.
    const git_commit* parents[1] = {parent.get()};
    git_oid oid;
    check(git_commit_create(&oid, repo, "HEAD", sig.get(), sig.get(), nullptr, message,
                            tree.get(), parent ? 1 : 0, parents),
          "commit");
    return oid;
}

inline RepositoryPtr init_repo(const fs::path& path) {
    git_repository* raw = nullptr;
    // The third argument 1 makes the repository bare: objects only, no working tree.
    check(git_repository_init(&raw, path.c_str(), 1), "init");
    return RepositoryPtr(raw);
}

inline std::string hex(const git_oid& oid) {
    // The buffer holds every hex digit of the id plus the terminating NUL.
    char buf[GIT_OID_HEXSZ + 1];
    git_oid_tostr(buf, sizeof buf, &oid);
    return buf;
}

struct Fixture {
    std::string name;
    fs::path path;
    std::string commit;
};

// 2,000 files of 40 lines in 20 directories; the commit changes one line in each.
inline Fixture make_many_files(const fs::path& base) {
    const fs::path path = base / "many-files.git";
    RepositoryPtr repo = init_repo(path);
    // 20 × 100 gives the 2,000 files, each with 40 lines.
    constexpr size_t DIRS = 20, PER_DIR = 100, LINES = 40;
    std::vector<std::vector<git_oid>> before(DIRS), after(DIRS);
    for (size_t d = 0; d < DIRS; ++d) {
        for (size_t f = 0; f < PER_DIR; ++f) {
            std::string a, b;
            for (size_t l = 0; l < LINES; ++l) {
                // The directory, file and line numbers make every line and every file distinct, so
                // no two files share a blob.
                std::string line = "dir " + std::to_string(d) + " file " + std::to_string(f) +
                                   " line " + std::to_string(l) + "\n";
                a += line;
                b += l == LINES / 2 ? "changed " + line : line;
            }
            before[d].push_back(write_blob(repo.get(), a));
            after[d].push_back(write_blob(repo.get(), b));
        }
    }
    // The times are fixed and 60 seconds apart, so the commit ids come out the same on every run.
    const git_oid first = write_commit(repo.get(), write_tree(repo.get(), before), nullptr,
                                       "2,000 files\n", 1700000000);
    const git_oid second = write_commit(repo.get(), write_tree(repo.get(), after), &first,
                                        "Change one line in each of 2,000 files\n", 1700000060);
    return {"2,000 changed files", path, hex(second)};
}

// 100,000 files of 3 lines in 100 directories; the commit changes each file's
// middle line: a patch of many small files, found line by line.
inline Fixture make_hundred_thousand_files(const fs::path& base) {
    const fs::path path = base / "hundred-thousand-files.git";
    RepositoryPtr repo = init_repo(path);
    constexpr size_t DIRS = 100, PER_DIR = 1000;
    std::vector<std::vector<git_oid>> before(DIRS), after(DIRS);
    for (size_t d = 0; d < DIRS; ++d) {
        for (size_t f = 0; f < PER_DIR; ++f) {
            const std::string name = std::to_string(d) + "/" + std::to_string(f);
            // The first line makes each file's content unique: d = 3, f = 7 gives "first
            // 3/7\nmiddle\nlast\n".
            before[d].push_back(write_blob(repo.get(), "first " + name + "\nmiddle\nlast\n"));
            after[d].push_back(write_blob(repo.get(), "first " + name + "\nchanged\nlast\n"));
        }
    }
    const git_oid first = write_commit(repo.get(), write_tree(repo.get(), before), nullptr,
                                       "100,000 files\n", 1700000000);
    const git_oid second = write_commit(repo.get(), write_tree(repo.get(), after), &first,
                                        "Change one line in each of 100,000 files\n", 1700000060);
    return {"100,000 changed files", path, hex(second)};
}

// One file of 50,000 lines, every line changed: 100,000 added and removed lines.
inline Fixture make_long_patch(const fs::path& base) {
    const fs::path path = base / "long-patch.git";
    RepositoryPtr repo = init_repo(path);
    constexpr size_t LINES = 50000;
    std::string a, b;
    for (size_t l = 0; l < LINES; ++l) {
        // No line is the same in both versions, so the diff removes 50,000 lines and adds 50,000.
        a += "old line " + std::to_string(l) + " of the long file\n";
        b += "new line " + std::to_string(l) + " of the long file\n";
    }
    // One directory holding one file, written as "d00/file0000.txt".
    const std::vector<std::vector<git_oid>> before = {{write_blob(repo.get(), a)}};
    const std::vector<std::vector<git_oid>> after = {{write_blob(repo.get(), b)}};
    const git_oid first = write_commit(repo.get(), write_tree(repo.get(), before), nullptr,
                                       "Long file\n", 1700000000);
    const git_oid second = write_commit(repo.get(), write_tree(repo.get(), after), &first,
                                        "Rewrite every line\n", 1700000060);
    return {"100,000-line patch", path, hex(second)};
}

// A fresh directory under /tmp for the fixtures.
inline fs::path make_fixture_base() {
    std::string tmpl = "/tmp/lorvex-bench-XXXXXX";
    // mkdtemp replaces the XXXXXX in place through the string's writable buffer and creates the
    // directory, so the returned path is the new directory.
    if (mkdtemp(tmpl.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return tmpl;
}

}  // namespace lorvex::bench
