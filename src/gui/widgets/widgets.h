#pragma once

// Widgets on top of the panel layer: spacing and separators, buttons and
// checkboxes, a floating popup area, tooltips, allocated rectangles that
// report hover and clicks, scroll areas with a fixed identity, wrapped labels
// whose text can be selected and copied, and a font override for a region.
// Every text goes through display_text.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "gui/painters/color.h"
#include "gui/painters/painter.h"
#include "gui/text/fonts.h"

namespace lorvex::gui {

// The current region's whole content rectangle, wherever the cursor stands.
Rect content_region();
// The space left in the current region from the cursor on.
Vec2 available_size();

// The pointer's position; none while the pointer is outside the window.
std::optional<Vec2> pointer_position();

// Vertical space, in addition to the item spacing.
void vertical_space(float points);
// A horizontal line across the region in the middle of `spacing` points.
void horizontal_separator(float spacing = 6.0f);
// The next item goes on the current row, after the item spacing and `extra`.
void same_line(float extra = 0.0f);
// Lines up the next text with the framed widgets of its row.
void align_text_to_widgets();

// A label in the current font and text colour.
void plain_label(std::string_view text);
// A label showing a number; assistive technologies see a value between
// `minimum` and `maximum` named `name`.
// Returns a new value that an assistive technology asked for.
std::optional<double> value_label(std::string_view text, double value, double minimum, double maximum,
                                  std::string_view name);
// True when clicked this frame, or when Enter was pressed while it had
// the focus.
bool button(std::string_view text);
// Flips `value` on a click (or Enter while focused); true when it changed.
bool checkbox(std::string_view text, bool& value);

// A floating area drawn above the panels at a fixed top-left corner (moved
// only to stay inside the screen), in the toolkit's popup frame. Returns the
// rectangle of the area with its frame.
Rect popup_area(const char* id, Vec2 top_left, const std::function<void()>& body);

// A tooltip next to the pointer, shown this frame.
void tooltip(std::string_view text);

// A rectangle of `size` at the cursor that can be clicked and focused like a
// button; `index` tells it apart from its siblings.
struct Allocation {
    Rect rect;
    bool hovered = false;
    bool clicked = false;
};
Allocation allocate_rect(int index, Vec2 size);
// What assistive technologies read for the rectangle allocated last.
void describe_allocation(std::string_view name, std::string_view description = {});
// The last item, a drawn area that stands for many things, as one element
// for assistive technologies: it offers an action, and an activation through
// it is dropped.
// `current` is the item the block shows as current (a selected row): it is
// published as the block's one child, and readers are pointed at it when
// it changes. `key` tells items apart; `top` and `bottom` are where it is
// drawn (equal when it is not in view).
struct DrawnItem {
    unsigned int key = 0;
    std::string name;
    float top = 0, bottom = 0;
};
void describe_drawn_block(unsigned int id, std::string_view name, const std::optional<DrawnItem>& current = {});
// Gives the keyboard focus to the last item (a button, a drawn block).
void focus_last_item();
// Readers announce the last item (a label that appears with news) when it
// appears and whenever `serial` changes.
void announce_last(unsigned int serial);
// A notice for readers alone, drawn nowhere, announced as announce_last.
void announce_hidden(std::string_view text, unsigned int serial);

// Everything drawn by `body` that names no font of its own uses this one.
void with_font(FontFamily family, float size, const std::function<void()>& body);

// A scroll area filling the rest of the region, keeping its offset under a
// fixed identity; `body` receives the visible rectangle.
struct ScrollAreaOptions {
    const char* id = "";
    bool horizontal = false;
    bool vertical = true;
};
void scroll_area(const ScrollAreaOptions& options, const std::function<void(const Rect&)>& body);
// Inside a scroll area: brings `rect`'s top-left corner to the visible
// top-left, as far as the content allows, at once.
void scroll_to_rect(const Rect& rect);
// Where the area with this identity was shown in the last frame, and its
// scroll offset; none when it was not shown in that frame.
struct ScrollAreaState {
    Rect rect;
    Vec2 offset;
};
std::optional<ScrollAreaState> scroll_area_state(const char* id);

// A label in the current font that wraps at the available width; the user
// can select its text with the pointer and copy it with Ctrl+C. Returns its
// rectangle.
Rect selectable_label(int index, std::string_view text, Color32 color);

// One row of a wrapped text, as a byte range of the text.
struct TextRow {
    size_t begin = 0;
    size_t end = 0;
};
// Appends the rows of `shown` (a text from display_text) wrapped at
// `wrap_width` in the current font, as the labels wrap it.
void wrap_text(std::string_view shown, float wrap_width, std::vector<TextRow>& rows);
// The width of the widest of `rows` of `shown` in the current font.
float rows_width(std::string_view shown, std::span<const TextRow> rows);
// wrap_text, then the width of the rows it appended: a short text that fits
// well within the width is measured once, not wrapped. Up to MEASURED_ROWS
// rows the width is rows_width's; beyond, rows that wrapping ended before
// the end of a line, which never reach past the width, are not measured, so
// that a text of megabytes costs one pass less.
inline constexpr size_t MEASURED_ROWS = 256;
float wrap_and_measure(std::string_view shown, float wrap_width, std::vector<TextRow>& rows);
// What wrapping and measuring a text depend on besides the text and the
// width: the current font, its size, its glyphs and the display's pixel
// density. Texts wrap alike as long as the key stays equal.
struct TextLayoutKey {
    const void* font = nullptr;
    float size = 0;
    int glyphs = 0;
    float fallback_advance = 0;
    float density = 0;
    bool operator==(const TextLayoutKey&) const = default;
};
TextLayoutKey text_layout_key();
// The height of one row of text in the current font.
float text_row_height();
// `selectable_label` for a text already converted by display_text and
// wrapped by wrap_text: only the rows inside the visible region are drawn,
// so its cost does not grow with the length of the text. `width` is
// rows_width of the rows.
Rect wrapped_label(int index, std::string_view shown, std::span<const TextRow> rows, float width, Color32 color);
// The index of the label of the current region that holds the text
// selection; none when no label there does.
std::optional<int> selected_label_index();

// For lists that draw only the items in view: where the next item goes,
// and an item of `size` at `at` that only takes room, as if one had been
// drawn there (the region's content grows to hold it).
Vec2 cursor_position();
void set_cursor_position(Vec2 at);
void take_room(Vec2 at, Vec2 size);
// The vertical space between two items.
float item_spacing_y();

// A painter on the current region, clipped to its visible part.
std::unique_ptr<Painter> region_painter();

// The colour of the toolkit's separator lines (premultiplied).
Color32 separator_color();

}  // namespace lorvex::gui
