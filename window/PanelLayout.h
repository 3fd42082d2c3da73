// The make-up of the four panels: places, captions, building them.
#pragma once

#include <QString>

#include <array>
#include <map>
#include <span>
#include <string>

class FlagBox;
class ListBox;
class PathField;
class QLabel;
class QPushButton;
class QWidget;
class TabStrip;

// The make-up of the four panels: where each control sits, what each label
// and check box says, and building them.

// One control of a panel, in twips from its panel's corner; the kind of
// control is in its name's prefix. A label names the holder in names, and
// shows that holder's caption.
struct Place
{
    const char *name;
    int panel; // 0 Video (Frame1), 1 Audio (Frame2), 2 Other (Frame3), 3 About (Frame5)
    int left, top, width, height;
    const char *names = nullptr;
};

// Every control of the panels, in panel order.
std::span<const Place> panelPlaces();

// The text a label or check box of the table shows.
QString captionText(const Place &at);

// The panels and the controls on them, as built.
struct Panels
{
    std::array<QWidget *, 4> frames{}; // Frame1, Frame2, Frame3, Frame5
    std::map<std::string, ListBox *, std::less<>> lists;
    std::map<std::string, FlagBox *, std::less<>> flags;
    PathField *txtRP = nullptr;
    QPushButton *cmdRP = nullptr;
    std::array<QLabel *, 4> aboutLabels{};
};

// Makes the four panels in client with every control at its place; each
// label is the buddy of the holder it names. The panels are left hidden.
Panels buildPanels(QWidget *client);

// The About lines are dark blue, unless the colour scheme is so dark that
// dark blue would not read: then the same blue, lighter (or darker), until it
// reads with room to spare (7:1 against the pane as drawn, where 4.5:1 is the
// least). The lists keep the scheme's text colour where it reads on their
// face as the style draws it (some schemes put black on a dark grey face).
// For the panels as built, and again whenever the palette changes.
void colourPanels(Panels &panels, TabStrip &strip);
