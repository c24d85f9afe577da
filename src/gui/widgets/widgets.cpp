/*
 * Implements the toolkit's widgets on top of Dear ImGui: labels, buttons, checkboxes, popups,
 * tooltips, scroll areas and wrapped labels whose text can be selected with the mouse. Each widget
 * first draws through ImGui. When access::recording() is on, it then takes any pending
 * accessibility request (activate, focus, value) and adds its node to the accessibility tree. One
 * WidgetState per ImGui context is shared across frames: scroll-area windows by fixed id, the
 * single label selection, whether the last allocate_rect added a node, and a value label's reader
 * focus. Wrapped text goes from wrap_text or wrap_and_measure (rows and width) into wrapped_label,
 * which lays out, selects and draws only the visible rows.
 */
#include "gui/widgets/widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "gui/accessibility/accessibility.h"
#include "gui/painters/imgui_painter.h"
#include "gui/shell/context_state.h"
#include "gui/widgets/ui.h"

namespace lorvex::gui {

namespace {

// The text selected in one label, kept across frames.
struct LabelSelection {
    // Identity of the label holding the selection; 0 means no selection, which
    // selected_label_index relies on. window and index let that label be found again in its
    // window.
    ImGuiID owner = 0;
    ImGuiID window = 0;  // where the owner is drawn, and its index there
    int index = 0;
    // Compared with the label's text every frame so that a changed text drops the selection;
    // copying takes from this copy, so the byte offsets always index the text they were measured
    // in.
    std::string text;  // the owner's text when the selection began
    // Byte offsets into text: anchor is where the click began, cursor where the drag is now, in
    // either order.
    size_t anchor = 0;
    size_t cursor = 0;
};

// Kept per ImGui context through per_context_state, so each context has its own selection and
// scroll-area map.
struct WidgetState {
    // Written by scroll_area each frame and read by scroll_area_state; entries stay after an area
    // stops being drawn, so the reader checks that the window is still active.
    std::unordered_map<ImGuiID, ImGuiID> scroll_windows;  // fixed id -> child window id
    LabelSelection selection;
    // Set only when allocate_rect added a node, so that describe_allocation never renames a node
    // some other widget added.
    bool last_allocation_recorded = false;
    // A value label that a reader put the focus on; it keeps it until a
    // widget of the toolkit takes the focus.
    uint32_t focused_value = 0;
};

WidgetState& widget_state() { return per_context_state<WidgetState>(); }

Rect to_rect(const ImRect& r) { return Rect{from_imvec(r.Min), from_imvec(r.Max)}; }

// Rows of a text wrapped at `wrap_width`, as byte ranges; the blanks at a
// wrap belong to no row, as in the toolkit's own wrapped text.
void wrap_rows(std::string_view text, ImFont* font, float scale, float wrap_width, std::vector<TextRow>& rows) {
    const char* s = text.data();
    size_t pos = 0;
    while (true) {
        // Each hard line is wrapped on its own; the newline byte itself falls into no row.
        size_t newline = text.find('\n', pos);
        const size_t line_end = newline == std::string_view::npos ? text.size() : newline;
        size_t p = pos;
        // The do loop runs at least once, so every hard line, even an empty one, yields at least
        // one row.
        do {
            // ImGui returns a pointer to where the row ends; it is turned back into a byte offset.
            size_t q = static_cast<size_t>(font->CalcWordWrapPositionA(scale, s + p, s + line_end, wrap_width) - s);
            // When not even one character fits (say a 12-point glyph in a 5-point width), wrapping
            // makes no progress; the row then takes one whole UTF-8 character so the loop always
            // advances.
            if (q <= p && p < line_end) q = std::min(line_end, p + utf8_sequence_length(static_cast<unsigned char>(s[p])));
            rows.push_back({p, q});
            p = q;
            // Blanks after a wrap are skipped; if only blanks remain, the line ends without an
            // empty trailing row.
            if (p < line_end) {
                while (p < line_end && (s[p] == ' ' || s[p] == '\t')) ++p;
                if (p == line_end) break;
            }
        } while (p < line_end);
        if (newline == std::string_view::npos) break;
        pos = newline + 1;
    }
}

float span_width(ImFont* font, float size, std::string_view text, size_t begin, size_t end) {
    // An empty or reversed range measures 0; otherwise the span is measured on one line, without
    // wrapping.
    if (end <= begin) return 0.0f;
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data() + begin, text.data() + end).x;
}

// The byte offset of the character boundary nearest to `x` within a row.
size_t offset_in_row(ImFont* font, float scale, std::string_view text, size_t begin, size_t end, float x) {
    // Walks the row character by character, summing scaled advances, and returns the boundary
    // before the first character whose middle lies right of x. With two 8-point characters, x = 3
    // gives begin and x = 5 gives the boundary after the first.
    float advance = 0.0f;
    size_t p = begin;
    while (p < end) {
        unsigned int c = 0;
        int bytes = ImTextCharFromUtf8(&c, text.data() + p, text.data() + end);
        // A failed decode still moves one byte, so the walk always ends.
        if (bytes <= 0) bytes = 1;
        const float w = font->GetCharAdvance(static_cast<ImWchar>(c)) * scale;
        if (x < advance + w / 2) return p;
        advance += w;
        p += static_cast<size_t>(bytes);
    }
    return end;
}

}  // namespace

