// Times the repository reader on a repository given by path:
//   bench_repository PATH [RUNS]      every group below
//   bench_repository PATH startup     one first load, then resident memory
//   bench_repository PATH libgit2-walk   libgit2's own walk alone, the same way
// Each timed group is one function; add new groups next to the others and
// call them from main. The refresh groups write a commit object and move
// refs of the repository (restored afterwards): use a scratch repository.

#include "base/clock.h"
#include "repository/commits.h"
#include "repository/git_handle.h"
#include "repository/lanes.h"
#include "repository/repository_cache.h"

#include <git2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace lorvex;

// path is the first argument. runs is the number of samples per figure; main replaces the default
// of 7 with the second argument, raised to at least 1.
struct Options {
    std::string path;
    int runs = 7;
};

// Takes the samples by value and sorts its own copy. An odd count gives the middle sample, an even
// count averages the two middle ones ({1, 2, 3, 4} gives 2.5), and no samples give 0.
double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    size_t n = samples.size();
    if (n == 0) return 0;
    return n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

// Runs `setup` untimed and `body` timed, `runs` times; prints and returns the median in ms.
double measure(const char* name, int runs, const std::function<void()>& setup,
               const std::function<size_t()>& body) {
    // setup runs before every timed body, so each sample starts from the state setup leaves. The
    // printed row count is whatever the last body returned.
    std::vector<double> samples;
    size_t items = 0;
    for (int i = 0; i < runs; ++i) {
        setup();
        double start = monotonic_seconds();
        items = body();
        samples.push_back((monotonic_seconds() - start) * 1000.0);
    }
    double mid = median(samples);
    std::printf("%-40s %10.2f ms  (min %.2f, max %.2f; %zu rows)\n", name, mid,
                *std::min_element(samples.begin(), samples.end()),
                *std::max_element(samples.begin(), samples.end()), items);
    return mid;
}

// The viewer opens the repository again for every operation; so do the timed calls.
RepositoryPtr open_or_die(const std::string& path) {
    // The process ends with status 1 when the path is not a repository, so callers never receive
    // an empty handle.
    RepositoryPtr repo = open_repository(path);
    if (!repo) {
        std::fprintf(stderr, "Not a git repository: %s\n", path.c_str());
        std::exit(1);
    }
    return repo;
}

// Each call opens the repository itself, so the time measured includes opening it; the row count
// returned is what measure prints.
size_t timed_load(const std::string& path, uint64_t limit) {
    RepositoryPtr repo = open_or_die(path);
    return load_commits(repo.get(), limit).size();
}

void bench_load_commits(const Options& options) {
    const std::string& path = options.path;
    // "first" clears the repository cache before every run, so each timed load is a cold read. The
    // "repeated" groups run one load of the same limit untimed first, so the timed load reuses
    // what that load left. The ratio line divides the two medians: 40 ms first and 1.5 ms repeated
    // print 3.75 %.
    double first = measure("load_commits limit 200, first", options.runs, [] { clear_repository_cache(); },
                           [&] { return timed_load(path, 200); });
    double repeated = measure("load_commits limit 200, repeated", options.runs,
                              [&] { timed_load(path, 200); }, [&] { return timed_load(path, 200); });
    measure("load_commits limit 700, repeated", options.runs, [&] { timed_load(path, 700); },
            [&] { return timed_load(path, 700); });
    measure("load_commits limit 5000, repeated", options.runs, [&] { timed_load(path, 5000); },
            [&] { return timed_load(path, 5000); });
    measure("load_commits limit 50000, repeated", options.runs, [&] { timed_load(path, 50000); },
            [&] { return timed_load(path, 50000); });
    std::printf("%-40s %10.2f %%  (target: under 5 %%)\n", "repeated / first at limit 200",
                first > 0 ? repeated / first * 100.0 : 0.0);
}

// Resident and peak memory of this process, in MB.
std::pair<double, double> memory_mb() {
    // /proc/self/status gives values in kB. rfind(prefix, 0) == 0 is a prefix test, and atof
    // starts after the six-character label, skips the blanks and stops at " kB": "VmRSS:   204800
    // kB" gives 200 MB. A line that is missing leaves its value at 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    double rss = 0, peak = 0;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) rss = std::atof(line.c_str() + 6) / 1024.0;
        if (line.rfind("VmHWM:", 0) == 0) peak = std::atof(line.c_str() + 6) / 1024.0;
    }
    return {rss, peak};
}

