// The window while the desktop changes under it: a new font, style or scale
// leaves it as a window opened under the new settings, and the focused tab
// is marked so it shows.
#include "Program.h"
#include "RunFor.h"
#include "TabStrip.h"
#include "TitleBar.h"
#include "frmMain.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTest>
#include <QWindow>

#include <csignal>
#include <cmath>

namespace {

template <typename T = QWidget>
T *child(QWidget &window, const char *name)
{
    T *found = window.findChild<T *>(QLatin1StringView(name));
    if (!found)
        qFatal("no control named %s", name);
    return found;
}

// The widgets that show text in the window's font.
bool showsText(const QWidget *widget)
{
    return qobject_cast<const QLabel *>(widget) || qobject_cast<const QAbstractButton *>(widget)
        || qobject_cast<const QComboBox *>(widget) || qobject_cast<const QTabBar *>(widget)
        || qobject_cast<const QMenuBar *>(widget) || qobject_cast<const QLineEdit *>(widget);
}

// How much room each caption lacks (none where it shows in full).
QStringList clippedCaptions(QWidget &window)
{
    QStringList clipped;
    for (QLabel *label : window.findChildren<QLabel *>()) {
        const QFontMetrics metrics(label->font());
        if (metrics.horizontalAdvance(label->text()) > label->contentsRect().width() || metrics.height() > label->height())
            clipped << label->text();
    }
    for (QCheckBox *box : window.findChildren<QCheckBox *>()) {
        QStyleOptionButton option;
        option.initFrom(box);
        const int indicator = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, box)
            + box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, box);
        if (indicator + box->fontMetrics().horizontalAdvance(box->text()) > box->width()
            || box->fontMetrics().height() > box->height())
            clipped << box->text();
    }
    QTabBar *tabs = child<TabStrip>(window, "TabStrip1")->tabBar();
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)) >= tabs->tabRect(i).width()
            || !tabs->rect().contains(tabs->tabRect(i)))
            clipped << tabs->tabText(i);
    }
    return clipped;
}

// What the user sees of the window's make-up: its size (in the screen's
// pixels too), every text control's place, font, caption width and colour,
// the tabs and the display area, the own title bar's title.
QStringList looks(QWidget &window)
{
    QStringList shown;
    const qreal scale = window.devicePixelRatioF();
    shown << QStringLiteral("window %1x%2, on the screen %3x%4")
                 .arg(window.width()).arg(window.height())
                 .arg(qRound(window.width() * scale)).arg(qRound(window.height() * scale));
    if (QWindow *handle = window.windowHandle())
        shown << QStringLiteral("native window %1x%2, limits %3x%4 to %5x%6")
                     .arg(handle->width()).arg(handle->height())
                     .arg(handle->minimumWidth()).arg(handle->minimumHeight())
                     .arg(std::min(handle->maximumWidth(), 99999)).arg(std::min(handle->maximumHeight(), 99999));
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        // Not Qt's own parts that never show here (a menu bar's extension
        // button, a list's pop-up).
        if (widget->window() != &window || widget->objectName().startsWith(QLatin1String("qt_")))
            continue;
        const QRect at(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        QString line = QStringLiteral("%1 %2 at %3,%4 %5x%6")
                           .arg(QLatin1StringView(widget->metaObject()->className()), widget->objectName())
                           .arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height());
        if (showsText(widget)) {
            QString text;
            if (auto *label = qobject_cast<QLabel *>(widget))
                text = label->text();
            else if (auto *button = qobject_cast<QAbstractButton *>(widget))
                text = button->text();
            line += QStringLiteral(", %1, caption %2 px in %3")
                        .arg(widget->font().toString())
                        .arg(widget->fontMetrics().horizontalAdvance(text))
                        .arg(widget->palette().color(qobject_cast<QComboBox *>(widget) ? QPalette::ButtonText
                                                                                       : QPalette::WindowText)
                                 .name());
        }
        shown << line;
    }
    auto *strip = child<TabStrip>(window, "TabStrip1");
    shown << QStringLiteral("display area %1,%2 %3x%4")
                 .arg(strip->ClientLeft()).arg(strip->ClientTop()).arg(strip->ClientWidth()).arg(strip->ClientHeight());
    for (int i = 0; i < strip->tabBar()->count(); ++i) {
        const QRect tab = strip->tabBar()->tabRect(i);
        shown << QStringLiteral("tab %1 at %2,%3 %4x%5").arg(i).arg(tab.x()).arg(tab.y()).arg(tab.width()).arg(tab.height());
    }
    return shown;
}

