// The window on the platform: which platform it runs on, its held size, its
// own title bar, and the style's icons as the platform hands them out.
#include "WindowTests.h"
#include "DeferredIconStyle.h"
#include "Platform.h"
#include "SettingsTable.h"
#include "TitleBar.h"
#include "TopLevel.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QAbstractButton>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

class tst_platform : public QObject, private WindowSuite
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }
    void init() { QVERIFY(openWindow()); }
    void cleanup() { closeWindow(); }

    void standardIcons_data();
    void standardIcons();
    void standardIconMadeWhenDrawn();
    void platformChoice_data();
    void platformChoice();
    void sizeHeld_data();
    void sizeHeld();
    void ownTitleBar_data();
    void ownTitleBar();
    void closeIcon_data();
    void closeIcon();
};

// Made only when drawn, the style's icons are still the very pictures its
// base style gives, at every size it has and on a scaled screen too.
void tst_platform::standardIcons_data()
{
    QTest::addColumn<int>("which");
    QTest::newRow("menu bar overflow") << int(QStyle::SP_ToolBarHorizontalExtensionButton);
    QTest::newRow("warning") << int(QStyle::SP_MessageBoxWarning);
    QTest::newRow("open") << int(QStyle::SP_DialogOpenButton);
    QTest::newRow("folder") << int(QStyle::SP_DirIcon);
}

void tst_platform::standardIcons()
{
    QFETCH(int, which);
    const auto pixmap = QStyle::StandardPixmap(which);
    const auto *style = qobject_cast<QProxyStyle *>(QApplication::style());
    QVERIFY(style);
    const QIcon deferred = style->standardIcon(pixmap);
    const QIcon direct = style->baseStyle()->standardIcon(pixmap);
    QVERIFY(!direct.isNull());
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled})
        QCOMPARE(deferred.availableSizes(mode), direct.availableSizes(mode));
    QCOMPARE(deferred.name(), direct.name());
    QCOMPARE(deferred.isNull(), false);
    for (int extent : {16, 24, 32, 48}) {
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
            const QPixmap shown = deferred.pixmap(QSize(extent, extent), mode);
            const QPixmap expected = direct.pixmap(QSize(extent, extent), mode);
            QCOMPARE(shown.size(), expected.size());
            QCOMPARE(shown.devicePixelRatio(), expected.devicePixelRatio());
            QCOMPARE(shown.toImage(), expected.toImage());
            QCOMPARE(deferred.actualSize(QSize(extent, extent), mode), direct.actualSize(QSize(extent, extent), mode));
        }
    }
    // A copy that is changed (and so detached) keeps the pictures.
    QIcon copy = deferred;
    QPixmap dot(1, 1);
    dot.fill(Qt::red);
    copy.addPixmap(dot);
    QCOMPARE(copy.pixmap(QSize(16, 16)).toImage(), direct.pixmap(QSize(16, 16)).toImage());
    // Asked with an option, which lives only for the call, it is made at once,
    // as the option asks (a right-to-left one turns arrows round).
    QStyleOption option;
    option.initFrom(window);
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        option.direction = direction;
        QCOMPARE(style->standardIcon(pixmap, &option).pixmap(QSize(16, 16)).toImage(),
                 style->baseStyle()->standardIcon(pixmap, &option).pixmap(QSize(16, 16)).toImage());
    }
}

// The base style is asked for an icon's picture once, when it is first
// drawn or measured, not when the icon is handed out.
void tst_platform::standardIconMadeWhenDrawn()
{
    struct CountingStyle : QProxyStyle
    {
        using QProxyStyle::QProxyStyle;
        QIcon standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const override
        {
            ++asked;
            return QProxyStyle::standardIcon(which, option, widget);
        }
        mutable int asked = 0;
    };
    auto *counting = new CountingStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    DeferredIconStyle style(counting); // takes it over
    const QIcon icon = style.standardIcon(QStyle::SP_MessageBoxWarning, nullptr, nullptr);
    QCOMPARE(counting->asked, 0);
    QVERIFY(!icon.isNull());
    QCOMPARE(counting->asked, 0);
    const QImage first = icon.pixmap(QSize(32, 32)).toImage();
    QCOMPARE(counting->asked, 1);
    QVERIFY(!first.isNull());
    QCOMPARE(icon.pixmap(QSize(32, 32)).toImage(), first);
    icon.availableSizes();
    icon.actualSize(QSize(16, 16));
    QCOMPARE(counting->asked, 1);
}

// On a Wayland desktop with XWayland the program runs as an X11 client, so
// the desktop draws its frame; a platform the user chose stays.
void tst_platform::platformChoice_data()
{
    QTest::addColumn<QByteArray>("chosen"); // QT_QPA_PLATFORM before
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<QByteArray>("x11");
    QTest::addColumn<QByteArray>("platform"); // QT_QPA_PLATFORM after
    QTest::newRow("Wayland with XWayland") << QByteArray() << QByteArray("wayland-0") << QByteArray(":0")
                                          << QByteArray("xcb;wayland");
    QTest::newRow("Wayland alone") << QByteArray() << QByteArray("wayland-0") << QByteArray() << QByteArray();
    QTest::newRow("X11 alone") << QByteArray() << QByteArray() << QByteArray(":0") << QByteArray();
    QTest::newRow("the user's choice") << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray(":0")
                                       << QByteArray("wayland");
}

