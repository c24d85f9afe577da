#include "repository/readable_history.h"

#include "repository/git_handle.h"
#include "repository/reference_labels.h"
#include "repository/types.h"
#include "repository/disk_state.h"
#include "repository/repository_cache.h"

#include <git2/sys/mempack.h>
#include <git2/sys/odb_backend.h>
#include <git2/sys/repository.h>

#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace lorvex {

namespace {

using OdbPtr = GitPtr<git_odb, git_odb_free>;

struct Node {
    git_time_t time = 0;
    std::vector<git_oid> parents;  // readable ones only, once explored
    std::optional<git_oid> stand_in;
    bool on_stack = false;
};

using Graph = std::unordered_map<git_oid, Node, OidHash, OidEqual>;

// The walk's seeds that libgit2 accepts, in push order.
std::vector<git_oid> accepted_seeds(git_repository* repo) {
    std::vector<git_oid> seeds;
    git_revwalk* raw_walk = nullptr;
    if (git_revwalk_new(&raw_walk, repo) < 0) return seeds;
    RevwalkPtr scratch(raw_walk);
    bool failed = false;
    visit_walk_seeds(read_refs(repo, failed), [&](const git_oid& id, bool) {
        if (git_revwalk_push(scratch.get(), &id) >= 0) seeds.push_back(id);
    });
    return seeds;
}

// Reads every commit reachable from the seeds without passing through one
// that cannot be read; an unreadable parent is dropped from its child, and
// its id lands in `unreadable`.
Graph read_graph(git_repository* repo, const std::vector<git_oid>& seeds,
                 std::vector<git_oid>& unreadable) {
    Graph graph;
    std::unordered_map<git_oid, bool, OidHash, OidEqual> readable;
    std::vector<git_oid> pending(seeds.begin(), seeds.end());
    while (!pending.empty()) {
        const git_oid id = pending.back();
        pending.pop_back();
        if (readable.count(id) != 0) continue;
        git_commit* raw = nullptr;
        if (git_commit_lookup(&raw, repo, &id) < 0) {
            readable[id] = false;
            unreadable.push_back(id);
            continue;
        }
        CommitPtr commit(raw);
        readable[id] = true;
        Node& node = graph[id];
        node.time = git_commit_time(commit.get());
        const unsigned count = git_commit_parentcount(commit.get());
        for (unsigned i = 0; i < count; ++i) {
            const git_oid* parent = git_commit_parent_id(commit.get(), i);
            if (parent == nullptr) continue;
            node.parents.push_back(*parent);
            pending.push_back(*parent);
        }
    }
    for (auto& [id, node] : graph) {
        std::vector<git_oid> kept;
        for (const git_oid& parent : node.parents) {
            if (readable[parent]) kept.push_back(parent);
        }
        node.parents = std::move(kept);
    }
    return graph;
}

std::string hex(const git_oid& id) {
    char text[GIT_OID_SHA1_HEXSIZE + 1] = {};
    git_oid_tostr(text, sizeof text, &id);
    return text;
}

// Writes a stand-in commit for every node, parents first: the same parents
// (as stand-ins) and committer time, the original id as its message so that
// no two stand-ins share an id. Their trees are never read by a walk.
bool write_stand_ins(git_odb* odb, Graph& graph) {
    static const std::string EMPTY_TREE = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";
    std::vector<std::pair<git_oid, size_t>> stack;
    for (auto& [root, unused] : graph) {
        (void)unused;
        stack.push_back({root, 0});
        while (!stack.empty()) {
            auto& [id, next_parent] = stack.back();
            Node& node = graph.at(id);
            if (node.stand_in) {
                stack.pop_back();
                continue;
            }
            node.on_stack = true;
            if (next_parent < node.parents.size()) {
                const git_oid parent = node.parents[next_parent];
                Node& above = graph.at(parent);
                // A grafts file can make a cycle: that edge is dropped.
                if (above.on_stack) {
                    node.parents.erase(node.parents.begin() + static_cast<std::ptrdiff_t>(next_parent));
                    continue;
                }
                ++next_parent;
                if (!above.stand_in) stack.push_back({parent, 0});
                continue;
            }
            node.on_stack = false;
            std::string text = "tree " + EMPTY_TREE + "\n";
            for (const git_oid& parent : node.parents) text += "parent " + hex(*graph.at(parent).stand_in) + "\n";
            const std::string person = "x <x> " + std::to_string(node.time) + " +0000\n";
            text += "author " + person + "committer " + person + "\n" + hex(id) + "\n";
            git_oid written;
            if (git_odb_write(&written, odb, text.data(), text.size(), GIT_OBJECT_COMMIT) < 0) return false;
            node.stand_in = written;
            stack.pop_back();
        }
    }
    return true;
}

// Orders of earlier calls. Objects never change under their id, so with the
// same seeds and shallow and grafts files the same commits are read, unless
// one that could not be read has become readable (an object fetched or
// restored): each is tried again before an order is reused.
struct Remembered {
    std::string git_dir;
    std::vector<git_oid> seeds;
    std::string history_files;
    std::vector<git_oid> unreadable;
    std::vector<git_oid> order;
    // A commit read then may be gone now (pruned, damaged, an alternate
    // dropped): the order holds only while the objects were at most added to.
    ObjectsSnapshot objects;
};

std::list<Remembered>& remembered() {
    // One per thread, as the repository cache: the reader takes no lock.
    thread_local std::list<Remembered> orders;
    return orders;
}

constexpr size_t MAX_REMEMBERED = 4;

bool still_unreadable(git_repository* repo, const std::vector<git_oid>& ids) {
    for (const git_oid& id : ids) {
        git_commit* raw = nullptr;
        if (git_commit_lookup(&raw, repo, &id) >= 0) {
            git_commit_free(raw);
            return false;
        }
    }
    return true;
}

std::vector<git_oid> order_graph(Graph& graph, const std::vector<git_oid>& seeds);

}  // namespace