// The current window's content rectangle, in screen coordinates.
Rect content_region() { return to_rect(ImGui::GetCurrentWindow()->ContentRegionRect); }

Vec2 available_size() { return from_imvec(ImGui::GetContentRegionAvail()); }

std::optional<Vec2> pointer_position() {
    // Empty when ImGui holds no valid mouse position.
    if (!ImGui::IsMousePosValid()) return std::nullopt;
    return from_imvec(ImGui::GetIO().MousePos);
}

void vertical_space(float points) { ImGui::Dummy(ImVec2(0.0f, points)); }

void horizontal_separator(float spacing) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float left = window->ContentRegionRect.Min.x;
    const float right = window->ContentRegionRect.Max.x;
    // The cursor position is read first; the dummy then reserves the spacing, and the line is
    // drawn across the full content width at its middle.
    ImGui::Dummy(ImVec2(0.0f, spacing));
    // The draw list moves lines by half a pixel onto pixel centres itself.
    const float y = IM_FLOOR(at.y + spacing / 2);
    window->DrawList->AddLine(ImVec2(left, y), ImVec2(right, y), ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
}

// `extra` is added to the style's usual horizontal spacing.
void same_line(float extra) { ImGui::SameLine(0.0f, ImGui::GetStyle().ItemSpacing.x + extra); }

void align_text_to_widgets() { ImGui::AlignTextToFramePadding(); }

namespace {
// Plain texts of a window keep their identity by their order in it.
constexpr uint32_t kPlainLabelKind = 0x706c6162;

void record_plain_label(std::string_view text) {
    if (!access::recording()) return;
    access::Node* node = access::add(access::item_id(kPlainLabelKind), access::Role::label, text);
    node->interfaces = access::Interface::text;
    // A plain label's readable text is its name.
    node->text = node->name;
}

// The node of a widget that an assistive technology can operate.
access::Node* record_control(ImGuiID id, access::Role role, std::string_view name, const char* action) {
    access::Node* node = access::add(id, role, name);
    if (node == nullptr) return nullptr;
    node->interfaces = access::Interface::action;
    node->action_name = action;
    node->states = access::State::focusable;
    // The node's focused state mirrors ImGui's keyboard focus.
    if (ImGui::GetFocusID() == id) node->states |= access::State::focused;
    return node;
}

// Tab reaches the control; it takes the focus when asked.
void join_ring(ImGuiID id) {
    // When Tab chose this control, both its window and the control itself take ImGui's focus.
    if (join_focus_ring(id, ImGui::GetFocusID() == id)) {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        ImGui::FocusWindow(window);
        ImGui::SetFocusID(id, window);
    }
}

// Enter on the focused control acts as a click; the press is used up.
bool entered(ImGuiID id) {
    // Only a focused control with no widget active (none held by the mouse) treats Enter as a
    // click.
    if (ImGui::GetFocusID() != id || ImGui::GetActiveID() != 0) return false;
    if (!key_pressed(Key::enter) && !key_pressed(Key::keypad_enter)) return false;
    // Both Enter keys are consumed so that no later widget acts on the same press.
    consume_key(Key::enter);
    consume_key(Key::keypad_enter);
    return true;
}
}  // namespace

