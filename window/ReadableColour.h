#pragma once

#include <QColor>

// How well text reads on its background, and the colour that keeps it readable.

// The contrast of two colours as WCAG 2.1 defines it, from 1 to 21.
qreal contrast(const QColor &one, const QColor &other);

// The colour, or the least lightened one of its hue, that keeps a contrast of
// 4.5:1 (WCAG AA) against the background; the best one there is when none does.
QColor readableOn(const QColor &background, const QColor &colour);
