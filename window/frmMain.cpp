#include "frmMain.h"

#include "DeferredIcon.h"
#include "Dialogs.h"
#include "EventPump.h"
#include "FileOutcome.h"
#include "FontFitMemory.h"
#include "HolderControls.h"
#include "SettingsReader.h"
#include "SettingsTable.h"
#include "SettingsWriter.h"
#include "TabStrip.h"
#include "Twips.h"
#include "Version.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTabBar>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace {

const QString messageTitle = QStringLiteral("Message!");

QStringList entriesOf(const char *holder)
{
    QStringList entries;
    for (const Choice &choice : findSetting(holder)->choices)
        entries << QString::fromLatin1(choice.shown);
    return entries;
}

QString captionOf(const char *holder)
{
    return QString::fromLatin1(findSetting(holder)->caption);
}

void place(QWidget *widget, int left, int top, int width, int height)
{
    widget->setGeometry(twips(left), twips(top), twips(width), twips(height));
}

// Where each control of the four panels sits, in twips from its panel's
// corner; the kind of control is in its name's prefix. A label names the
// holder in names, and shows that holder's caption.
struct Place
{
    const char *name;
    int panel; // 0 Video (Frame1), 1 Audio (Frame2), 2 Other (Frame3), 3 About (Frame5)
    int left, top, width, height;
    const char *names = nullptr;
};

constexpr Place places[] = {
    {"Label1", 0, 120, 360, 1455, 255, "cmbDDS"},
    {"cmbDDS", 0, 2640, 240, 1935, 315},
    {"Label2", 0, 120, 720, 1695, 255, "cmbFSR"},
    {"cmbFSR", 0, 2640, 600, 1935, 315},
    {"Label3", 0, 120, 1080, 1695, 255, "cmbFSCD"},
    {"cmbFSCD", 0, 2640, 960, 1935, 315},
    {"Label4", 0, 120, 1440, 975, 255, "cmbRR"},
    {"cmbRR", 0, 2640, 1320, 1935, 315},
    {"chkStretch", 0, 120, 1800, 975, 255},
    {"chk3Buffer", 0, 1560, 1800, 1335, 255},
    {"chkSL", 0, 3240, 1800, 1095, 255},
    {"chkFlkr", 0, 480, 2160, 1575, 255},
    {"chkLowInt", 0, 2280, 2160, 2175, 255},
    {"Label5", 1, 120, 360, 1095, 255, "cmbSSR"},
    {"cmbSSR", 1, 2880, 240, 1815, 315},
    {"Label6", 1, 120, 720, 975, 255, "cmbSL"},
    {"cmbSL", 1, 2880, 600, 1815, 315},
    {"chkBASS", 1, 960, 1080, 2655, 255},
    {"Label7", 2, 120, 360, 735, 255, "txtRP"},
    {"txtRP", 2, 960, 240, 3255, 285},
    {"cmdRP", 2, 4320, 240, 375, 255},
    {"chkASS", 2, 120, 720, 1695, 255},
    {"chkInp", 2, 2520, 720, 2055, 255},
    {"Label11", 3, 0, 1080, 4695, 255},
    {"Label8", 3, 0, 1320, 4695, 255},
    {"Label12", 3, 120, 1560, 4455, 255},
    {"Label9", 3, 120, 1800, 4455, 255},
};

// The text a label or check box of the table shows.
QString captionText(const Place &at)
{
    if (at.names || QByteArrayView(at.name).startsWith("chk"))
        return captionOf(at.names ? at.names : at.name);
    const QByteArrayView name(at.name);
    if (name == "Label11")
        return QStringLiteral("Chat: QueltVelmoraConfig on chat.example.org");
    if (name == "Label8")
        return QStringLiteral("E-Mail: quelt@example.org");
    if (name == "Label12")
        return QStringLiteral("Quelt's Corner - https://www.example.org/");
    return QStringLiteral("R.I.P. Velmora");
}

