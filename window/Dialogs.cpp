// The real file dialog and message box behind the window's dialog interfaces.
#include "Dialogs.h"

#include "TopLevel.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

bool FileDialog::ShowOpen()
{
    QFileDialog dialog(parent, DialogTitle);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(FileName);
    if (!InitDir.isEmpty())
        dialog.setDirectory(InitDir);
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    FileName = chosen ? dialog.selectedFiles().constFirst() : QString();
    FileTitle = chosen ? QFileInfo(FileName).fileName() : QString();
    return chosen;
}

void PlainMessageBox::show(const QString &prompt, const QString &title, Tone tone)
{
    QMessageBox box(tone == Tone::Warning ? QMessageBox::Warning : QMessageBox::NoIcon, title, prompt, QMessageBox::Ok,
                    parent);
    // Prompts can hold file names, which must show as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    // It has a fixed size, and a frame like the window's.
    TopLevel::fit(&box, TopLevel::HeldSize::AsShown);
    box.exec();
}

bool PlainMessageBox::ask(const QString &prompt, const QString &title, const QString &doIt)
{
    QMessageBox box(QMessageBox::Question, title, prompt, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton *yes = box.addButton(doIt, QMessageBox::AcceptRole);
    // The program's own word, as its other texts, in every language.
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // What keeps things as they are is what a hasty Enter or Escape does.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    TopLevel::fit(&box, TopLevel::HeldSize::AsShown);
    box.exec();
    return box.clickedButton() == yes;
}
