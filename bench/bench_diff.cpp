// Times load_diff.
//
//   bench_diff REPO COMMIT [RUNS]   the diff of COMMIT (any revision, or the words
//                                   "worktree" / "index") in the repository at REPO
//   bench_diff fixtures [RUNS]      builds five repositories under /tmp (commits
//                                   changing 2,000 and 100,000 files; a commit whose patch has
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

#include "diff_fixtures.h"
#include "repository/diff.h"
#include "repository/git_handle.h"

namespace fs = std::filesystem;
using namespace lorvex;
using namespace lorvex::bench;

namespace {

// A commit adding one file of `text`.
Fixture make_added_file(const fs::path& base, const std::string& name, const std::string& label,
                        const std::string& text) {
    // The repository for a fixture is the bare-named directory base/name.git, and its returned
    // path and commit id are what time_diff opens and resolves later.
    const fs::path path = base / (name + ".git");
    RepositoryPtr repo = init_repo(path);
    // Both trees start with the same "hello\n" blob, so the second commit differs from its parent
    // only by the added blob of `text`, and its diff is that one added file.
    const std::vector<std::vector<git_oid>> before = {{write_blob(repo.get(), "hello\n")}};
    const std::vector<std::vector<git_oid>> after = {{write_blob(repo.get(), "hello\n"), write_blob(repo.get(), text)}};
    // The second commit takes the first as its only parent, so loading the diff of the returned id
    // compares exactly these two trees.
    const git_oid first = write_commit(repo.get(), write_tree(repo.get(), before), nullptr, "First\n", 1700000000);
    const git_oid second = write_commit(repo.get(), write_tree(repo.get(), after), &first, "Add a file\n", 1700000060);
    return {label, path, hex(second)};
}

// 200 MB of text in 2.6 million short lines: shown as binary, past the threshold.
Fixture make_huge_file(const fs::path& base) {
    std::string text;
    // The loop stops only once the size reaches 200,000,000, and each generated line is shorter
    // than the 100-byte buffer, so the final append overshoots by under 100 bytes and the reserve
    // holds the whole text without reallocating.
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
    // Every seventh byte becomes a letter chosen by its index mod 26 (index 0 gives 'a', index 7
    // gives 'h'), so the text is not one repeated byte; it has no newline, so it stays a single
    // line.
    for (size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
    return make_added_file(base, "long-line", "20 MB single line", text);
}

// The words "worktree" and "index" map straight to WORKING_TREE_ID and INDEX_ID without touching
// the repository. Any other spec is parsed with git_revparse_single and peeled to a commit, so a
// tag or branch name works, while a spec naming a tree or blob fails the peel and returns false.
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

// Returns 1 when the repository or commit cannot be found, so main can OR the statuses of several
// fixtures. The file, line and change counts come from the last run only, since each run
// overwrites them and resets the sums.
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
    // Sorting puts the minimum at the front and the maximum at the back; ms[size / 2] is the upper
    // middle for even counts, so 4 runs report the third smallest. runs_arg keeps runs at least 1,
    // so ms is never empty.
    std::sort(ms.begin(), ms.end());
    std::printf("%s: %zu files, %llu added, %llu removed, %zu lines; load_diff over %d runs: "
                "min %.1f ms, median %.1f ms, max %.1f ms\n",
                label.c_str(), files, static_cast<unsigned long long>(added),
                static_cast<unsigned long long>(removed), lines, runs, ms.front(),
                ms[ms.size() / 2], ms.back());
    return 0;
}

// A missing argument, zero, a negative number or text that atoi reads as 0 all give 5 runs: "abc"
// and "-3" both end up as 5.
int runs_arg(int argc, char** argv, int index) {
    const int runs = argc > index ? std::atoi(argv[index]) : 5;
    return runs > 0 ? runs : 5;
}

}  // namespace

int main(int argc, char** argv) {
    ensure_libgit2();
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "fixtures" || mode == "make-fixtures") {
        const fs::path base = make_fixture_base();
        // All five fixtures are built before any of them is timed. In make-fixtures mode each
        // printed line gives a name, a path and a commit id that can be passed back as REPO
        // COMMIT.
        const std::vector<Fixture> fixtures = {make_many_files(base), make_hundred_thousand_files(base),
                                               make_long_patch(base), make_long_line(base), make_huge_file(base)};
        int status = 0;
        for (const Fixture& f : fixtures) {
            if (mode == "make-fixtures")
                std::printf("%s: %s %s\n", f.name.c_str(), f.path.c_str(), f.commit.c_str());
            else
                status |= time_diff(f.name, f.path, f.commit, runs_arg(argc, argv, 2));
        }
        // Only the timing mode removes the base directory; make-fixtures leaves the repositories
        // in place for later runs.
        if (mode == "fixtures") fs::remove_all(base);
        return status;
    }
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: bench_diff REPO COMMIT [RUNS] | bench_diff fixtures [RUNS] | "
                     "bench_diff make-fixtures\n");
        return 2;
    }
    // The label printed for a repository given on the command line is REPO and COMMIT joined by a
    // space.
    return time_diff(std::string(argv[1]) + " " + argv[2], argv[1], argv[2],
                     runs_arg(argc, argv, 3));
}
