#include "repository/commits.h"

// Building the commit list's rows and refreshing the rows held: the
// references, the pseudo rows and the walk's order are read by their own
// parts (reference_labels, pseudo_rows, history_walk); this one puts the
// rows together, taking over the rows of the last read where they stand.

#include "base/utf8.h"
#include "repository/git_handle.h"
#include "repository/history_walk.h"
#include "repository/oid_table.h"
#include "repository/pseudo_rows.h"
#include "repository/readable_history.h"
#include "repository/reference_labels.h"
#include "repository/repository_cache.h"

#include <algorithm>
#include <future>
#include <optional>
#include <system_error>

namespace lorvex {

namespace {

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
            index_ = OidTable<size_t>(rows_.size());
            for (size_t i = 0; i < rows_.size(); ++i) index_.insert(rows_[i].id, i);  // first wins
            // Until now rows were taken only at the cursor, one after another.
            taken_.assign(rows_.size(), 0);
            std::fill(taken_.begin(), taken_.begin() + static_cast<ptrdiff_t>(std::min(cursor_, rows_.size())), 1);
            indexed_ = true;
        }
        const size_t* found = index_.find(id);
        if (found == nullptr || taken(*found)) return nullptr;
        return claim(*found);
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
    OidTable<size_t> index_;
    std::vector<char> taken_;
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
    const size_t old_pseudo = leading_pseudo_rows(rows);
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
    OidTable<char> produced(expected);  // the ids met so far
    if (cores != nullptr) cores->resize(order.size(), nullptr);
    for (size_t k = 0; k < order.size(); ++k) {
        const git_oid& id = order[k];
        if (!produced.insert(id, 0).second) continue;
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
    bool refs_failed = false;
    const RefsRead refs = read_refs(repo, refs_failed);
    std::vector<CommitRow> pseudo = pseudo_rows(repo, refs.head, unstaged_changes(repo), nullptr);
    bool clean = false;
    std::vector<git_oid> order = fresh_walk(repo, refs, clean);
    // A commit that cannot be read fails the whole walk in libgit2.
    if (!clean) order = walk_readable_history(repo);
    return_freed_memory(order.size());
    CommitSource source;
    source.repo = repo;
    return build_commit_rows(source, order, refs.labels, limit, std::move(pseudo), rows);
}

// What a re-read of a big repository costs is stamping every reference file
// and stat-ing every tracked file. The stamps need no libgit2 and the
// working-tree diff can have a handle of its own, so both run on threads of
// their own while the caller's thread refreshes the rows; what could not
// start runs on the caller's thread when asked for.
class FileChecks {
public:
    FileChecks(git_repository* repo, RepositoryMemo& memo) : repo_(repo), memo_(memo) {
        try {
            refs_checked_ = std::async(std::launch::async, [this] { return check_refs(memo_, changed_refs_); });
            if (const char* workdir = git_repository_workdir(repo)) {
                unstaged_counted_ = std::async(std::launch::async, [dir = memo.git_dir, work = std::string(workdir)] {
                    return unstaged_changes_apart(dir, work);
                });
            }
        } catch (const std::system_error&) {
            // No thread to be had: what did not start runs on this one.
        }
    }
    FileChecks(const FileChecks&) = delete;
    FileChecks& operator=(const FileChecks&) = delete;

    // Whether provably no reference file changed; changed_refs() then
    // holds the paths that may have.
    bool refs_unchanged() {
        return refs_checked_.valid() ? refs_checked_.get() : check_refs(memo_, changed_refs_);
    }
    const std::vector<std::string>& changed_refs() const { return changed_refs_; }

