/*
 * Tests the accessibility layer in two halves. Frames drawn through a headless UI record a
 * snapshot of nodes, each with a role, name, parent index, states and interfaces, and hand it to
 * the installed publisher only when it differs from the last one. Requests posted by node id reach
 * the widgets as input to the next frame. AtkTree turns snapshots into ATK objects: it keeps each
 * object while a node with its id remains, emits signals for what changed, and passes calls from
 * readers on to its request callbacks. Tests either build snapshots by hand or capture them from
 * real widgets and apply them to a tree.
 */
#include "gui/accessibility/accessibility.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/accessibility/atk_tree.h"
#include "gui/widgets/ui.h"
#include "gui/widgets/widgets.h"
#include "support/gui/headless_ui.h"

namespace lorvex::gui::access {
namespace {

using test::HeadlessUi;

// Takes the frames' trees while it lives.
struct Capture {
    // Every published snapshot in order; a frame whose tree did not change adds nothing, so the
    // size counts published frames.
    std::vector<std::shared_ptr<const Snapshot>> snapshots;
    Capture() {
        // Installing a publisher is what turns recording on: without one, recording() stays false
        // and no snapshot is built.
        set_publisher([this](std::shared_ptr<const Snapshot> s) { snapshots.push_back(std::move(s)); });
    }
    // Clearing the publisher on destruction keeps later frames from calling into a destroyed
    // Capture.
    ~Capture() { set_publisher(nullptr); }
    // Precondition: at least one snapshot was published, since back() on an empty vector is
    // undefined.
    const Snapshot& last() const { return *snapshots.back(); }
};

// Linear search that returns the first node with both that role and that name, or nullptr; a
// duplicate further on is never reached.
const Node* find(const Snapshot& s, Role role, std::string_view name) {
    for (const Node& n : s.nodes)
        if (n.role == role && n.name == name) return &n;
    return nullptr;
}

// Position of node within s.nodes, the same number other nodes store in their parent field; node
// must point into that vector.
int index_of(const Snapshot& s, const Node* node) { return static_cast<int>(node - s.nodes.data()); }

// The interface of one test frame.
struct Widgets {
    // The counter text; tests change it between frames to see a renamed node keep its id.
    std::string label = "1/3";
    std::string field_text;
    bool checked = false;
    // When false, the && below short-circuits, so checkbox() is not called at all and the check
    // box is absent from that frame's tree.
    bool draw_check_box = true;
    // These results are overwritten by every call to operator(), so a true value means the event
    // came in the last frame only.
    bool check_box_changed = false;
    bool button_clicked = false;
    bool row_clicked = false;
    TextFieldResponse field;

