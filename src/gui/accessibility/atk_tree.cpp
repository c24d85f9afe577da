/*
 * Mirrors each published Snapshot as a tree of GObject accessibles for ATK's bridge, on the bus
 * thread. Every object is an LxAccessible whose NodeData copies its node; the GType of an object
 * depends on which interfaces the node offers. AtkTree::apply reuses the object whose identity and
 * interfaces match and creates the rest. It rebuilds the children lists, emits the ATK signals for
 * what changed, and retires the objects that are gone. Readers' actions, focus requests, texts and
 * values do not change the tree. They go through the Requests callbacks as requests for the next
 * frame, and the next snapshot shows their effect.
 */
#include "gui/accessibility/atk_tree.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace lorvex::gui::access {

namespace {

// Owned by its GObject and deleted in lx_finalize. `tree` points at the AtkTree that created it.
struct NodeData {
    AtkTree* tree = nullptr;
    Node node;
    AtkObject* parent = nullptr;        // not owned
    std::vector<AtkObject*> children;  // not owned: the tree's map holds them
    bool defunct = false;
    // set_children signals nothing for a fresh parent, since no reader can have seen its children
    // yet.
    bool fresh = true;  // created by the snapshot being applied: nobody knows its children yet
};

struct LxAccessible {
    // Must stay the first member: the GObject pointers ATK passes in are cast straight to
    // LxAccessible.
    AtkObject parent;
    // Set by create_object and nulled by lx_finalize, which is why every callback checks for null.
    NodeData* data;
};

struct LxAccessibleClass {
    AtkObjectClass parent_class;
};

// Saved by lx_class_init so lx_finalize can chain to AtkObject's finalize.
gpointer g_parent_class = nullptr;

// Valid only for objects of the types registered below; the root, reused and new objects all are.
NodeData* data_of(gpointer object) { return reinterpret_cast<LxAccessible*>(object)->data; }

AtkRole atk_role(Role role) {
    switch (role) {
        case Role::application: return ATK_ROLE_APPLICATION;
        case Role::frame: return ATK_ROLE_FRAME;
        case Role::panel: return ATK_ROLE_PANEL;
        case Role::scroll_pane: return ATK_ROLE_SCROLL_PANE;
        case Role::option_pane: return ATK_ROLE_OPTION_PANE;
        case Role::label: return ATK_ROLE_LABEL;
        case Role::entry: return ATK_ROLE_ENTRY;
        case Role::push_button: return ATK_ROLE_PUSH_BUTTON;
        case Role::check_box: return ATK_ROLE_CHECK_BOX;
        case Role::spin_button: return ATK_ROLE_SPIN_BUTTON;
        case Role::list_item: return ATK_ROLE_LIST_ITEM;
        case Role::canvas: return ATK_ROLE_CANVAS;
        case Role::list: return ATK_ROLE_LIST;
        case Role::notification: return ATK_ROLE_NOTIFICATION;
    }
    // Reached only for a value outside the enum.
    return ATK_ROLE_UNKNOWN;
}

// Used both for building state sets and for the change notifications in update_object, so the two
// stay alike. The array size must match the entries.
constexpr std::array<std::pair<uint32_t, AtkStateType>, 10> kStates{{
    {State::focusable, ATK_STATE_FOCUSABLE},
    {State::focused, ATK_STATE_FOCUSED},
    {State::checkable, ATK_STATE_CHECKABLE},
    {State::checked, ATK_STATE_CHECKED},
    {State::editable, ATK_STATE_EDITABLE},
    {State::single_line, ATK_STATE_SINGLE_LINE},
    {State::multi_line, ATK_STATE_MULTI_LINE},
    {State::active, ATK_STATE_ACTIVE},
    {State::selectable, ATK_STATE_SELECTABLE},
    {State::selected, ATK_STATE_SELECTED},
}};

// ---- AtkObject

const gchar* lx_get_name(AtkObject* object) {
    NodeData* d = data_of(object);
    return d != nullptr ? d->node.name.c_str() : nullptr;
}

const gchar* lx_get_description(AtkObject* object) {
    NodeData* d = data_of(object);
    return d != nullptr && !d->node.description.empty() ? d->node.description.c_str() : nullptr;
}

AtkRole lx_get_role(AtkObject* object) {
    NodeData* d = data_of(object);
    return d != nullptr ? atk_role(d->node.role) : ATK_ROLE_UNKNOWN;
}

// A removed object answers as defunct: no parent, no place, no extents.
// Its former parent may be gone already, and the tree with it.
NodeData* live(gpointer object) {
    // A null data pointer and a retired node both count as not live.
    NodeData* d = data_of(object);
    return d != nullptr && !d->defunct ? d : nullptr;
}

AtkObject* lx_get_parent(AtkObject* object) {
    NodeData* d = live(object);
    return d != nullptr ? d->parent : nullptr;
}

gint lx_get_n_children(AtkObject* object) {
    NodeData* d = data_of(object);
    return d != nullptr ? static_cast<gint>(d->children.size()) : 0;
}

// Returns a new reference, which the caller releases. Out-of-range indices give null.
AtkObject* lx_ref_child(AtkObject* object, gint index) {
    NodeData* d = data_of(object);
    if (d == nullptr || index < 0 || static_cast<size_t>(index) >= d->children.size()) return nullptr;
    return ATK_OBJECT(g_object_ref(d->children[static_cast<size_t>(index)]));
}

gint lx_get_index_in_parent(AtkObject* object) {
    NodeData* d = live(object);
    if (d == nullptr || d->parent == nullptr) return -1;
    const auto& siblings = data_of(d->parent)->children;
    // Linear search in the parent's children list; -1 when the object is no longer among them.
    auto it = std::find(siblings.begin(), siblings.end(), object);
    return it == siblings.end() ? -1 : static_cast<gint>(it - siblings.begin());
}

// The caller owns the returned set. A missing or retired node reports only ATK_STATE_DEFUNCT.
AtkStateSet* lx_ref_state_set(AtkObject* object) {
    AtkStateSet* set = atk_state_set_new();
    NodeData* d = data_of(object);
    if (d == nullptr || d->defunct) {
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
        return set;
    }
    // Every live node gets these four states; only nodes drawn this frame are in the tree.
    for (AtkStateType s : {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE, ATK_STATE_SHOWING})
        atk_state_set_add_state(set, s);
    for (const auto& [bit, state] : kStates)
        if ((d->node.states & bit) != 0) atk_state_set_add_state(set, state);
    // Its items are drawn, not objects: only the current one is published.
    if (d->node.role == Role::list) atk_state_set_add_state(set, ATK_STATE_MANAGES_DESCENDANTS);
    return set;
}

// The list and its entries are allocated with GLib for the caller to free. It holds only
// placeholder-text, and only when the node has a placeholder.
AtkAttributeSet* lx_get_attributes(AtkObject* object) {
    NodeData* d = data_of(object);
    AtkAttributeSet* attributes = nullptr;
    if (d != nullptr && !d->node.placeholder.empty()) {
        auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
        attribute->name = g_strdup("placeholder-text");
        attribute->value = g_strdup(d->node.placeholder.c_str());
        attributes = g_slist_prepend(attributes, attribute);
    }
    return attributes;
}

// Deletes the node copy before chaining up. Nulling the pointer makes any later callback on this
// object see no data.
void lx_finalize(GObject* object) {
    delete data_of(object);
    reinterpret_cast<LxAccessible*>(object)->data = nullptr;
    G_OBJECT_CLASS(g_parent_class)->finalize(object);
}

void lx_class_init(gpointer klass, gpointer) {
    g_parent_class = g_type_class_peek_parent(klass);
    G_OBJECT_CLASS(klass)->finalize = lx_finalize;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_name = lx_get_name;
    atk->get_description = lx_get_description;
    atk->get_role = lx_get_role;
    atk->get_parent = lx_get_parent;
    atk->get_n_children = lx_get_n_children;
    atk->ref_child = lx_ref_child;
    atk->get_index_in_parent = lx_get_index_in_parent;
    atk->ref_state_set = lx_ref_state_set;
    atk->get_attributes = lx_get_attributes;
}

void lx_instance_init(GTypeInstance* instance, gpointer) { reinterpret_cast<LxAccessible*>(instance)->data = nullptr; }

// ---- AtkComponent

// A rectangle of the node's window (in points) as readers want it: pixels,
// on the screen, in the window or relative to the node's parent.
void put_extents(const NodeData* d, float x0, float y0, float x1, float y1, gint* x, gint* y, gint* width,
                 gint* height, AtkCoordType coords) {
    // Example: at scale 2 a node at x0=10, y0=5 is at (20, 10) in window coordinates. With the
    // window at (100, 50) on the screen, it is at (120, 60) in screen coordinates. Parent
    // coordinates subtract the parent's scaled top-left instead.
    const float scale = d->tree->scale();
    float left = x0 * scale, top = y0 * scale;
    if (coords == ATK_XY_SCREEN) {
        left += static_cast<float>(d->tree->window_x());
        top += static_cast<float>(d->tree->window_y());
    } else if (coords == ATK_XY_PARENT && d->parent != nullptr && data_of(d->parent) != nullptr) {
        left -= data_of(d->parent)->node.x0 * scale;
        top -= data_of(d->parent)->node.y0 * scale;
    }
    if (x != nullptr) *x = static_cast<gint>(std::lround(left));
    if (y != nullptr) *y = static_cast<gint>(std::lround(top));
    // Width and height come from the points given, rounded after scaling, whichever coordinates
    // were asked for.
    if (width != nullptr) *width = static_cast<gint>(std::lround((x1 - x0) * scale));
    if (height != nullptr) *height = static_cast<gint>(std::lround((y1 - y0) * scale));
}

void lx_get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
    // Outputs are zeroed first, so a retired node reports an empty rectangle at 0,0.
    for (gint* out : {x, y, width, height})
        if (out != nullptr) *out = 0;
    NodeData* d = live(component);
    if (d == nullptr) return;
    put_extents(d, d->node.x0, d->node.y0, d->node.x1, d->node.y1, x, y, width, height, coords);
}

