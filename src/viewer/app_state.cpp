#include "viewer/app_state.h"

#include <algorithm>

#include "platform/text_case.h"
#include "repository/commits.h"
#include "repository/diff.h"
#include "repository/graph.h"

namespace lorvex {

std::string oid_hex(const git_oid& id) {
    static const char digits[] = "0123456789abcdef";
    std::string out(40, '0');
    for (int i = 0; i < 20; ++i) {
        out[2 * i] = digits[id.id[i] >> 4];
        out[2 * i + 1] = digits[id.id[i] & 0xF];
    }
    return out;
}

CommitIndex build_commit_index(const std::vector<CommitRow>& rows) {
    CommitIndex index;
    index.reserve(rows.size());  // one allocation instead of repeated rehashing
    for (uint64_t i = 0; i < rows.size(); ++i) index[rows[i].id] = i;
    return index;
}

namespace {

// Id to row index in one flat open-addressed array: selecting a row in a
// long list builds two of these, and node-based maps cost most of the time.
class RowTable {
public:
    explicit RowTable(const std::vector<CommitRow>& rows) : rows_(rows) {
        size_t capacity = 16;
        while (capacity < rows.size() * 2) capacity *= 2;
        slots_.assign(capacity, kEmpty);
        mask_ = capacity - 1;
    }
    // Maps `id` to `row`; replaces an earlier row unless `keep_first`.
    void put(const git_oid& id, uint64_t row, bool keep_first) {
        for (size_t i = OidHash{}(id) & mask_;; i = (i + 1) & mask_) {
            if (slots_[i].row == kNone) {
                slots_[i] = {id, row};
                return;
            }
            if (oid_equal(slots_[i].id, id)) {
                if (!keep_first) slots_[i].row = row;
                return;
            }
        }
    }
    std::optional<uint64_t> find(const git_oid& id) const {
        for (size_t i = OidHash{}(id) & mask_;; i = (i + 1) & mask_) {
            if (slots_[i].row == kNone) return std::nullopt;
            if (oid_equal(slots_[i].id, id)) return slots_[i].row;
        }
    }

private:
    static constexpr uint64_t kNone = ~uint64_t{0};
    struct Slot {
        git_oid id;
        uint64_t row;
    };
    static constexpr Slot kEmpty{git_oid{}, kNone};
    const std::vector<CommitRow>& rows_;
    std::vector<Slot> slots_;
    size_t mask_ = 0;
};

}  // namespace

void select_row(AppState& state, uint64_t row) {
    state.selected_row = row;
    const auto& rows = state.rows;
    // Membership is kept in a flat array while the set grows; the stored set
    // is built once at the end.
    std::vector<char> in_set(rows.size(), 0);
    uint64_t count = 0;
    auto add = [&](uint64_t r) {
        if (in_set[r]) return false;
        in_set[r] = 1;
        ++count;
        return true;
    };
    add(row);

    // The commit index (a later row with the same id wins, as in
    // build_commit_index) and the first-parent child map (the topmost child wins).
    RowTable index(rows);
    RowTable first_parent_child(rows);
    for (uint64_t i = 0; i < rows.size(); ++i) {
        index.put(rows[i].id, i, false);
        if (!rows[i].parents.empty()) first_parent_child.put(rows[i].parents[0], i, true);
    }

    std::vector<uint64_t> stack{row};
    while (!stack.empty()) {
        uint64_t r = stack.back();
        stack.pop_back();
        for (const git_oid& parent : rows[r].parents) {
            std::optional<uint64_t> found = index.find(parent);
            if (found && add(*found)) stack.push_back(*found);
        }
    }

    // The line of descendants ends where it meets itself, as it would at the
    // first id without a child (a cycle can only come from duplicate ids).
    std::vector<char> on_line(rows.size(), 0);
    git_oid current = rows[row].id;
    for (std::optional<uint64_t> child = first_parent_child.find(current); child;
         child = first_parent_child.find(current)) {
        if (on_line[*child]) break;
        on_line[*child] = 1;
        add(*child);
        current = rows[*child].id;
    }

    state.highlighted_rows.clear();
    if (count == rows.size()) return;
    state.highlighted_rows.reserve(count);
    for (uint64_t i = 0; i < rows.size(); ++i)
        if (in_set[i]) state.highlighted_rows.insert(i);
}

void reload_commits(AppState& state, git_repository* repo, const std::optional<git_oid>& select) {
    const uint64_t old = state.rows.size();
    const uint64_t limit = std::max<uint64_t>(INITIAL_ROW_LIMIT, old);
    std::optional<git_oid> previous;
    if (state.selected_row && *state.selected_row < old) previous = state.rows[*state.selected_row].id;

    state.rows = load_commits(repo, limit);
    state.graph = layout_graph(state.rows);
    state.all_rows_loaded = state.rows.size() < limit;
    update_search(state);

    std::optional<git_oid> target = select ? select : previous;
    if (target) {
        for (uint64_t i = 0; i < state.rows.size(); ++i) {
            if (oid_equal(state.rows[i].id, *target)) {
                select_row(state, i);
                return;
            }
        }
    }
    if (!state.rows.empty()) {
        select_row(state, 0);
    } else {
        state.selected_row.reset();
        state.highlighted_rows.clear();
    }
}

DiffSettings diff_settings(const AppState& state) {
    DiffSettings settings;
    settings.context_lines = state.diff_context;
    settings.ignore_whitespace = state.diff_ignore_ws;
    return settings;
}

void reload_diff(AppState& state, git_repository* repo) {
    state.diff_text.forget();
    if (state.selected_row && *state.selected_row < state.rows.size()) {
        state.diff = load_diff(repo, state.rows[*state.selected_row].id, diff_settings(state));
    } else {
        state.diff.lines.clear();
        state.diff.files.clear();
    }
}

void update_search(AppState& state) {
    if (state.search_query.empty()) {
        state.search_matches.clear();
        return;
    }
    state.search_matches = collect_search_matches(state.rows, lower_case(state.search_query));
    if (state.search_cursor >= state.search_matches.size()) state.search_cursor = 0;
}

std::vector<uint64_t> collect_search_matches(const std::vector<CommitRow>& rows,
                                             const std::string& query) {
    std::vector<uint64_t> matches;
    for (uint64_t i = 0; i < rows.size(); ++i)
        if (row_matches_query(rows[i], query)) matches.push_back(i);
    return matches;
}

bool row_matches_query(const CommitRow& row, const std::string& query) {
    if (lower_case(row.summary).find(query) != std::string::npos) return true;
    if (lower_case(row.author).find(query) != std::string::npos) return true;
    if (query.size() <= 40 && oid_hex(row.id).compare(0, query.size(), query) == 0) return true;
    for (const RefLabel& label : row.labels)
        if (lower_case(label.name).find(query) != std::string::npos) return true;
    return false;
}

}  // namespace lorvex