    void operator()() {
        // The top panel holds the counter and the field, the central panel the rest; the tests
        // read this split back from the parent indices.
        top_panel("##test.top", 30.0f, {8.0f, 2.0f}, [&] {
            gui::label(label, FontFamily::body, 12.0f, IM_COL32(108, 112, 134, 255));
            // The placeholder "Find..." is also the name the tests look the entry up by.
            field = text_field(fixed_id("test.field"), field_text, "Find...", 200.0f, FontFamily::monospace, 13.0f);
        });
        central_panel({8.0f, 8.0f}, [&] {
            plain_label("Plain");
            button_clicked = button("Go");
            check_box_changed = draw_check_box && checkbox("Check", checked);
            value_label("3", 3, 0, 99, "Context:");
            // A clickable 100 by 18 area; describe_allocation below gives it the name and
            // description under which the tree shows it as a list item.
            row_clicked = allocate_rect(0, {100.0f, 18.0f}).clicked;
            describe_allocation("row.txt +1", "dir/row.txt");
        });
    }
};

TEST(AccessibleTree, NothingIsRecordedWithoutAPublisher) {
    HeadlessUi ui;
    bool recorded = true;
    // With no publisher installed, the frame records nothing.
    ui.frame([&] { recorded = recording(); });
    EXPECT_FALSE(recorded);
    Capture capture;
    ui.frame([&] { recorded = recording(); });
    EXPECT_TRUE(recorded);
    // The first frame with a publisher is published, as there is nothing earlier to compare it
    // with.
    ASSERT_EQ(capture.snapshots.size(), 1u);
    // The window is node 0; every other node hangs below it by index.
    const Node& window = capture.last().nodes.front();
    EXPECT_EQ(window.id, WINDOW_NODE_ID);
    EXPECT_EQ(window.role, Role::frame);
    EXPECT_EQ(window.name, "lorvex — headless");
}

TEST(AccessibleTree, WidgetsBecomeNodesUnderTheirPanels) {
    HeadlessUi ui;
    Capture capture;
    Widgets widgets;
    widgets.checked = true;
    widgets.field_text = "abc";
    ui.frame([&] { widgets(); });
    const Snapshot& s = capture.last();

    const Node* counter = find(s, Role::label, "1/3");
    const Node* field = find(s, Role::entry, "Find...");
    const Node* plain = find(s, Role::label, "Plain");
    const Node* go = find(s, Role::push_button, "Go");
    const Node* check = find(s, Role::check_box, "Check");
    const Node* context = find(s, Role::spin_button, "Context:");
    const Node* row = find(s, Role::list_item, "row.txt +1");
    // ASSERT stops the test here, so the dereferences below never touch nullptr.
    for (const Node* n : {counter, field, plain, go, check, context, row}) ASSERT_NE(n, nullptr);

    // The toolbar's widgets share a panel under the window; the others another.
    ASSERT_EQ(counter->parent, field->parent);
    // parent is an index into nodes, and the top panel's parent 0 is the window.
    const Node& top = s.nodes[static_cast<size_t>(counter->parent)];
    EXPECT_EQ(top.role, Role::panel);
    EXPECT_EQ(top.parent, 0);
    EXPECT_NE(plain->parent, counter->parent);
    for (const Node* n : {go, check, context, row}) EXPECT_EQ(n->parent, plain->parent);
    // A parent comes before its children in nodes.
    EXPECT_LT(plain->parent, index_of(s, plain));

    EXPECT_EQ(counter->text, "1/3");
    EXPECT_TRUE(counter->interfaces & Interface::text);
    EXPECT_EQ(field->text, "abc");
    EXPECT_EQ(field->placeholder, "Find...");
    // The caret sits after the three characters of "abc".
    EXPECT_EQ(field->caret, 3);
    EXPECT_TRUE(field->interfaces & Interface::editable_text);
    EXPECT_TRUE(field->states & State::editable);
    // Drawing a field does not give it focus.
    EXPECT_FALSE(field->states & State::focused);
    EXPECT_EQ(go->action_name, "click");
    EXPECT_EQ(check->action_name, "toggle");
    EXPECT_EQ(check->states & (State::checkable | State::checked), State::checkable | State::checked);
    EXPECT_TRUE(context->interfaces & Interface::value);
    EXPECT_EQ(context->value, 3.0);
    EXPECT_EQ(context->maximum, 99.0);
    EXPECT_EQ(row->description, "dir/row.txt");
    EXPECT_EQ(row->action_name, "click");
    // The allocated 100 by 18 pixels, compared with a margin for float rounding.
    EXPECT_GT(row->x1 - row->x0, 99.0f);
    EXPECT_GT(row->y1 - row->y0, 17.0f);
}

TEST(AccessibleTree, OnlyChangedFramesArePublished) {
    HeadlessUi ui;
    Capture capture;
    Widgets widgets;
    // The toolkit settles its layout in the first frames.
    ui.frame([&] { widgets(); });
    ui.frame([&] { widgets(); });
    const size_t settled = capture.snapshots.size();
    ui.frame([&] { widgets(); });
    ui.frame([&] { widgets(); });
    // Two identical frames publish nothing.
    EXPECT_EQ(capture.snapshots.size(), settled);
    widgets.label = "2/3";
    ui.frame([&] { widgets(); });
    ASSERT_EQ(capture.snapshots.size(), settled + 1);
    EXPECT_NE(find(capture.last(), Role::label, "2/3"), nullptr);
    // The counter keeps its identity while its text changes.
    EXPECT_EQ(find(*capture.snapshots[0], Role::label, "1/3")->id, find(capture.last(), Role::label, "2/3")->id);
}

TEST(AccessibleTree, RequestsArriveAsInputToTheNextFrame) {
    HeadlessUi ui;
    Capture capture;
    Widgets widgets;
    ui.frame([&] { widgets(); });
    const uint32_t check = find(capture.last(), Role::check_box, "Check")->id;
    const uint32_t go = find(capture.last(), Role::push_button, "Go")->id;
    const uint32_t row = find(capture.last(), Role::list_item, "row.txt +1")->id;
    const uint32_t field = find(capture.last(), Role::entry, "Find...")->id;

    // Posting only queues a request by id; nothing changes until a frame draws the widget with
    // that id.
    post(check, Request::activate);
    post(go, Request::activate);
    post(row, Request::activate);
    EXPECT_FALSE(widgets.checked);  // nothing before the frame
    ui.frame([&] { widgets(); });
    // Activation toggles the check box and is reported as a change, a button click and a row
    // click, just like pointer input.
    EXPECT_TRUE(widgets.checked);
    EXPECT_TRUE(widgets.check_box_changed);
    EXPECT_TRUE(widgets.button_clicked);
    EXPECT_TRUE(widgets.row_clicked);
    EXPECT_TRUE(find(capture.last(), Role::check_box, "Check")->states & State::checked);
    ui.frame([&] { widgets(); });  // taken once
    EXPECT_TRUE(widgets.checked);
    // Each request is consumed by its frame, so the following frame reports no events.
    EXPECT_FALSE(widgets.check_box_changed || widgets.button_clicked || widgets.row_clicked);

    // A request that no widget takes in its frame is gone.
    widgets.draw_check_box = false;
    // The check box is not drawn in this frame, so its request is dropped rather than kept until
    // the widget returns.
    post(check, Request::activate);
    ui.frame([&] { widgets(); });
    widgets.draw_check_box = true;
    ui.frame([&] { widgets(); });
    // Still checked from the first activation: the dropped request toggled nothing.
    EXPECT_TRUE(widgets.checked);
    EXPECT_FALSE(widgets.check_box_changed);

    // Focus, then a new text, into the field.
    post(field, Request::focus);
    // Focus is applied during the frame and shows both in the widget's response and in the node's
    // focused state.
    ui.frame([&] { widgets(); });
    EXPECT_TRUE(widgets.field.has_focus);
    EXPECT_TRUE(find(capture.last(), Role::entry, "Find...")->states & State::focused);
    // post_text replaces the field's whole text, and the widget reports changed in the frame that
    // takes it.
    post_text(field, "new text");
    ui.frame([&] { widgets(); });
    EXPECT_EQ(widgets.field_text, "new text");
    EXPECT_TRUE(widgets.field.changed);
    ui.frame([&] { widgets(); });
    EXPECT_EQ(widgets.field_text, "new text");  // the field took it as its own
    // changed is true only in the frame that took the text; afterwards the text is the field's
    // own.
    EXPECT_FALSE(widgets.field.changed);
    EXPECT_EQ(find(capture.last(), Role::entry, "Find...")->text, "new text");
}

TEST(AccessibleTree, TextsThatCannotTravelBecomeEmpty) {
    // Well-formed UTF-8 passes through unchanged.
    EXPECT_EQ(bus_text("caf\xc3\xa9"), "caf\xc3\xa9");
    // One byte that cannot occur in UTF-8 empties the whole text; the byte is not merely dropped.
    EXPECT_EQ(bus_text("bad \xff byte"), "");
    // The explicit length 10 keeps the embedded NUL, which also empties the text.
    EXPECT_EQ(bus_text(std::string_view("nul\0inside", 10)), "");
}

// ---- The ATK objects, without a bus.

struct SignalLog {
    // Each signal is logged as one line of text, so tests can look entries up with has().
    std::vector<std::string> entries;
    // Handler for children-changed, logging the parent's name, the index and the added or removed
    // child's name; like every handler here, it takes the signal's parameters with user data last.
    static void children(AtkObject* parent, guint index, gpointer child, SignalLog* log) {
        log->entries.push_back(std::string("children ") + atk_object_get_name(parent) + " " +
                               std::to_string(index) + " " + atk_object_get_name(ATK_OBJECT(child)));
    }
    // property-change carries the property's name, for example accessible-name after a rename.
    static void property(AtkObject* object, AtkPropertyValues* values, SignalLog* log) {
        log->entries.push_back(std::string("property ") + values->property_name + " " +
                               atk_object_get_name(object));
    }
    // state-change gives the state's name and whether it was set, logged as on or off.
    static void state(AtkObject* object, const gchar* name, gboolean set, SignalLog* log) {
        log->entries.push_back(std::string("state ") + name + (set ? " on " : " off ") +
                               atk_object_get_name(object));
    }
    // text-insert and text-remove share this handler, so an entry shows the characters but not
    // which of the two signals sent them.
    static void text(AtkObject* object, gint, gint, const gchar* text, SignalLog* log) {
        log->entries.push_back(std::string("text ") + atk_object_get_name(object) + " '" + text + "'");
    }
    // Connects every handler with this log as user data; the text signals are connected only on
    // objects that implement the text interface.
    void watch(AtkObject* object) {
        g_signal_connect(object, "children-changed", G_CALLBACK(children), this);
        g_signal_connect(object, "property-change", G_CALLBACK(property), this);
        g_signal_connect(object, "state-change", G_CALLBACK(state), this);
        if (ATK_IS_TEXT(object)) {
            g_signal_connect(object, "text-insert", G_CALLBACK(text), this);
            g_signal_connect(object, "text-remove", G_CALLBACK(text), this);
        }
    }
    // Exact match against a whole entry.
    bool has(const std::string& entry) const {
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }
};

// Builds a node for hand-made snapshots: parent is the index of the parent node, or -1 for the
// window; a text node shows its name as its text, and an action node gets the action "click".
Node node(uint32_t id, int32_t parent, Role role, std::string name, uint8_t interfaces = 0, uint32_t states = 0) {
    Node n;
    n.id = id;
    n.parent = parent;
    n.role = role;
    n.name = name;
    n.interfaces = interfaces;
    n.states = states;
    if (interfaces & Interface::text) n.text = name;
    if (interfaces & Interface::action) n.action_name = "click";
    return n;
}

bool has_state(AtkObject* object, AtkStateType state) {
    // The state set comes back with a reference, which is released once the state is read.
    AtkStateSet* set = atk_object_ref_state_set(object);
    const bool result = atk_state_set_contains_state(set, state);
    g_object_unref(set);
    return result;
}

// Returns a borrowed pointer: the reference taken here is dropped at once because the tree keeps
// its own, so the pointer is good only while the tree holds the object.
AtkObject* child(AtkObject* parent, int index) {
    AtkObject* c = atk_object_ref_accessible_child(parent, index);
    if (c != nullptr) g_object_unref(c);  // the tree holds it
    return c;
}

TEST(AtkTree, ObjectsStayWhileTheirNodesDoAndChangesAreSignalled) {
    // This name belongs to the application root above the window, not to the window itself.
    AtkTree tree("lorvex", {});
    Snapshot first;
    // Indices: 0 is the window, 1 the panel, and 2 to 5 the panel's children; ids are independent
    // of indices.
    first.nodes = {node(1, -1, Role::frame, "lorvex — repo"), node(10, 0, Role::panel, "panel"),
                   node(11, 1, Role::label, "1/3", Interface::text),
                   node(12, 1, Role::check_box, "Check", Interface::action, State::checkable),
                   node(13, 1, Role::entry, "Field", Interface::text, State::focusable),
                   node(14, 1, Role::label, "gone", Interface::text)};
    tree.apply(first);
    AtkObject* root = tree.root();
    // The root is an application object above the window, so snapshot node 0 becomes its only
    // child.
    EXPECT_EQ(atk_object_get_role(root), ATK_ROLE_APPLICATION);
    EXPECT_STREQ(atk_object_get_name(root), "lorvex");
    ASSERT_EQ(atk_object_get_n_accessible_children(root), 1);
    AtkObject* window = child(root, 0);
    EXPECT_EQ(atk_object_get_role(window), ATK_ROLE_FRAME);
    EXPECT_STREQ(atk_object_get_name(window), "lorvex — repo");
    EXPECT_EQ(atk_object_get_parent(window), root);
    AtkObject* panel = tree.find(10);
    AtkObject* counter = tree.find(11);
    AtkObject* check = tree.find(12);
    AtkObject* field = tree.find(13);
    AtkObject* gone = tree.find(14);
    ASSERT_EQ(atk_object_get_n_accessible_children(panel), 4);
    // Children keep the order of the nodes, so gone is the fourth.
    EXPECT_EQ(child(panel, 3), gone);
    EXPECT_EQ(atk_object_get_index_in_parent(check), 1);
    EXPECT_EQ(atk_object_get_parent(check), panel);
    // This extra reference keeps gone alive after the tree lets go of it, as a reader would.
    g_object_ref(gone);  // as a reader that still holds it

    SignalLog log;
    for (AtkObject* o : {panel, counter, check, field, gone}) log.watch(o);

    // The copy keeps ids 10 to 13, so only their contents change; slot 5 gets id 15 and so a new
    // object.
    Snapshot second = first;
    second.nodes[2].name = second.nodes[2].text = "2/3";
    second.nodes[3].states |= State::checked;
    second.nodes[4].states |= State::focused;
    second.nodes[5] = node(15, 1, Role::label, "new", Interface::text);
    tree.apply(second);

    // Objects are matched by id, so the same pointers answer after the update.
    EXPECT_EQ(tree.find(11), counter);
    EXPECT_EQ(tree.find(12), check);
    EXPECT_EQ(child(root, 0), window);
    EXPECT_STREQ(atk_object_get_name(counter), "2/3");
    // PrintToString shows the whole log when the check fails.
    EXPECT_TRUE(log.has("property accessible-name 2/3")) << ::testing::PrintToString(log.entries);
    // Only the characters that changed.
    EXPECT_TRUE(log.has("text 2/3 '1'"));
    EXPECT_TRUE(log.has("text 2/3 '2'"));
    EXPECT_TRUE(log.has("state checked on Check"));
    EXPECT_TRUE(log.has("state focused on Field"));
    // Replacing id 14 by id 15 in the same place is told as a removal and an addition, both at
    // child index 3.
    EXPECT_TRUE(log.has("children panel 3 gone"));
    EXPECT_TRUE(log.has("children panel 3 new"));
    EXPECT_TRUE(has_state(check, ATK_STATE_CHECKED));
    EXPECT_TRUE(has_state(field, ATK_STATE_FOCUSED));
    EXPECT_TRUE(has_state(counter, ATK_STATE_SHOWING));
    // gone has left the tree, but the test's reference keeps it alive, and it reports defunct and
    // not showing.
    EXPECT_EQ(tree.find(14), nullptr);
    EXPECT_TRUE(has_state(gone, ATK_STATE_DEFUNCT));
    EXPECT_FALSE(has_state(gone, ATK_STATE_SHOWING));
    g_object_unref(gone);

    // The same tree again: nothing to say.
    log.entries.clear();
    // Applying an identical snapshot emits no signal at all.
    tree.apply(second);
    EXPECT_TRUE(log.entries.empty()) << ::testing::PrintToString(log.entries);

    // The check box leaves the frame and the field loses the focus.
    Snapshot third = second;
    // Erasing index 3 removes the check box; parents above it must shift down by one to keep
    // pointing at the same nodes, although here every child points at 1.
    third.nodes.erase(third.nodes.begin() + 3);
    for (Node& n : third.nodes) if (n.parent > 3) --n.parent;
    third.nodes[3].states &= ~State::focused;
    tree.apply(third);
    EXPECT_TRUE(log.has("children panel 1 Check"));
    EXPECT_TRUE(log.has("state focused off Field"));
    // With the check box gone, the field moves from child index 2 to 1.
    EXPECT_EQ(atk_object_get_index_in_parent(field), 1);
}

TEST(AtkTree, InterfacesAnswerAndPassRequestsOn) {
    std::vector<std::pair<uint32_t, Request>> requests;
    std::vector<std::pair<uint32_t, std::string>> texts;
    AtkTree::Requests callbacks;
    // The callbacks only record what the tree passes on, so the test sees which reader calls
    // become requests.
    callbacks.request = [&](uint32_t id, Request r) { requests.emplace_back(id, r); };
    callbacks.set_text = [&](uint32_t id, std::string t) { texts.emplace_back(id, std::move(t)); };
    AtkTree tree("lorvex", callbacks);

    Snapshot s;
    s.window_x = 100;
    s.window_y = 50;
    s.scale = 1.5f;  // a desktop at 150 %
    Node field = node(2, 0, Role::entry, "Find...", Interface::text | Interface::editable_text,
                      State::focusable | State::editable);
    // Eleven bytes with one two-byte character at offset 1; ATK offsets count characters, not
    // bytes.
    field.text = "h\xc3\xa4llo\nzwei";
    field.caret = 2;
    field.placeholder = "Find...";
    field.x0 = 10;
    field.y0 = 20;
    field.x1 = 210;
    field.y1 = 40;
    Node context = node(3, 0, Role::spin_button, "Context:", Interface::value);
    context.value = 3;
    context.maximum = 99;
    s.nodes = {node(1, -1, Role::frame, "w"), field, context,
               node(4, 0, Role::canvas, "Commit list", Interface::action, State::focusable),
               node(5, 0, Role::label, "plain", Interface::text)};
    tree.apply(s);

    AtkObject* f = tree.find(2);
    ASSERT_TRUE(ATK_IS_TEXT(f) && ATK_IS_EDITABLE_TEXT(f) && ATK_IS_COMPONENT(f));
    EXPECT_FALSE(ATK_IS_ACTION(f));
    EXPECT_EQ(atk_object_get_role(f), ATK_ROLE_ENTRY);
    // Eleven bytes, ten characters.
    EXPECT_EQ(atk_text_get_character_count(ATK_TEXT(f)), 10);
    EXPECT_EQ(atk_text_get_caret_offset(ATK_TEXT(f)), 2);
    // Offsets 1 to 4 cover three characters that take four bytes.
    gchar* part = atk_text_get_text(ATK_TEXT(f), 1, 4);
    EXPECT_STREQ(part, "\xc3\xa4ll");
    g_free(part);
    EXPECT_EQ(atk_text_get_character_at_offset(ATK_TEXT(f), 1), 0xE4u);
    gint start = -1, end = -1;
    // Offset 7 lies on the second line; the newline at offset 5 ends the first, so the line spans
    // 6 to 10.
    gchar* line = atk_text_get_string_at_offset(ATK_TEXT(f), 7, ATK_TEXT_GRANULARITY_LINE, &start, &end);
    EXPECT_STREQ(line, "zwei");
    EXPECT_EQ(start, 6);
    EXPECT_EQ(end, 10);
    g_free(line);
    AtkAttributeSet* attributes = atk_object_get_attributes(f);
    ASSERT_NE(attributes, nullptr);
    // The placeholder is exposed as an attribute alongside the text.
    EXPECT_STREQ(static_cast<AtkAttribute*>(attributes->data)->name, "placeholder-text");
    EXPECT_STREQ(static_cast<AtkAttribute*>(attributes->data)->value, "Find...");
    atk_attribute_set_free(attributes);
    gint x = 0, y = 0, w = 0, h = 0;
    // Screen extents add the window position to the node's box scaled by 1.5: x = 100 + 10 × 1.5 =
    // 115, y = 50 + 20 × 1.5 = 80, w = 200 × 1.5 = 300, h = 20 × 1.5 = 30.
    atk_component_get_extents(ATK_COMPONENT(f), &x, &y, &w, &h, ATK_XY_SCREEN);
    EXPECT_EQ(x, 115);
    EXPECT_EQ(y, 80);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 30);