// The first line that differs, for a failure.
QString firstDifference(const QStringList &one, const QStringList &other)
{
    for (qsizetype i = 0; i < std::max(one.size(), other.size()); ++i) {
        if (one.value(i) != other.value(i))
            return QStringLiteral("\n  live:  %1\n  fresh: %2").arg(one.value(i), other.value(i));
    }
    return QString();
}

// The fonts the window's text controls are drawn with, as each is drawn.
class PaintedFonts : public QObject
{
public:
    explicit PaintedFonts(QWidget *window) : window(window) { qApp->installEventFilter(this); }
    ~PaintedFonts() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (event->type() == QEvent::Paint && widget && window->isAncestorOf(widget) && showsText(widget)
            && !widget->parentWidget()->inherits("TitleBar"))
            painted << widget->font().toString();
        return false;
    }

    QWidget *window;
    QStringList painted;
};

// What the holders hold, in the order of their names.
QStringList holders(QWidget &window)
{
    QStringList held;
    for (QComboBox *list : window.findChildren<QComboBox *>())
        held << list->objectName() + '=' + list->currentText();
    for (QCheckBox *box : window.findChildren<QCheckBox *>())
        held << box->objectName() + '=' + QString::number(box->isChecked());
    held << "txtRP=" + child<QLineEdit>(window, "txtRP")->text();
    held << "tab=" + QString::number(child<TabStrip>(window, "TabStrip1")->SelectedItem().Index);
    return held;
}

// WCAG 2.1 contrast, typed again here (the window's own formula is not the
// judge of itself).
qreal measuredContrast(QRgb one, QRgb other)
{
    const auto luminance = [](QRgb c) {
        const auto channel = [](int v) {
            const qreal s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    const qreal a = luminance(one), b = luminance(other);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// A dark palette, as Fusion's dark examples set it.
QPalette darkPalette()
{
    QPalette palette = QApplication::style()->standardPalette();
    palette.setColor(QPalette::Window, QColor(53, 53, 53));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(35, 35, 35));
    palette.setColor(QPalette::Button, QColor(53, 53, 53));
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
    return palette;
}

} // namespace

class tst_live : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fontChange_data();
    void fontChange();
    void styleChange_data();
    void styleChange();
    void dpiChange();
    void focusedTabMark_data();
    void focusedTabMark();

private:
    bool openWindow();
    void compareWithFresh(const char *what);
    frmMain *window = nullptr;
};

bool tst_live::openWindow()
{
    delete window;
    window = new frmMain;
    window->show();
    return QTest::qWaitForWindowExposed(window);
}

void tst_live::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    const QString mismatch = runMismatch();
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    Program::prepare();
}

void tst_live::init()
{
    QVERIFY(openWindow());
}

void tst_live::cleanup()
{
    delete window;
    window = nullptr;
}

// The window, once the change's events are handled, looks as one opened
// now: the same sizes, fonts and caption widths; it keeps what its holders
// hold; and no text control was drawn in between with another font.
void tst_live::compareWithFresh(const char *what)
{
    frmMain fresh;
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    const QStringList expected = looks(fresh);
    if (!QTest::qWaitFor([&] { return looks(*window) == expected; }, 2000))
        QFAIL(qPrintable(QStringLiteral("2 s after %1 the window does not look as a new one:").arg(QLatin1StringView(what))
                         + firstDifference(looks(*window), expected)));
    QCOMPARE(clippedCaptions(*window), QStringList());
}

void tst_live::fontChange_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<qreal>("from");
    QTest::addColumn<qreal>("to");
    QTest::newRow("7 pt to 12 pt") << "DejaVu Sans" << 7.0 << 12.0;
    QTest::newRow("12 pt to 7 pt") << "DejaVu Sans" << 12.0 << 7.0;
    QTest::newRow("10 pt to 6 pt") << "DejaVu Sans" << 10.0 << 6.0;
    QTest::newRow("6 pt to 10 pt") << "DejaVu Sans" << 6.0 << 10.0;
    QTest::newRow("8 pt to 20 pt, too large to fit") << "DejaVu Sans" << 8.0 << 20.0;
    QTest::newRow("Noto Sans 9 pt to DejaVu Serif 14 pt") << "Noto Sans|DejaVu Serif" << 9.0 << 14.0;
}

