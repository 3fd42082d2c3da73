// The window's colours: every text readable on what is drawn behind it,
// under light and dark palettes and a switch between them, and the contrast
// arithmetic the window picks its colours with.
#include "WindowTests.h"
#include "ReadableColour.h"
#include "SettingsTable.h"
#include "TabStrip.h"
#include "TitleBar.h"
#include "frmMain.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QComboBox>
#include <QLabel>
#include <QTabBar>
#include <QSettings>
#include <QTest>

#include <algorithm>
#include <cmath>

class tst_colours : public QObject, private WindowSuite
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }
    void init() { QVERIFY(openWindow()); }
    void cleanup() { closeWindow(); }

    void textsReadable_data();
    void textsReadable();
    void paletteSwitch_data();
    void paletteSwitch();
    void contrastRatio_data();
    void contrastRatio();
    void readableColour_data();
    void readableColour();
};

// A colour scheme of qt6ct's, as it hands it to Qt: each group's colours in
// the order of QPalette's roles.
QPalette qt6ctScheme(const QString &name)
{
    QSettings scheme(QStringLiteral("/usr/share/qt6ct/colors/%1.conf").arg(name), QSettings::IniFormat);
    QPalette palette;
    const struct { const char *key; QPalette::ColorGroup group; } groups[] = {
        {"ColorScheme/active_colors", QPalette::Active},
        {"ColorScheme/inactive_colors", QPalette::Inactive},
        {"ColorScheme/disabled_colors", QPalette::Disabled},
    };
    for (const auto &[key, group] : groups) {
        const QStringList colours = scheme.value(QLatin1StringView(key)).toStringList();
        for (int role = 0; role < colours.size() && role < QPalette::NColorRoles; ++role)
            palette.setColor(group, QPalette::ColorRole(role), QColor(colours[role].trimmed()));
    }
    return palette;
}

// A palette by name: the style's own light one ("light"), a dark one as
// Fusion's dark examples set it ("dark"), or one of qt6ct's stock schemes.
// Says what is missing when it cannot.
QString schemePalette(const QString &scheme, QPalette &palette)
{
    palette = QApplication::style()->standardPalette();
    if (scheme == "darker" || scheme == "dusk") {
        if (!QFileInfo::exists("/usr/share/qt6ct/colors/" + scheme + ".conf"))
            return QStringLiteral("qt6ct is not installed");
        palette = qt6ctScheme(scheme);
    }
    if (scheme == "dark") {
        palette.setColor(QPalette::Window, QColor(53, 53, 53));
        palette.setColor(QPalette::WindowText, Qt::white);
        palette.setColor(QPalette::Base, QColor(35, 35, 35));
        palette.setColor(QPalette::AlternateBase, QColor(53, 53, 53));
        palette.setColor(QPalette::Text, Qt::white);
        palette.setColor(QPalette::Button, QColor(53, 53, 53));
        palette.setColor(QPalette::ButtonText, Qt::white);
        palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
        palette.setColor(QPalette::HighlightedText, Qt::black);
    }
    return QString();
}

// What the user sees of each text on every tab: its colour, active and
// inactive, on the colour drawn behind it, and their contrast.
QStringList shownColours(frmMain &window)
{
    QStringList shown;
    QTabBar *tabs = child<TabStrip>(window, "TabStrip1")->tabBar();
    const int selected = tabs->currentIndex();
    QImage shot;
    const auto look = [&](QWidget *widget, QPalette::ColorRole role, const QString &text) {
        const qreal scale = shot.devicePixelRatio();
        const QColor background = drawnBackground(shot, QRect(widget->mapTo(&window, QPoint(0, 0)) * scale,
                                                              widget->size() * scale));
        const QColor colour = widget->palette().color(QPalette::Active, role);
        shown << QStringLiteral("%1: %2 (inactive %3) on %4, %5:1")
                     .arg(text, colour.name(), widget->palette().color(QPalette::Inactive, role).name(),
                          background.name())
                     .arg(measuredContrast(colour, background), 0, 'f', 2);
    };
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        shot = window.grab().toImage();
        for (QLabel *label : window.findChildren<QLabel *>()) {
            if (label->isVisible() && !label->text().isEmpty())
                look(label, QPalette::WindowText, label->text());
        }
        for (QCheckBox *box : window.findChildren<QCheckBox *>()) {
            if (box->isVisible())
                look(box, QPalette::WindowText, box->text());
        }
        for (QComboBox *list : window.findChildren<QComboBox *>()) {
            if (list->isVisible())
                look(list, QPalette::ButtonText, list->objectName());
        }
    }
    look(tabs, QPalette::WindowText, QStringLiteral("the tabs"));
    tabs->setCurrentIndex(selected);
    return shown;
}