    // Granting focus only passes a focus request on; it returns true because the field is
    // focusable.
    EXPECT_TRUE(atk_component_grab_focus(ATK_COMPONENT(f)));
    // Each edit is sent on as the field's whole new text through set_text.
    atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(f), "neu");
    gint position = 1;
    // The insert works on the snapshot's text, not on the "neu" sent above, since nothing changes
    // until a new snapshot is applied; position moves past the inserted character.
    atk_editable_text_insert_text(ATK_EDITABLE_TEXT(f), "X", 1, &position);
    EXPECT_EQ(position, 2);
    // Deleting characters 0 to 6 removes the first line and its newline from the snapshot's text,
    // which leaves "zwei".
    atk_editable_text_delete_text(ATK_EDITABLE_TEXT(f), 0, 6);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], std::make_pair(2u, std::string("neu")));
    EXPECT_EQ(texts[1], std::make_pair(2u, std::string("hX\xc3\xa4llo\nzwei")));
    EXPECT_EQ(texts[2], std::make_pair(2u, std::string("zwei")));

    AtkObject* c = tree.find(3);
    ASSERT_TRUE(ATK_IS_VALUE(c));
    gdouble value = 0;
    gchar* value_text = nullptr;
    // The value's text is its number as shown, here "3".
    atk_value_get_value_and_text(ATK_VALUE(c), &value, &value_text);
    EXPECT_EQ(value, 3.0);
    EXPECT_STREQ(value_text, "3");
    g_free(value_text);
    AtkRange* range = atk_value_get_range(ATK_VALUE(c));
    EXPECT_EQ(atk_range_get_upper_limit(range), 99.0);
    atk_range_free(range);
    EXPECT_FALSE(atk_component_grab_focus(ATK_COMPONENT(c)));  // not focusable

    // A canvas with the action interface answers as a single action.
    AtkObject* block = tree.find(4);
    ASSERT_TRUE(ATK_IS_ACTION(block));
    EXPECT_EQ(atk_action_get_n_actions(ATK_ACTION(block)), 1);
    EXPECT_STREQ(atk_action_get_name(ATK_ACTION(block), 0), "click");
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(block), 0));
    // An action index out of range is refused and sends nothing, so requests holds only two
    // entries.
    EXPECT_FALSE(atk_action_do_action(ATK_ACTION(block), 1));
    ASSERT_EQ(requests.size(), 2u);
    // The focus request from grab_focus comes first, then the activation.
    EXPECT_EQ(requests[0], std::make_pair(2u, Request::focus));
    EXPECT_EQ(requests[1], std::make_pair(4u, Request::activate));

    // A label is text, not editable.
    AtkObject* plain = tree.find(5);
    EXPECT_TRUE(ATK_IS_TEXT(plain));
    EXPECT_FALSE(ATK_IS_EDITABLE_TEXT(plain));
}