// A platform theme's new font (qt6ct's, GTK's, KDE's) while the window is
// open, either way, and back.
void tst_live::fontChange()
{
    QFETCH(QString, family);
    QFETCH(qreal, from);
    QFETCH(qreal, to);
    const QFont kept = QApplication::font();
    const auto restore = qScopeGuard([&] { QApplication::setFont(kept); });
    QFont first(family.section('|', 0, 0)), second(family.section('|', -1));
    QVERIFY2(QFontInfo(second).family() == second.family(), "the font is not installed");
    first.setPointSizeF(from);
    second.setPointSizeF(to);
    QApplication::setFont(first);
    QVERIFY(openWindow());
    child<QComboBox>(*window, "cmbFSR")->setCurrentIndex(3);
    child<QCheckBox>(*window, "chkStretch")->setChecked(true);
    child<QLineEdit>(*window, "txtRP")->setText("/roms/");
    child<TabStrip>(*window, "TabStrip1")->tabBar()->setCurrentIndex(1);
    const QStringList held = holders(*window);
    const QStringList before = looks(*window);

    // What the holders' changes draw, drawn before.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    PaintedFonts drawn(window);
    QApplication::setFont(second);
    // The controls take the new font; the window system may then ask for
    // the window to be drawn before its fit is redone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationFontChange);
    window->repaint();
    compareWithFresh("the new font");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(holders(*window), held);
    // Drawn with the new font only (and drawn at all: the change shows).
    QVERIFY2(QTest::qWaitFor([&] { return !drawn.painted.isEmpty(); }, 2000), "nothing was drawn within 2 s of the new font");
    drawn.painted.removeDuplicates();
    QCOMPARE(drawn.painted.join(" / "), window->font().toString());

    QApplication::setFont(first);
    if (!QTest::qWaitFor([&] { return looks(*window) == before; }, 2000))
        QFAIL(qPrintable("the window does not look as it did once the first font is back:"
                         + firstDifference(looks(*window), before)));
    QCOMPARE(holders(*window), held);
}

void tst_live::styleChange_data()
{
    QTest::addColumn<bool>("dark"); // a dark palette of the desktop's, kept over the change
    QTest::newRow("the style's palette") << false;
    QTest::newRow("a dark palette") << true;
}

// A new style while the window is open (qt6ct's choice, say).
void tst_live::styleChange()
{
    QFETCH(bool, dark);
    const QPalette palette = QApplication::palette();
    const auto restorePalette = qScopeGuard([&] { QApplication::setPalette(palette); });
    if (dark) {
        QApplication::setPalette(darkPalette());
        QVERIFY(openWindow());
    }
    auto *prepared = qobject_cast<QProxyStyle *>(QApplication::style());
    QVERIFY(prepared);
    const QString kept = prepared->baseStyle()->name();
    const QString other = kept.compare("fusion", Qt::CaseInsensitive) == 0 ? "Windows" : "Fusion";
    const auto restore = qScopeGuard([&] {
        QApplication::setStyle(kept);
        Program::prepare();
    });
    const QStringList before = looks(*window);
    QApplication::setStyle(other);
    QVERIFY(QApplication::style()->name().compare(other, Qt::CaseInsensitive) == 0);
    compareWithFresh("the new style");
    QVERIFY2(looks(*window) != before, "the two styles look the same");
}

// A new Xft/DPI from the desktop's settings daemon (GNOME's text scaling
// sends it so), on X11: the window takes the new scale as a new window
// does. The run on Xvfb starts xsettingsd with 120 dpi before the suite
// (tests/on-xsettings.sh), and names its settings file and process.
void tst_live::dpiChange()
{
    const QString settings = qEnvironmentVariable("QVC_XSETTINGS_FILE");
    if (settings.isEmpty())
        QSKIP("needs an X display with xsettingsd: the tst_live_xsettings run has them");
    QScreen *screen = window->screen();
    QCOMPARE(screen->logicalDotsPerInch() * screen->devicePixelRatio(), 120.0);
    const auto setDpi = [&](int dpi) {
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray("Xft/DPI ") + QByteArray::number(dpi * 1024) + '\n');
        file.close();
        QCOMPARE(::kill(pid_t(qEnvironmentVariableIntValue("QVC_XSETTINGSD_PID")), SIGHUP), 0);
        QVERIFY2(QTest::qWaitFor([&] { return qFuzzyCompare(screen->devicePixelRatio(), dpi / 96.0); }, 5000),
                 qPrintable(QStringLiteral("Qt did not take %1 dpi within 5 s").arg(dpi)));
    };
    const QStringList before = looks(*window);
    const auto restore = qScopeGuard([&] { setDpi(120); });
    setDpi(144);
    if (QTest::currentTestFailed())
        return;
    compareWithFresh("144 dpi");
    if (QTest::currentTestFailed())
        return;
    qInfo("%s", qPrintable(looks(*window).constFirst()));
    setDpi(120);
    if (!QTest::qWaitFor([&] { return looks(*window) == before; }, 2000))
        QFAIL(qPrintable("the window does not look as it did back at 120 dpi:" + firstDifference(looks(*window), before)));
}

