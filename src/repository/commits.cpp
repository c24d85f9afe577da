#include "repository/commits.h"

#include "platform/clock.h"
#include "platform/utf8.h"
#include "repository/git_handle.h"
#include "repository/readable_history.h"
#include "repository/walk_memo.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace lorvex {

namespace {

using LabelMap = std::unordered_map<git_oid, std::vector<RefLabel>, OidHash, OidEqual>;
using OidSet = std::unordered_set<git_oid, OidHash, OidEqual>;

// libgit2 may fail the same step again on every call (a walk whose history
// cannot be read): after this many errors in a row the walk counts as ended
// instead of spinning forever.
constexpr int MAX_WALK_ERRORS_IN_A_ROW = 64;

std::optional<git_oid> read_head_id(git_repository* repo) {
    git_reference* raw = nullptr;
    if (git_repository_head(&raw, repo) < 0) return std::nullopt;
    ReferencePtr head(raw);
    const git_oid* target = git_reference_target(head.get());
    if (target == nullptr) return std::nullopt;
    return *target;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

LabelMap read_labels(git_repository* repo) {
    LabelMap labels;
    git_reference_iterator* raw_iter = nullptr;
    if (git_reference_iterator_new(&raw_iter, repo) < 0) return labels;
    ReferenceIteratorPtr iter(raw_iter);
    for (;;) {
        git_reference* raw_ref = nullptr;
        int rc = git_reference_next(&raw_ref, iter.get());
        if (rc == GIT_ITEROVER) break;
        if (rc < 0) continue;
        ReferencePtr ref(raw_ref);
        const git_oid* target = git_reference_target(ref.get());
        if (target == nullptr) continue;
        const char* shorthand = git_reference_shorthand(ref.get());
        if (shorthand == nullptr || !is_valid_utf8(shorthand)) continue;
        const char* full = git_reference_name(ref.get());
        std::string_view full_name = full != nullptr ? std::string_view(full) : std::string_view();
        if (!is_valid_utf8(full_name)) full_name = {};
        RefKind kind;
        if (starts_with(full_name, "refs/tags/")) {
            kind = RefKind::tag;
        } else if (starts_with(full_name, "refs/remotes/")) {
            kind = RefKind::remote_branch;
        } else if (starts_with(full_name, "refs/heads/")) {
            kind = RefKind::local_branch;
        } else {
            continue;
        }
        labels[*target].push_back(RefLabel{shorthand, kind});
    }
    return labels;
}

void add_head_label(LabelMap& labels, const std::optional<git_oid>& head) {
    if (!head) return;
    std::vector<RefLabel>& list = labels[*head];
    bool named_head = std::any_of(list.begin(), list.end(),
                                  [](const RefLabel& label) { return label.name == "HEAD"; });
    if (!named_head) list.insert(list.begin(), RefLabel{"HEAD", RefKind::head});
}

// Whether the diff with libgit2's default options could be made, and its delta count.
std::optional<size_t> index_to_workdir_deltas(git_repository* repo) {
    git_diff* raw = nullptr;
    if (git_diff_index_to_workdir(&raw, repo, nullptr, nullptr) < 0) return std::nullopt;
    DiffPtr diff(raw);
    return git_diff_num_deltas(diff.get());
}

bool has_staged_changes(git_repository* repo, const git_oid& head) {
    git_commit* raw_commit = nullptr;
    if (git_commit_lookup(&raw_commit, repo, &head) < 0) return false;
    CommitPtr commit(raw_commit);
    git_tree* raw_tree = nullptr;
    if (git_commit_tree(&raw_tree, commit.get()) < 0) return false;
    TreePtr tree(raw_tree);
    git_diff* raw_diff = nullptr;
    if (git_diff_tree_to_index(&raw_diff, repo, tree.get(), nullptr, nullptr) < 0) return false;
    DiffPtr diff(raw_diff);
    return git_diff_num_deltas(diff.get()) > 0;
}

void add_pseudo_rows(git_repository* repo, std::vector<CommitRow>& rows) {
    std::optional<git_oid> head = read_head_id(repo);
    bool staged = false;
    {
        // Only whether this diff can be made matters here; its deltas are not read.
        git_diff* raw = nullptr;
        if (git_diff_index_to_workdir(&raw, repo, nullptr, nullptr) >= 0) {
            DiffPtr first(raw);
            if (head) staged = has_staged_changes(repo, *head);
        }
    }
    std::optional<size_t> unstaged = index_to_workdir_deltas(repo);
    if (unstaged && *unstaged > 0) {
        CommitRow row;
        row.summary = "Uncommitted changes";
        if (staged) {
            row.parents.push_back(INDEX_ID);
        } else if (head) {
            row.parents.push_back(*head);
        }
        row.labels.push_back(RefLabel{"working tree", RefKind::head});
        row.time = now_unix_seconds();
        row.id = WORKING_TREE_ID;
        rows.push_back(std::move(row));
    }
    if (staged) {
        CommitRow row;
        row.summary = "Staged changes";
        row.parents.push_back(*head);
        row.labels.push_back(RefLabel{"index", RefKind::tag});
        row.time = now_unix_seconds();
        row.id = INDEX_ID;
        rows.push_back(std::move(row));
    }
}

std::optional<git_oid> read_head_target(git_repository* repo) {
    git_oid id;
    if (git_reference_name_to_id(&id, repo, "HEAD") < 0) return std::nullopt;
    return id;
}

bool same_head(const std::optional<git_oid>& a, const std::optional<git_oid>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || oid_equal(*a, *b);
}

// Seeds a walk in the order the history view wants it (HEAD, then every
// local and remote-tracking branch) through `seed_head` and `seed`, each of
// which says whether its seed was accepted, and records what decides the
// walk's order. The key is left unset when HEAD moved while it was seeded.
template <typename SeedHead, typename Seed>
std::optional<WalkKey> seed_in_order(git_repository* repo, git_revwalk* walk, SeedHead seed_head,
                                     Seed seed) {
    WalkKey key;
    key.sorted = git_revwalk_sorting(walk, GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME) >= 0;
    std::optional<git_oid> head_before = read_head_target(repo);
    const bool head_seeded = seed_head(head_before);
    std::optional<git_oid> head_after = read_head_target(repo);
    const bool key_usable = same_head(head_before, head_after);
    if (head_seeded) key.head = head_after;

    git_branch_iterator* raw_iter = nullptr;
    if (git_branch_iterator_new(&raw_iter, repo, GIT_BRANCH_ALL) >= 0) {
        BranchIteratorPtr iter(raw_iter);
        for (;;) {
            git_reference* raw_ref = nullptr;
            git_branch_t type;
            int rc = git_branch_next(&raw_ref, &type, iter.get());
            if (rc == GIT_ITEROVER) break;
            if (rc < 0) continue;
            ReferencePtr ref(raw_ref);
            const git_oid* target = git_reference_target(ref.get());
            if (target == nullptr) continue;
            if (seed(*target)) key.branch_pushes.push_back(*target);
        }
    }
    if (!key_usable) return std::nullopt;
    const char* git_dir = git_repository_path(repo);
    const char* common_dir = git_repository_commondir(repo);
    key.git_dir = git_dir != nullptr ? git_dir : "";
    key.common_dir = common_dir != nullptr ? common_dir : "";
    key.history_files = read_history_files(repo);
    return key;
}

std::string common_dir_of(git_repository* repo) {
    const char* common = git_repository_commondir(repo);
    return common != nullptr ? common : "";
}

// Seeds the walk for real, remembering which ids were accepted.
std::optional<WalkKey> seed_walk(git_repository* repo, git_revwalk* walk) {
    const std::string common_dir = common_dir_of(repo);
    auto seed_head = [&](const std::optional<git_oid>& head) {
        const bool pushed = git_revwalk_push_head(walk) >= 0;
        // Only an id known to be the one pushed is remembered.
        if (head && same_head(head, read_head_target(repo))) remember_seed(common_dir, *head, pushed);
        return pushed;
    };
    auto seed = [&](const git_oid& id) {
        const bool pushed = git_revwalk_push(walk, &id) >= 0;
        remember_seed(common_dir, id, pushed);
        return pushed;
    };
    return seed_in_order(repo, walk, seed_head, seed);
}

// The key that seeding a walk would give, from remembered seed results where
// they are known: ids never change what they name, so whether one can seed a
// walk is decided once. Unknown ids are tried on a scratch walk. None when
// HEAD moved meanwhile or no walk can be made.
std::optional<WalkKey> predict_key(git_repository* repo) {
    git_revwalk* raw_walk = nullptr;
    if (git_revwalk_new(&raw_walk, repo) < 0) return std::nullopt;
    RevwalkPtr scratch(raw_walk);
    const std::string common_dir = common_dir_of(repo);
    auto seed = [&](const git_oid& id) {
        if (std::optional<bool> known = cached_seed(common_dir, id)) return *known;
        const bool accepted = git_revwalk_push(scratch.get(), &id) >= 0;
        remember_seed(common_dir, id, accepted);
        return accepted;
    };
    auto seed_head = [&](const std::optional<git_oid>& head) { return head && seed(*head); };
    return seed_in_order(repo, scratch.get(), seed_head, seed);
}

// Runs the walk to its end. `clean` tells whether no step failed.
std::vector<git_oid> run_walk(git_revwalk* walk, bool& clean) {
    std::vector<git_oid> order;
    clean = true;
    int errors_in_a_row = 0;
    for (;;) {
        git_oid id;
        int rc = git_revwalk_next(&id, walk);
        if (rc == GIT_ITEROVER) break;
        if (rc < 0) {
            clean = false;
            if (++errors_in_a_row >= MAX_WALK_ERRORS_IN_A_ROW) break;
            continue;
        }
        errors_in_a_row = 0;
        order.push_back(id);
    }
    return order;
}

std::string text_or_empty(const char* text) {
    return text != nullptr ? utf8_or_empty(text) : std::string();
}

CommitCore read_commit_core(git_commit* commit) {
    CommitCore core;
    core.summary = text_or_empty(git_commit_summary(commit));
    const git_signature* author = git_commit_author(commit);
    core.author = author != nullptr ? text_or_empty(author->name) : std::string();
    core.time = git_commit_time(commit);
    unsigned count = git_commit_parentcount(commit);
    core.parents.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        const git_oid* parent = git_commit_parent_id(commit, i);
        if (parent != nullptr) core.parents.push_back(*parent);
    }
    return core;
}

// The commits of earlier calls, checked against the object database: a
// commit whose object is gone is read (and so skipped) as it would be afresh.
struct CommitSource {
    git_repository* repo = nullptr;
    git_odb* odb = nullptr;
    std::unordered_map<git_oid, CommitCore, OidHash, OidEqual>* cache = nullptr;

