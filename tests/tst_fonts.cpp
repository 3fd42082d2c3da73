// The window's font: the largest size at which every caption shows whole,
// whatever the desktop's font.
#include "WindowTests.h"
#include "TabStrip.h"
#include "frmMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QAbstractButton>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTest>

#include <algorithm>

class tst_fonts : public QObject, private WindowSuite
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }
    void init() { QVERIFY(openWindow()); }
    void cleanup() { closeWindow(); }

    void captionsNotClipped();
    void fontFitting_data();
    void fontFitting();
};

// The captions that do not show in full with the fonts the controls have.
QStringList clippedCaptions(frmMain &window)
{
    QStringList clipped;
    const auto clips = [&](bool fits, const QString &text) {
        if (!fits)
            clipped << text;
    };
    for (QLabel *label : window.findChildren<QLabel *>()) {
        const QFontMetrics metrics(label->font());
        clips(metrics.horizontalAdvance(label->text()) <= label->contentsRect().width()
                  && metrics.height() <= label->height(),
              label->text());
    }
    for (QCheckBox *box : window.findChildren<QCheckBox *>()) {
        const QFontMetrics metrics(box->font());
        QStyleOptionButton option;
        option.initFrom(box);
        const int indicator = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, box)
            + box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, box);
        clips(indicator + metrics.horizontalAdvance(box->text()) <= box->width() && metrics.height() <= box->height(),
              box->text());
    }
    for (QComboBox *list : window.findChildren<QComboBox *>()) {
        const QFontMetrics metrics(list->font());
        for (int i = 0; i < list->count(); ++i)
            clips(metrics.horizontalAdvance(list->itemText(i)) + 24 <= list->width(), list->itemText(i));
    }
    QTabBar *tabs = child<TabStrip>(window, "TabStrip1")->tabBar();
    const QFontMetrics metrics(tabs->font());
    for (int i = 0; i < tabs->count(); ++i) {
        clips(metrics.horizontalAdvance(tabs->tabText(i)) < tabs->tabRect(i).width()
                  && tabs->rect().contains(tabs->tabRect(i)),
              tabs->tabText(i));
    }
    auto *button = child<QPushButton>(window, "cmdRP");
    clips(QFontMetrics(button->font()).horizontalAdvance(button->text()) < button->width(), button->text());
    return clipped;
}

// Every caption in full, with the font the window chose, at this scale.
void tst_fonts::captionsNotClipped()
{
    QCOMPARE(clippedCaptions(*window), QStringList());
}

// Whatever the platform's font, the window takes the largest size, in half
// points, at which every caption shows, in the desktop's face or a narrower
// cut of its family: none is clipped, and half a point more would clip one
// in either face. With full hinting the first estimate often clips. A face
// squeezed to half its width is too tall before it is too wide.
void tst_fonts::fontFitting_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<qreal>("points"); // below 0, pixels
    QTest::addColumn<bool>("fullHinting"); // as fontconfig's hintfull gives; widths then round per size
    QTest::addColumn<int>("stretch");
    for (const char *family : {"DejaVu Sans", "DejaVu Serif", "Noto Sans"}) {
        for (bool fullHinting : {false, true}) {
            for (qreal points : {7.5, 9.0, 10.0, 11.0, 14.0, 20.0})
                QTest::addRow("%s %.1f pt%s", family, points, fullHinting ? ", full hinting" : "")
                    << QString::fromLatin1(family) << points << fullHinting << 100;
        }
    }
    // Sizes between those, where the first estimate lands just below or
    // just above a half point.
    QTest::newRow("DejaVu Sans 12.5 pt") << "DejaVu Sans" << 12.5 << false << 100;
    QTest::newRow("Noto Sans 8.5 pt, full hinting") << "Noto Sans" << 8.5 << true << 100;
    QTest::newRow("DejaVu Sans 20.0 pt, half width") << "DejaVu Sans" << 20.0 << false << 50;
    // A monospace desktop face: every letter as wide as the widest.
    QTest::newRow("DejaVu Sans Mono 11.0 pt") << "DejaVu Sans Mono" << 11.0 << false << 100;
    // Even at 6 pt it clips a caption, where the sans-serif face fits.
    QTest::newRow("DejaVu Sans Mono 6.0 pt") << "DejaVu Sans Mono" << 6.0 << false << 100;
    // A desktop font given in pixels: 13 px are 9.75 pt at 96 dpi; 8 px, 6 pt, fit as they are.
    QTest::newRow("DejaVu Sans 13 px") << "DejaVu Sans" << -13.0 << false << 100;
    QTest::newRow("DejaVu Sans 8 px") << "DejaVu Sans" << -8.0 << false << 100;
}

