// The chosen style, with its standard icons made only when drawn.
#include "DeferredIconStyle.h"

#include "DeferredIcon.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

DeferredIconStyle::DeferredIconStyle(QStyle *style) : QProxyStyle(style) {}

QIcon DeferredIconStyle::standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const
{
    // An option lives only for this call, so an icon asked for with one is made now.
    if (option)
        return QProxyStyle::standardIcon(which, option, widget);
    const QPointer<QStyle> base = baseStyle();
    const QPointer<const QWidget> asker = widget;
    return QIcon(new DeferredIcon([base, which, asker] {
        // Should the application have changed its style meanwhile, the icon is the new style's.
        const QStyle *style = base ? base.data() : QApplication::style();
        return style->standardIcon(which, nullptr, asker);
    }));
}