void tst_colours::textsReadable_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QColor>("about"); // the About lines' colour
    QTest::newRow("light") << "light" << QColor(0, 0, 128);
    QTest::newRow("Fusion dark") << "dark" << QColor(); // a lighter blue of the same hue
    QTest::newRow("qt6ct darker") << "darker" << QColor();
    QTest::newRow("qt6ct dusk") << "dusk" << QColor();
    // The palette the platform gave at start: run on X11 with Qt's GTK theme
    // and GTK_THEME=Adwaita:dark (the tst_colours_adwaita_dark test), GTK's
    // dark theme; elsewhere the platform's own.
    QTest::newRow("platform") << "platform" << QColor();
}

// Every text against what is drawn behind it, in the real window, under the
// style's own light palette, a dark one as Fusion's dark examples set it,
// and qt6ct's stock dark schemes; the own title bar too. The About lines
// keep 7:1.
void tst_colours::textsReadable()
{
    QFETCH(QString, scheme);
    QFETCH(QColor, about);
    const QPalette before = QApplication::palette();
    QPalette palette = before;
    if (scheme == "platform") {
        if (qEnvironmentVariable("GTK_THEME").endsWith(":dark"))
            QVERIFY2(palette.color(QPalette::Window).lightness() < 100, "Qt's GTK theme gave no dark palette");
    } else {
        const QString missing = schemePalette(scheme, palette);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
    }
    QApplication::setPalette(palette);
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    QVERIFY(openWindow());

    QStringList low;
    const auto check = [&](QWidget *widget, QPalette::ColorRole role, const QString &text) {
        QWidget *const top = widget->window();
        const QImage shot = top->grab().toImage();
        const qreal scale = shot.devicePixelRatio();
        const QRect area(widget->mapTo(top, QPoint(0, 0)) * scale, widget->size() * scale);
        const qreal ratio = measuredContrast(widget->palette().color(role), drawnBackground(shot, area));
        qInfo("%s: %s on %s, %.2f:1", qPrintable(text), qPrintable(widget->palette().color(role).name()),
              qPrintable(drawnBackground(shot, area).name()), ratio);
        if (ratio < 4.5)
            low << QStringLiteral("%1 (%2 on %3, %4:1)")
                       .arg(text, widget->palette().color(role).name(), drawnBackground(shot, area).name())
                       .arg(ratio, 0, 'f', 2);
        return ratio;
    };
    for (int tab = 1; tab <= lastTab(); ++tab) {
        clickTab(*window, tab);
        for (QLabel *label : window->findChildren<QLabel *>()) {
            if (label->isVisible() && !label->text().isEmpty())
                check(label, QPalette::WindowText, label->text());
        }
        for (QCheckBox *box : window->findChildren<QCheckBox *>()) {
            if (box->isVisible())
                check(box, QPalette::WindowText, box->text());
        }
        for (QComboBox *list : window->findChildren<QComboBox *>()) {
            if (list->isVisible()) {
                list->setCurrentIndex(0);
                check(list, QPalette::ButtonText, list->currentText());
            }
        }
    }
    QTabBar *tabs = child<TabStrip>(*window, "TabStrip1")->tabBar();
    check(tabs, QPalette::WindowText, QStringLiteral("the tabs"));
    // The title bar the window draws itself natively on Wayland.
    QWidget framed;
    framed.setWindowTitle(window->windowTitle());
    framed.setFixedSize(window->size());
    auto *bar = new TitleBar(&framed);
    framed.show();
    QVERIFY(QTest::qWaitForWindowExposed(&framed));
    check(bar->titleLabel(), QPalette::WindowText, bar->titleLabel()->text());
    QVERIFY2(low.isEmpty(), qPrintable(low.join(", ")));

    clickTab(*window, aboutTab());
    auto *line = child<QLabel>(*window, "Label9");
    const QColor shown = line->palette().color(QPalette::WindowText);
    if (about.isValid()) {
        QCOMPARE(shown, about);
    } else if (measuredContrast(QColor(0, 0, 128), drawnBackground(window->grab().toImage(), QRect(line->mapTo(window, QPoint(0, 0)) * window->devicePixelRatioF(), line->size() * window->devicePixelRatioF()))) >= 7.0) {
        QCOMPARE(shown, QColor(0, 0, 128)); // a light pane keeps the dark blue
    } else { // the same blue, lighter or darker (down to black)
        QVERIFY2(shown.hslHue() == 240 || shown.lightness() == 0, qPrintable(shown.name()));
        QVERIFY(shown != QColor(0, 0, 128));
    }
    const qreal aboutContrast = check(line, QPalette::WindowText, line->text());
    qInfo("About text %s on the %s palette: contrast %.2f:1", qPrintable(shown.name()), qPrintable(scheme),
          aboutContrast);
    // 7:1 where any colour of that hue reaches it on this pane; 4.5:1 always.
    const QColor pane = drawnBackground(window->grab().toImage(), QRect(line->mapTo(window, QPoint(0, 0)) * window->devicePixelRatioF(), line->size() * window->devicePixelRatioF()));
    const qreal reachable = std::max(measuredContrast(Qt::black, pane), measuredContrast(QColor::fromHsl(240, 255, 255), pane));
    QVERIFY2(aboutContrast >= std::min(7.0, reachable - 0.5) && aboutContrast >= 4.5,
             qPrintable(QStringLiteral("%1 on %2").arg(aboutContrast).arg(pane.name())));
}