void plain_label(std::string_view text) {
    // The text is drawn as mapped for display, but the node is recorded from the text as given.
    const std::string shown = display_text(text);
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    record_plain_label(text);
    access::Node* node = access::last_added();
    // Character positions are laid out only for single-line labels, over the shown text starting
    // at the node's left edge.
    if (node != nullptr && node->text.find('\n') == std::string::npos)
        access::lay_out_characters(*node, shown, node->x0);
}

// Returns a value that an assistive technology asked for this frame, or nothing; the caller
// applies it.
std::optional<double> value_label(std::string_view text, double value, double minimum, double maximum,
                                  std::string_view name) {
    const std::string shown = display_text(text);
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    if (!access::recording()) return std::nullopt;
    const uint32_t id = access::item_id(kPlainLabelKind + 1);
    std::optional<double> requested = access::take_value(id);
    WidgetState& widgets = widget_state();
    // A reader's focus request clears ImGui's active and navigation ids. GetFocusID reads NavId,
    // so the check below sees 0 and the value label keeps the focus in this frame.
    if (access::take(id, access::Request::focus)) {
        ImGui::ClearActiveID();
        ImGui::GetCurrentContext()->NavId = 0;
        widgets.focused_value = id;
    }
    // Any ImGui focus or active widget takes the focus back from the value label.
    if (ImGui::GetFocusID() != 0 || ImGui::GetActiveID() != 0) widgets.focused_value = 0;
    access::Node* node = access::add(id, access::Role::spin_button, name);
    node->states = access::State::focusable;
    if (widgets.focused_value == id) node->states |= access::State::focused;
    node->interfaces = access::Interface::value;
    node->value = value;
    node->minimum = minimum;
    node->maximum = maximum;
    // The description carries the label's text; the name is passed separately.
    node->description = access::bus_text(text);
    return requested;
}

bool button(std::string_view text) {
    const std::string shown = display_text(text);
    // The id is computed as ImGui::Button computes it from the same label, so the ring, Enter and
    // accessibility code refer to the button just drawn.
    const ImGuiID id = ImGui::GetID(shown.c_str());
    bool clicked = ImGui::Button(shown.c_str());
    join_ring(id);
    // A mouse click, Enter on the focused button or an activation from a reader all report a
    // click.
    if (entered(id)) clicked = true;
    if (access::recording()) {
        // An action from an assistive technology is a click.
        if (access::take(id, access::Request::activate)) clicked = true;
        record_control(id, access::Role::push_button, text, "click");
    }
    return clicked;
}

bool checkbox(std::string_view text, bool& value) {
    const std::string shown = display_text(text);
    const ImGuiID id = ImGui::GetID(shown.c_str());
    bool changed = ImGui::Checkbox(shown.c_str(), &value);
    join_ring(id);
    // Enter and a reader's activation flip the value just as a click does, and report a change.
    if (entered(id)) {
        value = !value;
        changed = true;
    }
    if (access::recording()) {
        if (access::take(id, access::Request::activate)) {
            value = !value;
            changed = true;
        }
        if (access::Node* node = record_control(id, access::Role::check_box, text, "toggle")) {
            node->states |= access::State::checkable;
            if (value) node->states |= access::State::checked;
        }
    }
    return changed;
}