TEST(AtkTree, FramesOfTheRealWidgetsKeepTheirObjects) {
    HeadlessUi ui;
    Capture capture;
    AtkTree tree("lorvex", {});
    Widgets widgets;
    ui.frame([&] { widgets(); });
    // The tree is fed snapshots captured from real widgets.
    tree.apply(capture.last());
    const uint32_t counter_id = find(capture.last(), Role::label, "1/3")->id;
    const uint32_t check_id = find(capture.last(), Role::check_box, "Check")->id;
    AtkObject* counter = tree.find(counter_id);
    AtkObject* check = tree.find(check_id);
    ASSERT_NE(counter, nullptr);
    ASSERT_NE(check, nullptr);
    SignalLog log;
    log.watch(counter);
    log.watch(check);

    widgets.label = "2/3";
    widgets.checked = true;
    ui.frame([&] { widgets(); });
    tree.apply(capture.last());
    // The widgets' ids stay the same across frames, so the tree keeps the same objects.
    EXPECT_EQ(tree.find(counter_id), counter);
    EXPECT_EQ(tree.find(check_id), check);
    EXPECT_STREQ(atk_object_get_name(counter), "2/3");
    EXPECT_TRUE(log.has("property accessible-name 2/3"));
    EXPECT_TRUE(log.has("state checked on Check"));

    // Without the check box for a frame: it goes, and a new object comes back.
    widgets.draw_check_box = false;
    ui.frame([&] { widgets(); });
    tree.apply(capture.last());
    // A widget missing from a frame loses its object at once.
    EXPECT_EQ(tree.find(check_id), nullptr);
    widgets.draw_check_box = true;
    ui.frame([&] { widgets(); });
    tree.apply(capture.last());
    // Drawn again, the check box has the same id, and the tree answers for it again.
    EXPECT_NE(tree.find(check_id), nullptr);
    EXPECT_EQ(tree.find(counter_id), counter);
}