    const CommitCore* find(const git_oid& id) {
        if (cache != nullptr) {
            auto found = cache->find(id);
            if (found != cache->end() && (odb == nullptr || git_odb_exists(odb, &id) == 1))
                return &found->second;
        }
        git_commit* raw = nullptr;
        if (git_commit_lookup(&raw, repo, &id) < 0) return nullptr;
        CommitPtr commit(raw);
        CommitCore core = read_commit_core(commit.get());
        if (cache == nullptr) {
            scratch = std::move(core);
            return &scratch;
        }
        CommitCore& kept = (*cache)[id];
        kept = std::move(core);
        return &kept;
    }
    CommitCore scratch;
};

// Appends the row of one walked commit; false when it cannot be read.
bool append_commit_row(CommitSource& source, const git_oid& id, const LabelMap& labels,
                       std::vector<CommitRow>& rows) {
    const CommitCore* core = source.find(id);
    if (core == nullptr) return false;
    CommitRow row;
    row.summary = core->summary;
    row.author = core->author;
    row.parents = core->parents;
    row.time = core->time;
    if (auto found = labels.find(id); found != labels.end()) row.labels = found->second;
    row.id = id;
    rows.push_back(std::move(row));
    return true;
}

}  // namespace

std::vector<CommitRow> load_commits(git_repository* repo, uint64_t limit) {
    std::vector<CommitRow> rows;
    std::optional<git_oid> head = read_head_id(repo);
    LabelMap labels = read_labels(repo);
    add_head_label(labels, head);
    add_pseudo_rows(repo, rows);

    // The walk's order depends only on the key, so a remembered order stands
    // in for walking again. The key is first worked out without seeding a
    // walk; only when no order is remembered is a walk seeded and run.
    std::optional<WalkKey> predicted = walk_memo_enabled() ? predict_key(repo) : std::nullopt;
    const std::vector<git_oid>* order = predicted ? find_walk(*predicted) : nullptr;
    std::vector<git_oid> fresh;
    std::optional<WalkKey> key = std::move(predicted);
    if (order == nullptr) {
        git_revwalk* raw_walk = nullptr;
        if (git_revwalk_new(&raw_walk, repo) < 0) return rows;
        RevwalkPtr walk(raw_walk);
        key = seed_walk(repo, walk.get());
        order = key ? find_walk(*key) : nullptr;
        if (order == nullptr) {
            bool clean = false;
            fresh = run_walk(walk.get(), clean);
            // A commit that cannot be read fails the whole walk in libgit2.
            if (!clean) fresh = walk_readable_history(repo);
            order = &fresh;
            if (key && clean && walk_memo_enabled()) {
                order = &remember_walk(*key, std::move(fresh));
            }
        }
    }

    CommitSource source;
    source.repo = repo;
    if (walk_memo_enabled()) {
        // The key already read the shallow and grafts files; only a key
        // that could not be made leaves them to be read here.
        source.cache = &commit_cache(common_dir_of(repo),
                                     key ? key->history_files : read_history_files(repo));
        git_repository_odb(&source.odb, repo);
    }
    OidSet produced;
    const size_t expected = static_cast<size_t>(std::min<uint64_t>(order->size(), limit)) + 2;
    produced.reserve(expected);
    rows.reserve(rows.size() + expected);
    for (const git_oid& id : *order) {
        if (!produced.insert(id).second) continue;
        if (!append_commit_row(source, id, labels, rows)) continue;
        if (rows.size() >= limit) break;
    }
    if (source.odb != nullptr) git_odb_free(source.odb);
    return rows;
}

}  // namespace lorvex
