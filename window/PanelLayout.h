// The make-up of the panels: pages, places, captions, Tab order, building them.
#pragma once

#include <QString>

#include <map>
#include <span>
#include <string>
#include <vector>

class FlagBox;
class ListBox;
class PathField;
class QLabel;
class QPushButton;
class QWidget;
class TabStrip;

// The make-up of the panels: the pages of the tab strip, where each control
// sits, what each label and check box says, the Tab key's order, and
// building them.

enum class PageKind {
    Settings, // holders and their labels
    About,    // lines about the program, centred, in the About colour
};

// One tab of the strip and the panel it shows.
struct Page
{
    const char *caption; // the tab's text
    const char *frame;   // the panel's name
    PageKind kind;
};

// The pages, in tab order: tab n (counted from 1) shows page n - 1.
std::span<const Page> pages();

enum class Control { Label, List, Flag, Path, Browse };

// One control of a panel, in twips from its panel's corner. A label either
// names a holder (and shows its caption) or has a text of its own.
struct Place
{
    const char *name;
    Control kind;
    const char *panel; // the panel it sits on, as pages() names it
    int left, top, width, height;
    const char *names = nullptr; // a label's holder
    const char *text = nullptr;  // a label's own text
};

// Every control of the panels, in page order.
std::span<const Place> panelPlaces();

// The text a label or check box shows.
QString captionText(const Place &at);

// The panels and the controls on them, as built.
struct Panels
{
    std::vector<QWidget *> frames; // one a page, in page order
    std::map<std::string, ListBox *, std::less<>> lists;
    std::map<std::string, FlagBox *, std::less<>> flags;
    PathField *txtRP = nullptr;
    QPushButton *cmdRP = nullptr;
    std::vector<QLabel *> aboutLabels;
};

// Makes the panels in client with every control at its place; each label is
// the buddy of the holder it names. The panels are left hidden.
Panels buildPanels(QWidget *client);

// Chains the Tab key through the panels' controls and the row of tabs, in
// the order the places' file keeps.
void chainTabOrder(const Panels &panels, QWidget *tabRow);

// The About lines are dark blue, unless the colour scheme is so dark that
// dark blue would not read: then the same blue, lighter (or darker), until it
// reads with room to spare (7:1 against the pane as drawn, where 4.5:1 is the
// least). The lists keep the scheme's text colour where it reads on their
// face as the style draws it (some schemes put black on a dark grey face).
// For the panels as built, and again whenever the palette changes.
void colourPanels(Panels &panels, TabStrip &strip);
