#pragma once

#include <QProxyStyle>

// The application's style as it is, except that its standard icons are made
// when first drawn (see DeferredIcon). The menu bar makes its overflow button
// with such an icon, and this window's menu bar never overflows.
class DeferredIconStyle : public QProxyStyle
{
public:
    // Takes over style, which is usually the application's current one.
    explicit DeferredIconStyle(QStyle *style);

    QIcon standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const override;
};