// A caption and the room its control gives it: what fitting the font checks.
struct CaptionRoom
{
    QString text;
    int width;  // for the text alone
    int height;
    qreal room = 0; // how short of room it is likely to fall: the smaller, the likelier
    std::size_t order = 0; // where its width goes among a fit's widths
};

// The largest size, in half points from 6 up to the platform's, at which
// every caption fits its room, with the widths there when it was measured.
FontFit searchFontSize(std::vector<CaptionRoom> captions, const QFont &platform)
{
    // Measuring at a size costs most where the font has no glyphs of that
    // size yet, so few sizes are tried and at each the captions likeliest
    // to clip come first: a size that is too large then shows at once.
    // Before any measuring, the likeliest are those with least room per letter.
    for (CaptionRoom &caption : captions)
        caption.room = qreal(caption.width) / std::max<qsizetype>(1, caption.text.size());
    const auto tightestFirst = [&] {
        std::stable_sort(captions.begin(), captions.end(),
                         [](const CaptionRoom &one, const CaptionRoom &other) { return one.room < other.room; });
    };
    tightestFirst();
    // The share of this size at which the first caption that clips would
    // fit (text widths grow about as the size), or 1 when none clips. Each
    // caption measured keeps its share as its room; when all fit they are
    // sorted by it, so that the next half point up fails on the first one.
    // Half points apart can be one pixel size, which shows the same.
    std::map<int, qreal> byPixelSize;
    std::map<int, QList<int>> widthsByPixelSize; // of the sizes at which all fit
    const auto shortfall = [&](const QFont &font) -> qreal {
        const int pixels = QFontInfo(font).pixelSize();
        if (const auto known = byPixelSize.find(pixels); known != byPixelSize.end())
            return known->second;
        const QFontMetrics metrics(font);
        QList<int> widths(qsizetype(captions.size()) + 1);
        for (CaptionRoom &caption : captions) {
            const int width = widths[caption.order] = metrics.horizontalAdvance(caption.text);
            caption.room = qreal(caption.width) / std::max(1, width);
            if (width > caption.width || metrics.height() > caption.height)
                return byPixelSize[pixels] = std::min(caption.room, qreal(caption.height) / metrics.height());
        }
        widths.back() = metrics.height();
        widthsByPixelSize[pixels] = widths;
        tightestFirst();
        return byPixelSize[pixels] = 1;
    };
    const auto measured = [&](const QFont &font) {
        return FontFit{font.pointSizeF(), widthsByPixelSize[QFontInfo(font).pixelSize()]};
    };
    const qreal first = shortfall(platform);
    if (first >= 1)
        return measured(platform);
    QFont font = platform;
    const auto sized = [&](qreal size) {
        font.setPointSizeF(size);
        return font;
    };
    const auto halfPointsBelow = [](qreal size) { return std::floor(size * 2) / 2; };
    // Down from the estimate until a size fits, each miss giving the next
    // estimate; then up while the next half point fits.
    qreal size = std::clamp(halfPointsBelow(platform.pointSizeF() * first), 6.0,
                            std::max(6.0, platform.pointSizeF() - 0.5));
    for (qreal missed; size > 6.0 && (missed = shortfall(sized(size))) < 1;)
        size = std::max(6.0, std::min(size - 0.5, halfPointsBelow(size * missed)));
    while (size + 0.5 < platform.pointSizeF() && shortfall(sized(size + 0.5)) >= 1)
        size += 0.5;
    return measured(sized(size));
}

