#pragma once

#include <QColor>

class QImage;

// How well text reads on its background, and the colour that keeps it readable.

// The contrast of two colours as WCAG 2.1 defines it, from 1 to 21.
qreal contrast(const QColor &one, const QColor &other);

// The colour, or the least lightened or darkened one of its hue, that keeps
// the wanted contrast against the background (4.5:1 is WCAG AA for text, 7:1
// AAA); the best one there is when none does.
QColor readableOn(const QColor &background, const QColor &colour, qreal wanted = 4.5);

// The colour most pixels of the image have: in a drawn control, what its text
// is drawn on.
QColor commonestColour(const QImage &image);
