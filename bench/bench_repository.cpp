// Times the repository reader on a repository given by path:
//   bench_repository PATH [RUNS]
// Each timed group is one function; add new groups next to the others and
// call them from main.

#include "platform/clock.h"
#include "repository/commits.h"
#include "repository/git_handle.h"
#include "repository/graph.h"
#include "repository/walk_memo.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace lorvex;

struct Options {
    std::string path;
    int runs = 7;
};

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    size_t n = samples.size();
    if (n == 0) return 0;
    return n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

// Runs `setup` untimed and `body` timed, `runs` times; prints and returns the median in ms.
double measure(const char* name, int runs, const std::function<void()>& setup,
               const std::function<size_t()>& body) {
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
    RepositoryPtr repo = open_repository(path);
    if (!repo) {
        std::fprintf(stderr, "Not a git repository: %s\n", path.c_str());
        std::exit(1);
    }
    return repo;
}

size_t timed_load(const std::string& path, uint64_t limit) {
    RepositoryPtr repo = open_or_die(path);
    return load_commits(repo.get(), limit).size();
}

void bench_load_commits(const Options& options) {
    const std::string& path = options.path;
    double first = measure("load_commits limit 200, first", options.runs, [] { clear_walk_memo(); },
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
    if (argc > 2) options.runs = std::max(1, std::atoi(argv[2]));
    std::printf("repository: %s, %d runs per figure, medians\n", options.path.c_str(), options.runs);
    bench_load_commits(options);
    bench_layout_graph(options);
    return 0;
}
