// The window: it is built in order (menu, tab strip, font, panels), and its
// handlers run the commands. How the panels look and are coloured is
// PanelLayout's, the font size FontFit's, its frame and held size TopLevel's,
// the file work settings'.
#include "frmMain.h"

#include "DeferredIcon.h"
#include "Dialogs.h"
#include "EventPump.h"
#include "FileOutcome.h"
#include "FirstFrame.h"
#include "FontFit.h"
#include "HolderControls.h"
#include "SettingsReader.h"
#include "SettingsWriter.h"
#include "TabStrip.h"
#include "TopLevel.h"
#include "Twips.h"
#include "Version.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <QTabBar>

#include <algorithm>

namespace {

const QString messageTitle = QStringLiteral("Message!");

} // namespace

frmMain::frmMain(QWidget *parent)
    : QMainWindow(parent),
      ComD(std::make_unique<FileDialog>(this)),
      messages(std::make_unique<PlainMessageBox>(this)),
      pumpClock(EventPump::steadyMs)
{
    setObjectName(QStringLiteral("frmMain"));
    // Its texts are English and its places fixed: left to right in every
    // language (Qt's dialogs take the language's direction).
    setLayoutDirection(Qt::LeftToRight);
    setWindowTitle(QStringLiteral(QVC_APP_NAME " v" QVC_VERSION));
    // Given once the first frame is shown: on X11 Qt decodes and sends every
    // size the moment the window has it, which would hold the frame back;
    // window managers take the icon when it comes. Made when the platform
    // asks for it: Wayland and the offscreen platform never do.
    afterFirstFrame(this, [this] {
        setWindowIcon(DeferredIcon::fromSizes(QStringLiteral(":/icons"), QStringLiteral(QVC_DESKTOP_ID ".png")));
    });
    // A fixed single border: no resizing, no minimise or maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);

    buildMenu();
    buildClient();
    // The size is chosen before the panels' controls exist, so they are made with it.
    fitFont(this, *TabStrip1);
    panels = buildPanels(centralWidget());
    connect(panels.cmdRP, &QPushButton::clicked, this, &frmMain::cmdRP_Click);
    for (QWidget *frame : panels.frames)
        frame->raise(); // above the tab strip's display area
    panels.frames[0]->show();
    colourPanels(panels, *TabStrip1);
    chainTabOrder(panels, TabStrip1->tabBar());
    Form_Load();

    // The client area is fixed; the menu bar comes on top of it.
    centralWidget()->setFixedSize(twips(5100), twips(3555));
    TopLevel::fit(this, TopLevel::HeldSize::Now);
}

// What the fit depends on may change while the window is open: the desktop's
// font (a platform theme hands a new one to the application), the style, and
// the screen's scale or dpi (another screen, a new text scaling). The window
// is then fitted again, as a new window would be, once the change's events
// are handled; the holders keep what they hold.
bool frmMain::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ApplicationFontChange:
    case QEvent::StyleChange:
    case QEvent::ScreenChangeInternal:
        queueRefit();
        break;
    case QEvent::WinIdChange:
    case QEvent::Show:
        followScreen();
        break;
    default:
        break;
    }
    return QMainWindow::event(event);
}

// A new dpi of the screen the window is on, or a new screen.
void frmMain::followScreen()
{
    QWindow *handle = windowHandle();
    if (!handle)
        return;
    connect(handle, &QWindow::screenChanged, this, &frmMain::followScreen, Qt::UniqueConnection);
    disconnect(screenDpi);
    if (QScreen *screen = handle->screen())
        screenDpi = connect(screen, &QScreen::logicalDotsPerInchChanged, this, &frmMain::queueRefit);
}

void frmMain::queueRefit()
{
    if (refitQueued)
        return;
    refitQueued = true;
    // Until then the controls would be drawn with the new font at the old
    // fit, clipped, for a moment.
    setUpdatesEnabled(false);
    QMetaObject::invokeMethod(this, &frmMain::refit, Qt::QueuedConnection);
}