gboolean lx_grab_focus(AtkComponent* component) {
    NodeData* d = data_of(component);
    // Only focusable nodes accept. TRUE means the request was posted, not that focus has moved.
    if (d == nullptr || d->defunct || (d->node.states & State::focusable) == 0) return FALSE;
    if (d->tree->requests().request) d->tree->requests().request(d->node.id, Request::focus);
    return TRUE;
}

void lx_component_init(gpointer iface, gpointer) {
    auto* component = static_cast<AtkComponentIface*>(iface);
    component->get_extents = lx_get_extents;
    component->grab_focus = lx_grab_focus;
}

// ---- AtkText (offsets in characters)

glong char_count(const std::string& text) { return g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())); }

gchar* slice(const std::string& text, glong start, glong end) {
    const glong count = char_count(text);
    // A negative end means the text's end. Start is clamped into [0, end], so the slice is never
    // reversed.
    if (end < 0 || end > count) end = count;
    start = std::clamp<glong>(start, 0, end);
    const gchar* from = g_utf8_offset_to_pointer(text.c_str(), start);
    const gchar* to = g_utf8_offset_to_pointer(text.c_str(), end);
    // Offsets are in characters and g_strndup copies bytes. Example: "héllo" from 1 to 3 is "él",
    // three bytes. The caller frees the result.
    return g_strndup(from, static_cast<gsize>(to - from));
}