// The contrast of two colours as WCAG 2.1 defines it, from 1 to 21.
qreal contrast(const QColor &one, const QColor &other)
{
    const auto luminance = [](const QColor &colour) {
        const auto linear = [](qreal c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
    };
    const qreal a = luminance(one), b = luminance(other);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The colour, or the least lightened one of its hue, that keeps a contrast of
// 4.5:1 (WCAG AA) against the background; the best one there is when none does.
QColor readableOn(const QColor &background, const QColor &colour)
{
    if (contrast(colour, background) >= 4.5)
        return colour;
    QColor best = colour;
    for (int lightness = colour.lightness() + 4; lightness <= 255; lightness += 4) {
        const QColor candidate = QColor::fromHsl(colour.hslHue(), colour.hslSaturation(), lightness);
        if (contrast(candidate, background) > contrast(best, background))
            best = candidate;
        if (contrast(candidate, background) >= 4.5)
            return candidate;
    }
    return best;
}

} // namespace

frmMain::frmMain(QWidget *parent)
    : QMainWindow(parent),
      ComD(std::make_unique<FileDialog>(this)),
      messages(std::make_unique<PlainMessageBox>(this))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral(QVC_APP_NAME " v" QVC_VERSION));
    // Made when the platform asks for it: Wayland and the offscreen platform never do.
    setWindowIcon(DeferredIcon::fromPng(QStringLiteral(":/icons/" QVC_DESKTOP_ID ".png")));
    // A fixed single border: no resizing, no minimise or maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);

    buildMenu();
    buildClient();
    fitFont();
    buildPanels();
    chainTabOrder();
    Form_Load();

    // The client area is fixed; the menu bar comes on top of it.
    centralWidget()->setFixedSize(twips(5100), twips(3555));
    adjustSize();
    setFixedSize(sizeHint());
}

frmMain::~frmMain() = default;

void frmMain::setDialog(std::unique_ptr<CommonDialog> dialog)
{
    ComD = std::move(dialog);
}

void frmMain::setMessageBox(std::unique_ptr<MessageBox> box)
{
    messages = std::move(box);
}

