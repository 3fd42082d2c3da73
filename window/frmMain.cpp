#include "frmMain.h"

#include "Dialogs.h"
#include "EventPump.h"
#include "FileOutcome.h"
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
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>

#include <algorithm>
#include <cmath>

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

// How much of its caption's width a control has room for: 1 or more when the
// caption shows in full with the control's font, less when it is clipped.
// Widgets without a caption always have room.
qreal captionRoom(const QWidget *widget)
{
    const QFontMetrics metrics(widget->font());
    if (const auto *tabs = qobject_cast<const QTabBar *>(widget))
        return qreal(tabs->parentWidget()->width()) / tabs->sizeHint().width();
    qreal room = 1e9;
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        room = qreal(label->contentsRect().width()) / std::max(1, metrics.horizontalAdvance(label->text()));
    else if (const auto *box = qobject_cast<const QCheckBox *>(widget))
        room = qreal(box->width() - (box->sizeHint().width() - metrics.horizontalAdvance(box->text())))
            / std::max(1, metrics.horizontalAdvance(box->text()));
    else
        return 1e9;
    return metrics.height() <= widget->height() ? room : std::min(room, 0.99);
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
    setWindowIcon(QIcon(QStringLiteral(":/icons/" QVC_DESKTOP_ID ".png")));
    // A fixed single border: no resizing, no minimise or maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);

    buildMenu();
    buildPanels();
    chainTabOrder();
    fitFont();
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

ListBox *frmMain::addList(QWidget *panel, const char *name, int left, int top, int width, int height)
{
    auto *box = new ListBox(name, entriesOf(name), panel);
    place(box, left, top, width, height);
    lists[name] = box;
    return box;
}

FlagBox *frmMain::addFlag(QWidget *panel, const char *name, int left, int top, int width, int height)
{
    auto *box = new FlagBox(name, captionOf(name), panel);
    place(box, left, top, width, height);
    flags[name] = box;
    return box;
}

QLabel *frmMain::addLabel(QWidget *panel, const char *name, const QString &text, int left, int top, int width,
                          int height)
{
    auto *label = new QLabel(text, panel);
    label->setObjectName(QLatin1StringView(name));
    label->setTextFormat(Qt::PlainText);
    place(label, left, top, width, height);
    return label;
}

void frmMain::buildPanels()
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

    // Below the client area's bottom edge: it holds the path, never seen.
    txtINIPath = new QLineEdit(client);
    txtINIPath->setObjectName(QStringLiteral("txtINIPath"));
    txtINIPath->setFocusPolicy(Qt::NoFocus);
    place(txtINIPath, 240, 3840, 4935, 285);

    const auto panel = [&](const char *name) {
        auto *frame = new QWidget(client);
        frame->setObjectName(QLatin1StringView(name));
        return frame;
    };
    Frame1 = panel("Frame1");
    Frame2 = panel("Frame2");
    Frame3 = panel("Frame3");
    Frame5 = panel("Frame5");

    // The labels name their lists, so screen readers announce them.
    const auto labelled = [&](QWidget *frame, const char *label, const char *list, int labelLeft, int labelTop,
                              int labelWidth, int listLeft, int listTop, int listWidth) {
        QLabel *caption = addLabel(frame, label, captionOf(list), labelLeft, labelTop, labelWidth, 255);
        caption->setBuddy(addList(frame, list, listLeft, listTop, listWidth, 315));
    };

    labelled(Frame1, "Label1", "cmbDDS", 120, 360, 1455, 2640, 240, 1935);
    labelled(Frame1, "Label2", "cmbFSR", 120, 720, 1695, 2640, 600, 1935);
    labelled(Frame1, "Label3", "cmbFSCD", 120, 1080, 1695, 2640, 960, 1935);
    labelled(Frame1, "Label4", "cmbRR", 120, 1440, 975, 2640, 1320, 1935);
    addFlag(Frame1, "chkStretch", 120, 1800, 975, 255);
    addFlag(Frame1, "chk3Buffer", 1560, 1800, 1335, 255);
    addFlag(Frame1, "chkSL", 3240, 1800, 1095, 255);
    addFlag(Frame1, "chkFlkr", 480, 2160, 1575, 255);
    addFlag(Frame1, "chkLowInt", 2280, 2160, 2175, 255);

    labelled(Frame2, "Label5", "cmbSSR", 120, 360, 1095, 2880, 240, 1815);
    labelled(Frame2, "Label6", "cmbSL", 120, 720, 975, 2880, 600, 1815);
    addFlag(Frame2, "chkBASS", 960, 1080, 2655, 255);

    QLabel *romLabel = addLabel(Frame3, "Label7", captionOf("txtRP"), 120, 360, 735, 255);
    txtRP = new PathField("txtRP", Frame3);
    place(txtRP, 960, 240, 3255, 285);
    romLabel->setBuddy(txtRP);
    cmdRP = new QPushButton(QStringLiteral("..."), Frame3);
    cmdRP->setObjectName(QStringLiteral("cmdRP"));
    cmdRP->setAccessibleName(QStringLiteral("Browse for the ROM path"));
    place(cmdRP, 4320, 240, 375, 255);
    connect(cmdRP, &QPushButton::clicked, this, &frmMain::cmdRP_Click);
    addFlag(Frame3, "chkASS", 120, 720, 1695, 255);
    addFlag(Frame3, "chkInp", 2520, 720, 2055, 255);

    const QString about[] = {
        QStringLiteral("Chat: QueltVelmoraConfig on chat.example.org"),
        QStringLiteral("E-Mail: quelt@example.org"),
        QStringLiteral("Quelt's Corner - https://www.example.org/"),
        QStringLiteral("R.I.P. Velmora"),
    };
    const struct { const char *name; int left, top, width; } aboutPlaces[] = {
        {"Label11", 0, 1080, 4695}, {"Label8", 0, 1320, 4695}, {"Label12", 120, 1560, 4455}, {"Label9", 120, 1800, 4455}};
    for (int i = 0; i < 4; ++i) {
        aboutLabels[i] = addLabel(Frame5, aboutPlaces[i].name, about[i], aboutPlaces[i].left, aboutPlaces[i].top,
                                  aboutPlaces[i].width, 255);
        aboutLabels[i]->setAlignment(Qt::AlignCenter);
    }
    colourAboutLabels();

    for (QWidget *frame : {Frame1, Frame2, Frame3, Frame5})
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

// The platform's font may be too wide for the fixed places: shrink it by the
// worst overflow at once (each change of font costs a pass over every
// control), then step down until every caption shows in full.
void frmMain::fitFont()
{
    QWidget *client = centralWidget();
    const QList<QWidget *> controls = client->findChildren<QWidget *>();
    const auto worstRoom = [&] {
        qreal room = 1e9;
        for (const QWidget *control : controls)
            room = std::min(room, captionRoom(control));
        return room;
    };
    QFont font = client->font();
    qreal room = worstRoom();
    if (room >= 1)
        return;
    qreal size = std::floor(font.pointSizeF() * room * 2) / 2;
    for (; size >= 6.0; size -= 0.5) {
        font.setPointSizeF(size);
        client->setFont(font);
        if (worstRoom() >= 1)
            return;
    }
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
