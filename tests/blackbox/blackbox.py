"""Drives the running editor only through its accessibility tree (AT-SPI),
as a screen reader would: finds the controls by their labels and the menu
items by name, opens the File menu with Alt+F and the settings file with its
letter O through the real file dialog, reads
what the controls show, changes a list and a check box, saves, and compares
the file with the expected bytes. Also reads the message boxes and saves a
screenshot of each tab.

Usage: blackbox.py WORKDIR EXPECTED_FILE SCREENSHOT_DIR
(the editor runs with WORKDIR as its working folder, holding velmora.ini)."""

import faulthandler
import os
import shutil
import signal
import subprocess
import sys
import time

import pyatspi
from gi.repository import Atspi

WORKDIR, EXPECTED, SHOTS = sys.argv[1:4]
SETTINGS = os.path.join(WORKDIR, "velmora.ini")
TITLE = "Quelt Velmora Config v0.113.1"  # the test's own copy, checked against the program
results = []
# Every wait below has a limit of its own that names what it waited for; a
# call that hangs all the same shows where, here, before the run's own limit.
faulthandler.dump_traceback_later(45, exit=True)


def check(name, ok, detail=""):
    results.append(ok)
    print(("PASS   : " if ok else "FAIL!  : ") + name + ("" if ok else "  " + detail), flush=True)
    return ok


def wait_for(what, timeout=5.0, awaited="it"):
    end = time.time() + timeout
    while time.time() < end:
        found = what()
        if found:
            return found
        time.sleep(0.1)
    print("blackbox: still waiting after %g s for %s" % (timeout, awaited), flush=True)
    return None


def need(name, ok, detail=""):
    """A check that what follows needs: the run ends at once when it fails."""
    if not check(name, ok, detail):
        print("blackbox: %d passed, %d failed; the rest cannot be driven" % (sum(results), len(results) - sum(results)))
        sys.exit(1)
    return ok


def walk(node, depth=0):
    if node is None or depth > 16:
        return
    yield node
    for child in node:
        yield from walk(child, depth + 1)


def find(root, role, name=None, label=None):
    for node in walk(root):
        try:
            if node.getRoleName() != role:
                continue
            if name is not None and node.name != name:
                continue
            if label is not None and label not in labels_of(node):
                continue
            return node
        except Exception:
            continue
    return None


def labels_of(node):
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            return [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return []


def states(node):
    return {pyatspi.stateToString(s) for s in node.getState().getStates()}


# A call to the program that gets no answer in this time fails (AT-SPI waits
# 25 s by default): the program answers at once unless it hangs.
CALL_LIMIT_MS = 5000
Atspi.set_timeout(CALL_LIMIT_MS, CALL_LIMIT_MS)


def act(node, action):
    """Does an action without waiting for its reply: an action that opens a
    modal dialog replies only once the dialog has closed."""
    actions = node.queryAction()
    index = [actions.getName(i) for i in range(actions.nActions)].index(action)
    Atspi.set_timeout(300, 300)
    try:
        actions.doAction(index)
    except Exception:
        pass
    finally:
        Atspi.set_timeout(CALL_LIMIT_MS, CALL_LIMIT_MS)


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "Quelt Velmora Config":
            return app
    return None


def window(app, name):
    for child in app:
        if child is not None and child.name == name:
            return child
    return None


def message(app):
    """The text of the message box now shown, after pressing its OK button."""
    box = wait_for(lambda: window(app, "Message!"), awaited="a message box")
    if box is None:
        return None
    texts = [n.name for n in walk(box) if n.getRoleName() == "label" and n.name]
    act(find(box, "push button", name="OK"), "Press")
    wait_for(lambda: window(app, "Message!") is None, awaited="the message box to close after OK")
    return " ".join(texts)


def menu(app, item):
    act(find(app, "menu item", name=item), "Press")


def press_key(keysym):
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
    time.sleep(0.15)


def screenshot(name):
    """Saves a picture of the editor's window alone."""
    path = os.path.join(SHOTS, "blackbox-%s.png" % name)
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, timeout=30).stdout
    ids = [line.split()[0] for line in tree.splitlines() if '"%s"' % TITLE in line]
    subprocess.run(["import", "-window", ids[0] if ids else "root", path], check=False, timeout=30)
    return path