// Nothing is drawn half done: the font, the tabs, the panels over the
// display area and the window's size change together; the colours follow.
void frmMain::refit()
{
    refitQueued = false;
    refitFont(this, *TabStrip1);
    TabStrip1->layOutTabs();
    Form_Load();
    TopLevel::refit(this);
    setUpdatesEnabled(true);
    // A new style draws the display area anew once its events are handled
    // (a palette of the desktop's own stays, so no palette change says so).
    queueRecolour();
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

void frmMain::setPumpClock(std::function<qint64()> clock)
{
    pumpClock = std::move(clock);
}

void frmMain::buildMenu()
{
    // Each has its letter (Alt+F opens the menu, then O, S, R or X), as
    // every desktop's menus do; none has a shortcut key.
    QMenu *mnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    // A pop-up, yet its text is the window's size, as the rest is.
    mnuFile->setAttribute(Qt::WA_WindowPropagation);
    const auto item = [&](const char *name, const QString &text, void (frmMain::*handler)()) {
        QAction *action = mnuFile->addAction(text);
        action->setObjectName(QLatin1StringView(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    mnuOpen = item("mnuOpen", QStringLiteral("&Open"), &frmMain::mnuOpen_Click);
    mnuSave = item("mnuSave", QStringLiteral("&Save"), &frmMain::mnuSave_Click);
    mnuRvrt = item("mnuRvrt", QStringLiteral("&Revert"), &frmMain::mnuRvrt_Click);
    mnuFile->addSeparator()->setObjectName(QStringLiteral("mnuBar"));
    mnuExit = item("mnuExit", QStringLiteral("E&xit"), &frmMain::mnuExit_Click);
}

void frmMain::buildClient()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);

    QStringList captions;
    for (const Page &page : pages())
        captions << QString::fromLatin1(page.caption);
    TabStrip1 = new TabStrip(captions, client);
    TabStrip1->setObjectName(QStringLiteral("TabStrip1"));
    // A name of its own for the strip that holds the tabs: the row of tabs is
    // named by its current tab, as Qt names one (see TabBarAccessible).
    TabStrip1->setAccessibleName(QStringLiteral("Pages"));
    TabStrip1->setGeometry(twips(120), twips(0), twips(4935), twips(3495));
    connect(TabStrip1, &TabStrip::Click, this, &frmMain::TabStrip1_Click);

    // Below the client area's bottom edge: it holds the path, never seen.
    txtINIPath = new QLineEdit(client);
    txtINIPath->setObjectName(QStringLiteral("txtINIPath"));
    txtINIPath->setFocusPolicy(Qt::NoFocus);
    txtINIPath->setGeometry(twips(240), twips(3840), twips(4935), twips(285));
    // Hidden as well, so screen readers pass over it as they do a hidden page.
    txtINIPath->setAccessibleName(QStringLiteral("Settings file"));
    txtINIPath->hide();
}

void frmMain::changeEvent(QEvent *event)
{
    // The window hears of a new palette before its children take it: the
    // colours are read once the tab strip and the lists have it, the same
    // as in a window opened under it.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        queueRecolour();
    // The focus mark shows from the start, on the first list, not only once a
    // key has moved the focus. Qt focuses the window's control after this
    // event, and hides the mark as it does: it is shown again right after.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !focusMarked) {
        focusMarked = true;
        QMetaObject::invokeMethod(this, [this] {
            setAttribute(Qt::WA_KeyboardFocusChange);
            if (QWidget *focus = focusWidget())
                focus->update();
        }, Qt::QueuedConnection);
    }
    QMainWindow::changeEvent(event);
}

void frmMain::queueRecolour()
{
    if (recolourQueued)
        return;
    recolourQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        recolourQueued = false;
        colourPanels(panels, *TabStrip1);
    }, Qt::QueuedConnection);
}

void frmMain::Form_Load()
{
    for (QWidget *frame : panels.frames) {
        frame->move(frame->x(), TabStrip1->ClientTop());
        frame->move(TabStrip1->ClientLeft(), frame->y());
        frame->resize(frame->width(), TabStrip1->ClientHeight());
        frame->resize(TabStrip1->ClientWidth(), frame->height());
    }
}

void frmMain::TabStrip1_Click()
{
    // Tab n shows panel n and only it.
    const int selected = TabStrip1->SelectedItem().Index;
    for (std::size_t i = 0; i < panels.frames.size(); ++i)
        panels.frames[i]->setVisible(int(i) + 1 == selected);
}

ListHolder &frmMain::list(const char *name)
{
    return *panels.lists.at(name);
}

FlagHolder &frmMain::flag(const char *name)
{
    return *panels.flags.at(name);
}

TextHolder &frmMain::text(const char *name)
{
    Q_ASSERT(qstrcmp(name, "txtRP") == 0);
    return *panels.txtRP;
}

void frmMain::showMessage(const QString &prompt)
{
    messages->show(prompt, messageTitle, MessageBox::Tone::Plain);
}

