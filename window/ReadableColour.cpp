// WCAG contrast, and the least change of a colour that reads on a background.
#include "ReadableColour.h"

#include <QHash>
#include <QImage>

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

QColor readableOn(const QColor &background, const QColor &colour, qreal wanted)
{
    if (contrast(colour, background) >= wanted)
        return colour;
    // Lighter and darker by the same steps, the nearer first: on a mid grey
    // only a darker one may read.
    QColor best = colour;
    for (int step = 4; step <= 255; step += 4) {
        for (const int lightness : {colour.lightness() + step, colour.lightness() - step}) {
            if (lightness < 0 || lightness > 255)
                continue;
            const QColor candidate = QColor::fromHsl(colour.hslHue(), colour.hslSaturation(), lightness);
            if (contrast(candidate, background) > contrast(best, background))
                best = candidate;
            if (contrast(candidate, background) >= wanted)
                return candidate;
        }
    }
    return best;
}

QColor commonestColour(const QImage &image)
{
    QHash<QRgb, int> counts;
    QRgb most = image.isNull() ? 0 : image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (++counts[pixel] > counts[most])
                most = pixel;
        }
    }
    return QColor(most);
}