void tst_colours::paletteSwitch_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("light to dark") << "light" << "dark";
    QTest::newRow("dark to light") << "dark" << "light";
    QTest::newRow("light to qt6ct dusk") << "light" << "dusk";
    QTest::newRow("qt6ct dusk to light") << "dusk" << "light";
}

// A switch of the palette with the window open, as a desktop's dark-mode
// switch makes it: the window then looks as one opened under the new palette.
void tst_colours::paletteSwitch()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QPalette first, second;
    for (const auto &[scheme, palette] : {std::pair{from, &first}, std::pair{to, &second}}) {
        const QString missing = schemePalette(scheme, *palette);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
    }
    const QPalette before = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    QApplication::setPalette(first);
    QVERIFY(openWindow());
    const QStringList wasShown = shownColours(*window);

    QApplication::setPalette(second);
    frmMain fresh;
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    const QStringList expected = shownColours(fresh);
    QVERIFY2(expected != wasShown, "the two palettes look the same");
    // The new colours come as soon as the events of the switch are handled,
    // and so do the old ones on a switch back.
    if (!QTest::qWaitFor([&] { return shownColours(*window) == expected; }, 1000))
        QCOMPARE(shownColours(*window), expected);
    QApplication::setPalette(first);
    if (!QTest::qWaitFor([&] { return shownColours(*window) == wasShown; }, 1000))
        QCOMPARE(shownColours(*window), wasShown);
}