// The line around `offset`, as [start, end) in characters, its line break included.
std::pair<glong, glong> line_around(const std::string& text, glong offset) {
    // Example: in "ab\ncd", offset 1 gives [0, 3), "ab" with its break. Offset 3 gives [3, 5).
    // Offset 2, the break itself, belongs to the line it ends.
    const glong count = char_count(text);
    offset = std::clamp<glong>(offset, 0, count);
    glong start = 0, i = 0;
    for (const gchar* p = text.c_str(); *p != '\0'; p = g_utf8_next_char(p), ++i) {
        if (*p == '\n') {
            if (i >= offset) return {start, i + 1};
            start = i + 1;
        }
    }
    return {start, count};
}

gchar* lx_get_text(AtkText* text, gint start, gint end) {
    NodeData* d = data_of(text);
    // Either way the result is newly allocated, as ATK's caller frees it.
    return d != nullptr ? slice(d->node.text, start, end) : g_strdup("");
}

gint lx_get_character_count(AtkText* text) {
    NodeData* d = data_of(text);
    return d != nullptr ? static_cast<gint>(char_count(d->node.text)) : 0;
}

gint lx_get_caret_offset(AtkText* text) {
    NodeData* d = data_of(text);
    return d != nullptr ? d->node.caret : -1;
}

gunichar lx_get_character_at_offset(AtkText* text, gint offset) {
    NodeData* d = data_of(text);
    // Offsets outside the text give character 0.
    if (d == nullptr || offset < 0 || offset >= char_count(d->node.text)) return 0;
    return g_utf8_get_char(g_utf8_offset_to_pointer(d->node.text.c_str(), offset));
}

std::vector<gunichar> characters(const std::string& text) {
    std::vector<gunichar> chars;
    // One code point per character, so vector indices are the character offsets ATK uses.
    for (const gchar* p = text.c_str(); *p != '\0'; p = g_utf8_next_char(p)) chars.push_back(g_utf8_get_char(p));
    return chars;
}

// Letters, digits and underscores make words; everything else separates them.
bool word_character(gunichar c) { return g_unichar_isalnum(c) || c == '_'; }

// The word around `offset`, as [start, end) in characters: from the last
// word start at or before it to the next word start after it, or the same
// with word ends.
std::pair<glong, glong> word_around(const std::string& text, glong offset, bool ends) {
    const std::vector<gunichar> c = characters(text);
    const glong n = static_cast<glong>(c.size());
    // Example with starts: in "foo bar", offset 5 gives [4, 7), "bar". Offset 2 gives [0, 4), "foo
    // " with its space, since the span runs to the next word start.
    offset = std::clamp<glong>(offset, 0, n);
    auto is_start = [&](glong i) { return i < n && word_character(c[i]) && (i == 0 || !word_character(c[i - 1])); };
    auto is_end = [&](glong i) { return i > 0 && word_character(c[i - 1]) && (i == n || !word_character(c[i])); };
    auto boundary = [&](glong i) { return ends ? is_end(i) : is_start(i); };
    glong start = offset;
    while (start > 0 && !boundary(start)) --start;
    // The search for the end starts one past the offset, so the span always holds the character at
    // the offset when there is one.
    glong end = offset + 1;
    while (end < n && !boundary(end)) ++end;
    return {start, std::min(end, n)};
}

gchar* lx_get_string_at_offset(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start,
                               gint* end) {
    NodeData* d = data_of(text);
    if (d == nullptr) return g_strdup("");
    std::pair<glong, glong> span;
    if (granularity == ATK_TEXT_GRANULARITY_CHAR) {
        const glong count = char_count(d->node.text);
        const glong at = std::clamp<glong>(offset, 0, count);
        // At or past the end the span is empty, [count, count).
        span = {at, std::min(at + 1, count)};
    } else if (granularity == ATK_TEXT_GRANULARITY_WORD) {
        span = word_around(d->node.text, offset, false);
    } else {
        // Line and every other granularity use the line around the offset.
        span = line_around(d->node.text, offset);
    }
    if (start != nullptr) *start = static_cast<gint>(span.first);
    if (end != nullptr) *end = static_cast<gint>(span.second);
    return slice(d->node.text, span.first, span.second);
}

