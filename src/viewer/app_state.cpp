/*
 * Keeps the state's rows, selection, highlight set, search matches and diff in step. select_row
 * highlights every ancestor of the row plus its chain of first-parent descendants. reload_commits
 * re-reads the rows, rebuilds the graph and matches only when the read changed them, then selects
 * again by id. reload_diff loads the selected row's diff, so it has to follow any reload that
 * moves the selection.
 */
#include "viewer/app_state.h"

#include <algorithm>

#include "base/hex.h"
#include "base/text_case.h"
#include "repository/commits.h"
#include "repository/diff.h"
#include "repository/lanes.h"

namespace lorvex {

std::string oid_hex(const git_oid& id) {
    return to_hex({id.id, GIT_OID_SHA1_SIZE});
}

namespace {

// Whether the id in lower-case hexadecimal begins with `prefix`.
bool id_begins_with(const git_oid& id, const std::string& prefix) {
    // A prefix longer than the id's 40 digits can never match, and an empty prefix matches every
    // id.
    const std::span<const unsigned char> bytes(id.id, GIT_OID_SHA1_SIZE);
    if (prefix.size() > 2 * bytes.size()) return false;
    // Compares digit by digit against the id's hexadecimal form without building the string, and
    // stops at the first difference.
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (prefix[i] != hex_digit(bytes, i)) return false;
    }
    return true;
}

}  // namespace

void select_row(AppState& state, uint64_t row) {
    state.selected_row = row;
    const auto& rows = state.rows;
    RowSet set;
    set.reserve_rows(rows.size());
    // The insert's result tells whether the row was new, so each row goes on the stack at most
    // once, even where merges reach it by several paths.
    auto add = [&](uint64_t r) { return set.insert(r); };
    add(row);

    // The commit index and the first-parent child map, resolved to rows and
    // kept while the rows' ids and parents stay the same.
    state.selection_tables.prepare(rows);
    const SelectionTables& tables = state.selection_tables;

    // Walks every parent, not only the first, so the whole ancestry is highlighted; parents
    // outside the loaded rows come back as NONE and are skipped.
    std::vector<uint64_t> stack{row};
    while (!stack.empty()) {
        uint64_t r = stack.back();
        stack.pop_back();
        for (const uint64_t* parent = tables.parents_begin(r); parent != tables.parents_end(r); ++parent) {
            if (*parent != SelectionTables::NONE && add(*parent)) stack.push_back(*parent);
        }
    }

    // The line of descendants ends where it meets itself, as it would at the
    // first id without a child (a cycle can only come from duplicate ids).
    std::vector<char> on_line(rows.size(), 0);
    for (uint64_t child = tables.first_parent_child(row); child != SelectionTables::NONE;
         child = tables.first_parent_child(child)) {
        if (on_line[child]) break;
        on_line[child] = 1;
        add(child);
    }

    // A set that covers every row is stored as empty.
    if (set.size() == rows.size()) state.highlighted_rows.clear();
    else state.highlighted_rows = std::move(set);
}

void reload_commits(AppState& state, git_repository* repo, const std::optional<git_oid>& select) {
    const uint64_t old = state.rows.size();
    // Asks for at least as many rows as are held, so rows added by loading more survive a reload:
    // with 700 held, 700 are asked for.
    const uint64_t limit = std::max<uint64_t>(INITIAL_ROW_LIMIT, old);
    std::optional<git_oid> previous;
    // The previous selection is kept by id, because the same commit may sit at another index after
    // the read.
    if (state.selected_row && *state.selected_row < old) previous = state.rows[*state.selected_row].id;

    // Rows that read as they were leave the layout and the matches as they are.
    if (load_commits_into(repo, limit, state.rows)) {
        state.graph.update(state.rows);
        update_search(state);
    }
    // Fewer rows than asked for means the history ended: with a limit of 200, a read of 150 rows
    // sets the flag, while exactly 200 leaves it clear.
    state.all_rows_loaded = state.rows.size() < limit;

    std::optional<git_oid> target = select ? select : previous;
    if (target) {
        for (uint64_t i = 0; i < state.rows.size(); ++i) {
            if (oid_equal(state.rows[i].id, *target)) {
                select_row(state, i);
                return;
            }
        }
    }
    // Without a match the selection falls back to the first row; an empty list leaves no selection
    // and no highlight.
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
    // The laid-out text belongs to the old lines, so it is dropped before they change; without a
    // valid selection the diff is emptied.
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
    const std::string query = lower_case(state.search_query);
    if (query.empty() || query.find('\0') != std::string::npos) {
        // A NUL could match across the separators of the kept texts: such a
        // query is tested row by row.
        state.search_matches = collect_search_matches(state.rows, query);
    } else {
        // The cached lower-cased texts are checked against the rows before use, and matches are
        // collected in ascending row order.
        state.search_texts.prepare(state.rows);
        state.search_matches.clear();
        for (uint64_t i = 0; i < state.rows.size(); ++i) {
            if (state.search_texts.lowered(i).find(query) != std::string::npos ||
                id_begins_with(state.rows[i].id, query))
                state.search_matches.push_back(i);
        }
    }
    // A cursor past the new matches restarts at the first: a cursor of 5 with three matches
    // becomes 0, as it does with none.
    if (state.search_cursor >= state.search_matches.size()) state.search_cursor = 0;
}

std::vector<uint64_t> collect_search_matches(const std::vector<CommitRow>& rows,
                                             const std::string& query) {
    std::vector<uint64_t> matches;
    for (uint64_t i = 0; i < rows.size(); ++i)
        if (row_matches_query(rows[i], query)) matches.push_back(i);
    return matches;
}

// Expects an already lower-cased query; each row text is lower-cased on every call.
bool row_matches_query(const CommitRow& row, const std::string& query) {
    if (lower_case(row.summary).find(query) != std::string::npos) return true;
    if (lower_case(row.author).find(query) != std::string::npos) return true;
    if (id_begins_with(row.id, query)) return true;
    for (const RefLabel& label : row.labels)
        if (lower_case(label.name).find(query) != std::string::npos) return true;
    return false;
}

}  // namespace lorvex
