#pragma once

// The toolkit layer the viewer builds its interface with: panels with fixed
// identities and draggable edges, one path for every text, focus and key
// queries, and the search-style text field. It keeps Dear ImGui's details in
// one place; panel bodies may still use ImGui widgets directly.

#include <imgui.h>

#include <functional>
#include <string>
#include <string_view>

#include "gui/text/fonts.h"

namespace lorvex::gui {

struct Margins {
    float x = 0;  // left and right
    float y = 0;  // top and bottom
};

// The rectangle a panel occupied in this frame, and whether its draggable
// edge is being dragged.
struct PanelResponse {
    ImVec2 min{0, 0};
    ImVec2 max{0, 0};
    bool edge_dragged = false;
    float height() const { return max.y - min.y; }
    float width() const { return max.x - min.x; }
};

struct ResizablePanel {
    float default_size = 0;   // size in the first frame of the run
    float min_size = 0;
    float max_size = 1e30f;
    bool resizable = true;
    float keep_free = 0;  // room the panel leaves to the rest of its region
};

// The toolkit's dark colour scheme: ImGui's dark colours, with separators
// and window outlines a plain grey, rgb(60, 60, 60).
void dark_scheme(ImGuiStyle& style);

// Starts a frame's panel layout: the whole display is free again. Called by
// the framework (and the headless harness) right after ImGui::NewFrame().
void begin_panel_layout();

// A panel across the top of the free area, exactly `height` high, with a
// separator line along its lower edge.
PanelResponse top_panel(const char* id, float height, Margins margins,
                        const std::function<void()>& body);

// A panel across the bottom of the free area whose upper edge can be dragged.
// The toolkit keeps its size under `id` for the rest of the run.
PanelResponse bottom_panel(const char* id, const ResizablePanel& size, Margins margins,
                           const std::function<void()>& body);

// The rest of the free area.
PanelResponse central_panel(Margins margins, const std::function<void()>& body);

// Inside the current panel body: a panel on its right whose left edge can be
// dragged; the caller then fills the rest, less the panel's width, with
// `remaining_area`.
PanelResponse right_side_panel(const char* id, const ResizablePanel& size, Margins margins,
                               const std::function<void()>& body);
PanelResponse remaining_area(const char* id, float reserved_right, Margins margins,
                             const std::function<void()>& body);

// Every text handed to ImGui goes through here, once: text that is not
// valid UTF-8 becomes empty, characters above U+FFFF become the stand-ins
// they are drawn with, and characters not seen before are noted so that the
// atlas gets their glyphs between frames (see fonts.h).
std::string display_text(std::string_view text);

// The text of ImGui (a selection copied out of a field or label) with the
// stand-ins turned back into the characters they stand for.
std::string original_text(std::string_view imgui_text);

// Typed text from the window system, as characters for ImGui's input queue.
void add_text_input(std::string_view utf8);

// Wraps the current context's clipboard functions: text copied out of ImGui
// reaches the clipboard with its original characters, and pasted text
// reaches ImGui with stand-ins. Call once, after the platform backend set
// its own clipboard functions.
void install_clipboard_mapping();

// Draws a one-line text in a family, size (points) and colour at the cursor.
void label(std::string_view text, FontFamily family, float size, ImU32 color);
// The width of a text laid out on one line.
float text_width(std::string_view text, FontFamily family, float size);

// A fixed widget identity that does not depend on the id stack.
ImGuiID fixed_id(const char* name);

// Keyboard focus on a widget with a fixed identity.
bool has_focus(ImGuiID id);
// Asks for the focus now: a text field with this id drawn later in this
// frame takes the focus and this frame's typed text.
void request_focus(ImGuiID id);
// For other widgets than the text field: true once when the focus was
// requested for `id` (a fixed identity); the widget then takes it.
bool take_focus_request(ImGuiID id);

// The widgets that Tab moves the focus through, in the order they are
// drawn: each joins once per frame with whether it has the focus, and takes
// the focus when this returns true.
bool join_focus_ring(ImGuiID id, bool focused);
// Asks for the focus on the next (+1) or previous (-1) widget of the last
// frame's ring, after the focused one; from none, the first or the last.
void move_focus(int step);

// True when this frame's input holds typed text.
bool typed_text_this_frame();

enum class Key { up, down, enter, keypad_enter, escape, tab, f6 };
// The key went down this frame (key repeat included).
bool key_pressed(Key key);
// Removes this frame's press of the key so that no widget sees it.
void consume_key(Key key);
// Whether the command modifier (Ctrl) is held.
bool command_held();
// Whether Shift is held.
bool shift_held();
// Drops the toolkit's own Tab move of this frame: the program moves the
// focus itself.
void cancel_tabbing();

// A single-line text field with a fixed identity, editing `text` in place;
// `text` keeps every character as typed or pasted.
// Returns true when the text changed; `enter_pressed` tells whether Enter
// was pressed inside it this frame.
struct TextFieldResponse {
    bool changed = false;
    bool enter_pressed = false;
    bool has_focus = false;
    bool escaped = false;  // Escape let go of the field this frame
};
TextFieldResponse text_field(ImGuiID id, std::string& text, const char* hint, float width,
                             FontFamily family, float size);

}  // namespace lorvex::gui