void tst_live::focusedTabMark_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("faintHighlight"); // the scheme's highlight close to the tab's colour
    QTest::newRow("light") << false << false;
    QTest::newRow("dark") << true << false;
    QTest::newRow("light, a faint highlight") << false << true;
    QTest::newRow("dark, a faint highlight") << true << true;
}

// With the keyboard focus on the row of tabs, the focused tab is marked, and
// the mark stands out 3:1 from what is next to it (WCAG's non-text
// contrast), in the pixels as drawn: on every side of the tab, going in from
// its edge, a line that the focus adds, 3:1 against the pixels on both sides.
void tst_live::focusedTabMark()
{
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        QSKIP("weston gives no window the keyboard focus unasked: the other runs check the mark");
    QFETCH(bool, dark);
    QFETCH(bool, faintHighlight);
    const QPalette kept = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(kept); });
    QPalette palette = dark ? darkPalette() : QApplication::style()->standardPalette();
    if (faintHighlight)
        palette.setColor(QPalette::Highlight, palette.color(QPalette::Window).lighter(dark ? 130 : 97));
    QApplication::setPalette(palette);
    QVERIFY(openWindow());
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTabBar *tabs = child<TabStrip>(*window, "TabStrip1")->tabBar();
    for (int tab : {0, 2}) {
        tabs->setCurrentIndex(tab);
        child(*window, "cmbDDS")->setFocus(Qt::TabFocusReason);
        const QImage plain = tabs->grab().toImage();
        tabs->setFocus(Qt::TabFocusReason);
        QVERIFY(tabs->hasFocus());
        const QImage marked = tabs->grab().toImage();
        const qreal scale = marked.devicePixelRatio();
        const QRect rect = tabs->tabRect(tab);
        const QRect area(QPoint(qRound(rect.x() * scale), qRound(rect.y() * scale)), rect.size() * scale);
        const QPoint middle = area.center();
        // From each edge to the middle: the first run of pixels the focus
        // adds whose colour is 3:1 against the pixels just before and after.
        const struct { const char *side; QPoint from, step; } ways[] = {
            {"left", {area.left(), middle.y()}, {1, 0}},
            {"right", {area.right(), middle.y()}, {-1, 0}},
            {"top", {middle.x(), area.top()}, {0, 1}},
            {"bottom", {middle.x(), area.bottom()}, {0, -1}},
        };
        for (const auto &[side, from, step] : ways) {
            qreal best = 0;
            for (QPoint at = from; at != middle && area.contains(at); at += step) {
                if (marked.pixel(at) == plain.pixel(at))
                    continue;
                QPoint end = at;
                while (area.contains(end + step) && marked.pixel(end + step) == marked.pixel(at))
                    end += step;
                const QPoint before = at - step, after = end + step;
                if (marked.rect().contains(before) && marked.rect().contains(after))
                    best = std::max(best, std::min(measuredContrast(marked.pixel(at), marked.pixel(before)),
                                                   measuredContrast(marked.pixel(at), marked.pixel(after))));
                at = end;
            }
            QVERIFY2(best >= 3.0, qPrintable(QStringLiteral("tab %1, %2 side: the focus mark stands out %3:1 at best")
                                                 .arg(tab).arg(QLatin1StringView(side)).arg(best, 0, 'f', 2)));
        }
        // The other tabs are drawn as without the focus.
        for (int other = 0; other < tabs->count(); ++other) {
            if (other == tab)
                continue;
            const QRect otherRect = tabs->tabRect(other);
            const QRect otherArea(QPoint(qRound(otherRect.x() * scale), qRound(otherRect.y() * scale)), otherRect.size() * scale);
            QCOMPARE(marked.copy(otherArea.adjusted(3, 3, -3, -3)), plain.copy(otherArea.adjusted(3, 3, -3, -3)));
        }
    }
}

QTEST_MAIN(tst_live)
#include "tst_live.moc"
