// What the suites of the window as it is shown share: the application as the
// program readies it, a fresh window for every test, its controls by name, its
// tabs, and what is drawn behind a text.
#pragma once

#include "Program.h"
#include "RunFor.h"
#include "TabStrip.h"
#include "WindowChild.h"
#include "WindowOracle.h"
#include "frmMain.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QProxyStyle>
#include <QStandardPaths>
#include <QTabBar>
#include <QTest>

#include <algorithm>
#include <cmath>

// The panels shown, by name, in tab order.
inline QStringList visiblePanels(frmMain &window)
{
    QStringList names;
    for (const oracle::Tab &tab : oracle::tabs) {
        if (child(window, tab.frame)->isVisible())
            names << QLatin1StringView(tab.frame);
    }
    return names;
}

// The About tab and the last one, counted from 1.
inline int aboutTab()
{
    return oracle::tabOf(oracle::aboutFrame);
}

inline int lastTab()
{
    return int(std::size(oracle::tabs));
}

inline void clickTab(frmMain &window, int index)
{
    QTabBar *tabs = child<TabStrip>(window, "TabStrip1")->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index - 1).center());
}

// WCAG 2.1 contrast of two colours, 1 to 21. Typed again here, not taken from
// the window's ReadableColour, so that a fault in that formula cannot pass
// its own check.
inline qreal measuredContrast(const QColor &one, const QColor &other)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](qreal v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const qreal a = luminance(one), b = luminance(other);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The colour most pixels of a part of the window have: what the text is drawn
// on. Counted here, apart from the window's own count, which it checks.
inline QColor drawnBackground(const QImage &shot, const QRect &area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[shot.pixel(x, y)];
    }
    QRgb most = 0;
    int seen = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > seen) {
            most = it.key();
            seen = it.value();
        }
    }
    return QColor(most);
}

// A suite of the window as it is shown: its tests run in the application as
// the program readies it (the style stays the one chosen, with its palette),
// each with a new window.
class WindowSuite
{
protected:
    // For initTestCase: fails when the run is not what it is for, or the
    // program readies the application otherwise.
    void prepareApplication()
    {
        // What Qt's dialogs keep goes to a test folder, never to the user's
        // ~/.config, however the suite is started.
        QStandardPaths::setTestModeEnabled(true);
        const QString mismatch = runMismatch();
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        QStyle *const chosen = QApplication::style();
        const QPalette palette = QApplication::palette();
        Program::prepare();
        auto *style = qobject_cast<QProxyStyle *>(QApplication::style());
        QVERIFY(style);
        QCOMPARE(style->baseStyle(), chosen);
        QCOMPARE(QApplication::palette(), palette);
        // The names the desktop knows the program by: the desktop entry's,
        // which Wayland shows for the window, and the X11 class.
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("org.example.QueltVelmoraConfig"));
        QCOMPARE(QApplication::applicationName(), QStringLiteral("Quelt Velmora Config"));
    }

    // A new window, shown, with the application's font and palette as they are now.
    bool openWindow()
    {
        delete window;
        window = new frmMain;
        window->show();
        return QTest::qWaitForWindowExposed(window);
    }

    void closeWindow()
    {
        delete window;
        window = nullptr;
    }

    frmMain *window = nullptr;
};