// The order and kinds of signals that screen readers act on.
TEST(AtkTree, SignalsComeAsReadersExpectThem) {
    AtkTree tree("lorvex", {});
    Node window = node(1, -1, Role::frame, "lorvex — repo");
    // The window interface makes the frame an ATK window that can emit activate.
    window.interfaces = Interface::window;
    Node field = node(2, 0, Role::entry, "Find...", Interface::text | Interface::editable_text, State::focusable);
    // The field starts empty, so the typing below is a single insertion at 0.
    field.text.clear();
    Node list = node(3, 0, Role::list, "Commit list", Interface::action | Interface::selection, State::focusable);
    Node first = node(4, 2, Role::list_item, "First, Ada, 1234567", 0, State::selectable | State::selected);
    // active_child holds the id of the list's current item, not its index.
    list.active_child = 4;
    Snapshot s;
    s.nodes = {window, field, list, first};
    tree.apply(s);

    std::vector<std::string> log;
    // Handlers log to a plain vector; each takes its signal's parameters with user data last.
    struct Hooks {
        static void state(AtkObject* o, const gchar* name, gboolean set, std::vector<std::string>* log) {
            log->push_back(std::string("state ") + name + (set ? " on " : " off ") + atk_object_get_name(o));
        }
        static void text(AtkObject* o, gint at, gint, const gchar* text, std::vector<std::string>* log) {
            log->push_back(std::string("text ") + atk_object_get_name(o) + " " + std::to_string(at) + " '" +
                           text + "'");
        }
        static void window(AtkObject* o, std::vector<std::string>* log) {
            log->push_back(std::string("activate ") + atk_object_get_name(o));
        }
        static void descendant(AtkObject* o, gpointer child, std::vector<std::string>* log) {
            log->push_back(std::string("descendant ") + atk_object_get_name(o) + " " +
                           atk_object_get_name(ATK_OBJECT(child)));
        }
    };
    AtkObject* w = tree.find(1);
    AtkObject* f = tree.find(2);
    AtkObject* l = tree.find(3);
    ASSERT_TRUE(ATK_IS_WINDOW(w));
    g_signal_connect(w, "activate", G_CALLBACK(Hooks::window), &log);
    g_signal_connect(f, "state-change", G_CALLBACK(Hooks::state), &log);
    g_signal_connect(f, "text-insert", G_CALLBACK(Hooks::text), &log);
    g_signal_connect(f, "text-remove", G_CALLBACK(Hooks::text), &log);
    g_signal_connect(l, "active-descendant-changed", G_CALLBACK(Hooks::descendant), &log);

    // The window gets the focus; typing moves the focus into the field and
    // the text into it in one frame: the focus is told first.
    s.nodes[0].states = State::active;
    s.nodes[1].states |= State::focused;
    s.nodes[1].text = "ab";
    tree.apply(s);
    EXPECT_EQ(log, (std::vector<std::string>{"activate lorvex — repo", "state focused on Find...", "text Find... 0 'ab'"}));

    // Only the changed characters travel.
    log.clear();
    // From "ab" to "axb", only the x at offset 1 is inserted, and nothing is removed.
    s.nodes[1].text = "axb";
    tree.apply(s);
    EXPECT_EQ(log, (std::vector<std::string>{"text Find... 1 'x'"}));

    // A new current item of the list: readers are pointed at it, once.
    log.clear();
    // The item with id 4 is replaced by id 5, and the list's active_child follows it.
    s.nodes[3] = node(5, 2, Role::list_item, "Second, Ada, 89abcde", 0, State::selectable | State::selected);
    s.nodes[2].active_child = 5;
    tree.apply(s);
    // Applied twice: the second apply finds nothing changed, so the log holds one entry.
    tree.apply(s);
    EXPECT_EQ(log, (std::vector<std::string>{"descendant Commit list Second, Ada, 89abcde"}));
    EXPECT_TRUE(has_state(l, ATK_STATE_MANAGES_DESCENDANTS));
    EXPECT_TRUE(has_state(tree.find(5), ATK_STATE_SELECTED));
    // Its selection is that item.
    ASSERT_TRUE(ATK_IS_SELECTION(l));
    EXPECT_EQ(atk_selection_get_selection_count(ATK_SELECTION(l)), 1);
    // ref_selection returns a reference that the caller must release.
    AtkObject* selected = atk_selection_ref_selection(ATK_SELECTION(l), 0);
    EXPECT_EQ(selected, tree.find(5));
    if (selected != nullptr) g_object_unref(selected);
    // Index 0 is the list's only child.
    EXPECT_TRUE(atk_selection_is_child_selected(ATK_SELECTION(l), 0));

    // A notification says it shows when it comes and when its news change.
    std::vector<std::string> shown;
    struct Showing {
        static void state(AtkObject* o, const gchar* name, gboolean set, std::vector<std::string>* log) {
            // Only the showing state being set is logged.
            if (std::string(name) == "showing" && set) log->push_back(atk_object_get_name(o));
        }
    };
    Snapshot with_notice = s;
    Node notice = node(6, 0, Role::notification, "1/3", Interface::text);
    // serial marks the notification's news separately from its text.
    notice.serial = 7;
    with_notice.nodes.push_back(notice);
    // The + turns the capture-less lambda into a function pointer, which G_CALLBACK needs.
    g_signal_connect(tree.root(), "children-changed", G_CALLBACK(+[](AtkObject*, guint, gpointer) {}), nullptr);
    tree.apply(with_notice);
    AtkObject* n = tree.find(6);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(atk_object_get_role(n), ATK_ROLE_NOTIFICATION);
    // Connected after the notification arrived, so its first showing is not logged; the "1/3"
    // expected below comes from the serial change.
    g_signal_connect(n, "state-change", G_CALLBACK(Showing::state), &shown);
    tree.apply(with_notice);  // unchanged: nothing
    with_notice.nodes.back().serial = 8;  // the same text, news again
    // A new serial with the same text shows the notification again.
    tree.apply(with_notice);
    with_notice.nodes.back().name = with_notice.nodes.back().text = "2/3";
    // A new text with the serial unchanged also shows it.
    tree.apply(with_notice);
    EXPECT_EQ(shown, (std::vector<std::string>{"1/3", "2/3"}));
}

