// The table of the panels' places and captions, and building the controls at them.
#include "PanelLayout.h"

#include "HolderControls.h"
#include "ReadableColour.h"
#include "SettingsTable.h"
#include "TabStrip.h"
#include "Twips.h"
#include "Version.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <string_view>

namespace {

using enum Control;
using enum PageKind;

// Keeps the pages, the controls and the Tab order as constant tables that refer to one another by
// name, and checks those names at compile time, so that a slip in a table stops the build.
// buildPanels makes the hidden frames, then the controls, then the labels' buddies; chainTabOrder
// and colourPanels work on the Panels it returns. Captions, list entries and descriptions come
// from the settings, looked up by a holder's name. A page's index in this table is also its
// frame's index in Panels::frames.
constexpr Page pageTable[] = {
    {"Video", "Frame1", Settings},
    {"Audio", "Frame2", Settings},
    {"Other", "Frame3", Settings},
    {"About", "Frame5", About},
};

// The numbers are left, top, width and height. A label's last field is the holder it names;
// nullptr there is followed by a text of its own.
constexpr Place places[] = {
    {"Label1", Label, "Frame1", 120, 360, 1455, 255, "cmbDDS"},
    {"cmbDDS", List, "Frame1", 2640, 240, 1935, 315},
    {"Label2", Label, "Frame1", 120, 720, 1695, 255, "cmbFSR"},
    {"cmbFSR", List, "Frame1", 2640, 600, 1935, 315},
    {"Label3", Label, "Frame1", 120, 1080, 1695, 255, "cmbFSCD"},
    {"cmbFSCD", List, "Frame1", 2640, 960, 1935, 315},
    {"Label4", Label, "Frame1", 120, 1440, 975, 255, "cmbRR"},
    {"cmbRR", List, "Frame1", 2640, 1320, 1935, 315},
    {"chkStretch", Flag, "Frame1", 120, 1800, 975, 255},
    {"chk3Buffer", Flag, "Frame1", 1560, 1800, 1335, 255},
    {"chkSL", Flag, "Frame1", 3240, 1800, 1095, 255},
    {"chkFlkr", Flag, "Frame1", 480, 2160, 1575, 255},
    {"chkLowInt", Flag, "Frame1", 2280, 2160, 2175, 255},
    {"Label5", Label, "Frame2", 120, 360, 1095, 255, "cmbSSR"},
    {"cmbSSR", List, "Frame2", 2880, 240, 1815, 315},
    {"Label6", Label, "Frame2", 120, 720, 975, 255, "cmbSL"},
    {"cmbSL", List, "Frame2", 2880, 600, 1815, 315},
    {"chkBASS", Flag, "Frame2", 960, 1080, 2655, 255},
    {"Label7", Label, "Frame3", 120, 360, 735, 255, "txtRP"},
    {"txtRP", Path, "Frame3", 960, 240, 3255, 285},
    {"cmdRP", Browse, "Frame3", 4320, 240, 375, 255},
    {"chkASS", Flag, "Frame3", 120, 720, 1695, 255},
    {"chkInp", Flag, "Frame3", 2520, 720, 2055, 255},
    {"Label11", Label, "Frame5", 0, 1080, 4695, 255, nullptr, "Chat: QueltVelmoraConfig on chat.example.org"},
    {"Label8", Label, "Frame5", 0, 1320, 4695, 255, nullptr, "E-Mail: " QVC_CONTACT},
    // The site's name, a spaced hyphen, its address.
    {"Label12", Label, "Frame5", 120, 1560, 4455, 255, nullptr, "Quelt's Corner - " QVC_HOMEPAGE},
    {"Label9", Label, "Frame5", 120, 1800, 4455, 255, nullptr, "R.I.P. Velmora"},
};

// The row of tabs, in the Tab key's order.
constexpr const char *tabRowName = "TabStrip1";

// Where the Tab key goes next, passing over the controls of hidden pages:
// every control that takes the focus, once, and the row of tabs.
constexpr const char *tabOrder[] = {
    "cmbDDS", "cmbFSR", "cmbFSCD", "cmbRR", "chkStretch", "chk3Buffer", "cmbSSR", "cmbSL", "chkBASS",
    "txtRP", "cmdRP", "chkASS", "chkInp", "chkSL", tabRowName, "chkFlkr", "chkLowInt",
};

// Compares characters, since equal literals need not share an address. Neither name may be null.
constexpr bool same(const char *one, const char *other)
{
    return std::string_view(one) == std::string_view(other);
}

// Counts rather than finds, so that a name entered twice shows up as well as a missing one.
constexpr int timesInTabOrder(const char *name)
{
    int times = 0;
    for (const char *entry : tabOrder)
        times += same(entry, name) ? 1 : 0;
    return times;
}

// Every control but a label is in the Tab order once, and every entry of it
// is a control or the row of tabs.
constexpr bool tabOrderIsWhole()
{
    for (const Place &at : places) {
        if (timesInTabOrder(at.name) != (at.kind == Label ? 0 : 1))
            return false;
    }
    for (const char *entry : tabOrder) {
        // A control entered twice has already failed the loop above, so only the row of tabs has
        // its count checked here.
        bool known = same(entry, tabRowName) && timesInTabOrder(entry) == 1;
        for (const Place &at : places)
            known = known || (same(entry, at.name) && at.kind != Label);
        if (!known)
            return false;
    }
    return true;
}
static_assert(tabOrderIsWhole(), "a control is missing from tabOrder, twice in it, or it names no control");

// The page whose panel has this name, or the count of pages.
constexpr std::size_t pageNamed(const char *frame)
{
    std::size_t page = 0;
    // Running off the end gives the count, which means not found. buildPanels and makeControl use
    // the result as an index unchecked, relying on the assertion over placesAreWhole.
    while (page < std::size(pageTable) && !same(pageTable[page].frame, frame))
        ++page;
    return page;
}

// Each place is on a page's panel, and a label shows one text: its holder's
// caption or its own.
constexpr bool placesAreWhole()
{
    for (const Place &at : places) {
        if (pageNamed(at.panel) == std::size(pageTable))
            return false;
        // The first test wants a names or a text on a label and neither on any other kind; the
        // second turns down a label with both. Label1 passes with cmbDDS alone, Label9 with its
        // text alone.
        if ((at.kind == Label) != (at.names != nullptr || at.text != nullptr) || (at.names && at.text))
            return false;
    }
    return true;
}
static_assert(placesAreWhole(), "a place is on no page's panel, or a label has no text or two");

// The holder must have a setting: Q_ASSERT checks that in debug builds only, and the pointer is
// dereferenced either way.
const Setting &settingOf(const char *holder)
{
    const Setting *setting = findSetting(holder);
    Q_ASSERT(setting);
    return *setting;
}

// Keeps the order of the setting's choices, so a list's index is also the index of its choice.
QStringList entriesOf(const char *holder)
{
    QStringList entries;
    for (const Choice &choice : settingOf(holder).choices)
        entries << QString::fromLatin1(choice.shown);
    return entries;
}

void place(QWidget *widget, const Place &at)
{
    widget->setGeometry(twips(at.left), twips(at.top), twips(at.width), twips(at.height));
}

} // namespace

