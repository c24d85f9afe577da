#include "gui/widgets/ui.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>

#include "base/utf8.h"
#include "gui/accessibility/accessibility.h"
#include "gui/shell/context_state.h"
#include "gui/text/glyph_map.h"

namespace lorvex::gui {

namespace {

// Per ImGui context: panel sizes kept for the run, the free area of this
// frame, and a pending focus request.
struct PanelMemory {
    float size = 0;
    bool known = false;
    bool dragging = false;  // the edge was held in the last frame
    float drag_start_size = 0;
    float drag_start_pointer = 0;
};

struct LayerState {
    std::unordered_map<ImGuiID, PanelMemory> panels;
    ImVec2 free_min{0, 0};
    ImVec2 free_max{0, 0};
    ImGuiID pending_focus = 0;
    std::vector<ImGuiID> ring, last_ring;  // this frame's focus ring, the last frame's
    int focused = -1, last_focused = -1;
};

LayerState& layer() { return per_context_state<LayerState>(); }

constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus;

constexpr float kEdgeGrab = 4.0f;  // thickness of a draggable panel edge

ImGuiID field_widget_id(ImGuiID fixed) { return ImHashStr("##field", 0, fixed); }

// Shows a top-level panel window at a fixed rectangle.
void panel_window(const char* id, ImVec2 min, ImVec2 max, Margins margins,
                  const std::function<void()>& body) {
    ImGui::SetNextWindowPos(min);
    ImGui::SetNextWindowSize(ImVec2(std::max(0.0f, max.x - min.x), std::max(0.0f, max.y - min.y)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margins.x, margins.y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::Begin(id, nullptr, kPanelFlags);
    ImGui::PopStyleVar(4);
    access::open_group(ImHashStr(id), access::Role::panel);
    body();
    access::close_group();
    ImGui::End();
}

// A size held within [lo, hi] (lo wins when they cross); no number gives lo.
float held_within(float size, float lo, float hi) {
    if (std::isnan(size)) return lo;
    return std::max(lo, std::min(size, hi));
}

// Before the panel is placed: while its edge is dragged, the size follows
// the pointer from where the drag began, also in the frame of the release.
// `sign` is +1 when moving the pointer towards larger coordinates grows it.
void follow_drag(PanelMemory& memory, bool vertical, float sign) {
    if (!memory.dragging || !ImGui::IsMousePosValid()) return;
    const ImGuiIO& io = ImGui::GetIO();
    const float pointer = vertical ? io.MousePos.y : io.MousePos.x;
    memory.size = memory.drag_start_size + sign * (pointer - memory.drag_start_pointer);
}

// The edge's hit rectangle `grab` as a widget: a press starts a drag from
// the size shown now. True while the edge is dragged in this frame.
bool drag_edge(ImGuiID edge_id, ImRect grab, PanelMemory& memory, bool vertical, float shown_size) {
    ImGui::KeepAliveID(edge_id);
    const bool was_dragging = memory.dragging;
    memory.dragging = false;
    if (!ImGui::ItemAdd(grab, edge_id, nullptr, ImGuiItemFlags_NoNav)) return was_dragging;
    bool hovered = false, held = false;
    ImGui::ButtonBehavior(grab, edge_id, &hovered, &held, ImGuiButtonFlags_FlattenChildren);
    const ImGuiIO& io = ImGui::GetIO();
    if (held && !was_dragging) {
        memory.drag_start_size = shown_size;
        memory.drag_start_pointer = vertical ? io.MousePos.y : io.MousePos.x;
    }
    if (hovered || held)
        ImGui::SetMouseCursor(vertical ? ImGuiMouseCursor_ResizeNS : ImGuiMouseCursor_ResizeEW);
    memory.dragging = held;
    return held || was_dragging;
}

void separator_line(ImVec2 a, ImVec2 b) {
    ImGui::GetWindowDrawList()->AddLine(a, b, ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
}

PanelMemory& memory_for(const char* id, float default_size) {
    PanelMemory& memory = layer().panels[ImHashStr(id)];
    if (!memory.known) {
        memory.size = default_size;
        memory.known = true;
    }
    return memory;
}

}  // namespace

void begin_panel_layout() {
    LayerState& state = layer();
    const ImGuiIO& io = ImGui::GetIO();
    state.free_min = ImVec2(0, 0);
    state.free_max = io.DisplaySize;
    state.last_ring.swap(state.ring);
    state.ring.clear();
    state.last_focused = state.focused;
    state.focused = -1;
}

PanelResponse top_panel(const char* id, float height, Margins margins,
                        const std::function<void()>& body) {
    LayerState& state = layer();
    PanelResponse r;
    r.min = state.free_min;
    r.max = ImVec2(state.free_max.x, std::min(state.free_max.y, state.free_min.y + height));
    state.free_min.y = r.max.y;
    panel_window(id, r.min, r.max, margins, [&] {
        body();
        separator_line(ImVec2(r.min.x, r.max.y - 1), ImVec2(r.max.x, r.max.y - 1));
    });
    return r;
}

PanelResponse bottom_panel(const char* id, const ResizablePanel& limits, Margins margins,
                           const std::function<void()>& body) {
    LayerState& state = layer();
    PanelMemory& memory = memory_for(id, limits.default_size);
    // The height this frame shows is the one it reports: a drag moves the
    // edge before the panel is placed, and the region's room bounds it.
    follow_drag(memory, true, -1.0f);
    const float room = std::max(0.0f, state.free_max.y - state.free_min.y - limits.keep_free);
    memory.size = held_within(memory.size, limits.min_size, std::min(limits.max_size, room));
    PanelResponse r;
    r.max = state.free_max;
    r.min = ImVec2(state.free_min.x, std::max(state.free_min.y, state.free_max.y - memory.size));
    panel_window(id, r.min, r.max, margins, [&] {
        if (limits.resizable) {
            std::string edge = std::string(id) + "##edge";
            ImRect grab(ImVec2(r.min.x, r.min.y), ImVec2(r.max.x, r.min.y + kEdgeGrab));
            ImVec2 cursor = ImGui::GetCursorScreenPos();
            r.edge_dragged = drag_edge(ImHashStr(edge.c_str()), grab, memory, true, r.height());
            ImGui::SetCursorScreenPos(cursor);
        }
        body();
        separator_line(r.min, ImVec2(r.max.x, r.min.y));
    });
    state.free_max.y = r.min.y;
    return r;
}

PanelResponse central_panel(Margins margins, const std::function<void()>& body) {
    LayerState& state = layer();
    PanelResponse r;
    r.min = state.free_min;
    r.max = state.free_max;
    panel_window("##central_panel", r.min, r.max, margins, body);
    state.free_min = state.free_max;
    return r;
}

// A child region of `size` with inner margins, published as a grouping.
static void panel_child(const char* id, ImVec2 size, Margins margins, const std::function<void()>& body) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margins.x, margins.y));
    ImGui::BeginChild(id, size, false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar |
                          ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar();
    access::open_group(ImGui::GetCurrentWindow()->ID, access::Role::panel);
    body();
    access::close_group();
    ImGui::EndChild();
}

PanelResponse right_side_panel(const char* id, const ResizablePanel& limits, Margins margins,
                               const std::function<void()>& body) {
    ImVec2 origin = ImGui::GetCursorScreenPos();
    ImVec2 avail = ImGui::GetContentRegionAvail();
    PanelMemory& memory = memory_for(id, limits.default_size);
    follow_drag(memory, false, -1.0f);
    memory.size = held_within(memory.size, limits.min_size, limits.max_size);
    float width = std::min(memory.size, std::max(0.0f, avail.x));
    PanelResponse r;
    r.min = ImVec2(origin.x + avail.x - width, origin.y);
    r.max = ImVec2(origin.x + avail.x, origin.y + avail.y);
    if (limits.resizable) {
        std::string edge = std::string(id) + "##edge";
        ImRect grab(ImVec2(r.min.x - kEdgeGrab / 2, r.min.y), ImVec2(r.min.x + kEdgeGrab / 2, r.max.y));
        r.edge_dragged = drag_edge(ImGui::GetID(edge.c_str()), grab, memory, false, width);
    }
    // A size of 0 would make the child fill its parent: no room, no panel.
    if (width >= 1.0f && avail.y >= 1.0f) {
        ImGui::SetCursorScreenPos(r.min);
        panel_child(id, ImVec2(width, avail.y), margins, body);
    }
    // Just outside the panel, so that the line never covers its contents.
    separator_line(ImVec2(r.min.x - 1.0f, r.min.y), ImVec2(r.min.x - 1.0f, r.max.y));
    // The rest of the body lies to the panel's left.
    ImGui::SetCursorScreenPos(origin);
    return r;
}

PanelResponse remaining_area(const char* id, float reserved_right, Margins margins,
                             const std::function<void()>& body) {
    ImVec2 origin = ImGui::GetCursorScreenPos();
    ImVec2 avail = ImGui::GetContentRegionAvail();
    PanelResponse r;
    r.min = origin;
    r.max = ImVec2(origin.x + std::max(0.0f, avail.x - reserved_right), origin.y + std::max(0.0f, avail.y));
    // A size of 0 would make the child fill its parent, over the panel on
    // its right: a region without room draws nothing.
    if (r.width() < 1.0f || r.height() < 1.0f) return r;
    panel_child(id, ImVec2(r.width(), r.height()), margins, body);
    return r;
}

std::string display_text(std::string_view text) { return to_imgui_text(text); }

std::string original_text(std::string_view imgui_text) { return from_imgui_text(imgui_text); }

void add_text_input(std::string_view utf8) {
    std::string shown = display_text(utf8);
    ImGui::GetIO().AddInputCharactersUTF8(shown.c_str());
}

namespace {
// The clipboard functions in place before ours, per context.
struct ClipboardHook {
    const char* (*get)(void*) = nullptr;
    void (*set)(void*, const char*) = nullptr;
    void* user_data = nullptr;
    std::string pasted;  // ImGui reads the text after our function returned
};

const char* hooked_get_clipboard(void* user_data) {
    auto* hook = static_cast<ClipboardHook*>(user_data);
    const char* text = hook->get != nullptr ? hook->get(hook->user_data) : nullptr;
    hook->pasted = display_text(text != nullptr ? text : "");
    return hook->pasted.c_str();
}

void hooked_set_clipboard(void* user_data, const char* text) {
    auto* hook = static_cast<ClipboardHook*>(user_data);
    if (hook->set == nullptr) return;
    std::string original = original_text(text != nullptr ? text : "");
    hook->set(hook->user_data, original.c_str());
}
}  // namespace

void dark_scheme(ImGuiStyle& style) {
    ImGui::StyleColorsDark(&style);
    // Opaque: the same grey over every fill.
    const ImVec4 stroke(60.0f / 255.0f, 60.0f / 255.0f, 60.0f / 255.0f, 1.0f);
    style.Colors[ImGuiCol_Separator] = stroke;
    style.Colors[ImGuiCol_Border] = stroke;
}

void install_clipboard_mapping() {
    ImGuiIO& io = ImGui::GetIO();
    if (io.GetClipboardTextFn == hooked_get_clipboard) return;
    auto hook = std::make_unique<ClipboardHook>();
    hook->get = io.GetClipboardTextFn;
    hook->set = io.SetClipboardTextFn;
    hook->user_data = io.ClipboardUserData;
    io.GetClipboardTextFn = hooked_get_clipboard;
    io.SetClipboardTextFn = hooked_set_clipboard;
    io.ClipboardUserData = hook.get();
    per_context_state<std::unique_ptr<ClipboardHook>>() = std::move(hook);
}

void label(std::string_view text, FontFamily family, float size, ImU32 color) {
    std::string shown = display_text(text);
    ImGui::PushFont(font(family, size));
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    ImGui::PopStyleColor();
    if (access::recording()) {
        // Texts of one look keep their identity among themselves.
        const uint32_t look[3] = {static_cast<uint32_t>(family), static_cast<uint32_t>(size * 16), color};
        access::Node* node = access::add(access::item_id(ImHashData(look, sizeof look)), access::Role::label, text);
        node->interfaces = access::Interface::text;
        node->text = node->name;
        if (node->text.find('\n') == std::string::npos) access::lay_out_characters(*node, shown, node->x0);
    }
    ImGui::PopFont();
}

float text_width(std::string_view text, FontFamily family, float size) {
    std::string shown = display_text(text);
    ImFont* f = font(family, size);
    return f->CalcTextSizeA(font_points(f), 1e30f, 0.0f, shown.data(), shown.data() + shown.size()).x;
}

ImGuiID fixed_id(const char* name) { return ImHashStr(name); }

bool has_focus(ImGuiID id) { return ImGui::GetActiveID() == field_widget_id(id); }

void request_focus(ImGuiID id) { layer().pending_focus = id; }

bool join_focus_ring(ImGuiID id, bool focused) {
    LayerState& state = layer();
    if (focused) state.focused = static_cast<int>(state.ring.size());
    state.ring.push_back(id);
    return take_focus_request(id);
}

void move_focus(int step) {
    LayerState& state = layer();
    const int n = static_cast<int>(state.last_ring.size());
    if (n == 0) return;
    int next = state.last_focused < 0 ? (step > 0 ? 0 : n - 1) : state.last_focused + step;
    next = ((next % n) + n) % n;
    state.pending_focus = state.last_ring[static_cast<size_t>(next)];
}

bool take_focus_request(ImGuiID id) {
    LayerState& state = layer();
    if (state.pending_focus != id) return false;
    state.pending_focus = 0;
    return true;
}

bool typed_text_this_frame() {
    const ImGuiIO& io = ImGui::GetIO();
    for (ImWchar c : io.InputQueueCharacters)
        if (c != 0) return true;
    return false;
}

namespace {
// The window system's number of the F6 key (its scan code), as the input
// queue indexes keys; the toolkit names no function keys.
constexpr int kF6 = 63;

int key_index(Key key) {
    switch (key) {
        case Key::up: return ImGui::GetKeyIndex(ImGuiKey_UpArrow);
        case Key::down: return ImGui::GetKeyIndex(ImGuiKey_DownArrow);
        case Key::enter: return ImGui::GetKeyIndex(ImGuiKey_Enter);
        case Key::keypad_enter: return ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter);
        case Key::escape: return ImGui::GetKeyIndex(ImGuiKey_Escape);
        case Key::tab: return ImGui::GetKeyIndex(ImGuiKey_Tab);
        case Key::f6: return kF6;
    }
    return -1;
}
}  // namespace

bool key_pressed(Key key) {
    int index = key_index(key);
    return index >= 0 && ImGui::IsKeyPressed(index, true);
}

void consume_key(Key key) {
    int index = key_index(key);
    if (index < 0) return;
    ImGuiIO& io = ImGui::GetIO();
    // Released as far as ImGui knows; the next key-down event presses it again.
    io.KeysDown[index] = false;
    io.KeysDownDuration[index] = -1.0f;
    io.KeysDownDurationPrev[index] = -1.0f;
}

bool command_held() { return ImGui::GetIO().KeyCtrl; }

bool shift_held() { return ImGui::GetIO().KeyShift; }

void cancel_tabbing() { ImGui::NavMoveRequestCancel(); }

namespace {
struct FieldCallbackData {
    std::string pending;  // typed text that arrived with a focus request
    std::string typed;    // typed text holding stand-ins, which ImGui's typing drops
};

int field_callback(ImGuiInputTextCallbackData* data) {
    auto* user = static_cast<FieldCallbackData*>(data->UserData);
    if (data->EventFlag != ImGuiInputTextFlags_CallbackAlways) return 0;
    if (!user->pending.empty()) {
        // Focus came from typing: keep the old text and append what was typed.
        data->ClearSelection();
        data->CursorPos = data->BufTextLen;
        data->InsertChars(data->CursorPos, user->pending.c_str());
        user->pending.clear();
    }
    if (!user->typed.empty()) {
        // As typing does: the text replaces the selection, at the cursor.
        if (data->HasSelection()) {
            const int from = std::min(data->SelectionStart, data->SelectionEnd);
            const int to = std::max(data->SelectionStart, data->SelectionEnd);
            data->DeleteChars(from, to - from);
            data->CursorPos = from;
        }
        data->ClearSelection();
        data->InsertChars(data->CursorPos, user->typed.c_str());
        data->SelectionStart = data->SelectionEnd = data->CursorPos;
        user->typed.clear();
    }
    return 0;
}

// Takes this frame's typed characters out of ImGui's queue, as UTF-8.
std::string take_typed_text() {
    ImGuiIO& io = ImGui::GetIO();
    std::string text;
    for (ImWchar c : io.InputQueueCharacters) {
        if (c < 0x20 || c == 0x7F) continue;  // as ImGui's typing filters them
        char utf8[5] = {};
        ImTextCharToUtf8(utf8, c);
        text += utf8;
    }
    io.InputQueueCharacters.resize(0);
    return text;
}

bool queue_holds_stand_ins() {
    for (ImWchar c : ImGui::GetIO().InputQueueCharacters)
        if (c >= FIRST_STAND_IN && c <= LAST_STAND_IN) return true;
    return false;
}
}  // namespace

namespace {

// What an assistive technology asked of a text field since the last frame:
// the focus, or a new text (then true).
bool apply_field_requests(ImGuiID id, ImGuiID widget, std::string& text, LayerState& state) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (access::take(id, access::Request::focus)) state.pending_focus = id;
    std::optional<std::string> set_text = access::take_text(id);
    if (!set_text) return false;
    text = std::move(*set_text);
    // The field reads its text afresh when it becomes active again.
    if (g.ActiveId == widget) {
        ImGui::ClearActiveID();
        g.NavActivateInputId = widget;
    }
    return true;
}

// The field's share of this frame's keys and typing, before ImGui sees
// them. True when Escape was pressed in the field.
bool take_field_keys(ImGuiID id, ImGuiID widget, LayerState& state, FieldCallbackData& callback_data,
                     TextFieldResponse& response) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (state.pending_focus == id) {
        state.pending_focus = 0;
        if (g.ActiveId != widget) {
            // Take this frame's typed text out of the queue; the field inserts
            // it after it became active, so that nothing is lost or replaced.
            callback_data.pending = take_typed_text();
            g.NavActivateInputId = widget;
        }
    }
    // ImGui drops typed private-use characters, which stand-ins are: the
    // field inserts such typing itself.
    if (g.ActiveId == widget && queue_holds_stand_ins()) callback_data.typed = take_typed_text();
    // Enter is ours: the field keeps the focus instead of letting go of it.
    for (Key enter : {Key::enter, Key::keypad_enter}) {
        if (g.ActiveId == widget && key_pressed(enter)) {
            response.enter_pressed = true;
            consume_key(enter);
        }
    }