void frmMain::buildMenu()
{
    QMenu *mnuFile = menuBar()->addMenu(QStringLiteral("File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    const auto item = [&](const char *name, const QString &text, void (frmMain::*handler)()) {
        QAction *action = mnuFile->addAction(text);
        action->setObjectName(QLatin1StringView(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    mnuOpen = item("mnuOpen", QStringLiteral("Open"), &frmMain::mnuOpen_Click);
    mnuSave = item("mnuSave", QStringLiteral("Save"), &frmMain::mnuSave_Click);
    mnuRvrt = item("mnuRvrt", QStringLiteral("Revert"), &frmMain::mnuRvrt_Click);
    mnuFile->addSeparator()->setObjectName(QStringLiteral("mnuBar"));
    mnuExit = item("mnuExit", QStringLiteral("Exit"), &frmMain::mnuExit_Click);
}

void frmMain::buildClient()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);

    TabStrip1 = new TabStrip({QStringLiteral("Video"), QStringLiteral("Audio"), QStringLiteral("Other"),
                              QStringLiteral("About")},
                             client);
    TabStrip1->setObjectName(QStringLiteral("TabStrip1"));
    place(TabStrip1, 120, 0, 4935, 3495);
    connect(TabStrip1, &TabStrip::Click, this, &frmMain::TabStrip1_Click);
}

void frmMain::buildPanels()
{
    QWidget *client = centralWidget();
    // Below the client area's bottom edge: it holds the path, never seen.
    txtINIPath = new QLineEdit(client);
    txtINIPath->setObjectName(QStringLiteral("txtINIPath"));
    txtINIPath->setFocusPolicy(Qt::NoFocus);
    place(txtINIPath, 240, 3840, 4935, 285);

    QWidget *panels[4];
    const char *const panelNames[] = {"Frame1", "Frame2", "Frame3", "Frame5"};
    for (int i = 0; i < 4; ++i) {
        panels[i] = new QWidget(client);
        panels[i]->setObjectName(QLatin1StringView(panelNames[i]));
    }
    Frame1 = panels[0];
    Frame2 = panels[1];
    Frame3 = panels[2];
    Frame5 = panels[3];

    int about = 0;
    for (const Place &at : places) {
        QWidget *panel = panels[at.panel];
        const QByteArrayView name(at.name);
        QWidget *made = nullptr;
        if (name.startsWith("Label")) {
            auto *label = new QLabel(captionText(at), panel);
            label->setTextFormat(Qt::PlainText);
            if (at.panel == 3) {
                label->setAlignment(Qt::AlignCenter);
                aboutLabels[about++] = label;
            }
            made = label;
        } else if (name.startsWith("cmb")) {
            auto *box = new ListBox(at.name, entriesOf(at.name), panel);
            lists[at.name] = box;
            made = box;
        } else if (name.startsWith("chk")) {
            auto *box = new FlagBox(at.name, captionOf(at.name), panel);
            flags[at.name] = box;
            made = box;
        } else if (name == "txtRP") {
            made = txtRP = new PathField(at.name, panel);
        } else {
            cmdRP = new QPushButton(QStringLiteral("..."), panel);
            cmdRP->setAccessibleName(QStringLiteral("Browse for the ROM path"));
            connect(cmdRP, &QPushButton::clicked, this, &frmMain::cmdRP_Click);
            made = cmdRP;
        }
        made->setObjectName(QLatin1StringView(at.name));
        place(made, at.left, at.top, at.width, at.height);
    }
    // The labels name their holders, so screen readers announce them.
    for (const Place &at : places) {
        if (at.names)
            panels[at.panel]->findChild<QLabel *>(QLatin1StringView(at.name))
                ->setBuddy(panels[at.panel]->findChild<QWidget *>(QLatin1StringView(at.names)));
    }
    colourAboutLabels();

    for (QWidget *frame : panels)
        frame->raise(); // above the tab strip's display area
    Frame1->show();
    Frame2->hide();
    Frame3->hide();
    Frame5->hide();
}

// The About lines are dark blue, unless the colour scheme is so dark that dark
// blue would not read: then the same blue, lighter, just as far as it reads.
void frmMain::colourAboutLabels()
{
    const QColor colour = readableOn(TabStrip1->displayAreaColour(), QColor(0, 0, 128));
    for (QLabel *label : aboutLabels) {
        QPalette shown = label->palette();
        shown.setColor(QPalette::WindowText, colour);
        label->setPalette(shown);
    }
}

void frmMain::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        colourAboutLabels();
    QMainWindow::changeEvent(event);
}

void frmMain::chainTabOrder()
{
    QWidget *const order[] = {
        lists["cmbDDS"], lists["cmbFSR"], lists["cmbFSCD"], lists["cmbRR"], flags["chkStretch"],
        flags["chk3Buffer"], lists["cmbSSR"], lists["cmbSL"], flags["chkBASS"], txtRP, cmdRP,
        flags["chkASS"], flags["chkInp"], flags["chkSL"], TabStrip1->tabBar(), flags["chkFlkr"],
        flags["chkLowInt"],
    };
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

// The platform's font may be too wide for the fixed places: take the largest
// size, in half points, at which every caption shows in full. It is chosen
// before the panels' controls exist, from their places and the style's
// metrics, so they are made with it (a change of font afterwards costs a pass
// over every control). The size found is kept for the next start.
void frmMain::fitFont()
{
    QWidget *client = centralWidget();
    std::vector<CaptionRoom> captions;
    // A check box draws its caption after the indicator and a spacing.
    QStyleOptionButton box;
    box.initFrom(this);
    const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth, &box)
        + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &box);
    for (const Place &at : places) {
        const QByteArrayView name(at.name);
        if (name.startsWith("Label"))
            captions.push_back({captionText(at), twips(at.width), twips(at.height)});
        else if (name.startsWith("chk"))
            captions.push_back({captionText(at), twips(at.width) - indicator, twips(at.height)});
    }
    // The tabs share the strip's width; each needs its text and its padding
    // (the bar's size hint is what they need in full, however they are shown).
    const QTabBar *tabs = TabStrip1->tabBar();
    QString tabTexts;
    for (int i = 0; i < tabs->count(); ++i)
        tabTexts += tabs->tabText(i);
    int tabPadding = tabs->sizeHint().width();
    for (int i = 0; i < tabs->count(); ++i)
        tabPadding -= tabs->fontMetrics().horizontalAdvance(tabs->tabText(i));
    captions.push_back({tabTexts, TabStrip1->width() - tabPadding, TabStrip1->height()});
    for (std::size_t i = 0; i < captions.size(); ++i)
        captions[i].order = i;

    const QFont platform = client->font();
    QFont font = platform;
    const auto sized = [&](qreal size) {
        font.setPointSizeF(size);
        return font;
    };
    // Every caption's width at a size, in place order, then the line height:
    // what a remembered size is checked against.
    const auto widthsAt = [&](const QFont &at) {
        const QFontMetrics metrics(at);
        QList<int> widths;
        for (const CaptionRoom &caption : captions)
            widths << metrics.horizontalAdvance(caption.text);
        return widths << metrics.height();
    };
    const auto allFit = [&](const QList<int> &widths) {
        for (std::size_t i = 0; i < captions.size(); ++i) {
            if (widths[i] > captions[i].width || widths.back() > captions[i].height)
                return false;
        }
        return true;
    };
    const auto apply = [&](qreal size) {
        if (size < platform.pointSizeF())
            client->setFont(sized(size));
    };

    // The size found at the last start holds while the font, the room and
    // the widths at that size are all unchanged.
    const QFontInfo resolved(platform);
    QStringList key = {QString::fromLatin1(qVersion()), platform.toString(),
                       QString::number(int(platform.hintingPreference())), resolved.family(), resolved.styleName(),
                       QString::number(logicalDpiY()), QString::number(devicePixelRatioF())};
    for (const CaptionRoom &caption : captions)
        key << caption.text << QString::number(caption.width) << QString::number(caption.height);
    const QString memoryKey = key.join(QLatin1Char('\n'));
    const FontFitMemory memory;
    if (const std::optional<FontFit> known = memory.recall(memoryKey);
        known && known->points >= 6.0 && known->points <= platform.pointSizeF()) {
        const QList<int> widths = widthsAt(sized(known->points));
        if (widths == known->widths && allFit(widths)) {
            apply(known->points);
            return;
        }
    }
    FontFit fit = searchFontSize(captions, platform);
    if (fit.widths.isEmpty()) // the smallest size, tried only as the last resort
        fit.widths = widthsAt(sized(fit.points));
    apply(fit.points);
    memory.remember(memoryKey, fit);
}