std::span<const Page> pages()
{
    return pageTable;
}

std::span<const Place> panelPlaces()
{
    return places;
}

QString captionText(const Place &at)
{
    // A text of its own comes first, then the caption of the holder named, then that of the
    // control itself: Label1 shows the caption of cmbDDS, chkStretch its own.
    if (at.text)
        return QString::fromUtf8(at.text);
    return QString::fromLatin1(settingOf(at.names ? at.names : at.name).caption);
}

namespace {

// Makes one control as a child of panel, which owns it, and records the typed pointer in made for
// later use. Labels are recorded only on an About page.
QWidget *makeControl(Panels &made, const Place &at, QWidget *panel)
{
    switch (at.kind) {
    case Label: {
        auto *label = new QLabel(captionText(at), panel);
        // Keeps QLabel from guessing that a caption is rich text.
        label->setTextFormat(Qt::PlainText);
        if (pageTable[pageNamed(at.panel)].kind == About) {
            label->setAlignment(Qt::AlignCenter);
            made.aboutLabels.push_back(label);
        }
        return label;
    }
    case List: return made.lists[at.name] = new ListBox(at.name, entriesOf(at.name), panel);
    case Flag: return made.flags[at.name] = new FlagBox(at.name, captionText(at), panel);
    case Path: return made.txtRP = new PathField(at.name, panel);
    case Browse:
        made.cmdRP = new QPushButton(QStringLiteral("..."), panel);
        // The dots on the button tell a screen reader nothing, so it gets a name in words.
        made.cmdRP->setAccessibleName(QStringLiteral("Browse for the ROM path"));
        made.cmdRP->setToolTip(QStringLiteral("Pick a ROM set: the folder it is in becomes the ROM path."));
        made.cmdRP->setAccessibleDescription(made.cmdRP->toolTip());
        return made.cmdRP;
    }
    Q_UNREACHABLE();
}

} // namespace