Rect popup_area(const char* id, Vec2 top_left, const std::function<void()>& body) {
    const ImGuiIO& io = ImGui::GetIO();
    ImVec2 pos = to_imvec(top_left);
    // Kept inside the screen, with the size the area had last time.
    if (ImGuiWindow* previous = ImGui::FindWindowByName(id)) {
        pos.x = std::max(0.0f, std::min(pos.x, io.DisplaySize.x - previous->Size.x));
        pos.y = std::max(0.0f, std::min(pos.y, io.DisplaySize.y - previous->Size.y));
    }
    ImGui::SetNextWindowPos(pos);
    constexpr ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
        ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing |
        ImGuiWindowFlags_NoBackground;
    ImGui::Begin(id, nullptr, flags);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // Above the panels, whichever was focused last.
    if (!g.Windows.empty() && g.Windows.back() != window) ImGui::BringWindowToDisplayFront(window);

    // The popup frame: shadow, fill, stroke, rounded corners.
    constexpr float kRounding = 6.0f;
    const ImVec2 min = window->Pos;
    const ImVec2 max = ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y);
    ImDrawList* list = window->DrawList;
    // A full-screen clip lets the shadow extend beyond the window's own rectangle.
    list->PushClipRectFullScreen();
    const ImVec2 shadow_offset(6.0f, 10.0f);
    constexpr int kShadowSteps = 4;  // blur 8: four rings, 2 points apart
    // The rings grow by 4, 2, 0 and -2 points from the largest down, each with alpha 96/4 = 24, so
    // the middle, covered by all four, is darkest; a shrunken ring keeps the plain rounding.
    for (int i = kShadowSteps; i >= 1; --i) {
        const float grow = 2.0f * static_cast<float>(i) - 4.0f;
        list->AddRectFilled(ImVec2(min.x + shadow_offset.x - grow, min.y + shadow_offset.y - grow),
                            ImVec2(max.x + shadow_offset.x + grow, max.y + shadow_offset.y + grow),
                            IM_COL32(0, 0, 0, 96 / kShadowSteps), kRounding + std::max(0.0f, grow));
    }
    list->AddRectFilled(min, max, ImGui::GetColorU32(ImGuiCol_WindowBg), kRounding);
    list->AddRect(min, max, ImGui::GetColorU32(ImGuiCol_Border), kRounding, 0, 1.0f);
    list->PopClipRect();

    // Nodes the body adds are grouped under the popup's window id as an option pane.
    access::open_group(window->ID, access::Role::option_pane);
    body();
    access::close_group();
    // The rectangle is taken before End, from the window's position and size as they stand at that
    // point.
    const Rect area{from_imvec(min), from_imvec(max)};
    ImGui::End();
    return area;
}

void tooltip(std::string_view text) {
    const std::string shown = display_text(text);
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    ImGui::EndTooltip();
}

Allocation allocate_rect(int index, Vec2 size) {
    Allocation a;
    // Pushing the index gives each rect its own id under the shared "##rect" label.
    ImGui::PushID(index);
    // Each side is at least 1 point, since ImGui's InvisibleButton does not accept a zero size.
    a.clicked = ImGui::InvisibleButton("##rect", ImVec2(std::max(1.0f, size.x), std::max(1.0f, size.y)));
    a.hovered = ImGui::IsItemHovered();
    a.rect = Rect{from_imvec(ImGui::GetItemRectMin()), from_imvec(ImGui::GetItemRectMax())};
    // Reset on every call so that describe_allocation applies only to this allocation.
    widget_state().last_allocation_recorded = false;
    if (access::recording()) {
        const ImGuiID id = ImGui::GetItemID();
        // A reader's activation counts as a click even when the rect is out of view.
        if (access::take(id, access::Request::activate)) a.clicked = true;
        // Only what is in view is laid out for a reader too.
        if (ImGui::IsItemVisible()) {
            record_control(id, access::Role::list_item, {}, "click");
            widget_state().last_allocation_recorded = true;
        }
    }
    ImGui::PopID();
    return a;
}

void describe_allocation(std::string_view name, std::string_view description) {
    // Must follow the allocate_rect it describes, before any other node is added, since it renames
    // the last added node.
    if (!widget_state().last_allocation_recorded) return;
    access::Node* node = access::last_added();
    if (node == nullptr) return;
    node->name = access::bus_text(name);
    node->description = access::bus_text(description);
}