TEST(AtkTree, WordsCharactersAndValuesAnswerAsAsked) {
    std::vector<std::pair<uint32_t, double>> values;
    AtkTree::Requests callbacks;
    callbacks.set_value = [&](uint32_t id, double v) { values.emplace_back(id, v); };
    AtkTree tree("lorvex", callbacks);
    Snapshot s;
    // Scale 2 doubles every coordinate the text interface reports.
    s.scale = 2.0f;
    Node field = node(2, 0, Role::entry, "Find...", Interface::text | Interface::editable_text);
    field.text = "fix the  bug";
    field.x0 = 10;
    field.y0 = 20;
    field.x1 = 110;
    field.y1 = 36;
    // char_x holds 13 edges for 12 characters, 7 pixels apart starting at 14, so character i spans
    // char_x[i] to char_x[i+1].
    for (int i = 0; i <= 12; ++i) field.char_x.push_back(14.0f + 7.0f * static_cast<float>(i));
    Node context = node(3, 0, Role::spin_button, "Context:", Interface::value);
    context.value = 3;
    context.maximum = 99;
    s.nodes = {node(1, -1, Role::frame, "w"), field, context};
    tree.apply(s);
    AtkText* text = ATK_TEXT(tree.find(2));

    struct Case {
        gint offset;
        AtkTextBoundary boundary;
        const char* expected;
        gint start, end;
    };
    // A word-start segment runs from a word's start to the next word's start, trailing spaces
    // included, so offset 7 gives "the  " from 4 to 9; a word-end segment runs from the previous
    // word's end to this word's end, so offset 4 gives " the" from 3 to 7.
    const Case cases[] = {
        {0, ATK_TEXT_BOUNDARY_WORD_START, "fix ", 0, 4},  {2, ATK_TEXT_BOUNDARY_WORD_START, "fix ", 0, 4},
        {5, ATK_TEXT_BOUNDARY_WORD_START, "the  ", 4, 9}, {7, ATK_TEXT_BOUNDARY_WORD_START, "the  ", 4, 9},
        {10, ATK_TEXT_BOUNDARY_WORD_START, "bug", 9, 12}, {4, ATK_TEXT_BOUNDARY_WORD_END, " the", 3, 7},
        {1, ATK_TEXT_BOUNDARY_WORD_END, "fix", 0, 3},     {3, ATK_TEXT_BOUNDARY_CHAR, " ", 3, 4},
        {3, ATK_TEXT_BOUNDARY_LINE_START, "fix the  bug", 0, 12},
    };
    for (const Case& c : cases) {
        gint start = -1, end = -1;
        gchar* got = atk_text_get_text_at_offset(text, c.offset, c.boundary, &start, &end);
        EXPECT_STREQ(got, c.expected) << c.offset << " " << c.boundary;
        EXPECT_EQ(std::make_pair(start, end), std::make_pair(c.start, c.end)) << c.offset << " " << c.boundary;
        g_free(got);
    }
    gint start = -1, end = -1;
    // Word granularity matches the word-start boundary: at offset 5 it also gives "the  ".
    gchar* word = atk_text_get_string_at_offset(text, 5, ATK_TEXT_GRANULARITY_WORD, &start, &end);
    EXPECT_STREQ(word, "the  ");
    g_free(word);

    // Characters where they are drawn, in pixels of the window.
    gint x = -1, y = -1, w = -1, h = -1;
    // Character 2: x = 28 × 2 = 56, w = 7 × 2 = 14, y = 20 × 2 = 40, h = 16 × 2 = 32; window
    // coordinates add no window offset.
    atk_text_get_character_extents(text, 2, &x, &y, &w, &h, ATK_XY_WINDOW);
    EXPECT_EQ(std::vector<gint>({x, y, w, h}), std::vector<gint>({56, 40, 14, 32}));
    // The point 58, 50 is 29, 25 before scaling, which lies inside character 2's span of 28 to 35
    // and the field's rows 20 to 36.
    EXPECT_EQ(atk_text_get_offset_at_point(text, 58, 50, ATK_XY_WINDOW), 2);
    atk_text_get_character_extents(text, 12, &x, &y, &w, &h, ATK_XY_WINDOW);
    // Offset 12 is past the last character, so it gets an empty box.
    EXPECT_EQ(std::vector<gint>({x, y, w, h}), std::vector<gint>({0, 0, 0, 0}));

    // A new value travels on as a request; one outside the range does not.
    AtkValue* value = ATK_VALUE(tree.find(3));
    GValue five = G_VALUE_INIT;
    g_value_init(&five, G_TYPE_DOUBLE);
    g_value_set_double(&five, 5.0);
    // An accepted value goes to set_value together with the node's id.
    EXPECT_TRUE(atk_value_set_current_value(value, &five));
    atk_value_set_value(value, 7.0);
    g_value_set_double(&five, 100.0);
    // 100 is above the maximum of 99, so it is refused and not passed on.
    EXPECT_FALSE(atk_value_set_current_value(value, &five));
    atk_value_set_value(value, 2.5);
    g_value_unset(&five);
    // 2.5 was not passed on either: only 5 and 7 arrived.
    EXPECT_EQ(values, (std::vector<std::pair<uint32_t, double>>{{3u, 5.0}, {3u, 7.0}}));
}