    std::optional<size_t> unstaged() {
        std::optional<std::optional<size_t>> counted_apart;
        if (unstaged_counted_.valid()) counted_apart = unstaged_counted_.get();
        return counted_apart ? *counted_apart : unstaged_changes(repo_);
    }

private:
    git_repository* repo_;
    RepositoryMemo& memo_;
    std::vector<std::string> changed_refs_;
    std::future<bool> refs_checked_;
    std::future<std::optional<std::optional<size_t>>> unstaged_counted_;
};

// Refreshes `rows` as the remembered walk and labels would give them, with
// the pseudo rows held standing in for the new ones (which need the diff).
// Mostly nothing changed, and this is then the whole work; the key of the
// walk it stood on is returned to be checked against the files.
std::optional<WalkKey> refresh_as_remembered(RepositoryMemo& memo, CommitSource& source, uint64_t limit,
                                             size_t held_pseudo, std::vector<CommitRow>& rows, bool& changed) {
    if (!memo.refs || !memo.walk_key || memo.walk_key->history_files != memo.history_files) return std::nullopt;
    std::vector<CommitRow> held(rows.begin(), rows.begin() + static_cast<ptrdiff_t>(held_pseudo));
    changed = build_commit_rows(source, memo.walk, memo.refs->labels, limit, std::move(held), rows,
                                &memo.walk_cores);
    return *memo.walk_key;
}

// Puts the new pseudo rows in place of the held ones, which stood in for them.
bool replace_pseudo_rows(std::vector<CommitRow>& pseudo, std::vector<CommitRow>& rows) {
    bool changed = false;
    for (size_t i = 0; i < pseudo.size(); ++i) {
        changed |= !same_pseudo_row(rows[i], pseudo[i]);
        rows[i] = std::move(pseudo[i]);
    }
    return changed;
}

// The walk's order for `key`: the remembered one when its key is the same,
// else walked and remembered when nothing failed. `cores` is the memo's
// beside a remembered order, null beside one that is not kept.
const std::vector<git_oid>& order_for(git_repository* repo, RepositoryMemo& memo, WalkKey key,
                                      std::vector<git_oid>& walked, std::vector<const CommitCore*>*& cores) {
    if (memo.walk_key && *memo.walk_key == key) {
        cores = &memo.walk_cores;
        return memo.walk;
    }
    bool clean = false;
    walked = walk_history(repo, memo, key, clean);
    if (!clean) {
        forget(memo, CacheChange::walk_failed);
        cores = nullptr;
        return walked;
    }
    memo.walk_key = std::move(key);
    memo.walk = std::move(walked);
    memo.walk_cores.clear();
    cores = &memo.walk_cores;
    return memo.walk;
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
    FileChecks checks(repo, *memo);
    check_history_files(*memo, read_history_files(repo));

    // The rows are refreshed first as if the references had not changed,
    // which mostly they have not; when they have, they are refreshed again.
    CommitSource source;
    source.repo = repo;
    source.cache = &memo->commits;
    bool changed = false;
    const size_t held_pseudo = leading_pseudo_rows(rows);
    const std::optional<WalkKey> guessed_key = refresh_as_remembered(*memo, source, limit, held_pseudo, rows, changed);

    const bool refs_unchanged = checks.refs_unchanged();
    const std::optional<size_t> unstaged = checks.unstaged();
    const RefsRead& refs = current_refs(repo, *memo, refs_unchanged, checks.changed_refs());
    std::vector<CommitRow> pseudo = pseudo_rows(repo, refs.head, unstaged, memo);

    // The walk's order depends only on the key, so a remembered order stands
    // in for walking again.
    WalkKey key = key_for(repo, *memo, refs, memo->history_files);
    if (guessed_key && refs_unchanged && key == *guessed_key && pseudo.size() == held_pseudo)
        return replace_pseudo_rows(pseudo, rows) || changed;  // the rows refreshed above stand

    std::vector<git_oid> walked;
    std::vector<const CommitCore*>* cores = nullptr;
    const std::vector<git_oid>& order = order_for(repo, *memo, std::move(key), walked, cores);
    return build_commit_rows(source, order, refs.labels, limit, std::move(pseudo), rows, cores) || changed;
}

}  // namespace lorvex
