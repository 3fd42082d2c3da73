#pragma once

#include <QFont>

class QWidget;
class TabStrip;

// The sizes fonts are fitted at: half points, down to the smallest size
// text still reads at.
inline constexpr qreal smallestPointSize = 6.0;
inline constexpr qreal pointSizeStep = 0.5;

// The platform's font may be too wide for the panels' fixed places: this
// picks the largest size, in half points from 6 up to the platform's, at
// which every caption shows in full, in the desktop's face or a narrower cut
// of its family (or, for a monospace desktop face, in the desktop's
// sans-serif face or its narrower cut), whichever fits larger, and gives it
// to the whole window, so that all its text (menu bar, tabs, panels) is at
// one size. It runs before the panels' controls exist, from their places and
// the style's metrics, so they are made with it (a change of font afterwards
// costs a pass over every control).
void fitFont(QWidget *window, const TabStrip &strip);

// The same again for a window whose font, style or screen has changed since:
// it takes the platform's font anew, and then the size fitFont picks.
void refitFont(QWidget *window, const TabStrip &strip);

// The font with its size in points, where it is given in pixels (as a
// desktop's font may be): sizes are searched in points.
QFont inPoints(QFont font);
