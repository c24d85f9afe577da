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
    index.reserve(rows.size());
    for (uint64_t i = 0; i < rows.size(); ++i) index[rows[i].id] = i;
    return index;
}

void select_row(AppState& state, uint64_t row) {
    state.selected_row = row;
    const auto& rows = state.rows;
    std::unordered_set<uint64_t> set{row};

    const CommitIndex index = build_commit_index(rows);
    CommitIndex first_parent_child;
    for (uint64_t i = 0; i < rows.size(); ++i)
        if (!rows[i].parents.empty()) first_parent_child.emplace(rows[i].parents[0], i);

    std::vector<uint64_t> stack{row};
    while (!stack.empty()) {
        uint64_t r = stack.back();
        stack.pop_back();
        for (const git_oid& parent : rows[r].parents) {
            auto found = index.find(parent);
            if (found != index.end() && set.insert(found->second).second) stack.push_back(found->second);
        }
    }

    git_oid current = rows[row].id;
    // The line of descendants ends where it meets itself, as it would at the
    // first id without a child (a cycle can only come from duplicate ids).
    std::unordered_set<uint64_t> line_seen;
    for (auto child = first_parent_child.find(current); child != first_parent_child.end();
         child = first_parent_child.find(current)) {
        if (!line_seen.insert(child->second).second) break;
        set.insert(child->second);
        current = rows[child->second].id;
    }

    if (set.size() == rows.size()) state.highlighted_rows.clear();
    else state.highlighted_rows = std::move(set);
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

void reload_diff(AppState& state, git_repository* repo) {
    if (state.selected_row && *state.selected_row < state.rows.size()) {
        DiffSettings settings;
        settings.context_lines = state.diff_context;
        settings.ignore_whitespace = state.diff_ignore_ws;
        state.diff = load_diff(repo, state.rows[*state.selected_row].id, settings);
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