// libgit2's own topological walk of the seeds the reader uses (HEAD and
// every branch), run to its end without reading any row.
size_t raw_libgit2_walk(const std::string& path) {
    RepositoryPtr repo = open_or_die(path);
    git_revwalk* walk = nullptr;
    if (git_revwalk_new(&walk, repo.get()) < 0) return 0;
    // Seeds the walk with HEAD and every local and remote branch. Symbolic branch references have
    // no direct target, so git_reference_target returns null for them and they are skipped. The
    // walk then counts every commit reachable from those seeds.
    git_revwalk_sorting(walk, GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME);
    git_revwalk_push_head(walk);
    git_branch_iterator* iter = nullptr;
    if (git_branch_iterator_new(&iter, repo.get(), GIT_BRANCH_ALL) >= 0) {
        git_reference* ref = nullptr;
        git_branch_t type;
        while (git_branch_next(&ref, &type, iter) == 0) {
            if (const git_oid* target = git_reference_target(ref)) git_revwalk_push(walk, target);
            git_reference_free(ref);
        }
        git_branch_iterator_free(iter);
    }
    size_t count = 0;
    git_oid id;
    while (git_revwalk_next(&id, walk) == 0) ++count;
    git_revwalk_free(walk);
    return count;
}

void bench_startup(const Options& options) {
    // Start-up figures use at most three runs. The walk has no setup, because libgit2's walk does
    // not go through the repository cache.
    measure("start-up: libgit2 topological walk", std::min(options.runs, 3), [] {},
            [&] { return raw_libgit2_walk(options.path); });
    measure("start-up: first load_commits(200)", std::min(options.runs, 3), [] { clear_repository_cache(); },
            [&] { return timed_load(options.path, 200); });
}

// Whether the rows read through what is remembered are those of a read that
// bypasses it.
void check_against_fresh(const Options& options, uint64_t limit) {
    // Reads once with the cache and once with it switched off, then switches it back on before
    // comparing, so the groups that follow run with the cache. A size mismatch stops the
    // row-by-row check of ids and labels at once.
    RepositoryPtr repo = open_or_die(options.path);
    std::vector<CommitRow> remembered = load_commits(repo.get(), limit);
    set_repository_cache_enabled(false);
    std::vector<CommitRow> fresh = load_commits(repo.get(), limit);
    set_repository_cache_enabled(true);
    bool same = remembered.size() == fresh.size();
    for (size_t i = 0; same && i < fresh.size(); ++i) {
        same = oid_equal(remembered[i].id, fresh[i].id) && remembered[i].labels == fresh[i].labels;
    }
    std::printf("%-40s %s (%zu rows)\n", ("same rows as a fresh read, " + std::to_string(limit)).c_str(),
                same ? "yes" : "NO", fresh.size());
}

struct RefState {
    std::string name;
    git_oid target{};
};

// The branch HEAD names (or HEAD itself when detached) and where it points.
RefState checked_out(git_repository* repo) {
    // If HEAD cannot be looked up, both the name and the target stay empty. A symbolic HEAD yields
    // the branch name it points to, such as refs/heads/main, which is then resolved to its commit;
    // a detached HEAD is recorded under the name "HEAD" itself.
    git_reference* head = nullptr;
    RefState state;
    if (git_reference_lookup(&head, repo, "HEAD") < 0) return state;
    if (git_reference_type(head) == GIT_REFERENCE_SYMBOLIC) {
        state.name = git_reference_symbolic_target(head);
    } else {
        state.name = "HEAD";
    }
    git_reference_free(head);
    git_reference_name_to_id(&state.target, repo, state.name.c_str());
    return state;
}

// One new commit on the checked-out branch (same tree as its parent), as a
// commit made outside would leave it.
void add_commit_on_top(const std::string& path, const RefState& base, int serial) {
    // Does nothing if the recorded target is not a commit. The new commit reuses its parent's
    // tree. Its signature time (4000000000 + serial) and its message both carry the serial, so
    // every call creates a distinct object. git_commit_create gets no ref to update, so the forced
    // git_reference_create is what moves base.name to the new commit.
    RepositoryPtr repo = open_or_die(path);
    git_commit* parent = nullptr;
    if (git_commit_lookup(&parent, repo.get(), &base.target) < 0) return;
    git_tree* tree = nullptr;
    git_commit_tree(&tree, parent);
    git_signature* sig = nullptr;
    git_signature_new(&sig, "Bench", "bench@example.com", 4000000000 + serial, 0);
    const git_commit* parents[] = {parent};
    git_oid id;
    std::string message = "bench commit " + std::to_string(serial) + "\n";
    git_commit_create(&id, repo.get(), nullptr, sig, sig, nullptr, message.c_str(), tree, 1, parents);
    git_reference* ref = nullptr;
    if (git_reference_create(&ref, repo.get(), base.name.c_str(), &id, 1, nullptr) == 0)
        git_reference_free(ref);
    git_signature_free(sig);
    git_tree_free(tree);
    git_commit_free(parent);
}

// Forces the recorded ref back to the target saved before any bench commit was added.
void restore_ref(const std::string& path, const RefState& base) {
    RepositoryPtr repo = open_or_die(path);
    git_reference* ref = nullptr;
    if (git_reference_create(&ref, repo.get(), base.name.c_str(), &base.target, 1, nullptr) == 0)
        git_reference_free(ref);
}

