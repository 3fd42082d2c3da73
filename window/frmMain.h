// The main window: its parts, its handlers and the settings it holds.
#pragma once

#include "FileOutcome.h"
#include "Holders.h"
#include "PanelLayout.h"
#include "SafeFile.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>

class CommonDialog;
class MessageBox;
class QAction;
class QLineEdit;
class TabStrip;

// The one window: a File menu, tabs with a panel each, and the controls
// that hold the settings. It owns all state; the controls are the settings.
class frmMain : public QMainWindow, private Holders
{
    Q_OBJECT
public:
    explicit frmMain(QWidget *parent = nullptr);
    ~frmMain() override;

    // Tests put fakes in place of the file dialog and the message box.
    void setDialog(std::unique_ptr<CommonDialog> dialog);
    void setMessageBox(std::unique_ptr<MessageBox> box);
    // And a clock of their own (milliseconds, never going back) for the
    // rhythm and the busy cursor of a load.
    void setPumpClock(std::function<qint64()> clock);

    // How long a save waits for another program's lock; tests shorten it.
    void setLockWait(LockWait wait) { lockWait = wait; }

    // Whether a load is running (its commands are not accepted meanwhile).
    bool isLoading() const { return loading; }
    // Whether a save is running (waiting for another program's lock, or
    // asking whether to save over another program's changes): nor then.
    bool isSaving() const { return saving; }

public slots:
    void mnuOpen_Click();
    void mnuSave_Click();
    void mnuRvrt_Click();
    void mnuExit_Click();
    void cmdRP_Click();
    void TabStrip1_Click();

signals:
    // The program is to end now; main() quits its event loop on it.
    void programEnding();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void Form_Load();
    void Form_Unload();
    void GetSettings();
    void SaveSettings();

    void buildMenu();
    void buildClient();
    void setCommandsEnabled(bool enabled);
    void followScreen();
    void queueRefit();
    void queueRecolour();
    void refit();
    bool busy() const { return loading || saving; }
    void endProgram();
    void showMessage(const QString &prompt);
    void showFailure(const QString &prompt);
    QString failureText(const char *verb, const FileOutcome &outcome) const;

    // Holders, looked up by the names the settings table uses.
    ListHolder &list(const char *name) override;
    FlagHolder &flag(const char *name) override;
    TextHolder &text(const char *name) override;


    std::unique_ptr<CommonDialog> ComD;
    std::unique_ptr<MessageBox> messages;
    std::function<qint64()> pumpClock;

    QAction *mnuOpen = nullptr;
    QAction *mnuSave = nullptr;
    QAction *mnuRvrt = nullptr;
    QAction *mnuExit = nullptr;
    TabStrip *TabStrip1 = nullptr;
    QLineEdit *txtINIPath = nullptr;
    Panels panels; // one a page, and their controls

    // The settings file as the last load or save left it: a save asks before
    // it writes over another program's changes since. None: nothing read.
    std::optional<FileIdentity> fileSeen;
    LockWait lockWait;

    bool loading = false;
    bool saving = false;
    bool focusMarked = false; // the first activation has shown the focus mark
    bool recolourQueued = false; // a new palette's colours are yet to be read
    bool refitQueued = false; // a new font, style or scale is yet to be fitted
    QMetaObject::Connection screenDpi; // the screen the window is on, for its dpi
    bool ending = false;
};