app = wait_for(application, 15, "the editor on the accessibility bus")
need("the editor is on the accessibility bus", app is not None,
     "applications there: %r" % [a.name for a in pyatspi.Registry.getDesktop(0) if a is not None])
frame = wait_for(lambda: window(app, TITLE), awaited="the window titled " + TITLE)
need("the window is found by its title", frame is not None)
# Its icons are read without asking every image plugin: before any dialog
# shows a picture, none is loaded.
with open("/proc/%d/maps" % app.get_process_id()) as maps:
    plugins = sorted({line.split()[-1] for line in maps if "/imageformats/" in line})
check("the shown window has loaded no image plugin", not plugins, str(plugins))
# The program keeps no state of its own: nothing under its home names it.
def own_files():
    home = os.environ["HOME"]
    return sorted(os.path.join(folder, name) for folder, dirs, files in os.walk(home) for name in dirs + files
                  if "QueltVelmoraConfig" in name or "quelt-velmora-config" in name)
check("the started program writes no file of its own", not own_files(), str(own_files()))

lists = ["DirectDraw Surface", "Full Screen Resolution", "Full Screen Color Depth", "Refresh Rate",
         "Sample Rate", "Sound Lag"]
boxes = ["Stretch", "Triple Buffer", "ScanLines", "Flicker Reduction", "Low Intensity Scanlines",
         "Sound Filter (Higher Bass Output)", "Always Save State", "Read Input Every Frame"]
missing = [l for l in lists if find(frame, "combo box", label=l) is None]
check("every list is found by its label", not missing, str(missing))
missing = [b for b in boxes if find(frame, "check box", name=b) is None]
check("every check box is found by its caption", not missing, str(missing))
check("the ROM path is found by its label", find(frame, "text", label="Rom Path") is not None)
missing = [m for m in ["Open", "Save", "Revert", "Exit"] if find(frame, "menu item", name=m) is None]
check("the menu items are found by name", not missing, str(missing))

# Open the fixture through the real file dialog, with the keyboard alone as
# on every desktop: Alt+F opens the File menu (its items are then on the
# screen), and the letter O runs Open.
open_item = find(app, "menu item", name="Open")
check("the File menu is closed at first", "showing" not in states(open_item), str(states(open_item)))
# The keyboard's focus, as a desktop's window manager gives a new window
# (the virtual display runs none: keys would go to the window under the pointer).
focused = subprocess.run(["xdotool", "search", "--name", os.environ["BLACKBOX_TITLE"], "windowfocus", "--sync"],
                         capture_output=True, text=True, timeout=10)
check("the window takes the keyboard's focus", focused.returncode == 0, focused.stderr)
ALT = 1 << 3  # Mod1
pyatspi.Registry.generateKeyboardEvent(ALT, None, Atspi.KeySynthType.LOCKMODIFIERS)
press_key(0x66)  # f
pyatspi.Registry.generateKeyboardEvent(ALT, None, Atspi.KeySynthType.UNLOCKMODIFIERS)
need("Alt+F opens the File menu",
     wait_for(lambda: "showing" in states(open_item), 3, awaited="the File menu after Alt+F") is not None,
     str(states(open_item)))
press_key(0x6F)  # o
dialog = wait_for(lambda: window(app, "Locate Velmora INI"), awaited="the file dialog of Open")
need("Open shows the file dialog", dialog is not None)
find(dialog, "text", name="File name:").queryEditableText().setTextContents("velmora.ini")
act(find(dialog, "push button", name="Open"), "Press")
text = message(app)
need("the load says \"Settings Loaded!\"", text == "Settings Loaded!", repr(text))