gchar* lx_get_text_at_offset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    // The older boundary query: word ends have no granularity, so they are handled here; every
    // other boundary maps onto a granularity.
    if (boundary == ATK_TEXT_BOUNDARY_WORD_END) {
        NodeData* d = data_of(text);
        if (d == nullptr) return g_strdup("");
        const auto span = word_around(d->node.text, offset, true);
        if (start != nullptr) *start = static_cast<gint>(span.first);
        if (end != nullptr) *end = static_cast<gint>(span.second);
        return slice(d->node.text, span.first, span.second);
    }
    AtkTextGranularity granularity = ATK_TEXT_GRANULARITY_LINE;
    if (boundary == ATK_TEXT_BOUNDARY_CHAR) granularity = ATK_TEXT_GRANULARITY_CHAR;
    // Line boundaries and any others fall through as lines.
    if (boundary == ATK_TEXT_BOUNDARY_WORD_START) granularity = ATK_TEXT_GRANULARITY_WORD;
    return lx_get_string_at_offset(text, offset, granularity, start, end);
}

// Where a character is drawn: from the laid-out edges of a one-line text,
// else the node's box shared out evenly over the lines and their characters.
void lx_get_character_extents(AtkText* text, gint offset, gint* x, gint* y, gint* width, gint* height,
                              AtkCoordType coords) {
    for (gint* out : {x, y, width, height})
        if (out != nullptr) *out = 0;
    NodeData* d = live(text);
    if (d == nullptr) return;
    const Node& node = d->node;
    const glong count = char_count(node.text);
    if (offset < 0 || offset >= count) return;
    // Laid-out edges are used only when there is exactly one more edge than characters, so each
    // character has a left and a right edge.
    if (node.char_x.size() == static_cast<size_t>(count) + 1) {
        const auto i = static_cast<size_t>(offset);
        put_extents(d, node.char_x[i], node.y0, node.char_x[i + 1], node.y1, x, y, width, height, coords);
        return;
    }
    const auto [line_start, line_end] = line_around(node.text, offset);
    glong lines = 1, line = 0;
    glong i = 0;
    for (const gchar* p = node.text.c_str(); *p != '\0'; p = g_utf8_next_char(p), ++i) {
        if (*p == '\n') {
            ++lines;
            // Counts the breaks before the offset's line, which gives its line number from 0.
            if (i < line_start) ++line;
        }
    }
    const glong columns = std::max<glong>(1, line_end - line_start - (node.text.size() > 0 && line_end < count ? 1 : 0));
    const float line_height = (node.y1 - node.y0) / static_cast<float>(lines);
    const float char_width = (node.x1 - node.x0) / static_cast<float>(columns);
    const float left = node.x0 + char_width * static_cast<float>(offset - line_start);
    const float top = node.y0 + line_height * static_cast<float>(line);
    put_extents(d, left, top, left + char_width, top + line_height, x, y, width, height, coords);
}

gint lx_get_offset_at_point(AtkText* text, gint x, gint y, AtkCoordType coords) {
    NodeData* d = live(text);
    // Only one-line texts with laid-out edges can map a point to a character.
    if (d == nullptr || d->node.char_x.size() < 2) return -1;
    gint left = 0, top = 0, w = 0, h = 0;
    put_extents(d, d->node.x0, d->node.y0, d->node.x1, d->node.y1, &left, &top, &w, &h, coords);
    if (y < top || y >= top + h) return -1;
    const float scale = d->tree->scale();
    // The point goes back to window points. Example: scale 2, node at x0=10 with edges {10, 16,
    // 22}. A point 14 pixels right of the node's left edge is at 17, inside the second character,
    // so the result is 1.
    const float at = d->node.x0 + static_cast<float>(x - left) / scale;
    const auto& edges = d->node.char_x;
    for (size_t i = 0; i + 1 < edges.size(); ++i)
        if (at >= edges[i] && at < edges[i + 1]) return static_cast<gint>(i);
    return -1;
}

// No text selection is published.
gint lx_get_n_selections(AtkText*) { return 0; }

void lx_text_init(gpointer iface, gpointer) {
    auto* t = static_cast<AtkTextIface*>(iface);
    t->get_text = lx_get_text;
    t->get_character_count = lx_get_character_count;
    t->get_caret_offset = lx_get_caret_offset;
    t->get_character_at_offset = lx_get_character_at_offset;
    t->get_string_at_offset = lx_get_string_at_offset;
    t->get_text_at_offset = lx_get_text_at_offset;
    t->get_n_selections = lx_get_n_selections;
    t->get_character_extents = lx_get_character_extents;
    t->get_offset_at_point = lx_get_offset_at_point;
}

// ---- AtkEditableText: the new text reaches the field in the next frame.

void request_text(NodeData* d, std::string text) {
    // Only live, editable nodes accept. The whole new text travels as one request.
    if (d == nullptr || d->defunct || (d->node.states & State::editable) == 0) return;
    if (d->tree->requests().set_text) d->tree->requests().set_text(d->node.id, std::move(text));
}

void lx_set_text_contents(AtkEditableText* text, const gchar* string) {
    // Null becomes the empty text, and bus_text turns invalid UTF-8 or a NUL into the empty text
    // as well.
    request_text(data_of(text), bus_text(string != nullptr ? string : ""));
}