Panels buildPanels(QWidget *client)
{
    Panels made;
    for (const Page &page : pageTable) {
        QWidget *frame = new QWidget(client);
        frame->setObjectName(QLatin1StringView(page.frame));
        frame->hide();
        made.frames.push_back(frame);
    }

    for (const Place &at : places) {
        QWidget *control = makeControl(made, at, made.frames[pageNamed(at.panel)]);
        control->setObjectName(QLatin1StringView(at.name));
        place(control, at);
        // What the option does, for the mouse (a tooltip, on the label too)
        // and for screen readers.
        if (const Setting *setting = findSetting(at.names ? at.names : at.name)) {
            control->setToolTip(QString::fromLatin1(setting->description));
            if (!at.names)
                control->setAccessibleDescription(QString::fromLatin1(setting->description));
        }
    }
    // The labels name their holders, so screen readers announce them.
    for (const Place &at : places) {
        if (at.names) {
            QWidget *panel = made.frames[pageNamed(at.panel)];
            panel->findChild<QLabel *>(QLatin1StringView(at.name))
                ->setBuddy(panel->findChild<QWidget *>(QLatin1StringView(at.names)));
        }
    }
    // The file code finds every setting's holder among these: a row of the
    // table without its place here would be found at the first load, as a
    // crash; it ends the program at once instead, naming the row.
    for (const Setting &setting : settingsTable()) {
        const bool placed = setting.kind == HolderKind::List ? made.lists.contains(setting.holder)
            : setting.kind == HolderKind::Flag               ? made.flags.contains(setting.holder)
                                                             : made.txtRP && made.txtRP->objectName() == QLatin1StringView(setting.holder);
        if (!placed)
            qFatal("the settings table's %s has no place of its kind in window/PanelLayout.cpp", setting.holder);
    }
    return made;
}

// Each call to setTabOrder puts one widget right after another, so the pairs are linked from first
// to last, each starting where the one before ended.
void chainTabOrder(const Panels &panels, QWidget *tabRow)
{
    QWidget *previous = nullptr;
    for (const char *name : tabOrder) {
        QWidget *next = same(name, tabRowName) ? tabRow : nullptr;
        for (std::size_t i = 0; !next && i < panels.frames.size(); ++i)
            next = panels.frames[i]->findChild<QWidget *>(QLatin1StringView(name), Qt::FindDirectChildrenOnly);
        // A name is looked for frame by frame among direct children, so a control nested deeper
        // would not be found.
        Q_ASSERT(next);
        if (previous)
            QWidget::setTabOrder(previous, next);
        previous = next;
    }
}

void colourPanels(Panels &panels, TabStrip &strip)
{
    const QColor colour = readableOn(strip.displayAreaColour(), QColor(0, 0, 128), 7.0);
    for (QLabel *label : panels.aboutLabels) {
        QPalette shown = label->palette();
        shown.setColor(QPalette::WindowText, colour);
        label->setPalette(shown);
    }
    ListBox *sample = panels.lists.begin()->second;
    // Drops the text colour an earlier call set, so that the sample is drawn and read in the
    // present scheme's colours.
    sample->setPalette(QPalette());
    // One list stands for all: its face is taken as the commonest colour in a rendering of it,
    // which works while its panel is hidden.
    const QColor face = commonestColour(sample->grab().toImage());
    const QColor text = readableOn(face, sample->palette().color(QPalette::ButtonText));
    for (const auto &[name, list] : panels.lists) {
        // Starts from the application's palette, not the list's own, so nothing from an earlier
        // scheme is carried over.
        QPalette shown = QApplication::palette(list);
        shown.setColor(QPalette::ButtonText, text);
        list->setPalette(shown);
    }
}