void describe_drawn_block(unsigned int id, std::string_view name, const std::optional<DrawnItem>& current) {
    // Its activation is left untaken, and the frame drops it.
    access::Node* block = record_control(id, access::Role::list, name, "click");
    if (block == nullptr || !current) return;
    const uint32_t parts[2] = {id, current->key};
    // The item's id hashes the list id with the item's key, so it stays the same across frames
    // while the key does.
    access::Node* item = access::add_child_of_last(ImHashData(parts, sizeof parts, 0x3c6ef372u),
                                                   access::Role::list_item, current->name);
    if (item == nullptr) return;
    // Not focused itself: the focused list points readers at it. (A reader
    // that finds a focused item under the pointer of a click takes it as
    // known and would not announce the row the click selected.)
    item->states = access::State::selectable | access::State::selected;
    if (current->bottom > current->top) {
        // add_child_of_last places the item right after the list node, so the node before it is
        // the list. The item takes the list's horizontal extent and its own rows' vertical extent.
        const access::Node& list = *(item - 1);
        item->x0 = list.x0;
        item->x1 = list.x1;
        item->y0 = current->top;
        item->y1 = current->bottom;
    }
    (item - 1)->active_child = item->id;
    (item - 1)->interfaces |= access::Interface::selection;
}

void focus_last_item() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGui::FocusWindow(window);
    ImGui::SetFocusID(ImGui::GetItemID(), window);
    // The node is marked focused only if the last added node belongs to the last ImGui item.
    if (access::Node* node = access::last_added(); node != nullptr && node->id == ImGui::GetItemID())
        node->states |= access::State::focused;
}

void announce_last(unsigned int serial) { access::announce(access::last_added(), serial); }

void announce_hidden(std::string_view text, unsigned int serial) {
    if (!access::recording()) return;
    access::Node* node = access::add(access::item_id(kPlainLabelKind + 2), access::Role::notification, text);
    node->interfaces = access::Interface::text;
    node->text = node->name;
    // Zero size: the node is heard but covers no area.
    node->x1 = node->x0;
    node->y1 = node->y0;
    access::announce(node, serial);
}

void with_font(FontFamily family, float size, const std::function<void()>& body) {
    // Font and size are set only for the body's duration.
    ImGui::PushFont(font(family, size));
    body();
    ImGui::PopFont();
}

void scroll_area(const ScrollAreaOptions& options, const std::function<void(const Rect&)>& body) {
    // A fixed id from the name keeps the child window's identity apart from the id stack, so
    // scroll_area_state can find it from anywhere.
    const ImGuiID fixed = fixed_id(options.id);
    ImGuiWindowFlags flags = 0;
    if (options.horizontal) flags |= ImGuiWindowFlags_HorizontalScrollbar;
    // Without vertical scrolling, both the scrollbar and the mouse wheel are turned off.
    if (!options.vertical) flags |= ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoScrollbar;
    ImGui::BeginChildEx(options.id, fixed, ImVec2(0.0f, 0.0f), false, flags);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    widget_state().scroll_windows[fixed] = window->ID;
    access::open_group(fixed, access::Role::scroll_pane);
    // The body gets the visible inner part of the area.
    body(to_rect(window->InnerClipRect));
    access::close_group();
    ImGui::EndChild();
}

void scroll_to_rect(const Rect& rect) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Ratio 0 brings the rect's top-left corner to the current window's top-left, with positions
    // taken relative to the window.
    ImGui::SetScrollFromPosX(window, rect.min.x - window->Pos.x, 0.0f);
    ImGui::SetScrollFromPosY(window, rect.min.y - window->Pos.y, 0.0f);
}

std::optional<ScrollAreaState> scroll_area_state(const char* id) {
    const auto& windows = widget_state().scroll_windows;
    auto it = windows.find(fixed_id(id));
    if (it == windows.end()) return std::nullopt;
    ImGuiWindow* window = ImGui::FindWindowByID(it->second);
    // Empty if the area was never drawn or was not drawn this frame.
    if (window == nullptr || !window->Active) return std::nullopt;
    return ScrollAreaState{to_rect(window->Rect()), from_imvec(window->Scroll)};
}

Rect selectable_label(int index, std::string_view text, Color32 color) {
    const std::string shown = display_text(text);
    std::vector<TextRow> rows;
    // Wraps at the available width, at least 1 point, and sizes the label to its widest row.
    wrap_text(shown, std::max(1.0f, ImGui::GetContentRegionAvail().x), rows);
    return wrapped_label(index, shown, rows, rows_width(shown, rows), color);
}

