// WCAG contrast, and the least change of a colour that reads on a background.
#include "ReadableColour.h"

#include <algorithm>
#include <cmath>

qreal contrast(const QColor &one, const QColor &other)
{
    const auto luminance = [](const QColor &colour) {
        const auto linear = [](qreal c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
    };
    const qreal a = luminance(one), b = luminance(other);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor readableOn(const QColor &background, const QColor &colour)
{
    if (contrast(colour, background) >= 4.5)
        return colour;
    QColor best = colour;
    for (int lightness = colour.lightness() + 4; lightness <= 255; lightness += 4) {
        const QColor candidate = QColor::fromHsl(colour.hslHue(), colour.hslSaturation(), lightness);
        if (contrast(candidate, background) > contrast(best, background))
            best = candidate;
        if (contrast(candidate, background) >= 4.5)
            return candidate;
    }
    return best;
}