void lx_insert_text(AtkEditableText* text, const gchar* string, gint length, gint* position) {
    NodeData* d = data_of(text);
    if (d == nullptr || string == nullptr) return;
    // A negative length means the string is NUL-terminated.
    const std::string inserted = bus_text(length < 0 ? std::string_view(string)
                                                     : std::string_view(string, static_cast<size_t>(length)));
    const std::string& current = d->node.text;
    const glong at = std::clamp<glong>(position != nullptr ? *position : 0, 0, char_count(current));
    const size_t byte = static_cast<size_t>(g_utf8_offset_to_pointer(current.c_str(), at) - current.c_str());
    // The edit is made on the text last published. Example: "ac" with "b" inserted at 1 requests
    // "abc" and moves *position to 2.
    std::string changed = current.substr(0, byte) + inserted + current.substr(byte);
    if (position != nullptr) *position = static_cast<gint>(at + char_count(inserted));
    request_text(d, std::move(changed));
}

void lx_delete_text(AtkEditableText* text, gint start, gint end) {
    NodeData* d = data_of(text);
    if (d == nullptr) return;
    const std::string& current = d->node.text;
    const glong count = char_count(current);
    // An end of -1, or past the text, means the text's end. Example: deleting 1 to 3 from "abcd"
    // requests "ad".
    if (end < 0 || end > count) end = static_cast<gint>(count);
    start = std::clamp<gint>(start, 0, end);
    const size_t from = static_cast<size_t>(g_utf8_offset_to_pointer(current.c_str(), start) - current.c_str());
    const size_t to = static_cast<size_t>(g_utf8_offset_to_pointer(current.c_str(), end) - current.c_str());
    request_text(d, current.substr(0, from) + current.substr(to));
}

void lx_editable_text_init(gpointer iface, gpointer) {
    auto* t = static_cast<AtkEditableTextIface*>(iface);
    t->set_text_contents = lx_set_text_contents;
    t->insert_text = lx_insert_text;
    t->delete_text = lx_delete_text;
}

// ---- AtkAction: one action, carried out by the next frame.

gint lx_get_n_actions(AtkAction*) { return 1; }

gboolean lx_do_action(AtkAction* action, gint index) {
    NodeData* d = data_of(action);
    // Only index 0 exists. TRUE means the activation was posted for the next frame.
    if (d == nullptr || d->defunct || index != 0) return FALSE;
    if (d->tree->requests().request) d->tree->requests().request(d->node.id, Request::activate);
    return TRUE;
}

const gchar* lx_get_action_name(AtkAction* action, gint index) {
    NodeData* d = data_of(action);
    return d != nullptr && index == 0 ? d->node.action_name.c_str() : nullptr;
}

const gchar* lx_get_action_description(AtkAction*, gint) { return nullptr; }

void lx_action_init(gpointer iface, gpointer) {
    auto* a = static_cast<AtkActionIface*>(iface);
    a->get_n_actions = lx_get_n_actions;
    a->do_action = lx_do_action;
    a->get_name = lx_get_action_name;
    // The same name serves as the localized one.
    a->get_localized_name = lx_get_action_name;
    a->get_description = lx_get_action_description;
}

// ---- AtkValue (read only)

void set_double(GValue* value, double v) {
    // An out value that is already set up is cleared first, so a reused GValue takes the double.
    if (G_IS_VALUE(value)) g_value_unset(value);
    g_value_init(value, G_TYPE_DOUBLE);
    g_value_set_double(value, v);
}

void lx_get_current_value(AtkValue* value, GValue* out) {
    NodeData* d = data_of(value);
    set_double(out, d != nullptr ? d->node.value : 0.0);
}
void lx_get_maximum_value(AtkValue* value, GValue* out) {
    NodeData* d = data_of(value);
    set_double(out, d != nullptr ? d->node.maximum : 0.0);
}
void lx_get_minimum_value(AtkValue* value, GValue* out) {
    NodeData* d = data_of(value);
    set_double(out, d != nullptr ? d->node.minimum : 0.0);
}
// 1 matches request_value, which accepts only whole numbers.
void lx_get_minimum_increment(AtkValue*, GValue* out) { set_double(out, 1.0); }

void lx_get_value_and_text(AtkValue* value, gdouble* out, gchar** text) {
    NodeData* d = data_of(value);
    const double v = d != nullptr ? d->node.value : 0.0;
    if (out != nullptr) *out = v;
    // The text is formatted with "%g" and allocated for the caller to free.
    if (text != nullptr) *text = g_strdup_printf("%g", v);
}

AtkRange* lx_get_range(AtkValue* value) {
    NodeData* d = data_of(value);
    // A new range the caller frees; the range has no description.
    return d != nullptr ? atk_range_new(d->node.minimum, d->node.maximum, nullptr) : nullptr;
}

gdouble lx_get_increment(AtkValue*) { return 1.0; }

// The new value reaches the widget in the next frame; one outside the range
// or not a whole step is refused.
bool request_value(NodeData* d, double v) {
    // Example with minimum 0 and maximum 10: 3 is posted; 3.5, 11, NaN and infinities are refused.
    if (d == nullptr || d->defunct || !std::isfinite(v) || v < d->node.minimum || v > d->node.maximum ||
        v != std::floor(v) || !d->tree->requests().set_value)
        return false;
    d->tree->requests().set_value(d->node.id, v);
    return true;
}

