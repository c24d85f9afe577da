// Times load_diff.
//
//   bench_diff REPO COMMIT [RUNS]   the diff of COMMIT (any revision, or the words
//                                   "worktree" / "index") in the repository at REPO
//   bench_diff fixtures [RUNS]      builds four repositories under /tmp (a commit
//                                   changing 2,000 files; a commit whose patch has
//                                   100,000 changed lines; commits adding a 20 MB
//                                   single line and a 200 MB text file), times
//                                   them, removes them
//   bench_diff make-fixtures        builds them under /tmp, prints where, keeps them

#include <git2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "repository/diff.h"
#include "repository/git_handle.h"

namespace fs = std::filesystem;
using namespace lorvex;

namespace {

[[noreturn]] void fail(const char* what) {
    const git_error* e = git_error_last();
    std::fprintf(stderr, "bench_diff: %s%s%s\n", what, e ? ": " : "", e ? e->message : "");
    std::exit(1);
}

void check(int code, const char* what) {
    if (code < 0) fail(what);
}

using TreeBuilderPtr = GitPtr<git_treebuilder, git_treebuilder_free>;
using SignaturePtr = GitPtr<git_signature, git_signature_free>;

git_oid write_blob(git_repository* repo, const std::string& content) {
    git_oid oid;
    check(git_blob_create_from_buffer(&oid, repo, content.data(), content.size()), "blob");
    return oid;
}

// A tree of dirs/files: `files[d][f]` is the blob of "dNN/fileNNNN.txt".
git_oid write_tree(git_repository* repo, const std::vector<std::vector<git_oid>>& dirs) {
    git_treebuilder* raw = nullptr;
    check(git_treebuilder_new(&raw, repo, nullptr), "treebuilder");
    TreeBuilderPtr root(raw);
    for (size_t d = 0; d < dirs.size(); ++d) {
        check(git_treebuilder_new(&raw, repo, nullptr), "treebuilder");
        TreeBuilderPtr sub(raw);
        for (size_t f = 0; f < dirs[d].size(); ++f) {
            char name[32];
            std::snprintf(name, sizeof name, "file%04zu.txt", f);
            check(git_treebuilder_insert(nullptr, sub.get(), name, &dirs[d][f], GIT_FILEMODE_BLOB),
                  "insert");
        }
        git_oid sub_oid;
        check(git_treebuilder_write(&sub_oid, sub.get()), "tree");
        char name[32];
        std::snprintf(name, sizeof name, "d%02zu", d);
        check(git_treebuilder_insert(nullptr, root.get(), name, &sub_oid, GIT_FILEMODE_TREE),
              "insert");
    }
    git_oid oid;
    check(git_treebuilder_write(&oid, root.get()), "tree");
    return oid;
}

git_oid write_commit(git_repository* repo, const git_oid& tree_oid, const git_oid* parent_oid,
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
    const git_commit* parents[1] = {parent.get()};
    git_oid oid;
    check(git_commit_create(&oid, repo, "HEAD", sig.get(), sig.get(), nullptr, message,
                            tree.get(), parent ? 1 : 0, parents),
          "commit");
    return oid;
}

RepositoryPtr init_repo(const fs::path& path) {
    git_repository* raw = nullptr;
    check(git_repository_init(&raw, path.c_str(), 1), "init");
    return RepositoryPtr(raw);
}

std::string hex(const git_oid& oid) {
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
Fixture make_many_files(const fs::path& base) {
    const fs::path path = base / "many-files.git";
    RepositoryPtr repo = init_repo(path);
    constexpr size_t DIRS = 20, PER_DIR = 100, LINES = 40;
    std::vector<std::vector<git_oid>> before(DIRS), after(DIRS);
    for (size_t d = 0; d < DIRS; ++d) {
        for (size_t f = 0; f < PER_DIR; ++f) {
            std::string a, b;
            for (size_t l = 0; l < LINES; ++l) {
                std::string line = "dir " + std::to_string(d) + " file " + std::to_string(f) +
                                   " line " + std::to_string(l) + "\n";
                a += line;
                b += l == LINES / 2 ? "changed " + line : line;
            }
            before[d].push_back(write_blob(repo.get(), a));
            after[d].push_back(write_blob(repo.get(), b));
        }
    }
    const git_oid first = write_commit(repo.get(), write_tree(repo.get(), before), nullptr,
                                       "2,000 files\n", 1700000000);
    const git_oid second = write_commit(repo.get(), write_tree(repo.get(), after), &first,
                                        "Change one line in each of 2,000 files\n", 1700000060);
    return {"2,000 changed files", path, hex(second)};
}

// One file of 50,000 lines, every line changed: 100,000 added and removed lines.
Fixture make_long_patch(const fs::path& base) {
    const fs::path path = base / "long-patch.git";
    RepositoryPtr repo = init_repo(path);
    constexpr size_t LINES = 50000;
    std::string a, b;
    for (size_t l = 0; l < LINES; ++l) {
        a += "old line " + std::to_string(l) + " of the long file\n";
        b += "new line " + std::to_string(l) + " of the long file\n";
    }
    const std::vector<std::vector<git_oid>> before = {{write_blob(repo.get(), a)}};
    const std::vector<std::vector<git_oid>> after = {{write_blob(repo.get(), b)}};
    const git_oid first = write_commit(repo.get(), write_tree(repo.get(), before), nullptr,
                                       "Long file\n", 1700000000);
    const git_oid second = write_commit(repo.get(), write_tree(repo.get(), after), &first,
                                        "Rewrite every line\n", 1700000060);
    return {"100,000-line patch", path, hex(second)};
}

// A commit adding one file of `text`.
Fixture make_added_file(const fs::path& base, const std::string& name, const std::string& label,
                        const std::string& text) {
    const fs::path path = base / (name + ".git");
    RepositoryPtr repo = init_repo(path);
    const std::vector<std::vector<git_oid>> before = {{write_blob(repo.get(), "hello\n")}};
    const std::vector<std::vector<git_oid>> after = {{write_blob(repo.get(), "hello\n"), write_blob(repo.get(), text)}};
    const git_oid first = write_commit(repo.get(), write_tree(repo.get(), before), nullptr, "First\n", 1700000000);
    const git_oid second = write_commit(repo.get(), write_tree(repo.get(), after), &first, "Add a file\n", 1700000060);
    return {label, path, hex(second)};
}

// 200 MB of text in 2.6 million short lines: shown as binary, past the threshold.
Fixture make_huge_file(const fs::path& base) {
    std::string text;
    text.reserve(200'000'000 + 100);
    char line[100];
    for (size_t i = 0; text.size() < 200'000'000; ++i) {
        std::snprintf(line, sizeof line, "line %09zu of a generated data file, %zu\n", i, i * 7919 % 100000);
        text += line;
    }
    return make_added_file(base, "huge-file", "200 MB text file", text);
}

// A single line of 20 MB (minified text): under the threshold, shown as text.
Fixture make_long_line(const fs::path& base) {
    std::string text(20'000'000, 'x');
    for (size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
    return make_added_file(base, "long-line", "20 MB single line", text);
}

bool resolve(git_repository* repo, const std::string& spec, git_oid& out) {
    if (spec == "worktree") { out = WORKING_TREE_ID; return true; }
    if (spec == "index") { out = INDEX_ID; return true; }
    git_object* raw = nullptr;
    if (git_revparse_single(&raw, repo, spec.c_str()) < 0) return false;
    ObjectPtr obj(raw);
    git_object* peeled = nullptr;
    if (git_object_peel(&peeled, obj.get(), GIT_OBJECT_COMMIT) < 0) return false;
    ObjectPtr commit(peeled);
    out = *git_object_id(commit.get());
    return true;
}

int time_diff(const std::string& label, const fs::path& path, const std::string& spec, int runs) {
    RepositoryPtr repo = open_repository(path.string());
    if (!repo) {
        std::fprintf(stderr, "bench_diff: not a git repository: %s\n", path.c_str());
        return 1;
    }
    git_oid id;
    if (!resolve(repo.get(), spec, id)) {
        std::fprintf(stderr, "bench_diff: no commit %s\n", spec.c_str());
        return 1;
    }
    std::vector<double> ms;
    size_t lines = 0, files = 0;
    uint64_t added = 0, removed = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        DiffView view = load_diff(repo.get(), id, DiffSettings{});
        const auto stop = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
        lines = view.lines.size();
        files = view.files.size();
        added = removed = 0;
        for (const auto& f : view.files) {
            added += f.additions;
            removed += f.deletions;
        }
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%s: %zu files, %llu added, %llu removed, %zu lines; load_diff over %d runs: "
                "min %.1f ms, median %.1f ms, max %.1f ms\n",
                label.c_str(), files, static_cast<unsigned long long>(added),
                static_cast<unsigned long long>(removed), lines, runs, ms.front(),
                ms[ms.size() / 2], ms.back());
    return 0;
}

fs::path make_base() {
    std::string tmpl = "/tmp/lorvex-bench-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return tmpl;
}

int runs_arg(int argc, char** argv, int index) {
    const int runs = argc > index ? std::atoi(argv[index]) : 5;
    return runs > 0 ? runs : 5;
}

}  // namespace

int main(int argc, char** argv) {
    ensure_libgit2();
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "fixtures" || mode == "make-fixtures") {
        const fs::path base = make_base();
        const std::vector<Fixture> fixtures = {make_many_files(base), make_long_patch(base), make_long_line(base),
                                               make_huge_file(base)};
        int status = 0;
        for (const Fixture& f : fixtures) {
            if (mode == "make-fixtures")
                std::printf("%s: %s %s\n", f.name.c_str(), f.path.c_str(), f.commit.c_str());
            else
                status |= time_diff(f.name, f.path, f.commit, runs_arg(argc, argv, 2));
        }
        if (mode == "fixtures") fs::remove_all(base);
        return status;
    }
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: bench_diff REPO COMMIT [RUNS] | bench_diff fixtures [RUNS] | "
                     "bench_diff make-fixtures\n");
        return 2;
    }
    return time_diff(std::string(argv[1]) + " " + argv[2], argv[1], argv[2],
                     runs_arg(argc, argv, 3));
}