void wrap_text(std::string_view shown, float wrap_width, std::vector<TextRow>& rows) {
    ImFont* font = ImGui::GetFont();
    // ImGui's wrapping takes a scale relative to the font's base size, not a point size.
    wrap_rows(shown, font, ImGui::GetFontSize() / font->FontSize, wrap_width, rows);
}

float rows_width(std::string_view shown, std::span<const TextRow> rows) {
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    float width = 0.0f;
    // The widest row; no rows give 0.
    for (const TextRow& row : rows) width = std::max(width, span_width(font, size, shown, row.begin, row.end));
    return width;
}

float wrap_and_measure(std::string_view shown, float wrap_width, std::vector<TextRow>& rows) {
    // Wrapping breaks nowhere in a text narrower than the width: a point of
    // room covers every difference of rounding between the two sums of
    // advances. A line break or a zero character ends a row of its own.
    constexpr size_t kShort = 4096;
    // Fast path: a short text without line breaks or zero bytes that fits is one row. With a width
    // of 300, a text 298.5 wide takes it; one 299.5 wide is wrapped in full.
    if (shown.size() <= kShort &&
        (shown.empty() || (std::memchr(shown.data(), '\n', shown.size()) == nullptr &&
                           std::memchr(shown.data(), '\0', shown.size()) == nullptr))) {
        const float width = span_width(ImGui::GetFont(), ImGui::GetFontSize(), shown, 0, shown.size());
        if (width < wrap_width - 1.0f) {
            rows.push_back({0, shown.size()});
            return width;
        }
    }
    // Rows are appended after any the vector holds already; only the new ones are measured.
    const size_t first = rows.size();
    wrap_text(shown, wrap_width, rows);
    if (rows.size() - first <= MEASURED_ROWS) return rows_width(shown, {rows.data() + first, rows.size() - first});
    // A row that wrapping ended early is no wider than the width: past the
    // first rows, only the rows that end a line and rows of a single
    // character (which may be wider than the width) are measured.
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    float width = rows_width(shown, {rows.data() + first, MEASURED_ROWS});
    for (size_t r = first + MEASURED_ROWS; r < rows.size(); ++r) {
        const TextRow& row = rows[r];
        // A row counts as wrapped when it ends neither at the text's end nor at a line break or
        // zero byte.
        const bool wrapped = row.end < shown.size() && shown[row.end] != '\n' && shown[row.end] != '\0';
        // A UTF-8 character is at most 4 bytes, so a wrapped row of more than 4 bytes holds more
        // than one character and is skipped.
        if (wrapped && row.end - row.begin > 4) continue;
        width = std::max(width, span_width(font, size, shown, row.begin, row.end));
    }
    return width;
}

TextLayoutKey text_layout_key() {
    const ImFont* font = ImGui::GetFont();
    const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
    // Any change in font, size, glyph count (which grows when the atlas gains glyphs between
    // frames), fallback advance or framebuffer scale gives a different key.
    return {font, ImGui::GetFontSize(), font->Glyphs.Size, font->FallbackAdvanceX, std::max(scale.x, scale.y)};
}

// Rows are spaced by the font size, as wrapped_label lays them out.
float text_row_height() { return ImGui::GetFontSize(); }

namespace {

// Ctrl+C copies a label's selection, even while the label is scrolled out
// of view.
void copy_label_selection(const LabelSelection& selection, ImGuiID id, const ImGuiIO& io) {
    // Called before wrapped_label's visibility check, so the copy works off-screen; repeat is off,
    // so a held key copies once.
    if (selection.owner == id && selection.anchor != selection.cursor && io.KeyCtrl &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_C), false)) {
        const size_t lo = std::min(selection.anchor, selection.cursor);
        const size_t hi = std::max(selection.anchor, selection.cursor);
        ImGui::SetClipboardText(selection.text.substr(lo, hi - lo).c_str());
    }
}