// The window's contrast against the ratios WCAG's tools publish.
void tst_colours::contrastRatio_data()
{
    QTest::addColumn<QColor>("one");
    QTest::addColumn<QColor>("other");
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("#767676 on white") << QColor(0x767676) << QColor(Qt::white) << 4.54;
    QTest::newRow("white on #777777") << QColor(Qt::white) << QColor(0x777777) << 4.48;
    QTest::newRow("red on white") << QColor(Qt::red) << QColor(Qt::white) << 4.00;
    QTest::newRow("#008000 on white") << QColor(0x008000) << QColor(Qt::white) << 5.14;
    QTest::newRow("blue on white") << QColor(Qt::blue) << QColor(Qt::white) << 8.59;
    QTest::newRow("grey on grey") << QColor(0x808080) << QColor(0x808080) << 1.0;
}

void tst_colours::contrastRatio()
{
    QFETCH(QColor, one);
    QFETCH(QColor, other);
    QFETCH(qreal, ratio);
    QVERIFY2(qAbs(contrast(one, other) - ratio) < 0.006, qPrintable(QString::number(contrast(one, other))));
    QCOMPARE(contrast(other, one), contrast(one, other));
}

// A colour that reads stays; one that does not becomes the nearest of its
// hue and saturation that does (the least lightened or darkened), or, where
// none of them does, the one that reads best.
void tst_colours::readableColour_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<qreal>("wanted");
    QTest::newRow("navy on white") << QColor(Qt::white) << QColor(0, 0, 128) << 7.0;
    QTest::newRow("navy on #aeaeae, 7.2:1") << QColor(0xaeaeae) << QColor(0, 0, 128) << 7.0;
    QTest::newRow("navy on #a6a6a6, 6.6:1") << QColor(0xa6a6a6) << QColor(0, 0, 128) << 7.0;
    QTest::newRow("navy on a dark pane") << QColor(0x434343) << QColor(0, 0, 128) << 7.0;
    QTest::newRow("navy on mid grey, none reads") << QColor(0x8e8e8e) << QColor(0, 0, 128) << 7.0;
    QTest::newRow("black on a dark face") << QColor(0x5b5b5b) << QColor(Qt::black) << 4.5;
    QTest::newRow("white on a light face") << QColor(0xe0e0e0) << QColor(Qt::white) << 4.5;
    QTest::newRow("light blue on white") << QColor(Qt::white) << QColor(0x8080ff) << 4.5;
}

void tst_colours::readableColour()
{
    QFETCH(QColor, background);
    QFETCH(QColor, colour);
    QFETCH(qreal, wanted);
    const QColor shown = readableOn(background, colour, wanted);
    if (measuredContrast(colour, background) >= wanted) {
        QCOMPARE(shown, colour);
        return;
    }
    QCOMPARE(shown.hslHue(), colour.hslHue());
    QCOMPARE(shown.hslSaturation(), colour.hslSaturation());
    // Every lightness of that hue, for the nearest that reads and the best.
    int nearest = 256;
    qreal best = 0;
    for (int lightness = 0; lightness <= 255; ++lightness) {
        const qreal ratio = measuredContrast(QColor::fromHsl(colour.hslHue(), colour.hslSaturation(), lightness), background);
        best = std::max(best, ratio);
        if (ratio >= wanted)
            nearest = std::min(nearest, std::abs(lightness - colour.lightness()));
    }
    const qreal reached = measuredContrast(shown, background);
    const QString what = QStringLiteral("%1, %2:1").arg(shown.name()).arg(reached);
    if (nearest <= 255) {
        QVERIFY2(reached >= wanted, qPrintable(what));
        QVERIFY2(std::abs(shown.lightness() - colour.lightness()) <= nearest + 4, qPrintable(what));
    } else {
        QVERIFY2(reached >= best - 0.2, qPrintable(what + QStringLiteral(", best %1:1").arg(best)));
    }
}

QTEST_MAIN(tst_colours)
#include "tst_colours.moc"