TEST(AtkTree, ObjectsHeldByAReaderAnswerAsDefunctAfterAPopupCloses) {
    HeadlessUi ui;
    Capture capture;
    AtkTree tree("lorvex", {});
    bool open = true;
    bool checked = false;
    // Each step draws a frame, then applies the captured snapshot to the tree.
    auto frame = [&] {
        ui.frame([&] {
            central_panel({8.0f, 8.0f}, [&] { plain_label("Below"); });
            // The popup is drawn only while open; in the tree it is an option pane above its label
            // and check box.
            if (open) popup_area("##test.popup", {20.0f, 20.0f}, [&] {
                plain_label("Context:");
                checkbox("Check", checked);
            });
        });
        tree.apply(capture.last());
    };
    frame();
    const Node* pane_node = nullptr;
    // The pane is found by its role; the last node with that role wins.
    for (const Node& n : capture.last().nodes)
        if (n.role == Role::option_pane) pane_node = &n;
    ASSERT_NE(pane_node, nullptr);
    const uint32_t pane_id = pane_node->id;
    AtkObject* pane = tree.find(pane_id);
    AtkObject* label = tree.find(find(capture.last(), Role::label, "Context:")->id);
    AtkObject* check = tree.find(find(capture.last(), Role::check_box, "Check")->id);
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(atk_object_get_parent(check), pane);
    EXPECT_EQ(atk_object_get_index_in_parent(check), 1);
    // A reader holds the children, not their parent.
    g_object_ref(label);
    g_object_ref(check);

    open = false;
    frame();
    EXPECT_EQ(tree.find(pane_id), nullptr);  // the parent is released
    // Held objects outlive their nodes but answer as cut off: no parent, index -1, no children,
    // and zero extents in both parent and screen coordinates.
    for (AtkObject* held : {label, check}) {
        EXPECT_TRUE(has_state(held, ATK_STATE_DEFUNCT));
        EXPECT_EQ(atk_object_get_parent(held), nullptr);
        EXPECT_EQ(atk_object_get_index_in_parent(held), -1);
        EXPECT_EQ(atk_object_get_n_accessible_children(held), 0);
        gint x = 1, y = 1, w = 1, h = 1;
        atk_component_get_extents(ATK_COMPONENT(held), &x, &y, &w, &h, ATK_XY_PARENT);
        EXPECT_EQ(std::vector<gint>({x, y, w, h}), std::vector<gint>({0, 0, 0, 0}));
        atk_component_get_extents(ATK_COMPONENT(held), &x, &y, &w, &h, ATK_XY_SCREEN);
        EXPECT_EQ(std::vector<gint>({x, y, w, h}), std::vector<gint>({0, 0, 0, 0}));
    }
    // Reopened: new objects; the held ones stay defunct.
    open = true;
    frame();
    // The reopened popup's check box gets a fresh object, while the old one, still held, stays
    // defunct.
    EXPECT_NE(tree.find(find(capture.last(), Role::check_box, "Check")->id), check);
    EXPECT_TRUE(has_state(check, ATK_STATE_DEFUNCT));
    // Releasing the test's references frees the defunct objects.
    g_object_unref(label);
    g_object_unref(check);
}

}  // namespace
}  // namespace lorvex::gui::access