// A null `at` deletes the branch if it exists and otherwise does nothing. Any other `at` creates
// the branch or forces it to that commit.
void set_branch(const std::string& path, const char* name, const git_oid* at) {
    RepositoryPtr repo = open_or_die(path);
    git_reference* ref = nullptr;
    if (at == nullptr) {
        if (git_reference_lookup(&ref, repo.get(), name) == 0) {
            git_reference_delete(ref);
            git_reference_free(ref);
        }
    } else if (git_reference_create(&ref, repo.get(), name, at, 1, nullptr) == 0) {
        git_reference_free(ref);
    }
}

// Records the checked-out ref and up to 5000 rows before changing anything. A repository with no
// rows is left untouched.
void bench_refresh(const Options& options) {
    const std::string& path = options.path;
    RefState base;
    std::vector<CommitRow> rows;
    {
        RepositoryPtr repo = open_or_die(path);
        base = checked_out(repo.get());
        rows = load_commits(repo.get(), 5000);
    }
    if (rows.empty()) return;
    // Each untimed setup restores the ref, loads at the old state so the cache holds it, and then
    // adds one commit on top. The timed load therefore always sees exactly one commit it has not
    // read before. The ref is restored once both checks are done.
    for (uint64_t limit : {200u, 5000u}) {
        int serial = 0;
        std::string label = "refresh after a new commit, " + std::to_string(limit);
        measure(label.c_str(), options.runs,
                [&] {
                    restore_ref(path, base);
                    timed_load(path, limit);
                    add_commit_on_top(path, base, ++serial);
                },
                [&] { return timed_load(path, limit); });
        check_against_fresh(options, limit);
        restore_ref(path, base);
        // A branch at a commit deep in the loaded rows.
        const git_oid at = rows[rows.size() / 2].id;
        label = "refresh after a new branch, " + std::to_string(limit);
        measure(label.c_str(), options.runs,
                [&] {
                    // Deleting the branch, loading and then creating it means the timed load
                    // always sees one branch that the previous load did not.
                    set_branch(path, "refs/heads/bench-new-branch", nullptr);
                    timed_load(path, limit);
                    set_branch(path, "refs/heads/bench-new-branch", &at);
                },
                [&] { return timed_load(path, limit); });
        check_against_fresh(options, limit);
        set_branch(path, "refs/heads/bench-new-branch", nullptr);
    }
    timed_load(path, 200);
}

// The rows are read once, outside the timing, so each run times only layout_graph; the count
// printed is the size of the layout.
void bench_layout_graph(const Options& options) {
    std::vector<CommitRow> rows;
    {
        RepositoryPtr repo = open_or_die(options.path);
        rows = load_commits(repo.get(), 5000);
    }
    measure("layout_graph of load_commits(5000)", options.runs, [] {},
            [&] { return layout_graph(rows).size(); });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PATH [RUNS]\n", argv[0]);
        return 2;
    }
    Options options;
    options.path = argv[1];
    // runs is parsed before the mode words are checked; "startup" reads as 0 and becomes 1, but
    // that mode returns before runs is used.
    if (argc > 2) options.runs = std::max(1, std::atoi(argv[2]));
    if (argc > 2 && std::strcmp(argv[2], "startup") == 0) {
        // What the window's start-up does: one first load of 200 rows.
        double start = monotonic_seconds();
        size_t count = timed_load(options.path, 200);
        double ms = (monotonic_seconds() - start) * 1000.0;
        auto [rss, peak] = memory_mb();
        std::printf("first load_commits(200): %.0f ms, %zu rows; resident %.0f MB, peak %.0f MB\n", ms,
                    count, rss, peak);
        return 0;
    }
    if (argc > 2 && std::strcmp(argv[2], "libgit2-walk") == 0) {
        double start = monotonic_seconds();
        size_t count = raw_libgit2_walk(options.path);
        double ms = (monotonic_seconds() - start) * 1000.0;
        auto [rss, peak] = memory_mb();
        std::printf("libgit2 topological walk: %.0f ms, %zu commits; resident %.0f MB, peak %.0f MB\n",
                    ms, count, rss, peak);
        return 0;
    }
    // The start-up group runs first, before any other group has loaded rows in this process.
    std::printf("repository: %s, %d runs per figure, medians\n", options.path.c_str(), options.runs);
    bench_startup(options);
    bench_load_commits(options);
    check_against_fresh(options, 5000);
    bench_refresh(options);
    bench_layout_graph(options);
    auto [rss, peak] = memory_mb();
    std::printf("%-40s %10.0f MB  (peak %.0f MB)\n", "resident memory at the end", rss, peak);
    return 0;
}