gboolean lx_set_current_value(AtkValue* value, const GValue* v) {
    if (v == nullptr) return FALSE;
    GValue number = G_VALUE_INIT;
    g_value_init(&number, G_TYPE_DOUBLE);
    // Any GValue type GLib can turn into a double is accepted, so an integer value works too.
    const bool converted = g_value_type_transformable(G_VALUE_TYPE(v), G_TYPE_DOUBLE) && g_value_transform(v, &number);
    const bool taken = converted && request_value(data_of(value), g_value_get_double(&number));
    g_value_unset(&number);
    return taken ? TRUE : FALSE;
}

// The entry returns nothing, so a refused value is silently dropped.
void lx_set_value(AtkValue* value, gdouble v) { request_value(data_of(value), v); }

void lx_value_init(gpointer iface, gpointer) {
    auto* v = static_cast<AtkValueIface*>(iface);
    v->get_current_value = lx_get_current_value;
    v->get_maximum_value = lx_get_maximum_value;
    v->get_minimum_value = lx_get_minimum_value;
    v->get_minimum_increment = lx_get_minimum_increment;
    v->get_value_and_text = lx_get_value_and_text;
    v->get_range = lx_get_range;
    v->get_increment = lx_get_increment;
    v->set_current_value = lx_set_current_value;
    v->set_value = lx_set_value;
}

// Declared here because selected_child uses it before its definition next to create_object.
bool contains(const std::vector<AtkObject*>& list, AtkObject* object);

// ---- AtkSelection: a list's one selected item, its active child; read only.

AtkObject* selected_child(AtkSelection* selection) {
    NodeData* d = live(selection);
    if (d == nullptr || d->node.active_child == 0) return nullptr;
    AtkObject* child = d->tree->find(d->node.active_child);
    // The active child must name an object that is among this node's current children. Any other
    // identity gives no selection.
    return child != nullptr && contains(d->children, child) ? child : nullptr;
}

gint lx_get_selection_count(AtkSelection* selection) { return selected_child(selection) != nullptr ? 1 : 0; }

AtkObject* lx_ref_selection(AtkSelection* selection, gint index) {
    AtkObject* child = index == 0 ? selected_child(selection) : nullptr;
    return child != nullptr ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

gboolean lx_is_child_selected(AtkSelection* selection, gint index) {
    AtkObject* child = selected_child(selection);
    NodeData* d = live(selection);
    // When `child` is not null, selected_child found the node live, so `d` is not null here.
    return child != nullptr && index >= 0 && static_cast<size_t>(index) < d->children.size() &&
           d->children[static_cast<size_t>(index)] == child;
}

void lx_selection_init(gpointer iface, gpointer) {
    auto* s = static_cast<AtkSelectionIface*>(iface);
    s->get_selection_count = lx_get_selection_count;
    s->ref_selection = lx_ref_selection;
    s->is_child_selected = lx_is_child_selected;
}

// ---- AtkWindow: only its signals.

void lx_window_init(gpointer, gpointer) {}

// ---- Types: one per combination of interfaces.

GType base_type() {
    // Registered once on first use. Every object offers the component interface, so every node has
    // extents and can take focus.
    static GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(LxAccessibleClass);
        info.class_init = lx_class_init;
        info.instance_size = sizeof(LxAccessible);
        info.instance_init = lx_instance_init;
        GType t = g_type_register_static(ATK_TYPE_OBJECT, "LorvexAccessible", &info, GTypeFlags(0));
        GInterfaceInfo component{lx_component_init, nullptr, nullptr};
        g_type_add_interface_static(t, ATK_TYPE_COMPONENT, &component);
        return t;
    }();
    return type;
}

GType type_for(uint8_t interfaces) {
    static std::mutex mutex;
    static std::array<GType, 64> types{};
    // Only the six interface bits are kept, so the cache has 64 slots and the mask 0 uses the base
    // type.
    interfaces &= 0x3F;
    if (interfaces == 0) return base_type();
    std::lock_guard<std::mutex> lock(mutex);
    // Each combination is registered once: GObject refuses a second type with the same name.
    if (types[interfaces] != 0) return types[interfaces];
    char name[64];
    // Example: text and action make "LorvexAccessibleTextAction".
    std::snprintf(name, sizeof name, "LorvexAccessible%s%s%s%s%s%s", (interfaces & Interface::text) ? "Text" : "",
                  (interfaces & Interface::editable_text) ? "Editable" : "",
                  (interfaces & Interface::action) ? "Action" : "", (interfaces & Interface::value) ? "Value" : "",
                  (interfaces & Interface::window) ? "Window" : "",
                  (interfaces & Interface::selection) ? "Selection" : "");
    GTypeInfo info{};
    info.class_size = sizeof(LxAccessibleClass);
    info.instance_size = sizeof(LxAccessible);
    // Each combination derives from the base type and so keeps its class functions and component
    // interface. The info registers no class_init of its own.
    GType t = g_type_register_static(base_type(), name, &info, GTypeFlags(0));
    const struct {
        unsigned flag;
        GInterfaceInitFunc init;
        GType type;
    } offered[] = {
        {Interface::text, lx_text_init, ATK_TYPE_TEXT},
        {Interface::editable_text, lx_editable_text_init, ATK_TYPE_EDITABLE_TEXT},
        {Interface::action, lx_action_init, ATK_TYPE_ACTION},
        {Interface::value, lx_value_init, ATK_TYPE_VALUE},
        {Interface::selection, lx_selection_init, ATK_TYPE_SELECTION},
        {Interface::window, lx_window_init, ATK_TYPE_WINDOW},
    };
    for (const auto& one : offered) {
        if (!(interfaces & one.flag)) continue;
        GInterfaceInfo i{one.init, nullptr, nullptr};
        g_type_add_interface_static(t, one.type, &i);
    }
    types[interfaces] = t;
    return t;
}