// A wrapped label's node in the accessibility tree.
void record_label_node(ImGuiID id, std::string_view shown, size_t row_count) {
    // The bus gets the characters themselves, not the atlas's stand-ins.
    access::Node* node = access::add(id, access::Role::label, original_text(shown));
    node->interfaces = access::Interface::text;
    node->text = node->name;
    // The multi-line state comes from the number of wrapped rows, not from line breaks.
    node->states = row_count > 1 ? access::State::multi_line : access::State::single_line;
}

// Where a wrapped label's rows stand: what selecting and drawing share.
struct LabelLayout {
    ImFont* font = nullptr;
    float size = 0;
    float scale = 0;
    float line_height = 0;
    ImVec2 origin;
    std::string_view shown;
    std::span<const TextRow> rows;

    // The byte offset in the text nearest to point `p`.
    size_t offset_at(ImVec2 p) const {
        // Rows are found by height. With origin.y 100, line height 20 and p.y 145, rel is 2.25 and
        // row 2 is searched; a point above gives 0 and one below the last row uses the last row.
        // Rows must not be empty.
        const float rel = (p.y - origin.y) / line_height;
        if (rel < 0) return 0;
        const size_t row = std::min(rows.size() - 1, static_cast<size_t>(rel));
        return offset_in_row(font, scale, shown, rows[row].begin, rows[row].end, p.x - origin.x);
    }
};

// A click starts a selection in the label (or drops one elsewhere), a drag
// extends it, the release ends the drag.
void track_label_selection(LabelSelection& selection, const LabelLayout& layout, const ImRect& hit_box,
                           ImGuiID id, ImGuiWindow* window, int index) {
    const ImGuiIO& io = ImGui::GetIO();
    // ItemHoverable also respects windows and popups drawn above the label.
    const bool hovered = ImGui::ItemHoverable(hit_box, id);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    // A click inside starts a selection at the clicked character; a click elsewhere drops this
    // label's selection.
    if (ImGui::IsMouseClicked(0)) {
        if (hovered) {
            selection.owner = id;
            selection.window = window->ID;
            selection.index = index;
            selection.text = layout.shown;
            selection.anchor = selection.cursor = layout.offset_at(io.MousePos);
            // Making the label active keeps the drag going while the pointer leaves the hit box.
            ImGui::SetActiveID(id, window);
        } else if (selection.owner == id) {
            selection = {};
        }
    }
    if (ImGui::GetActiveID() == id) {
        if (io.MouseDown[0]) {
            if (selection.owner == id) selection.cursor = layout.offset_at(io.MousePos);
        } else {
            // Releasing the button ends the drag; the selection stays.
            ImGui::ClearActiveID();
        }
    }
}

// The label's rows that meet the clip rectangle, its selection behind them:
// a long text costs no more than a short one.
void draw_label_rows(const LabelLayout& layout, const LabelSelection& selection, ImGuiID id,
                     ImGuiWindow* window, Color32 color) {
    const std::string_view shown = layout.shown;
    const std::span<const TextRow> rows = layout.rows;
    const float line_height = layout.line_height;
    const ImVec2 origin = layout.origin;
    ImDrawList* list = window->DrawList;
    const ImU32 text_color = to_imgui(color);
    const bool has_selection = selection.owner == id && selection.anchor != selection.cursor;
    const size_t lo = std::min(selection.anchor, selection.cursor);
    const size_t hi = std::max(selection.anchor, selection.cursor);
    const ImRect& clip = window->ClipRect;
    // Rows above the clip are skipped by arithmetic, with two rows to spare. With clip.Min.y 500,
    // origin.y 100 and line height 20, drawing starts at row 18.
    const float above = std::floor((clip.Min.y - origin.y) / line_height) - 2.0f;
    size_t r = above > 0.0f ? std::min(rows.size(), static_cast<size_t>(above)) : 0;
    for (; r < rows.size(); ++r) {
        const float top = origin.y + line_height * static_cast<float>(r);
        if (top > clip.Max.y) break;
        if (top + line_height < clip.Min.y) continue;
        const auto [begin, end] = rows[r];
        // The highlight covers the part of the selection inside this row, measured from the row's
        // start.
        if (has_selection && lo < end && hi > begin) {
            const size_t a = std::max(lo, begin), b = std::min(hi, end);
            const float x0 = origin.x + span_width(layout.font, layout.size, shown, begin, a);
            const float x1 = origin.x + span_width(layout.font, layout.size, shown, begin, b);
            list->AddRectFilled(ImVec2(x0, top), ImVec2(x1, top + line_height),
                                ImGui::GetColorU32(ImGuiCol_TextSelectedBg));
        }
        if (end > begin)
            list->AddText(layout.font, layout.size, ImVec2(origin.x, top), text_color, shown.data() + begin,
                          shown.data() + end);
    }
}

}  // namespace

