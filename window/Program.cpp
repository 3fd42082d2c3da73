// The program's start as main() and the signal test run it.
#include "Program.h"

#include "DeferredIconStyle.h"
#include "ExitSignals.h"
#include "Version.h"
#include "frmMain.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace Program {

void blockEndSignals()
{
    ExitSignals::block();
}

void prepare()
{
    // The application name is also the class of the window's WM_CLASS on X11,
    // which the desktop entry's StartupWMClass names, so docks match the two.
    QApplication::setApplicationName(QStringLiteral(QVC_APP_NAME));
    QApplication::setApplicationVersion(QStringLiteral(QVC_VERSION));
    // Names the desktop entry, so Wayland shows its name and icon for the window.
    QApplication::setDesktopFileName(QStringLiteral(QVC_DESKTOP_ID));
    // The style chosen (by the platform, -style or QT_STYLE_OVERRIDE) stays;
    // only its icons wait until they are drawn.
    QApplication::setStyle(new DeferredIconStyle(QApplication::style()));
    // Qt's own texts (the file dialog's, a message box's button) in the
    // user's language, from Debian's Qt translations; the program's own
    // texts are not translated and stay as they are.
    auto *qtTexts = new QTranslator(qApp);
    qtTexts->setObjectName(QStringLiteral("qtTexts"));
    if (qtTexts->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts);
    else
        delete qtTexts;
}

int run(frmMain &window)
{
    QObject::connect(&window, &frmMain::programEnding, qApp, &QCoreApplication::quit);
    ExitSignals endSignals;
    QObject::connect(&endSignals, &ExitSignals::received, &window, &frmMain::mnuExit_Click);
    window.show();
    return QApplication::exec();
}

} // namespace Program
