#pragma once

// The toolbar across the top of the window: the search field, its match
// counter and the notice after a commit id was copied.

#include "viewer/app_state.h"

namespace lorvex {

inline constexpr float SEARCH_FIELD_RESERVE = 120.0f;
inline constexpr float SEARCH_FIELD_MIN_WIDTH = 100.0f;
inline constexpr double SHA_COPIED_SECONDS = 2.0;

// The body of the toolbar panel: icon, search field, match counter and the
// copy notice.
void show_toolbar_row(AppState& state, const char* search_field_id);

}  // namespace lorvex