void frmMain::Form_Load()
{
    for (QWidget *frame : {Frame1, Frame2, Frame3, Frame5}) {
        frame->move(frame->x(), TabStrip1->ClientTop());
        frame->move(TabStrip1->ClientLeft(), frame->y());
        frame->resize(frame->width(), TabStrip1->ClientHeight());
        frame->resize(TabStrip1->ClientWidth(), frame->height());
    }
}

void frmMain::TabStrip1_Click()
{
    const auto show = [&](bool one, bool two, bool three, bool five) {
        Frame1->setVisible(one);
        Frame2->setVisible(two);
        Frame3->setVisible(three);
        Frame5->setVisible(five);
    };
    if (TabStrip1->SelectedItem().Index == 1)
        show(true, false, false, false);
    if (TabStrip1->SelectedItem().Index == 2)
        show(false, true, false, false);
    if (TabStrip1->SelectedItem().Index == 3)
        show(false, false, true, false);
    if (TabStrip1->SelectedItem().Index == 4)
        show(false, false, false, true);
}

ListHolder &frmMain::list(const char *name)
{
    return *lists.at(name);
}

FlagHolder &frmMain::flag(const char *name)
{
    return *flags.at(name);
}

TextHolder &frmMain::text(const char *name)
{
    Q_ASSERT(qstrcmp(name, "txtRP") == 0);
    return *txtRP;
}

