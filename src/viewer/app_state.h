#pragma once

// The viewer's one state object and the operations that keep its rows,
// selection, highlight set, search matches and diff consistent.

#include <git2.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "repository/lanes.h"
#include "repository/types.h"
#include "viewer/row_caches.h"
#include "viewer/row_set.h"
#include "viewer/diff_text.h"

namespace lorvex {

class FileNotifier;

inline constexpr uint64_t INITIAL_ROW_LIMIT = 200;
inline constexpr float DEFAULT_DIFF_PANEL_HEIGHT = 300.0f;
inline constexpr float DEFAULT_FILE_LIST_WIDTH = 200.0f;

enum class ScrollMode { none, make_visible, center };

struct ScrollRequest {
    uint64_t row = 0;
    ScrollMode mode = ScrollMode::none;
};

struct RectF {
    float left = 0, top = 0, right = 0, bottom = 0;
};

struct AppState {
    std::vector<CommitRow> rows;
    GraphLayout graph;  // one GraphRow per row, materialised on demand
    std::optional<uint64_t> selected_row;
    DiffView diff;
    std::optional<uint64_t> diff_scroll_target;
    ScrollRequest scroll_request;
    std::string repo_path;
    std::string search_query;
    std::vector<uint64_t> search_matches;
    uint64_t search_cursor = 0;
    std::optional<double> sha_copied_at;  // monotonic seconds
    bool all_rows_loaded = false;
    std::shared_ptr<std::atomic<bool>> repo_changed = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<FileNotifier> watcher;  // only kept alive
    RowSet highlighted_rows;
    float diff_panel_height = DEFAULT_DIFF_PANEL_HEIGHT;
    float file_list_width = DEFAULT_FILE_LIST_WIDTH;
    uint32_t diff_context = DEFAULT_CONTEXT_LINES;
    bool diff_ignore_ws = false;
    std::optional<RectF> options_popup_rect;
    // Kept between steps; each checks itself against `rows` before use.
    SelectionTables selection_tables;
    SearchTexts search_texts;
    DiffTextLayout diff_text;  // the diff's lines as last laid out
};

// Selects `row` (below the number of rows) and computes its highlight set.
void select_row(AppState& state, uint64_t row);

// Reads the rows again and selects `select`, else the previous selection by
// id, else row 0. Never touches the diff.
void reload_commits(AppState& state, git_repository* repo, const std::optional<git_oid>& select);

// The options of the shown diff.
DiffSettings diff_settings(const AppState& state);

// Loads the diff of the selected row with the current options.
void reload_diff(AppState& state, git_repository* repo);

// Recomputes the search matches from `search_query`.
void update_search(AppState& state);

// Rows matching an already lower-cased, non-empty query, ascending.
std::vector<uint64_t> collect_search_matches(const std::vector<CommitRow>& rows,
                                             const std::string& query);

bool row_matches_query(const CommitRow& row, const std::string& query);

// The id as 40 lower-case hexadecimal digits.
std::string oid_hex(const git_oid& id);

}  // namespace lorvex