void frmMain::showFailure(const QString &prompt)
{
    messages->show(prompt, messageTitle, MessageBox::Tone::Warning);
}

QString frmMain::failureText(const char *verb, const FileOutcome &outcome) const
{
    if (outcome.noFileOpen)
        return QStringLiteral("No settings file is open.");
    return QStringLiteral("Settings could not be %1 %2: %3.")
        .arg(QLatin1StringView(verb), txtINIPath->text(), outcome.reason);
}

void frmMain::setCommandsEnabled(bool enabled)
{
    for (QAction *action : {mnuOpen, mnuSave, mnuRvrt})
        action->setEnabled(enabled);
    panels.cmdRP->setEnabled(enabled);
}

void frmMain::GetSettings()
{
    loading = true;
    setCommandsEnabled(false);

    // Events are let through during the load so the window stays alive.
    FileOutcome outcome;
    {
        WindowPump pump(ending, pumpClock);
        outcome = readSettings(txtINIPath->text(), *this, &pump);
    }

    setCommandsEnabled(true);
    loading = false;
    fileSeen = outcome.identity;
    if (ending)
        return;
    if (outcome.ok)
        showMessage(QStringLiteral("Settings Loaded!"));
    else
        showFailure(failureText("loaded from", outcome));
}

void frmMain::SaveSettings()
{
    saving = true;
    setCommandsEnabled(false);
    SaveOptions options;
    options.expected = fileSeen;
    options.lockWait = lockWait;
    FileOutcome outcome;
    for (;;) {
        {
            // Events go on while the save waits for another program's lock.
            WindowPump pump(ending, pumpClock);
            options.pump = &pump;
            outcome = writeSettings(txtINIPath->text(), *this, options);
        }
        // Another program's changes are overwritten only when the user says
        // so, and asked about again where they change once more meanwhile.
        if (!outcome.changedMeanwhile || ending
            || !messages->ask(QStringLiteral("The settings file %1 was changed by another program since it was "
                                             "opened.\n\nSave anyway, replacing those changes?")
                                  .arg(txtINIPath->text()),
                              messageTitle, QStringLiteral("Save anyway")))
            break;
        options.expected = outcome.identity;
    }
    setCommandsEnabled(true);
    saving = false;
    // Ending, or cancelled: nothing was written, and nothing is said.
    if (ending || outcome.changedMeanwhile)
        return;
    if (outcome.ok) {
        fileSeen = outcome.identity;
        showMessage(QStringLiteral("Settings Saved!"));
    } else {
        showFailure(failureText("saved to", outcome));
    }
}

void frmMain::mnuOpen_Click()
{
    if (busy())
        return;
    ComD->FileName = QStringLiteral("*.INI");
    ComD->DialogTitle = QStringLiteral("Locate Velmora INI");
    // In the folder of the file in use, if there is one.
    ComD->InitDir = txtINIPath->text().isEmpty() ? QString() : QFileInfo(txtINIPath->text()).absolutePath();
    // A cancelled dialog keeps the current file and settings.
    if (!ComD->ShowOpen())
        return;
    txtINIPath->setText(ComD->FileName);
    GetSettings();
}

void frmMain::mnuSave_Click()
{
    if (busy())
        return;
    SaveSettings();
}

void frmMain::mnuRvrt_Click()
{
    if (busy())
        return;
    GetSettings();
}

void frmMain::cmdRP_Click()
{
    if (busy())
        return;
    ComD->FileName = QStringLiteral("*.ZIP");
    ComD->DialogTitle = QStringLiteral("Locate a ROMset for ROM path");
    // In the ROM path's folder, if it is one.
    const QString romPath = QFile::decodeName(panels.txtRP->bytes());
    ComD->InitDir = !romPath.isEmpty() && QFileInfo(romPath).isDir() ? romPath : QString();
    if (!ComD->ShowOpen())
        return;
    // The chosen archive's folder, separator included: its path less its name.
    const qsizetype folderLength = std::max<qsizetype>(0, ComD->FileName.size() - ComD->FileTitle.size());
    const QString folder = ComD->FileName.left(folderLength);
    if (folder.contains(QLatin1Char('\n')) || folder.contains(QLatin1Char('\r'))) {
        showFailure(QStringLiteral("The folder %1 cannot be the ROM path: its name holds a line break.").arg(folder));
        return;
    }
    panels.txtRP->setBytes(QFile::encodeName(folder));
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
// its next item, a save that waits for another program's lock at once,
// writing nothing.
void frmMain::endProgram()
{
    ending = true;
    hide();
    emit programEnding();
}
