// A top-level window with the frame and the held size the platform needs.
#include "TopLevel.h"

#include "FixedSize.h"
#include "Platform.h"
#include "TitleBar.h"

#include <QWidget>

namespace TopLevel {

void fit(QWidget *window, HeldSize held)
{
    if (Platform::toolkitDrawsFrame())
        new TitleBar(window);
    if (held == HeldSize::AsShown) {
        FixedSize::holdAsShown(window);
        return;
    }
    FixedSize::hold(window, window->sizeHint());
}

void refit(QWidget *window)
{
    if (auto *bar = window->findChild<TitleBar *>(QString(), Qt::FindDirectChildrenOnly))
        bar->fitTitle();
    FixedSize::hold(window, window->sizeHint());
}

} // namespace TopLevel