AtkObject* create_object(AtkTree* tree, const Node& node) {
    // The new object's reference is the one the tree's map or root_ holds.
    auto* object = static_cast<LxAccessible*>(g_object_new(type_for(node.interfaces), nullptr));
    object->data = new NodeData{tree, node, nullptr, {}, false, true};
    return ATK_OBJECT(object);
}

bool contains(const std::vector<AtkObject*>& list, AtkObject* object) {
    return std::find(list.begin(), list.end(), object) != list.end();
}

// New children for `parent`; signals what came and went.
void set_children(AtkObject* parent, std::vector<AtkObject*> now) {
    NodeData* d = data_of(parent);
    // An unchanged list costs nothing and signals nothing.
    if (d->children == now) return;
    std::vector<AtkObject*> before = std::move(d->children);
    d->children = std::move(now);
    const auto& after = d->children;
    // Every child's parent is reset, so a child that moved under another node now points to it.
    for (AtkObject* child : after) data_of(child)->parent = parent;
    if (d->fresh) return;
    // Removals are signalled with their old indices, additions with their new ones.
    for (size_t i = 0; i < before.size(); ++i)
        if (!contains(after, before[i]))
            g_signal_emit_by_name(parent, "children-changed::remove", static_cast<guint>(i), before[i]);
    for (size_t i = 0; i < after.size(); ++i)
        if (!contains(before, after[i]))
            g_signal_emit_by_name(parent, "children-changed::add", static_cast<guint>(i), after[i]);
}

// The part of a text that changed, in characters: the common start and
// the common end are left out.
struct TextChange {
    glong at = 0;
    std::string removed, inserted;
};
// Example: "hello" to "help" keeps "hel" and gives at 3, removed "lo", inserted "p".
TextChange text_change(const std::string& before, const std::string& after) {
    const std::vector<gunichar> a = characters(before), b = characters(after);
    size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
    size_t suffix = 0;
    // The shared end never reaches into the shared start. Example: "aa" to "aaa" gives at 2,
    // nothing removed, "a" inserted.
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    const auto at = static_cast<glong>(prefix);
    TextChange change;
    change.at = at;
    gchar* removed = slice(before, at, static_cast<glong>(a.size() - suffix));
    gchar* inserted = slice(after, at, static_cast<glong>(b.size() - suffix));
    change.removed = removed;
    change.inserted = inserted;
    g_free(removed);
    g_free(inserted);
    return change;
}

void announce_now(AtkObject* object) {
    // Readers present a notification when it starts showing.
    atk_object_notify_state_change(object, ATK_STATE_SHOWING, FALSE);
    // Turning showing off and on again makes an object that stays in the tree be announced again.
    atk_object_notify_state_change(object, ATK_STATE_SHOWING, TRUE);
}

// Takes the node's new values; signals what changed: the states first (a
// field that takes the focus with the text typed into it says so before its
// text changes), then names, texts and values.
void update_object(AtkObject* object, const Node& node) {
    NodeData* d = data_of(object);
    // Keeps the old values for comparing, then takes all of the new ones.
    const Node before = std::move(d->node);
    d->node = node;
    const uint32_t flipped = before.states ^ node.states;
    for (const auto& [bit, state] : kStates)
        if ((flipped & bit) != 0) atk_object_notify_state_change(object, state, (node.states & bit) != 0);
    if ((node.interfaces & Interface::window) != 0 && (flipped & State::active) != 0)
        g_signal_emit_by_name(object, (node.states & State::active) != 0 ? "activate" : "deactivate");
    if (before.role != node.role) g_object_notify(G_OBJECT(object), "accessible-role");
    if (before.name != node.name) g_object_notify(G_OBJECT(object), "accessible-name");
    if (before.description != node.description) g_object_notify(G_OBJECT(object), "accessible-description");
    if ((node.interfaces & Interface::text) != 0) {
        if (before.text != node.text) {
            const TextChange change = text_change(before.text, node.text);
            if (!change.removed.empty())
                g_signal_emit_by_name(object, "text-remove", static_cast<gint>(change.at),
                                      static_cast<gint>(char_count(change.removed)), change.removed.c_str());
            if (!change.inserted.empty())
                g_signal_emit_by_name(object, "text-insert", static_cast<gint>(change.at),
                                      static_cast<gint>(char_count(change.inserted)), change.inserted.c_str());
        }
        // A caret that goes away (-1) is not signalled.
        if (before.caret != node.caret && node.caret >= 0)
            g_signal_emit_by_name(object, "text-caret-moved", node.caret);
    }
    if ((node.interfaces & Interface::value) != 0 && before.value != node.value)
        g_object_notify(G_OBJECT(object), "accessible-value");
    // A notification is announced when a node becomes one, when its serial changes, or when its
    // name changes.
    if (node.role == Role::notification &&
        (before.role != node.role || before.serial != node.serial || before.name != node.name))
        announce_now(object);
}

