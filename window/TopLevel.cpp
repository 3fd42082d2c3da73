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
    window->resize(window->sizeHint());
    FixedSize::hold(window);
}

} // namespace TopLevel
