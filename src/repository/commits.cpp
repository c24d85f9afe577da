#include "repository/commits.h"

#include "base/clock.h"
#include "platform/file_read.h"
#include "base/utf8.h"
#include "repository/git_handle.h"
#include "repository/object_guard.h"
#include "repository/readable_history.h"
#include "repository/reference_list.h"
#include "repository/walk_memo.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <system_error>
#include <bit>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace lorvex {

namespace {

// libgit2 may fail the same step again on every call (a walk whose history
// cannot be read): after this many errors in a row the walk counts as ended
// instead of spinning forever.
constexpr int MAX_WALK_ERRORS_IN_A_ROW = 64;

std::optional<git_oid> read_head_id(git_repository* repo, bool* failed = nullptr) {
    // A FIFO would hold libgit2's read for ever: it counts as unreadable.
    if (!head_safe_to_read(repo)) {
        if (failed != nullptr) *failed = true;
        return std::nullopt;
    }
    git_reference* raw = nullptr;
    if (int rc = git_repository_head(&raw, repo); rc < 0) {
        // An unborn or missing HEAD is a state of the files, not a failure.
        if (failed != nullptr && rc != GIT_EUNBORNBRANCH && rc != GIT_ENOTFOUND) *failed = true;
        return std::nullopt;
    }
    ReferencePtr head(raw);
    const git_oid* target = git_reference_target(head.get());
    if (target == nullptr) return std::nullopt;
    return *target;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// What the branch iteration (local and remote-tracking) yields.
bool is_branch_name(std::string_view name) {
    return starts_with(name, "refs/heads/") || starts_with(name, "refs/remotes/");
}

// The badge of one reference, when it gets one.
std::optional<RefLabel> label_of(git_reference* ref) {
    const char* shorthand = git_reference_shorthand(ref);
    if (shorthand == nullptr || !is_valid_utf8(shorthand)) return std::nullopt;
    const char* full = git_reference_name(ref);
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
        return std::nullopt;
    }
    return RefLabel{shorthand, kind};
}

void add_label(LabelMap& labels, git_reference* ref, const git_oid& target) {
    if (std::optional<RefLabel> label = label_of(ref)) labels[target].push_back(std::move(*label));
}

LabelMap read_labels(git_repository* repo) {
    LabelMap labels;
    for_each_readable_reference(repo, [&](git_reference* ref) {
        const git_oid* target = git_reference_target(ref);
        if (target != nullptr) add_label(labels, ref, *target);
    });
    return labels;
}

void add_head_label(LabelMap& labels, const std::optional<git_oid>& head) {
    if (!head) return;
    std::vector<RefLabel>& list = labels[*head];
    bool named_head = std::any_of(list.begin(), list.end(),
                                  [](const RefLabel& label) { return label.name == "HEAD"; });
    if (!named_head) list.insert(list.begin(), RefLabel{"HEAD", RefKind::head});
}

// Whether the index differs from the tree of HEAD's commit; none when that
// cannot be worked out (which counts as no staged changes).
std::optional<bool> staged_state(git_repository* repo, const git_oid& head) {
    if (!index_safe_to_read(repo)) return std::nullopt;
    git_commit* raw_commit = nullptr;
    if (git_commit_lookup(&raw_commit, repo, &head) < 0) return std::nullopt;
    CommitPtr commit(raw_commit);
    git_tree* raw_tree = nullptr;
    if (git_commit_tree(&raw_tree, commit.get()) < 0) return std::nullopt;
    TreePtr tree(raw_tree);
    git_diff* raw_diff = nullptr;
    if (git_diff_tree_to_index(&raw_diff, repo, tree.get(), nullptr, nullptr) < 0) return std::nullopt;
    DiffPtr diff(raw_diff);
    return git_diff_num_deltas(diff.get()) > 0;
}

bool has_staged_changes(git_repository* repo, const git_oid& head) {
    return staged_state(repo, head).value_or(false);
}

// The tree-to-index diff depends only on HEAD's tree and the index (and
// the configuration): it is computed again only when the index file or the
// configuration may have changed since.
bool staged_changes(git_repository* repo, const git_oid& head, RepositoryMemo& memo) {
    const int64_t now = wall_clock_ns();
    const FileStamp index = file_stamp(memo.git_dir + "/index");
    const FileStamp config = file_stamp(memo.common_dir + "/config");
    if (memo.staged && oid_equal(memo.staged->head, head) && memo.staged->index == index &&
        memo.staged->config == config)
        return memo.staged->staged;
    const std::optional<bool> staged = staged_state(repo, head);
    memo.staged.reset();
    // A failure is not remembered: the next call tries again.
    if (staged && stamp_settled(index, now) && stamp_settled(config, now))
        memo.staged = RepositoryMemo::Staged{head, index, config, *staged};
    return staged.value_or(false);
}

// The number of changes between the index and the working tree; none when
// that diff cannot be made. Stat-ing every tracked file is the costly part
// on large working trees.
std::optional<size_t> unstaged_changes(git_repository* repo) {
    if (!index_safe_to_read(repo)) return std::nullopt;
    git_diff* raw = nullptr;
    if (git_diff_index_to_workdir(&raw, repo, nullptr, nullptr) < 0) return std::nullopt;
    DiffPtr diff(raw);
    return git_diff_num_deltas(diff.get());
}

// unstaged_changes for the repository at `git_dir` with its working
// directory `workdir`, through a handle of its own opened there. None when
// such a handle cannot be had or would not be the same repository.
std::optional<std::optional<size_t>> unstaged_changes_apart(const std::string& git_dir,
                                                            const std::string& workdir) {
    if (!repository_files_safe(git_dir)) return std::nullopt;
    std::unique_lock<std::mutex> hold;
    RepositoryPtr own = open_repository_apart(workdir, hold);
    if (!own) return std::nullopt;
    const char* own_git_dir = git_repository_path(own.get());
    const char* own_workdir = git_repository_workdir(own.get());
    if (own_git_dir == nullptr || own_workdir == nullptr || git_dir != own_git_dir || workdir != own_workdir)
        return std::nullopt;
    return unstaged_changes(own.get());
}

// The pseudo rows, from the working-tree diff made once: whether it could
// be made decides whether staged changes are looked for, and its deltas
// whether the working tree has changes.
void add_pseudo_rows(git_repository* repo, const std::optional<git_oid>& head, const std::optional<size_t>& unstaged,
                     std::vector<CommitRow>& rows, RepositoryMemo* memo = nullptr) {
    bool staged = false;
    if (unstaged && head)
        staged = memo != nullptr ? staged_changes(repo, *head, *memo) : has_staged_changes(repo, *head);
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

// The walk as read without anything remembered: HEAD and then every branch
// that the branch iteration yields, each pushed as libgit2 resolves it.
std::vector<git_oid> fresh_walk(git_repository* repo, bool& clean) {
    clean = false;
    git_revwalk* raw_walk = nullptr;
    if (git_revwalk_new(&raw_walk, repo) < 0) return {};
    RevwalkPtr walk(raw_walk);
    git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME);
    if (head_safe_to_read(repo)) git_revwalk_push_head(walk.get());
    // The branches, in the order the branch iteration gives them.
    for_each_readable_reference(repo, [&](git_reference* ref) {
        if (!is_branch_name(git_reference_name(ref))) return;
        const git_oid* target = git_reference_target(ref);
        if (target != nullptr) git_revwalk_push(walk.get(), target);
    });
    return run_walk(walk.get(), clean);
}

// One pass over the references gives the labels, HEAD's id and the branch
// tips that seed the walk (in the order the branch iteration would give them).
RefEntry entry_of(git_reference* ref) {
    RefEntry entry;
    const char* full = git_reference_name(ref);
    entry.name = full != nullptr ? full : "";
    if (const git_oid* target = git_reference_target(ref)) {
        entry.target = *target;
        entry.label = label_of(ref);
        entry.branch = is_branch_name(entry.name);
    }
    return entry;
}

// The labels and walk seeds from the references in iteration order.
void derive_from_entries(RefsRead& refs) {
    refs.branch_targets.clear();
    refs.labels.clear();
    for (const RefEntry& entry : refs.entries) {
        if (!entry.target) continue;
        if (entry.branch) refs.branch_targets.push_back(*entry.target);
        if (entry.label) refs.labels[*entry.target].push_back(*entry.label);
    }
    add_head_label(refs.labels, refs.head);
}

std::string loose_ref_prefix(const RepositoryMemo& memo) { return memo.common_dir + "/refs/"; }

// Marks which references came from loose files, and whether the iteration
// gave those first and in byte order of their names.
void note_loose_refs(RefsRead& refs, const RepositoryMemo& memo) {
    const std::string prefix = loose_ref_prefix(memo);
    std::unordered_set<std::string> loose;
    for (const auto& [path, state] : memo.refs_snapshot.files) {
        if (state.stamp.exists && path.compare(0, prefix.size(), prefix) == 0)
            loose.insert("refs/" + path.substr(prefix.size()));
    }
    size_t seen = 0;
    bool in_order = memo.git_dir == memo.common_dir;
    for (size_t i = 0; i < refs.entries.size(); ++i) {
        RefEntry& entry = refs.entries[i];
        entry.loose = loose.count(entry.name) != 0;
        if (!entry.loose) continue;
        if (i != seen || (i > 0 && !(refs.entries[i - 1].name < entry.name))) in_order = false;
        ++seen;
    }
    refs.loose_first_in_order = in_order && seen == loose.size();
}

RefsRead read_refs(git_repository* repo, bool& failed) {
    RefsRead refs;
    failed = false;
    refs.head = read_head_id(repo, &failed);
    if (!for_each_readable_reference(repo, [&](git_reference* ref) { refs.entries.push_back(entry_of(ref)); }))
        failed = true;
    derive_from_entries(refs);
    return refs;
}

// Reads only the loose reference files that changed, when each was
// changed or added (not removed: a packed reference of that name would
// show again) and the last full read proved where a loose one stands.
bool update_refs(git_repository* repo, RepositoryMemo& memo, const std::vector<std::string>& changed) {
    RefsRead& refs = *memo.refs;
    if (!refs.loose_first_in_order) return false;
    const std::string prefix = loose_ref_prefix(memo);
    for (const std::string& path : changed) {
        if (path.compare(0, prefix.size(), prefix) != 0) return false;  // HEAD, packed-refs
        auto now = memo.refs_snapshot.files.find(path);
        if (now == memo.refs_snapshot.files.end() || !now->second.stamp.exists) return false;
        const std::string name = "refs/" + path.substr(prefix.size());
        // Capitals sort differently where the configuration ignores case.
        if (std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
            return false;
        if (!safe_to_open(path)) return false;
        git_reference* raw = nullptr;
        if (git_reference_lookup(&raw, repo, name.c_str()) < 0) return false;
        ReferencePtr ref(raw);
        RefEntry entry = entry_of(ref.get());
        if (entry.name != name) return false;
        entry.loose = true;
        auto packed = std::find_if(refs.entries.begin(), refs.entries.end(), [&](const RefEntry& e) {
            return !e.loose && e.name == name;
        });
        if (packed != refs.entries.end()) refs.entries.erase(packed);
        auto place = std::lower_bound(refs.entries.begin(), refs.entries.end(), name,
                                      [](const RefEntry& e, const std::string& n) {
                                          return e.loose && e.name < n;
                                      });
        if (place != refs.entries.end() && place->loose && place->name == name) {
            *place = std::move(entry);
        } else {
            refs.entries.insert(place, std::move(entry));
        }
    }
    bool failed = false;
    refs.head = read_head_id(repo, &failed);
    if (failed) return false;
    derive_from_entries(refs);
    return true;
}

// Stamps every reference file; true when provably none changed.
bool check_refs(RepositoryMemo& memo, std::vector<std::string>& changed) {
    return refresh_refs_snapshot(memo.refs_snapshot, memo.git_dir, memo.common_dir, &changed);
}

// The references as they stand, read again only where their files changed
// (as check_refs found them).
const RefsRead& current_refs(git_repository* repo, RepositoryMemo& memo, bool unchanged,
                             const std::vector<std::string>& changed) {
    if (unchanged && memo.refs) return *memo.refs;
    if (memo.refs && update_refs(repo, memo, changed)) return *memo.refs;
    bool failed = false;
    memo.refs = read_refs(repo, failed);
    note_loose_refs(*memo.refs, memo);
    // A read in which something failed is used once and not kept.
    if (failed) memo.refs_snapshot = RefsSnapshot{};
    return *memo.refs;
}

// Whether `id` seeds a walk (it peels to a readable commit). Successes are
// remembered while no object can have gone; failures are tried again.
bool seed_accepted(git_repository* repo, RepositoryMemo& memo, RevwalkPtr& scratch,
                   const git_oid& id) {
    if (memo.seeds.count(id) != 0) return true;
    if (!scratch) {
        git_revwalk* raw = nullptr;
        if (git_revwalk_new(&raw, repo) < 0) return false;
        scratch.reset(raw);
    }
    if (git_revwalk_push(scratch.get(), &id) < 0) return false;
    memo.seeds.insert(id);
    return true;
}

WalkKey key_for(git_repository* repo, RepositoryMemo& memo, const RefsRead& refs,
                const std::string& history_files) {
    WalkKey key;
    key.git_dir = memo.git_dir;
    key.common_dir = memo.common_dir;
    key.sorted = true;
    key.history_files = history_files;
    RevwalkPtr scratch;
    if (refs.head && seed_accepted(repo, memo, scratch, *refs.head)) key.head = refs.head;
    for (const git_oid& target : refs.branch_targets) {
        if (seed_accepted(repo, memo, scratch, target)) key.branch_pushes.push_back(target);
    }
    return key;
}

// A handle of the same repository of our own for reading the whole
// history: the objects it caches on the way (up to libgit2's cache limit,
// hundreds of megabytes on a long history) go with it when the read ends,
// instead of staying with the caller's handle. The caller's own handle
// serves when another cannot be opened.
struct WalkRepository {
    explicit WalkRepository(git_repository* caller) : repo(caller) {
        const char* path = git_repository_path(caller);
        git_repository* raw = nullptr;
        if (path != nullptr && repository_files_safe(path) && git_repository_open(&raw, path) >= 0) {
            own.reset(raw);
            // Its loose objects too are read only through the guard.
            if (install_object_guard(raw)) repo = raw;
            keep_index_from_blocking(raw);
        }
    }
    RepositoryPtr own;
    git_repository* repo;
};

// libgit2's topological walk from the seeds that `key` accepted. `clean`
// tells whether it read the whole history without a failed step; `key` is
// corrected when a seed no longer pushes.
std::vector<git_oid> topological_walk(git_repository* caller, WalkKey& key, bool& clean) {
    clean = false;
    WalkRepository walk_repo(caller);
    git_repository* repo = walk_repo.repo;
    git_revwalk* raw_walk = nullptr;
    if (git_revwalk_new(&raw_walk, repo) < 0) return {};
    RevwalkPtr walk(raw_walk);
    key.sorted = git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME) >= 0;
    if (key.head && git_revwalk_push(walk.get(), &*key.head) < 0) key.head.reset();
    std::vector<git_oid> pushed;
    pushed.reserve(key.branch_pushes.size());
    for (const git_oid& target : key.branch_pushes) {
        if (git_revwalk_push(walk.get(), &target) >= 0) pushed.push_back(target);
    }
    key.branch_pushes = std::move(pushed);
    std::vector<git_oid> order = run_walk(walk.get(), clean);
    return order;
}

// The freed pages of a long walk go back to the system instead of staying
// with the process. `read` is the number of commit objects the walk read: a
// walk worked out from commits read before frees little, and trimming would
// only make the next one fault its pages in again.
void return_freed_memory(size_t read) {
    constexpr size_t LONG_WALK = 20000;
    if (read >= LONG_WALK) malloc_trim(0);
}

// Whether libgit2 may take commits' times and parents from a commit-graph
// file instead of the commits themselves (anything at its path counts).
bool has_commit_graph(const RepositoryMemo& memo) {
    const std::string path = memo.common_dir + "/objects/info/commit-graph";
    struct stat st;
    return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// The walk worked out from the commits the memo has read, reading only the
// new ones. Not with shallow or grafts files, which libgit2 applies to
// parents while it reads, nor beside a commit-graph file, which it reads
// in place of the commits.
std::optional<std::vector<git_oid>> graph_walk(git_repository* repo, RepositoryMemo& memo,
                                               const WalkKey& key) {
    constexpr const char* NO_HISTORY_FILES = "-|-|-|-|";
    if (!key.sorted || key.history_files != NO_HISTORY_FILES || has_commit_graph(memo)) return std::nullopt;
    WalkRepository walk_repo(repo);
    git_odb* raw_odb = nullptr;
    if (git_repository_odb(&raw_odb, walk_repo.repo) < 0) return std::nullopt;
    std::vector<git_oid> seeds;
    seeds.reserve(key.branch_pushes.size() + 1);
    if (key.head) seeds.push_back(*key.head);
    for (const git_oid& target : key.branch_pushes) seeds.push_back(target);
    std::optional<std::vector<git_oid>> order = memo.graph.walk(raw_odb, seeds);
    git_odb_free(raw_odb);
    return order;
}

// The walk's order for `key`. The commits read by earlier walks give it
// without reading them again (a new commit or branch costs only what is
// new); where they cannot be read as libgit2 reads them, libgit2 walks.
// `clean` tells whether the whole history was read without a failed step.
std::vector<git_oid> walk_history(git_repository* repo, RepositoryMemo& memo, WalkKey& key,
                                  bool& clean) {
    const size_t reads_before = memo.graph.reads();
    if (std::optional<std::vector<git_oid>> graphed = graph_walk(repo, memo, key)) {
        // What the read freed is not trimmed here: on a long history giving
        // it back to the system costs a quarter of the first load, and the
        // process reuses it for its rows and diffs.
        clean = true;
        return std::move(*graphed);
    }
    ++memo.libgit2_walks;
    std::vector<git_oid> order = topological_walk(repo, key, clean);
    // Where libgit2's walk failed (a damaged commit on the way), a reading
    // that goes around the damage takes its place; with `clean` false its
    // result is shown but never remembered.
    if (!clean) order = walk_readable_history(repo);
    return_freed_memory(std::max(order.size(), memo.graph.reads() - reads_before));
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

// The commits of earlier calls, when the memo is in use: while no object
// can have gone (the memo drops them otherwise) a remembered commit reads
// as it would afresh.
struct CommitSource {
    git_repository* repo = nullptr;
    CommitCache* cache = nullptr;

    const CommitCore* find(const git_oid& id) {
        if (cache != nullptr) {
            auto found = cache->find(id);
            if (found != cache->end()) return &found->second;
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

void set_row(CommitRow& row, const git_oid& id, const CommitCore& core, const LabelMap& labels) {
    row.summary = core.summary;
    row.author = core.author;
    row.parents = core.parents;
    row.time = core.time;
    if (auto found = labels.find(id); found != labels.end()) row.labels = found->second;
    else row.labels.clear();
    row.id = id;
}

// Makes a row that was built before for `id` what set_row would make it,
// assigning only what differs: on a re-read almost nothing does, and
// comparing costs far less than building the strings and lists again.
// True when something differed.
bool refresh_row(CommitRow& row, const CommitCore& core, const LabelMap& labels) {
    bool changed = false;
    auto update = [&changed](auto& field, const auto& value) {
        if (field == value) return;
        field = value;
        changed = true;
    };
    update(row.summary, core.summary);
    update(row.author, core.author);
    if (!same_ids(row.parents, core.parents)) {
        row.parents = core.parents;
        changed = true;
    }
    update(row.time, core.time);
    auto found = labels.find(row.id);
    if (found == labels.end()) {
        changed |= !row.labels.empty();
        row.labels.clear();
    } else {
        update(row.labels, found->second);
    }
    return changed;
}

// Whether two pseudo rows show the same, their times (the clock's) aside.
bool same_pseudo_row(const CommitRow& a, const CommitRow& b) {
    return oid_equal(a.id, b.id) && a.summary == b.summary && a.author == b.author && a.labels == b.labels &&
           same_ids(a.parents, b.parents);
}

bool is_pseudo_id(const git_oid& id) { return oid_equal(id, WORKING_TREE_ID) || oid_equal(id, INDEX_ID); }

// The rows of an earlier read that no longer stand where they stood, to be
// taken over by id. They come mostly in their old order (new commits on top
// shift them all), so they are looked for at a cursor first, and an index by
// id is built only once that keeps missing. A row not found is built anew,
// which changes nothing but the cost.
class RowPool {
public:
    explicit RowPool(std::vector<CommitRow> rows) : rows_(std::move(rows)) {}

    CommitRow* take(const git_oid& id) {
        if (cursor_ < rows_.size() && !taken(cursor_) && oid_equal(rows_[cursor_].id, id))
            return claim(cursor_);
        if (!indexed_) {
            constexpr size_t MISSES_BEFORE_INDEX = 32;
            if (++misses_ < MISSES_BEFORE_INDEX) return nullptr;
            index_.reserve(rows_.size());
            for (size_t i = 0; i < rows_.size(); ++i) index_.emplace(rows_[i].id, i);  // first wins
            // Until now rows were taken only at the cursor, one after another.
            taken_.assign(rows_.size(), 0);
            std::fill(taken_.begin(), taken_.begin() + static_cast<ptrdiff_t>(std::min(cursor_, rows_.size())), 1);
            indexed_ = true;
        }
        auto found = index_.find(id);
        if (found == index_.end() || taken(found->second)) return nullptr;
        return claim(found->second);
    }

private:
    bool taken(size_t i) const { return indexed_ ? taken_[i] != 0 : i < cursor_; }
    CommitRow* claim(size_t i) {
        if (indexed_) taken_[i] = 1;
        cursor_ = i + 1;
        return &rows_[i];
    }

    std::vector<CommitRow> rows_;
    size_t cursor_ = 0;
    size_t misses_ = 0;
    bool indexed_ = false;
    std::unordered_map<git_oid, size_t, OidHash, OidEqual> index_;
    std::vector<char> taken_;
};

// The ids met so far in one pass over a walk, in one flat table: a set of
// nodes costs an allocation for each of tens of thousands of rows.
class SeenIds {
public:
    explicit SeenIds(size_t expected) { reset(std::bit_ceil(std::max<size_t>(16, expected * 2))); }

    // False when `id` was met before.
    bool insert(const git_oid& id) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        if (!place(id)) return false;
        ++count_;
        return true;
    }

private:
    bool place(const git_oid& id) {
        for (size_t i = OidHash{}(id) & mask_;; i = (i + 1) & mask_) {
            if (!used_[i]) {
                used_[i] = 1;
                slots_[i] = id;
                return true;
            }
            if (oid_equal(slots_[i], id)) return false;
        }
    }
    void reset(size_t capacity) {
        slots_.assign(capacity, git_oid{});
        used_.assign(capacity, 0);
        mask_ = capacity - 1;
    }
    void grow() {
        std::vector<git_oid> old_slots = std::move(slots_);
        std::vector<char> old_used = std::move(used_);
        reset(old_slots.size() * 2);
        for (size_t i = 0; i < old_slots.size(); ++i)
            if (old_used[i]) place(old_slots[i]);
    }

    std::vector<git_oid> slots_;
    std::vector<char> used_;
    size_t mask_ = 0;
    size_t count_ = 0;
};

// Makes `rows` the pseudo rows `pseudo` followed by the rows of `order`'s
// first readable commits (up to `limit` rows in all), as a list built
// afresh would be, taking over the strings and lists of rows that `rows`
// held before wherever they fit. `cores`, when given, runs beside `order`
// and keeps where each position's commit was found. True when the rows
// differ from those held before (the pseudo rows' times aside).
bool build_commit_rows(CommitSource& source, const std::vector<git_oid>& order, const LabelMap& labels,
                       uint64_t limit, std::vector<CommitRow> pseudo, std::vector<CommitRow>& rows,
                       std::vector<const CommitCore*>* cores = nullptr) {
    size_t old_pseudo = 0;
    while (old_pseudo < rows.size() && is_pseudo_id(rows[old_pseudo].id)) ++old_pseudo;
    // While every row so far stands where it stood, rows are refreshed in
    // place; `out` counts them.
    bool in_place = old_pseudo == pseudo.size();
    bool changed = !in_place;
    size_t out = 0;
    std::optional<RowPool> pool;
    if (in_place) {
        for (CommitRow& row : pseudo) {
            changed |= !same_pseudo_row(rows[out], row);
            rows[out++] = std::move(row);
        }
    } else {
        pool.emplace(std::vector<CommitRow>(std::make_move_iterator(rows.begin() + static_cast<ptrdiff_t>(old_pseudo)),
                                            std::make_move_iterator(rows.end())));
        rows = std::move(pseudo);
    }
    const size_t expected = static_cast<size_t>(std::min<uint64_t>(order.size(), limit)) + 2;
    SeenIds produced(expected);
    if (cores != nullptr) cores->resize(order.size(), nullptr);
    for (size_t k = 0; k < order.size(); ++k) {
        const git_oid& id = order[k];
        if (!produced.insert(id)) continue;
        const CommitCore* core = cores != nullptr ? (*cores)[k] : nullptr;
        if (core == nullptr) {
            core = source.find(id);
            if (core == nullptr) continue;
            if (cores != nullptr) (*cores)[k] = core;
        }
        if (in_place) {
            if (out < rows.size() && oid_equal(rows[out].id, id)) {
                changed |= refresh_row(rows[out++], *core, labels);
                if (out >= limit) break;
                continue;
            }
            // From here on rows are taken over by id.
            pool.emplace(std::vector<CommitRow>(std::make_move_iterator(rows.begin() + static_cast<ptrdiff_t>(out)),
                                                std::make_move_iterator(rows.end())));
            rows.resize(out);
            rows.reserve(expected);
            in_place = false;
            changed = true;
        }
        if (CommitRow* kept = pool->take(id)) {
            refresh_row(*kept, *core, labels);
            rows.push_back(std::move(*kept));
        } else {
            rows.emplace_back();
            set_row(rows.back(), id, *core, labels);
        }
        if (rows.size() >= limit) break;
    }
    if (in_place) {
        changed |= out != rows.size();
        rows.resize(out);
    }
    return changed;
}

// Everything read afresh, through the same libgit2 calls as when nothing
// is remembered at all.
bool load_commits_fresh(git_repository* repo, uint64_t limit, std::vector<CommitRow>& rows) {
    std::optional<git_oid> head = read_head_id(repo);
    LabelMap labels = read_labels(repo);
    add_head_label(labels, head);
    std::vector<CommitRow> pseudo;
    add_pseudo_rows(repo, read_head_id(repo), unstaged_changes(repo), pseudo);
    bool clean = false;
    std::vector<git_oid> order = fresh_walk(repo, clean);
    // A commit that cannot be read fails the whole walk in libgit2.
    if (!clean) order = walk_readable_history(repo);
    return_freed_memory(order.size());
    CommitSource source;
    source.repo = repo;
    return build_commit_rows(source, order, labels, limit, std::move(pseudo), rows);
}

}  // namespace

std::vector<CommitRow> load_commits(git_repository* repo, uint64_t limit) {
    std::vector<CommitRow> rows;
    load_commits_into(repo, limit, rows);
    return rows;
}

bool load_commits_into(git_repository* repo, uint64_t limit, std::vector<CommitRow>& rows) {
    const char* git_dir = git_repository_path(repo);
    const char* common_dir = git_repository_commondir(repo);
    RepositoryMemo* memo = git_dir != nullptr && common_dir != nullptr
                               ? repository_memo(git_dir, common_dir)
                               : nullptr;
    if (memo == nullptr) return load_commits_fresh(repo, limit, rows);

    check_objects(*memo);
    // What a re-read of a big repository costs is stamping every reference
    // file and stat-ing every tracked file, then comparing the rows held with
    // the walk. The stamps need no libgit2 and the working-tree diff can have
    // a handle of its own, so both run on threads of their own while this
    // one refreshes the rows as if the references had not changed, which
    // mostly they have not; when they have, the rows are refreshed again.
    std::vector<std::string> changed_refs;
    std::future<bool> refs_checked;
    std::future<std::optional<std::optional<size_t>>> unstaged_counted;
    try {
        refs_checked = std::async(std::launch::async, [memo, &changed_refs] { return check_refs(*memo, changed_refs); });
        if (const char* workdir = git_repository_workdir(repo)) {
            unstaged_counted = std::async(std::launch::async, [dir = std::string(git_dir), work = std::string(workdir)] {
                return unstaged_changes_apart(dir, work);
            });
        }
    } catch (const std::system_error&) {
        // No thread to be had: what did not start runs here below.
    }

    std::string history_files = read_history_files(repo);
    if (history_files != memo->history_files) {
        // They change commits' parents.
        memo->commits.clear();
        memo->walk_cores.clear();
        memo->history_files = history_files;
    }

    CommitSource source;
    source.repo = repo;
    source.cache = &memo->commits;
    bool changed = false;
    std::optional<WalkKey> guessed_key;
    size_t held_pseudo = 0;
    while (held_pseudo < rows.size() && is_pseudo_id(rows[held_pseudo].id)) ++held_pseudo;
    if (memo->refs && memo->walk_key && memo->walk_key->history_files == history_files) {
        guessed_key = *memo->walk_key;
        // The pseudo rows held stand in for the new ones, which need the diff.
        std::vector<CommitRow> held(rows.begin(), rows.begin() + static_cast<ptrdiff_t>(held_pseudo));
        changed = build_commit_rows(source, memo->walk, memo->refs->labels, limit, std::move(held), rows,
                                    &memo->walk_cores);
    }

    const bool refs_unchanged = refs_checked.valid() ? refs_checked.get() : check_refs(*memo, changed_refs);
    std::optional<std::optional<size_t>> counted_apart;
    if (unstaged_counted.valid()) counted_apart = unstaged_counted.get();
    const std::optional<size_t> unstaged = counted_apart ? *counted_apart : unstaged_changes(repo);
    const RefsRead& refs = current_refs(repo, *memo, refs_unchanged, changed_refs);
    std::vector<CommitRow> pseudo;
    add_pseudo_rows(repo, refs.head, unstaged, pseudo, memo);

    // The walk's order depends only on the key, so a remembered order stands
    // in for walking again.
    WalkKey key = key_for(repo, *memo, refs, history_files);
    if (guessed_key && refs_unchanged && key == *guessed_key && pseudo.size() == held_pseudo) {
        // The rows refreshed above are those of this walk and these labels.
        for (size_t i = 0; i < pseudo.size(); ++i) {
            changed |= !same_pseudo_row(rows[i], pseudo[i]);
            rows[i] = std::move(pseudo[i]);
        }
        return changed;
    }
    const std::vector<git_oid>* order = nullptr;
    std::vector<const CommitCore*>* cores = nullptr;
    std::vector<git_oid> walked;
    if (memo->walk_key && *memo->walk_key == key) {
        order = &memo->walk;
        cores = &memo->walk_cores;
    } else {
        bool clean = false;
        walked = walk_history(repo, *memo, key, clean);
        if (clean) {
            memo->walk_key = std::move(key);
            memo->walk = std::move(walked);
            memo->walk_cores.clear();
            order = &memo->walk;
            cores = &memo->walk_cores;
        } else {
            // Nothing that failed is remembered: the next call walks again.
            memo->walk_key.reset();
            order = &walked;
        }
    }

    return build_commit_rows(source, *order, refs.labels, limit, std::move(pseudo), rows, cores) || changed;
}

}  // namespace lorvex