void tst_fonts::fontFitting()
{
    QFETCH(QString, family);
    QFETCH(qreal, points);
    QFETCH(bool, fullHinting);
    QFETCH(int, stretch);
    const QFont before = QApplication::font();
    QFont platform(family);
    QVERIFY2(QFontInfo(platform).family() == family, "the font is not installed");
    if (fullHinting)
        platform.setHintingPreference(QFont::PreferFullHinting);
    platform.setStretch(stretch);
    const bool inPixels = points < 0;
    if (inPixels) {
        platform.setPixelSize(int(-points));
        points = QFontInfo(platform).pointSizeF();
    } else {
        platform.setPointSizeF(points);
    }
    QApplication::setFont(platform);
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    QVERIFY(openWindow());

    QCOMPARE(clippedCaptions(*window).join('|'), QString());
    const QFont chosen = window->font();
    // A desktop font in pixels that fits stays as it is.
    const qreal chosenPoints = chosen.pointSizeF() > 0 ? chosen.pointSizeF() : QFontInfo(chosen).pointSizeF();
    QVERIFY(chosenPoints <= points);
    qInfo("%s %.1f pt: %s %s %.1f pt", qPrintable(family), points, qPrintable(QFontInfo(chosen).family()),
          qPrintable(QFontInfo(chosen).styleName()), chosenPoints);
    // All text of the window at that one size, in that one face: the menu
    // bar and its menu too.
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (qobject_cast<QMenuBar *>(widget) || qobject_cast<QMenu *>(widget) || qobject_cast<QTabBar *>(widget)
            || qobject_cast<QLabel *>(widget) || qobject_cast<QAbstractButton *>(widget)
            || qobject_cast<QComboBox *>(widget)) {
            QVERIFY2(widget->font() == chosen, qPrintable(widget->objectName() + " " + widget->font().toString()));
        }
    }
    // The faces there are to choose from: the desktop's, a narrower cut of
    // its family that is installed (never one Qt squeezes), and for a
    // monospace face the desktop's sans-serif face and its narrower cut.
    QList<QFont> faces = {platform};
    if (QFontInfo(platform).fixedPitch()) {
        QFont sans = platform;
        sans.setFamilies({"sans-serif"});
        faces << sans;
    }
    for (const QFont &face : QList<QFont>(faces)) {
        QFont narrower = face;
        narrower.setStretch(QFont::SemiCondensed);
        if (QFontInfo(narrower).styleName().contains("Condensed"))
            faces << narrower;
    }
    const auto sameFace = [](const QFont &one, const QFont &other) {
        return QFontInfo(one).family() == QFontInfo(other).family()
            && QFontInfo(one).styleName() == QFontInfo(other).styleName() && one.stretch() == other.stretch();
    };
    QVERIFY2(std::any_of(faces.cbegin(), faces.cend(), [&](const QFont &face) { return sameFace(face, chosen); }),
             qPrintable(chosen.toString()));
    if (chosenPoints < points) {
        // Half a point more clips a caption, in the face chosen and in the others.
        auto *strip = child<TabStrip>(*window, "TabStrip1");
        for (QFont face : faces) {
            face.setPointSizeF(chosenPoints + 0.5);
            window->setFont(face);
            // The strip lays its row of tabs out anew, as in a new window.
            QResizeEvent relayout(strip->size(), strip->size());
            QApplication::sendEvent(strip, &relayout);
            QVERIFY2(!clippedCaptions(*window).isEmpty(), qPrintable(face.toString()));
        }
    }
    // The next start searches again, and finds the same.
    QVERIFY(openWindow());
    QCOMPARE(window->font(), chosen);
    // A size in pixels fits as the same size in points does.
    if (inPixels) {
        QFont same = platform;
        same.setPointSizeF(points);
        QApplication::setFont(same);
        QVERIFY(openWindow());
        QCOMPARE(QFontInfo(window->font()).pointSizeF(), QFontInfo(chosen).pointSizeF());
        QCOMPARE(QFontInfo(window->font()).styleName(), QFontInfo(chosen).styleName());
    }
}

QTEST_MAIN(tst_fonts)
#include "tst_fonts.moc"