// `rows` must come from wrap_text or wrap_and_measure with the current font, since hit-testing and
// drawing measure with it.
Rect wrapped_label(int index, std::string_view shown, std::span<const TextRow> rows, float width, Color32 color) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    LabelLayout layout;
    layout.font = ImGui::GetFont();
    layout.size = ImGui::GetFontSize();
    layout.scale = layout.size / layout.font->FontSize;
    layout.line_height = layout.size;
    layout.origin = window->DC.CursorPos;
    layout.shown = shown;
    layout.rows = rows;
    const float wrap_width = std::max(1.0f, ImGui::GetContentRegionAvail().x);

    const ImVec2 origin = layout.origin;
    const ImRect bb(origin, ImVec2(origin.x + width, origin.y + layout.line_height * static_cast<float>(rows.size())));
    // The id comes from the index within the current window's id stack.
    const ImGuiID id = window->GetID(index);
    // The full height is reserved even when the label is out of view, so scroll extents stay
    // right.
    ImGui::ItemSize(bb.GetSize());

    LabelSelection& selection = widget_state().selection;
    // A label whose text changed loses its selection.
    if (selection.owner == id && selection.text != shown) selection = {};
    copy_label_selection(selection, id, ImGui::GetIO());
    // When the label is clipped, or has no rows, it records no node and neither selects nor draws;
    // NoNav keeps keyboard navigation off it.
    if (rows.empty() || !ImGui::ItemAdd(bb, id, nullptr, ImGuiItemFlags_NoNav)) return to_rect(bb);
    if (access::recording()) record_label_node(id, shown, rows.size());

    // A full-width hit area, so that a drag may start right of a short line.
    const ImRect hit_box(origin, ImVec2(std::max(bb.Max.x, origin.x + wrap_width), bb.Max.y));
    track_label_selection(selection, layout, hit_box, id, window, index);
    draw_label_rows(layout, selection, id, window, color);
    return to_rect(bb);
}

std::optional<int> selected_label_index() {
    const LabelSelection& selection = widget_state().selection;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Only a selection in the current window counts.
    if (selection.owner == 0 || selection.window != window->ID) return std::nullopt;
    // The index must still give the owner's id in this window's id stack.
    if (window->GetID(selection.index) != selection.owner) return std::nullopt;
    return selection.index;
}

Vec2 cursor_position() { return from_imvec(ImGui::GetCursorScreenPos()); }

void set_cursor_position(Vec2 at) { ImGui::SetCursorScreenPos(to_imvec(at)); }

void take_room(Vec2 at, Vec2 size) {
    ImGui::SetCursorScreenPos(to_imvec(at));
    // Reserving the size at `at` extends the window's content, as a widget there would.
    ImGui::ItemSize(to_imvec(size));
}

float item_spacing_y() { return ImGui::GetStyle().ItemSpacing.y; }

std::unique_ptr<Painter> region_painter() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Paints into the current window's draw list, clipped to its clip rectangle.
    return std::make_unique<ImGuiPainter>(window->DrawList, to_rect(window->ClipRect));
}

Color32 separator_color() {
    const ImVec4 c = ImGui::GetStyleColorVec4(ImGuiCol_Separator);
    // Channels are clamped to 0..1 and rounded to the nearest byte: 0.5 gives 128.
    auto channel = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return premultiplied(channel(c.x), channel(c.y), channel(c.z), channel(c.w));
}

}  // namespace lorvex::gui