void frmMain::showMessage(const QString &prompt)
{
    messages->show(prompt, messageTitle);
}

QString frmMain::failureText(const char *verb, const FileOutcome &outcome) const
{
    if (txtINIPath->text().isEmpty())
        return QStringLiteral("No settings file is open.");
    return QStringLiteral("Settings could not be %1 %2: %3.")
        .arg(QLatin1StringView(verb), txtINIPath->text(), outcome.reason);
}

void frmMain::setCommandsEnabled(bool enabled)
{
    for (QAction *action : {mnuOpen, mnuSave, mnuRvrt})
        action->setEnabled(enabled);
    cmdRP->setEnabled(enabled);
}

void frmMain::GetSettings()
{
    loading = true;
    setCommandsEnabled(false);

    // Events are let through during the load so the window stays alive; a
    // load that takes more than a moment shows the busy cursor.
    QElapsedTimer elapsed;
    elapsed.start();
    bool busy = false;
    EventPump pump([&] {
        QCoreApplication::processEvents();
        if (!busy && !ending && elapsed.elapsed() > 150) {
            QApplication::setOverrideCursor(Qt::BusyCursor);
            busy = true;
        }
        return !ending;
    });
    const FileOutcome outcome = readSettings(txtINIPath->text(), *this, &pump);
    if (busy)
        QApplication::restoreOverrideCursor();

    setCommandsEnabled(true);
    loading = false;
    if (ending)
        return;
    showMessage(outcome.ok ? QStringLiteral("Settings Loaded!") : failureText("loaded from", outcome));
}

void frmMain::SaveSettings()
{
    const FileOutcome outcome = writeSettings(txtINIPath->text(), *this);
    showMessage(outcome.ok ? QStringLiteral("Settings Saved!") : failureText("saved to", outcome));
}

void frmMain::mnuOpen_Click()
{
    if (loading)
        return;
    ComD->FileName = QStringLiteral("*.INI");
    ComD->DialogTitle = QStringLiteral("Locate Velmora INI");
    // A cancelled dialog keeps the current file and settings.
    if (!ComD->ShowOpen())
        return;
    txtINIPath->setText(ComD->FileName);
    GetSettings();
}

void frmMain::mnuSave_Click()
{
    if (loading)
        return;
    SaveSettings();
}

void frmMain::mnuRvrt_Click()
{
    if (loading)
        return;
    GetSettings();
}

void frmMain::cmdRP_Click()
{
    if (loading)
        return;
    ComD->FileName = QStringLiteral("*.ZIP");
    ComD->DialogTitle = QStringLiteral("Locate a ROMset for ROM path");
    if (!ComD->ShowOpen())
        return;
    // The chosen archive's folder, separator included: its path less its name.
    const qsizetype folderLength = std::max<qsizetype>(0, ComD->FileName.size() - ComD->FileTitle.size());
    const QString folder = ComD->FileName.left(folderLength);
    if (folder.contains(QLatin1Char('\n')) || folder.contains(QLatin1Char('\r'))) {
        showMessage(QStringLiteral("The folder %1 cannot be the ROM path: its name holds a line break.").arg(folder));
        return;
    }
    txtRP->setBytes(QFile::encodeName(folder));
}

void frmMain::mnuExit_Click()
{
    endProgram();
}

void frmMain::Form_Unload()
{
    endProgram();
}

void frmMain::closeEvent(QCloseEvent *event)
{
    event->accept();
    Form_Unload();
}

// Ends at once: nothing is saved and nothing asked. A running load stops at
// its next item.
void frmMain::endProgram()
{
    ending = true;
    hide();
    emit programEnding();
}