void tst_platform::platformChoice()
{
    QFETCH(QByteArray, chosen);
    QFETCH(QByteArray, wayland);
    QFETCH(QByteArray, x11);
    QFETCH(QByteArray, platform);
    const QByteArray names[] = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"};
    QByteArray kept[3];
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        had[i] = qEnvironmentVariableIsSet(names[i].constData());
        kept[i] = qgetenv(names[i].constData());
    }
    const auto restore = qScopeGuard([&] {
        for (int i = 0; i < 3; ++i)
            had[i] ? qputenv(names[i].constData(), kept[i]) : qunsetenv(names[i].constData());
    });
    const QByteArray values[] = {chosen, wayland, x11};
    for (int i = 0; i < 3; ++i)
        values[i].isEmpty() ? qunsetenv(names[i].constData()) : qputenv(names[i].constData(), values[i]);
    Platform::choose();
    QCOMPARE(qgetenv("QT_QPA_PLATFORM"), platform);
}

// The window and a message box keep their size, whatever asks for another:
// a maximise or full screen (a title bar's double click, a shortcut of the
// window manager), or a resize from outside.
void tst_platform::sizeHeld_data()
{
    QTest::addColumn<bool>("box");
    QTest::addColumn<int>("state"); // none: a resize
    for (bool box : {false, true}) {
        const char *which = box ? "message box" : "window";
        QTest::addRow("%s maximised", which) << box << int(Qt::WindowMaximized);
        QTest::addRow("%s full screen", which) << box << int(Qt::WindowFullScreen);
        QTest::addRow("%s resized", which) << box << int(Qt::WindowNoState);
    }
}

void tst_platform::sizeHeld()
{
    QFETCH(bool, box);
    QFETCH(int, state);
    QMessageBox message(QMessageBox::NoIcon, QStringLiteral("Message!"), QStringLiteral("Settings Saved!"), QMessageBox::Ok,
                        window);
    QWidget *shown = window;
    if (box) {
        TopLevel::fit(&message, TopLevel::HeldSize::AsShown);
        message.show();
        QVERIFY(QTest::qWaitForWindowExposed(&message));
        QCoreApplication::processEvents(); // the size is taken once it is shown
        shown = &message;
    }
    const QSize held = shown->size();
    if (state == Qt::WindowNoState)
        shown->resize(held + QSize(60, 40));
    else
        shown->setWindowState(Qt::WindowState(state));
    const bool back = QTest::qWaitFor([&] { return shown->size() == held && shown->windowState() == Qt::WindowNoState; }, 3000);
    QVERIFY2(back, qPrintable(QStringLiteral("%1x%2 in state %3 after 3 s, not %4x%5")
                                  .arg(shown->width()).arg(shown->height()).arg(int(shown->windowState()))
                                  .arg(held.width()).arg(held.height())));
}

// Where the window draws its own frame (natively on Wayland): the whole
// title, at the desktop's size where it fits, and a close button only, which
// closes the window; the window below the bar keeps its size.
void tst_platform::ownTitleBar_data()
{
    QTest::addColumn<QString>("family"); // empty: the application's
    QTest::addColumn<qreal>("desktopSize"); // in points; below 0, in pixels
    QTest::addColumn<bool>("atDesktopSize");
    QTest::newRow("9 pt") << QString() << 9.0 << true;
    QTest::newRow("12 pt") << QString() << 12.0 << true;
    QTest::newRow("24 pt, too wide") << QString() << 24.0 << false;
    QTest::newRow("32 px, too wide") << QString() << -32.0 << false; // a desktop font given in pixels
    // A monospace desktop face is wider: the title fits only well below 12 pt.
    QTest::newRow("DejaVu Sans Mono 11 pt") << "DejaVu Sans Mono" << 11.0 << true;
    QTest::newRow("DejaVu Sans Mono 16 pt, too wide") << "DejaVu Sans Mono" << 16.0 << false;
}

