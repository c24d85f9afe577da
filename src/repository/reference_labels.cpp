#include "repository/reference_labels.h"

#include "platform/file_read.h"
#include "base/utf8.h"
#include "repository/git_handle.h"
#include "repository/reference_list.h"
#include "repository/repository_cache.h"

#include <algorithm>
#include <unordered_set>

namespace lorvex {

namespace {

// What the branch iteration (local and remote-tracking) yields.
bool is_branch_name(std::string_view name) {
    return name.starts_with("refs/heads/") || name.starts_with("refs/remotes/");
}

// The badge of one reference, when it gets one.
std::optional<RefLabel> label_of(git_reference* ref) {
    const char* shorthand = git_reference_shorthand(ref);
    if (shorthand == nullptr || !is_valid_utf8(shorthand)) return std::nullopt;
    const char* full = git_reference_name(ref);
    std::string_view full_name = full != nullptr ? std::string_view(full) : std::string_view();
    if (!is_valid_utf8(full_name)) full_name = {};
    RefKind kind;
    if (full_name.starts_with("refs/tags/")) {
        kind = RefKind::tag;
    } else if (full_name.starts_with("refs/remotes/")) {
        kind = RefKind::remote_branch;
    } else if (full_name.starts_with("refs/heads/")) {
        kind = RefKind::local_branch;
    } else {
        return std::nullopt;
    }
    return RefLabel{shorthand, kind};
}

void add_head_label(LabelMap& labels, const std::optional<git_oid>& head) {
    if (!head) return;
    std::vector<RefLabel>& list = labels[*head];
    bool named_head = std::any_of(list.begin(), list.end(),
                                  [](const RefLabel& label) { return label.name == "HEAD"; });
    if (!named_head) list.insert(list.begin(), RefLabel{"HEAD", RefKind::head});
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
        if (state.stamp.exists && path.starts_with(prefix)) loose.insert("refs/" + path.substr(prefix.size()));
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

// Reads the loose reference file `name` (at `path`) alone and puts it where
// a full read would have it. False when that cannot be proved.
bool replace_loose_ref(git_repository* repo, RefsRead& refs, const std::string& path, const std::string& name) {
    // Capitals sort differently where the configuration ignores case.
    if (std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) return false;
    if (!safe_to_open(path)) return false;
    git_reference* raw = nullptr;
    if (git_reference_lookup(&raw, repo, name.c_str()) < 0) return false;
    ReferencePtr ref(raw);
    RefEntry entry = entry_of(ref.get());
    if (entry.name != name) return false;
    entry.loose = true;
    auto packed = std::find_if(refs.entries.begin(), refs.entries.end(),
                               [&](const RefEntry& e) { return !e.loose && e.name == name; });
    if (packed != refs.entries.end()) refs.entries.erase(packed);
    auto place = std::lower_bound(refs.entries.begin(), refs.entries.end(), name,
                                  [](const RefEntry& e, const std::string& n) { return e.loose && e.name < n; });
    if (place != refs.entries.end() && place->loose && place->name == name) {
        *place = std::move(entry);
    } else {
        refs.entries.insert(place, std::move(entry));
    }
    return true;
}

// Reads only the loose reference files that changed, when each was
// changed or added (not removed: a packed reference of that name would
// show again) and the last full read proved where a loose one stands.
bool update_refs(git_repository* repo, RepositoryMemo& memo, const std::vector<std::string>& changed) {
    RefsRead& refs = *memo.refs;
    if (!refs.loose_first_in_order) return false;
    const std::string prefix = loose_ref_prefix(memo);
    for (const std::string& path : changed) {
        if (!path.starts_with(prefix)) return false;  // HEAD, packed-refs
        auto now = memo.refs_snapshot.files.find(path);
        if (now == memo.refs_snapshot.files.end() || !now->second.stamp.exists) return false;
        if (!replace_loose_ref(repo, refs, path, "refs/" + path.substr(prefix.size()))) return false;
    }
    bool failed = false;
    refs.head = read_head_id(repo, &failed);
    if (failed) return false;
    derive_from_entries(refs);
    return true;
}

}  // namespace

std::optional<git_oid> read_head_id(git_repository* repo, bool* failed) {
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

RefsRead read_refs(git_repository* repo, bool& failed) {
    RefsRead refs;
    failed = false;
    refs.head = read_head_id(repo, &failed);
    if (!for_each_readable_reference(repo, [&](git_reference* ref) { refs.entries.push_back(entry_of(ref)); }))
        failed = true;
    derive_from_entries(refs);
    return refs;
}

bool check_refs(RepositoryMemo& memo, std::vector<std::string>& changed) {
    return refresh_refs_snapshot(memo.refs_snapshot, memo.git_dir, memo.common_dir, &changed);
}

const RefsRead& current_refs(git_repository* repo, RepositoryMemo& memo, bool unchanged,
                             const std::vector<std::string>& changed) {
    if (unchanged && memo.refs) return *memo.refs;
    if (memo.refs && update_refs(repo, memo, changed)) return *memo.refs;
    bool failed = false;
    memo.refs = read_refs(repo, failed);
    note_loose_refs(*memo.refs, memo);
    // A read in which something failed is used once and not kept.
    if (failed) forget(memo, CacheChange::refs_read_failed);
    return *memo.refs;
}

}  // namespace lorvex
