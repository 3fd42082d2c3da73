// The window's make-up as the tests expect it, typed out by hand apart from
// the program's tables (window/PanelLayout.cpp): its tabs, where every
// control sits, which label names which holder, and the Tab key's order.
// The window's suites compare the window with these both ways and name what
// one has and the other lacks: a new control or tab is added here too. No
// widget code, so tst_table can read it without a window.
#pragma once

#include <QByteArrayView>
#include <QStringList>

#include <iterator>

namespace oracle {

// A tab, and the panel it shows.
struct Tab
{
    const char *caption;
    const char *frame;
};

// The tabs in order: tab n (from 1) shows the panel of tabs[n - 1].
inline const Tab tabs[] = {
    {"Video", "Frame1"},
    {"Audio", "Frame2"},
    {"Other", "Frame3"},
    {"About", "Frame5"},
};
inline constexpr const char *aboutFrame = "Frame5";

// A control and where it sits, in twips from its parent's corner; a label
// that names a holder says which (it shows the holder's caption).
struct Place
{
    const char *name;
    const char *parent; // a panel, or "client" (the window's client area)
    int left, top, width, height;
    const char *names = nullptr;
};

inline const Place places[] = {
    {"TabStrip1", "client", 120, 0, 4935, 3495},
    {"txtINIPath", "client", 240, 3840, 4935, 285},
    {"Label1", "Frame1", 120, 360, 1455, 255, "cmbDDS"},
    {"cmbDDS", "Frame1", 2640, 240, 1935, 315},
    {"Label2", "Frame1", 120, 720, 1695, 255, "cmbFSR"},
    {"cmbFSR", "Frame1", 2640, 600, 1935, 315},
    {"Label3", "Frame1", 120, 1080, 1695, 255, "cmbFSCD"},
    {"cmbFSCD", "Frame1", 2640, 960, 1935, 315},
    {"Label4", "Frame1", 120, 1440, 975, 255, "cmbRR"},
    {"cmbRR", "Frame1", 2640, 1320, 1935, 315},
    {"chkStretch", "Frame1", 120, 1800, 975, 255},
    {"chk3Buffer", "Frame1", 1560, 1800, 1335, 255},
    {"chkSL", "Frame1", 3240, 1800, 1095, 255},
    {"chkFlkr", "Frame1", 480, 2160, 1575, 255},
    {"chkLowInt", "Frame1", 2280, 2160, 2175, 255},
    {"Label5", "Frame2", 120, 360, 1095, 255, "cmbSSR"},
    {"cmbSSR", "Frame2", 2880, 240, 1815, 315},
    {"Label6", "Frame2", 120, 720, 975, 255, "cmbSL"},
    {"cmbSL", "Frame2", 2880, 600, 1815, 315},
    {"chkBASS", "Frame2", 960, 1080, 2655, 255},
    {"Label7", "Frame3", 120, 360, 735, 255, "txtRP"},
    {"txtRP", "Frame3", 960, 240, 3255, 285},
    {"cmdRP", "Frame3", 4320, 240, 375, 255},
    {"chkASS", "Frame3", 120, 720, 1695, 255},
    {"chkInp", "Frame3", 2520, 720, 2055, 255},
    {"Label11", "Frame5", 0, 1080, 4695, 255},
    {"Label8", "Frame5", 0, 1320, 4695, 255},
    {"Label12", "Frame5", 120, 1560, 4455, 255},
    {"Label9", "Frame5", 120, 1800, 4455, 255},
};

// The About panel's lines, top to bottom.
inline const char *const aboutLines[] = {"Label11", "Label8", "Label12", "Label9"};

// Where the Tab key goes, passing over the controls of hidden panels.
inline const char *const tabOrder[] = {
    "cmbDDS", "cmbFSR", "cmbFSCD", "cmbRR", "chkStretch", "chk3Buffer", "cmbSSR", "cmbSL", "chkBASS",
    "txtRP", "cmdRP", "chkASS", "chkInp", "chkSL", "TabStrip1", "chkFlkr", "chkLowInt",
};

inline QStringList tabCaptions()
{
    QStringList captions;
    for (const Tab &tab : tabs)
        captions << QLatin1StringView(tab.caption);
    return captions;
}

// The tab (from 1) that shows this panel, or 0.
inline int tabOf(const char *frame)
{
    for (std::size_t i = 0; i < std::size(tabs); ++i) {
        if (QByteArrayView(tabs[i].frame) == frame)
            return int(i) + 1;
    }
    return 0;
}

// The place of this control, or nullptr.
inline const Place *placeOf(QByteArrayView name)
{
    for (const Place &at : places) {
        if (name == at.name)
            return &at;
    }
    return nullptr;
}

// The Tab key's order with the controls of the other panels left out: what
// the key goes round with this panel shown.
inline QStringList tabOrderShowing(const char *frame)
{
    QStringList order;
    for (const char *name : tabOrder) {
        const Place *at = placeOf(name);
        if (at && (QByteArrayView(at->parent) == "client" || QByteArrayView(at->parent) == frame))
            order << QLatin1StringView(name);
    }
    return order;
}

} // namespace oracle