std::vector<git_oid> walk_readable_history(git_repository* repo) {
    const std::vector<git_oid> seeds = accepted_seeds(repo);
    const char* git_dir = git_repository_path(repo);
    Remembered current;
    current.git_dir = git_dir != nullptr ? git_dir : "";
    current.seeds = seeds;
    current.history_files = read_history_files(repo);
    const char* common_dir = git_repository_commondir(repo);
    const std::string objects_dir = std::string(common_dir != nullptr ? common_dir : "") + "objects";
    auto& orders = remembered();
    if (repository_cache_enabled()) {
        for (auto it = orders.begin(); it != orders.end(); ++it) {
            if (it->git_dir != current.git_dir || !same_ids(it->seeds, seeds) ||
                it->history_files != current.history_files)
                continue;
            if (refresh_objects_snapshot(it->objects, objects_dir) == ObjectsChange::unknown) break;
            if (!still_unreadable(repo, it->unreadable)) break;
            orders.splice(orders.begin(), orders, it);
            return orders.front().order;
        }
    }
    if (repository_cache_enabled()) refresh_objects_snapshot(current.objects, objects_dir);
    Graph graph = read_graph(repo, seeds, current.unreadable);
    current.order = order_graph(graph, seeds);
    if (!repository_cache_enabled()) return current.order;
    orders.remove_if([&](const Remembered& r) { return r.git_dir == current.git_dir; });
    orders.push_front(std::move(current));
    while (orders.size() > MAX_REMEMBERED) orders.pop_back();
    return orders.front().order;
}

namespace {

std::vector<git_oid> order_graph(Graph& graph, const std::vector<git_oid>& seeds) {
    std::vector<git_oid> order;
    if (graph.empty()) return order;

    // libgit2 orders the readable history itself: the same graph, made of
    // stand-in commits in a repository held in memory, walked the same way.
    git_repository* raw_repo = nullptr;
    if (git_repository_new(&raw_repo) < 0) return order;
    RepositoryPtr scratch(raw_repo);
    git_odb* raw_odb = nullptr;
    if (git_odb_new(&raw_odb) < 0) return order;
    OdbPtr odb(raw_odb);
    git_odb_backend* memory = nullptr;
    if (git_mempack_new(&memory) < 0) return order;
    if (git_odb_add_backend(odb.get(), memory, 1) < 0) {
        memory->free(memory);
        return order;
    }
    if (git_repository_set_odb(scratch.get(), odb.get()) < 0) return order;
    if (!write_stand_ins(odb.get(), graph)) return order;

    std::unordered_map<git_oid, git_oid, OidHash, OidEqual> original;
    original.reserve(graph.size());
    for (const auto& [id, node] : graph) original[*node.stand_in] = id;

    git_revwalk* raw_walk = nullptr;
    if (git_revwalk_new(&raw_walk, scratch.get()) < 0) return order;
    RevwalkPtr walk(raw_walk);
    git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME);
    for (const git_oid& seed : seeds) {
        auto found = graph.find(seed);
        if (found != graph.end()) git_revwalk_push(walk.get(), &*found->second.stand_in);
    }
    order.reserve(graph.size());
    git_oid next;
    while (git_revwalk_next(&next, walk.get()) == 0) {
        auto found = original.find(next);
        if (found != original.end()) order.push_back(found->second);
    }
    return order;
}

}  // namespace

}  // namespace lorvex