// Readers may hold the object past this point: it must not lead them to
// its former parent, its children or the tree.
void retire(AtkObject* object) {
    // The children are only forgotten, not released: the tree's map holds their references.
    NodeData* d = data_of(object);
    d->defunct = true;
    d->parent = nullptr;
    d->children.clear();
}

}  // namespace

AtkTree::AtkTree(std::string_view application_name, Requests requests) : requests_(std::move(requests)) {
    // The bridge listens for window signals by type name: the type must be
    // known before it starts.
    g_type_ensure(ATK_TYPE_WINDOW);
    Node application;
    application.role = Role::application;
    application.name = bus_text(application_name);
    // The root is kept apart from objects_ and is never replaced. Every top-level object hangs
    // under it.
    root_ = create_object(this, application);
}

AtkTree::~AtkTree() {
    // All objects are retired before any reference is dropped, so an object a reader still holds
    // answers as defunct and leads to nothing freed.
    for (auto& [id, object] : objects_) retire(object);
    retire(root_);
    for (auto& [id, object] : objects_) g_object_unref(object);
    g_object_unref(root_);
}

AtkObject* AtkTree::find(uint32_t id) const {
    auto it = objects_.find(id);
    return it == objects_.end() ? nullptr : it->second;
}

void AtkTree::apply(const Snapshot& snapshot) {
    // The window's place and scale are taken first, so extents asked for during the signals below
    // use the new frame's values.
    window_x_ = snapshot.window_x;
    window_y_ = snapshot.window_y;
    scale_ = snapshot.scale;
    const size_t n = snapshot.nodes.size();
    std::vector<AtkObject*> objects(n);
    std::unordered_map<uint32_t, AtkObject*> next;
    next.reserve(n);
    std::vector<AtkObject*> created, moved_focus;
    for (size_t i = 0; i < n; ++i) {
        const Node& node = snapshot.nodes[i];
        // A repeated identity is skipped: its slot stays null, and its children hang under the
        // root.
        if (next.count(node.id) != 0) continue;  // the recorder keeps identities apart
        AtkObject* object = nullptr;
        auto it = objects_.find(node.id);
        // An object is reused only when the node offers the same interfaces, since its GType
        // cannot change. Otherwise a new object replaces it and the old one is retired.
        if (it != objects_.end() && data_of(it->second)->node.interfaces == node.interfaces) {
            object = it->second;
            // Taken out of the old map, so whatever is left in it afterwards is gone from the
            // frame.
            objects_.erase(it);
            // A list whose current item changed is noted before update_object overwrites the old
            // identity.
            if (data_of(object)->node.active_child != node.active_child && node.active_child != 0)
                moved_focus.push_back(object);
            update_object(object, node);
        } else {
            object = create_object(this, node);
            created.push_back(object);
        }
        next.emplace(node.id, object);
        objects[i] = object;
    }
    std::vector<AtkObject*> gone;
    gone.reserve(objects_.size());
    for (auto& [id, object] : objects_) gone.push_back(object);
    objects_.swap(next);

    std::vector<std::vector<AtkObject*>> children(n);
    std::vector<AtkObject*> top;
    for (size_t i = 0; i < n; ++i) {
        if (objects[i] == nullptr) continue;
        const int32_t parent = snapshot.nodes[i].parent;
        // A parent must come earlier in the snapshot and have an object. Otherwise the node hangs
        // under the root, so no cycle can form.
        if (parent >= 0 && static_cast<size_t>(parent) < i && objects[static_cast<size_t>(parent)] != nullptr)
            children[static_cast<size_t>(parent)].push_back(objects[i]);
        else
            top.push_back(objects[i]);
    }
    set_children(root_, std::move(top));
    for (size_t i = 0; i < n; ++i)
        if (objects[i] != nullptr) set_children(objects[i], std::move(children[i]));

    // Cleared only after every children list is set, so the next apply signals changes for these
    // objects.
    for (AtkObject* object : objects)
        if (object != nullptr) data_of(object)->fresh = false;
    data_of(root_)->fresh = false;

    // What the new objects say once they are in place.
    for (AtkObject* object : created) {
        const Node& node = data_of(object)->node;
        if (node.role == Role::notification) announce_now(object);
        if ((node.interfaces & Interface::window) != 0 && (node.states & State::active) != 0)
            g_signal_emit_by_name(object, "activate");
        // A new list with a current item points readers at it too.
        if (node.active_child != 0) moved_focus.push_back(object);
    }
    // A list whose current item changed points readers at the new item.
    for (AtkObject* object : moved_focus) {
        // Looked up in the new map, so an item that was not recorded gives no signal.
        auto child = objects_.find(data_of(object)->node.active_child);
        if (child != objects_.end()) g_signal_emit_by_name(object, "active-descendant-changed", child->second);
    }
    // Every gone object is retired before any is signalled, so none leads a reader to another that
    // is going.
    for (AtkObject* object : gone) retire(object);
    for (AtkObject* object : gone) {
        atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
        // Drops the map's reference. Readers that still hold one keep a defunct object.
        g_object_unref(object);
    }
}

}  // namespace lorvex::gui::access