# A list shows its picked entry as its name; its label names it.
shown = {l: find(frame, "combo box", label=l).name for l in ["DirectDraw Surface", "Full Screen Resolution",
                                                               "Sample Rate", "Sound Lag"]}
check("the lists show the file's values",
      shown == {"DirectDraw Surface": "Video Memory", "Full Screen Resolution": "640x480",
                "Sample Rate": "22050 Hz", "Sound Lag": "7"}, str(shown))
checked = {b for b in boxes if "checked" in states(find(frame, "check box", name=b))}
check("the check boxes show the file's values", checked == {"ScanLines", "Always Save State"}, str(checked))
rom = find(frame, "text", label="Rom Path").queryText()
rom_text = rom.getText(0, rom.characterCount)
check("the ROM path shows the file's folder", rom_text == "/home/me/old roms/", repr(rom_text))

# Change a list as its user would: open it, arrow down to the entry, press
# Enter (the open list holds the keyboard, so the keys reach it).
resolution = find(frame, "combo box", label="Full Screen Resolution")
act(resolution, "ShowMenu")
time.sleep(0.3)
target = find(resolution, "list item", name="800x600")
for _ in range(5):
    if "selected" in states(target):
        break
    press_key(0xFF54)  # Down
press_key(0xFF0D)  # Return
check("a list changes through its entries",
      wait_for(lambda: resolution.name == "800x600", 3, "the list to show 800x600") is not None,
      repr(resolution.name))
act(find(frame, "check box", name="Stretch"), "Toggle")
check("a check box ticks",
      wait_for(lambda: "checked" in states(find(frame, "check box", name="Stretch")), 3, "Stretch to be ticked"))

menu(app, "Save")
text = message(app)
check("the save says \"Settings Saved!\"", text == "Settings Saved!", repr(text))
with open(SETTINGS, "rb") as saved, open(EXPECTED, "rb") as expected:
    got, want = saved.read(), expected.read()
check("the saved file is byte for byte the expected one", got == want, repr(got))

# The browse button, found by the name a screen reader announces, picks a ROM
# set through the real file dialog; its folder becomes the ROM path.
browse = find(frame, "push button", name="Browse for the ROM path")
check("the browse button is found by its accessible name", browse is not None)
act(browse, "Press")
dialog = wait_for(lambda: window(app, "Locate a ROMset for ROM path"), awaited="the browse button's file dialog")
need("the browse button shows the file dialog", dialog is not None)
find(dialog, "text", name="File name:").queryEditableText().setTextContents(
    os.path.join(WORKDIR, "my roms", "pacman.zip"))
act(find(dialog, "push button", name="Open"), "Press")
wait_for(lambda: window(app, "Locate a ROMset for ROM path") is None, awaited="the browse button's dialog to close")
rom = find(frame, "text", label="Rom Path").queryText()
expected_folder = os.path.join(WORKDIR, "my roms") + "/"
rom_text = wait_for(lambda: (lambda t: t if t == expected_folder else None)(rom.getText(0, rom.characterCount)), 5,
                    "the ROM path to show " + expected_folder)
check("the chosen archive's folder becomes the ROM path", rom_text == expected_folder,
      repr(rom.getText(0, rom.characterCount)))

# A save that cannot work says so and names the file.
os.rename(SETTINGS, SETTINGS + ".kept")
os.mkdir(SETTINGS)
menu(app, "Save")
text = message(app)
check("a failed save says why",
      text == "Settings could not be saved to %s: is a directory." % SETTINGS, repr(text))
os.rmdir(SETTINGS)
os.rename(SETTINGS + ".kept", SETTINGS)

# Revert reads the file as it is on the disk.
menu(app, "Revert")
text = message(app)
check("Revert says \"Settings Loaded!\"", text == "Settings Loaded!", repr(text))