void tst_platform::ownTitleBar()
{
    QFETCH(QString, family);
    QFETCH(qreal, desktopSize);
    QFETCH(bool, atDesktopSize);
    const QFont kept = QApplication::font();
    const auto restore = qScopeGuard([&] { QApplication::setFont(kept); });
    QFont desktop = kept;
    if (!family.isEmpty()) {
        desktop.setFamily(family);
        QVERIFY2(QFontInfo(desktop).family() == family, "the font is not installed");
    }
    if (desktopSize > 0)
        desktop.setPointSizeF(desktopSize);
    else
        desktop.setPixelSize(int(-desktopSize));
    QApplication::setFont(desktop);

    QWidget framed;
    framed.setWindowTitle(window->windowTitle());
    auto *client = new QWidget(&framed);
    client->setFixedSize(window->centralWidget()->size());
    auto *field = new QLineEdit(client); // the window's one place for the keyboard
    auto *column = new QVBoxLayout(&framed);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(client);
    auto *bar = new TitleBar(&framed);
    framed.resize(framed.sizeHint());
    framed.show();
    QVERIFY(QTest::qWaitForWindowExposed(&framed));
    framed.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&framed));

    QVERIFY(framed.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(client->size(), window->centralWidget()->size());
    QCOMPARE(client->y(), bar->height());
    QCOMPARE(bar->geometry(), QRect(0, 0, framed.width(), bar->height()));
    const QLabel *title = bar->titleLabel();
    QCOMPARE(title->text(), QStringLiteral("Quelt Velmora Config v0.113.1"));
    QVERIFY2(title->fontMetrics().horizontalAdvance(title->text()) <= title->contentsRect().width()
                 && title->fontMetrics().height() <= title->contentsRect().height(),
             qPrintable(title->font().toString()));
    QVERIFY(title->font().bold());
    QCOMPARE(title->font().pointSizeF() == desktopSize, atDesktopSize);
    // Drawn centred on the window, as a frame centres its title.
    const QImage drawn = bar->grab().toImage();
    const qreal scale = drawn.devicePixelRatio();
    const QRect label(title->geometry().topLeft() * scale, title->size() * scale);
    int left = drawn.width(), right = -1;
    for (int y = label.top(); y <= label.bottom(); ++y) {
        for (int x = label.left(); x <= label.right(); ++x) {
            if (drawn.pixel(x, y) != drawn.pixel(label.left(), y)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    QVERIFY2(right > left, "no title drawn");
    QVERIFY2(std::abs((left + right) / 2.0 / scale - framed.width() / 2.0) <= 2,
             qPrintable(QStringLiteral("the title is drawn from %1 to %2 px in a window %3 px wide")
                            .arg(left / scale).arg(right / scale).arg(framed.width())));
    const QList<QAbstractButton *> buttons = bar->findChildren<QAbstractButton *>();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons[0]->accessibleName(), QStringLiteral("Close"));
    QVERIFY(!buttons[0]->icon().pixmap(16).isNull());
    // The Tab key never lands on it (Space there would end the program).
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClick(field, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), field);
    // A new title shows whole too.
    framed.setWindowTitle(QStringLiteral("Quelt"));
    QCOMPARE(title->text(), QStringLiteral("Quelt"));
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    QVERIFY2(!framed.isVisible(), "a click on the close button left the window open");
}

// The close button shows the desktop's icon where its theme has one, and
// the style's title bar close icon where the theme is Qt's fallback
// (hicolor, which has none) or has none.
void tst_platform::closeIcon_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<bool>("themes");
    QTest::newRow("a desktop theme with the icon") << "qvc-desktop" << true;
    QTest::newRow("a desktop theme without it") << "qvc-plain" << false;
    QTest::newRow("Qt's fallback theme") << "hicolor" << false;
}

void tst_platform::closeIcon()
{
    QFETCH(QString, theme);
    QFETCH(bool, themes);
    QTemporaryDir icons;
    QVERIFY(icons.isValid());
    const QColor red(200, 0, 0);
    for (const QString &name : {QStringLiteral("qvc-desktop"), QStringLiteral("qvc-plain"), QStringLiteral("hicolor")}) {
        QVERIFY(QDir(icons.path()).mkpath(name + QStringLiteral("/16x16/actions")));
        QFile index(icons.filePath(name + QStringLiteral("/index.theme")));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=" + name.toLatin1()
                    + "\nDirectories=16x16/actions\n\n[16x16/actions]\nSize=16\nType=Fixed\n");
    }
    QImage themed(16, 16, QImage::Format_ARGB32);
    themed.fill(red);
    QVERIFY(themed.save(icons.filePath(QStringLiteral("qvc-desktop/16x16/actions/window-close.png"))));
    const QStringList paths = QIcon::themeSearchPaths();
    const QString kept = QIcon::themeName();
    const auto restore = qScopeGuard([&] {
        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName(kept);
    });
    QIcon::setThemeSearchPaths({icons.path()});
    QIcon::setThemeName(theme);

    QWidget framed;
    auto *bar = new TitleBar(&framed);
    const QList<QAbstractButton *> buttons = bar->findChildren<QAbstractButton *>();
    QCOMPARE(buttons.size(), 1);
    const QImage shown = buttons[0]->icon().pixmap(QSize(16, 16), 1.0).toImage();
    const QImage style = framed.style()->standardIcon(QStyle::SP_TitleBarCloseButton).pixmap(QSize(16, 16), 1.0).toImage();
    QVERIFY(!shown.isNull());
    QCOMPARE(shown.pixelColor(8, 8) == red, themes);
    if (!themes)
        QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32), style.convertToFormat(QImage::Format_ARGB32));
}

QTEST_MAIN(tst_platform)
#include "tst_platform.moc"
