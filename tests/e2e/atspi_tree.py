"""Reads lorvex's accessible tree from the accessibility bus through libatspi.

    atspi_tree.py tree                 the whole tree, one node a line
    atspi_tree.py names ROLE           names of the nodes with that role
    atspi_tree.py text ROLE [NAME]     text of the first such node
    atspi_tree.py states ROLE NAME     states of the first such node
    atspi_tree.py action ROLE NAME     carries out the node's first action
    atspi_tree.py focus ROLE NAME      asks for the focus on the node
    atspi_tree.py set-text ROLE NAME TEXT
    atspi_tree.py set-value ROLE NAME NUMBER
    atspi_tree.py extents ROLE NAME    screen rectangle: x y width height
    atspi_tree.py diff-lines           first lines of the diff text's laid-out labels
    atspi_tree.py listen               a reader: listens to every event until killed
    atspi_tree.py serve                the commands above read from standard input, one a
                                       line with arguments apart by U+001F; after each
                                       command's output a line of U+001E and its status

ROLE is a role name as libatspi gives it ("check box", "list item"); a NAME
ending in "*" matches by prefix. Exits 1 when the application or the node is
not found.
"""
import contextlib
import io
import sys
import warnings

import gi

gi.require_version("Atspi", "2.0")
warnings.filterwarnings("ignore", category=DeprecationWarning)
from gi.repository import Atspi  # noqa: E402


def application():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == "lorvex":
            # What an earlier command read may have changed since.
            app.clear_cache()
            return app
    return None


def walk(node, depth=0):
    yield node, depth
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child, depth + 1)


def text_of(node):
    iface = node.get_text_iface()
    if iface is None:
        return None
    return iface.get_text(0, iface.get_character_count())


def describe(node):
    role = node.get_role_name()
    parts = [role, repr(node.get_name())]
    text = text_of(node)
    if text is not None and text != node.get_name():
        parts.append("text=" + repr(text))
    value = node.get_value_iface()
    if value is not None:
        parts.append("value=%g" % value.get_current_value())
    states = [s.value_nick for s in node.get_state_set().get_states()
              if s.value_nick in ("focused", "checked", "editable", "active")]
    if states:
        parts.append("[" + ",".join(states) + "]")
    action = node.get_action_iface()
    if action is not None and action.get_n_actions() > 0:
        parts.append("action=" + action.get_action_name(0))
    return " ".join(parts)


def matches(node, role, name):
    if node.get_role_name() != role:
        return False
    if name is None:
        return True
    actual = node.get_name() or ""
    return actual.startswith(name[:-1]) if name.endswith("*") else actual == name


def find(app, role, name):
    for node, _ in walk(app):
        if matches(node, role, name):
            return node
    sys.exit(1)


def diff_lines(app):
    # The diff text is the scroll pane whose children are labels.
    for node, _ in walk(app):
        if node.get_role_name() != "scroll pane" or node.get_child_count() == 0:
            continue
        children = [node.get_child_at_index(i) for i in range(node.get_child_count())]
        if all(c.get_role_name() == "label" for c in children):
            return [(c.get_name() or "").split("\n")[0] for c in children]
    return []


def listen():
    def on_event(event):
        pass

    listener = Atspi.EventListener.new(on_event)
    for kind in ("object:", "window:", "focus:", "document:"):
        listener.register(kind)
    Atspi.event_main()


def serve():
    for line in sys.stdin:
        args = ["atspi_tree.py"] + line.rstrip("\n").split("\x1f")
        out = io.StringIO()
        status = 0
        try:
            with contextlib.redirect_stdout(out):
                main(args)
        except SystemExit as e:
            status = e.code if isinstance(e.code, int) else 1
        except Exception as e:  # a node gone while it was read
            print("atspi_tree.py: %r" % e, file=sys.stderr)
            status = 3
        sys.stdout.write(out.getvalue())
        sys.stdout.write("\x1e%d\n" % status)
        sys.stdout.flush()


def main(argv):
    if argv[1] == "listen":
        listen()
        return
    if argv[1] == "serve":
        serve()
        return
    app = application()
    if app is None:
        sys.exit(1)
    command = argv[1]
    if command == "tree":
        for node, depth in walk(app):
            print("  " * depth + describe(node))
    elif command == "names":
        for node, _ in walk(app):
            if matches(node, argv[2], None):
                print(node.get_name())
    elif command == "text":
        print(text_of(find(app, argv[2], argv[3] if len(argv) > 3 else None)))
    elif command == "states":
        node = find(app, argv[2], argv[3])
        print(" ".join(s.value_nick for s in node.get_state_set().get_states()))
    elif command == "action":
        node = find(app, argv[2], argv[3])
        if not node.get_action_iface().do_action(0):
            sys.exit(1)
    elif command == "focus":
        if not find(app, argv[2], argv[3]).get_component_iface().grab_focus():
            sys.exit(1)
    elif command == "set-text":
        node = find(app, argv[2], argv[3])
        if not node.get_editable_text_iface().set_text_contents(argv[4]):
            sys.exit(1)
    elif command == "set-value":
        node = find(app, argv[2], argv[3])
        if not node.get_value_iface().set_current_value(float(argv[4])):
            sys.exit(1)
    elif command == "extents":
        node = find(app, argv[2], argv[3])
        r = node.get_component_iface().get_extents(Atspi.CoordType.SCREEN)
        print(r.x, r.y, r.width, r.height)
    elif command == "diff-lines":
        for line in diff_lines(app):
            print(line)
    else:
        sys.exit(2)


if __name__ == "__main__":
    main(sys.argv)