    // Escape lets go of the field and keeps its text. ImGui would put back
    // the text the field held when it took the focus, as an edit; the field
    // sees no Escape and gives up the focus once this frame's typing is in.
    if (g.ActiveId == widget && key_pressed(Key::escape)) {
        consume_key(Key::escape);
        return true;
    }
    return false;
}

// The field's node in the accessibility tree.
void record_field_node(ImGuiID id, ImGuiID widget, const char* hint, const std::string& text, bool has_focus,
                       access::Node& laid_out) {
    access::Node* node = access::add(id, access::Role::entry, hint);
    node->interfaces = access::Interface::text | access::Interface::editable_text;
    node->states = access::State::focusable | access::State::editable | access::State::single_line;
    if (has_focus) node->states |= access::State::focused;
    node->text = access::bus_text(text);
    node->placeholder = node->name;
    node->char_x = std::move(laid_out.char_x);
    const ImGuiInputTextState* edit = ImGui::GetInputTextState(widget);
    node->caret = edit != nullptr && has_focus ? static_cast<int32_t>(edit->GetCursorPos())
                                               : static_cast<int32_t>(utf8_length(node->text));
}

}  // namespace

TextFieldResponse text_field(ImGuiID id, std::string& text, const char* hint, float width,
                             FontFamily family, float size) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    LayerState& state = layer();
    const ImGuiID widget = field_widget_id(id);
    TextFieldResponse response;

    FieldCallbackData callback_data;
    const bool recording = access::recording();
    const bool text_set = recording && apply_field_requests(id, widget, text, state);
    const bool escape = take_field_keys(id, widget, state, callback_data, response);

    ImGui::PushOverrideID(id);
    ImGui::PushFont(font(family, size));
    ImGui::SetNextItemWidth(width);
    std::string shown_hint = display_text(hint);
    // ImGui edits the text as it can hold it; the caller's text keeps the
    // characters that stand-ins stand for.
    std::string shown = display_text(text);
    response.changed = ImGui::InputTextWithHint("##field", shown_hint.c_str(), &shown,
                                                ImGuiInputTextFlags_CallbackAlways, field_callback,
                                                &callback_data);
    if (response.changed) text = original_text(shown);
    // Where the field's characters stand, for readers; the field scrolls
    // a text wider than itself, which this leaves out.
    access::Node laid_out;
    if (recording) {
        const ImGuiInputTextState* edit = ImGui::GetInputTextState(widget);
        const float scroll = edit != nullptr && g.ActiveId == widget ? edit->ScrollX : 0.0f;
        access::lay_out_characters(laid_out, shown,
                                   ImGui::GetItemRectMin().x + ImGui::GetStyle().FramePadding.x - scroll);
    }
    if (text_set) response.changed = true;
    ImGui::PopFont();
    ImGui::PopID();
    if (escape && g.ActiveId == widget) {
        ImGui::ClearActiveID();
        response.escaped = true;
    }
    response.has_focus = g.ActiveId == widget;
    state.focused = response.has_focus ? static_cast<int>(state.ring.size()) : state.focused;
    state.ring.push_back(id);
    if (recording) record_field_node(id, widget, hint, text, response.has_focus, laid_out);
    return response;
}

}  // namespace lorvex::gui