# Open starts in the folder of the settings file in use: after a file in
# another folder is opened by its full path, a bare name is found there.
other = os.path.join(WORKDIR, "other")
os.mkdir(other)
shutil.copy(SETTINGS, os.path.join(other, "other.ini"))
for name in [os.path.join(other, "other.ini"), "other.ini"]:
    menu(app, "Open")
    dialog = wait_for(lambda: window(app, "Locate Velmora INI"), awaited="the file dialog of Open")
    need("Open shows the file dialog again", dialog is not None)
    find(dialog, "text", name="File name:").queryEditableText().setTextContents(name)
    act(find(dialog, "push button", name="Open"), "Press")
    text = message(app)
if not check("a second Open starts in the settings file's folder", text == "Settings Loaded!", repr(text)):
    # The file dialog is still open, refusing the name: nothing more can be
    # driven, and waiting on it would only make the failure slow.
    os.kill(app.get_process_id(), signal.SIGKILL)
    print("blackbox: %d passed, %d failed" % (sum(results), len(results) - sum(results)))
    sys.exit(1)

# The X11 window carries its icon for the window manager and the dock.
tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, timeout=30).stdout
ids = [line.split()[0] for line in tree.splitlines() if '"%s"' % TITLE in line]
icon = subprocess.run(["xprop", "-len", "4000000", "-id", ids[0], "_NET_WM_ICON"], capture_output=True, text=True, timeout=30).stdout if ids else ""
sizes = [16, 24, 32, 48, 64, 128, 256]
missing = [s for s in sizes if "Icon (%d x %d)" % (s, s) not in icon]
check("the window carries its icon at every size (_NET_WM_ICON)", not missing, "missing %s" % missing)


def colours(path):
    """The picture's size and the set of its colours, from ImageMagick."""
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, timeout=30).stdout.split()
    histogram = subprocess.run(["convert", path, "-format", "%c", "histogram:info:-"],
                               capture_output=True, text=True, timeout=30).stdout
    found = set()
    for line in histogram.splitlines():
        if "(" in line:
            found.add(tuple(int(float(v)) for v in line.split("(")[1].split(")")[0].split(",")[:3]))
    return tuple(int(v) for v in size), found


def dark_blue(found):
    """Pixels of the About lines' dark blue (0, 0, 128), as the text's edges
    blend it: blue, dark, with little red or green."""
    return [c for c in found if c[2] >= 100 and c[2] <= 160 and max(c[0], c[1]) < 30]


geometry = subprocess.run(["xwininfo", "-id", ids[0]], capture_output=True, text=True, timeout=30).stdout if ids else ""
width = next((int(l.split()[-1]) for l in geometry.splitlines() if "Width:" in l), 0)
height = next((int(l.split()[-1]) for l in geometry.splitlines() if "Height:" in l), 0)
shots = {}
for tab in ["Video", "Audio", "Other", "About"]:
    act(find(frame, "page tab", name=tab), "Press")
    time.sleep(0.4)
    shots[tab] = colours(screenshot(tab.lower()))
    check("the screenshot of the %s tab is the window, drawn" % tab,
          shots[tab][0] == (width, height) and len(shots[tab][1]) > 8, repr((shots[tab][0], width, height)))
check("the tabs' screenshots differ", len({frozenset(c) for _, c in shots.values()}) == 4)
check("the About tab shows its dark blue lines", dark_blue(shots["About"][1]) and not dark_blue(shots["Video"][1]))

check("after its dialogs, the program has written no file of its own", not own_files(), str(own_files()))
menu(app, "Exit")
check("Exit ends the program", wait_for(lambda: application() is None, 5, "the editor to leave the bus after Exit") is not None)
# After Open, browse, Save, Revert and Exit its home holds nothing but what
# Qt's file dialog keeps for every Qt program.
home = os.environ["HOME"]
written = sorted(os.path.relpath(os.path.join(folder, name), home)
                 for folder, dirs, files in os.walk(home) for name in files)
check("the home holds nothing but Qt's dialog state", written == [".config/QtProject.conf"], str(written))

passed = sum(results)
print("blackbox: %d passed, %d failed" % (passed, len(results) - passed))
sys.exit(0 if all(results) else 1)
