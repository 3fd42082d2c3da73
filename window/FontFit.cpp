// The largest font size at which every caption of the panels and tabs fits.
#include "FontFit.h"

#include "PanelLayout.h"
#include "TabStrip.h"
#include "Twips.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

namespace {

// A caption and the room its control gives it.
struct CaptionRoom
{
    QString text;
    int width;  // for the text alone
    int height;
    qreal room = 0; // how short of room it is likely to fall: the smaller, the likelier
};

// Every label's, check box's and tab's caption with its room.
std::vector<CaptionRoom> captionRooms(const QWidget *window, const TabStrip &strip)
{
    std::vector<CaptionRoom> captions;
    // A check box draws its caption after the indicator and a spacing.
    QStyleOptionButton box;
    box.initFrom(window);
    const QStyle *style = window->style();
    const int indicator = style->pixelMetric(QStyle::PM_IndicatorWidth, &box)
        + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &box);
    for (const Place &at : panelPlaces()) {
        if (at.kind == Control::Label)
            captions.push_back({captionText(at), twips(at.width), twips(at.height)});
        else if (at.kind == Control::Flag)
            captions.push_back({captionText(at), twips(at.width) - indicator, twips(at.height)});
    }
    // The tabs share the strip's width; each needs its text and its padding
    // (the bar's size hint is what they need in full, however they are shown).
    const QTabBar *tabs = strip.tabBar();
    QString tabTexts;
    int tabPadding = tabs->sizeHint().width();
    for (int i = 0; i < tabs->count(); ++i) {
        tabTexts += tabs->tabText(i);
        tabPadding -= tabs->fontMetrics().horizontalAdvance(tabs->tabText(i));
    }
    captions.push_back({tabTexts, strip.width() - tabPadding, strip.height()});
    return captions;
}

// The largest size, in half points from 6 up to the platform's, at which
// every caption fits its room; none where a caption clips even at 6.
std::optional<qreal> searchFontSize(std::vector<CaptionRoom> captions, const QFont &platform)
{
    // Measuring at a size costs most where the font has no glyphs of that
    // size yet, so few sizes are tried and at each the captions likeliest
    // to clip come first: a size that is too large then shows at once.
    // Before any measuring, the likeliest are those with least room per letter.
    for (CaptionRoom &caption : captions)
        caption.room = qreal(caption.width) / std::max<qsizetype>(1, caption.text.size());
    const auto tightestFirst = [&] {
        std::stable_sort(captions.begin(), captions.end(),
                         [](const CaptionRoom &one, const CaptionRoom &other) { return one.room < other.room; });
    };
    tightestFirst();
    // The share of this size at which the first caption that clips would
    // fit (text widths grow about as the size), or 1 when none clips. Each
    // caption measured keeps its share as its room; when all fit they are
    // sorted by it, so that the next half point up fails on the first one.
    // Half points apart can be one pixel size, which shows the same.
    std::map<int, qreal> byPixelSize;
    const auto shortfall = [&](const QFont &font) -> qreal {
        const int pixels = QFontInfo(font).pixelSize();
        if (const auto known = byPixelSize.find(pixels); known != byPixelSize.end())
            return known->second;
        const QFontMetrics metrics(font);
        for (CaptionRoom &caption : captions) {
            const int width = metrics.horizontalAdvance(caption.text);
            caption.room = qreal(caption.width) / std::max(1, width);
            if (width > caption.width || metrics.height() > caption.height)
                return byPixelSize[pixels] = std::min(caption.room, qreal(caption.height) / metrics.height());
        }
        tightestFirst();
        return byPixelSize[pixels] = 1;
    };
    const qreal first = shortfall(platform);
    if (first >= 1)
        return platform.pointSizeF();
    QFont font = platform;
    const auto sized = [&](qreal size) {
        font.setPointSizeF(size);
        return font;
    };
    const auto stepBelow = [](qreal size) { return std::floor(size / pointSizeStep) * pointSizeStep; };
    // Down from the estimate until a size fits, each miss giving the next
    // estimate; then up while the next step fits.
    qreal size = std::clamp(stepBelow(platform.pointSizeF() * first), smallestPointSize,
                            std::max(smallestPointSize, platform.pointSizeF() - pointSizeStep));
    for (qreal missed; size > smallestPointSize && (missed = shortfall(sized(size))) < 1;)
        size = std::max(smallestPointSize, std::min(size - pointSizeStep, stepBelow(size * missed)));
    if (size == smallestPointSize && shortfall(sized(size)) < 1)
        return std::nullopt;
    while (size + pointSizeStep < platform.pointSizeF() && shortfall(sized(size + pointSizeStep)) >= 1)
        size += pointSizeStep;
    return size;
}

// A narrower cut of the desktop's family where one is installed (DejaVu
// Sans Condensed, say): a real face, never one that Qt would draw squeezed.
std::optional<QFont> narrowerCut(const QFont &platform)
{
    QFont narrower = platform;
    narrower.setStretch(QFont::SemiCondensed);
    if (QFontInfo(narrower).styleName().contains(QLatin1String("Condensed"), Qt::CaseInsensitive))
        return narrower;
    return std::nullopt;
}

} // namespace

QFont inPoints(QFont font)
{
    if (font.pointSizeF() <= 0)
        font.setPointSizeF(QFontInfo(font).pointSizeF());
    return font;
}

void fitFont(QWidget *window, const TabStrip &strip)
{
    const QFont platform = inPoints(window->font());
    const std::vector<CaptionRoom> rooms = captionRooms(window, strip);
    // The face that fits at the largest size; the desktop's own when they
    // tie, and at the smallest size when none fits. Where the desktop's own
    // fits at its size, no other is looked for (a search over another face
    // costs fontconfig's look-ups at start).
    QFont best = platform;
    std::optional<qreal> bestSize = searchFontSize(rooms, platform);
    if (bestSize >= platform.pointSizeF())
        return;
    // The others: a narrower cut of the desktop's family, and where the
    // desktop's face is a monospace one (each letter as wide as the widest,
    // so a long caption clips even at the smallest size) the desktop's
    // sans-serif face and its narrower cut.
    std::vector<QFont> others;
    if (const std::optional<QFont> narrower = narrowerCut(platform))
        others.push_back(*narrower);
    if (QFontInfo(platform).fixedPitch()) {
        QFont sans = platform;
        sans.setFamilies({QStringLiteral("sans-serif")});
        sans.setStyleHint(QFont::SansSerif);
        others.push_back(sans);
        if (const std::optional<QFont> narrower = narrowerCut(sans))
            others.push_back(*narrower);
    }
    for (const QFont &face : others) {
        const std::optional<qreal> size = searchFontSize(rooms, face);
        if (size && (!bestSize || *size > *bestSize)) {
            bestSize = size;
            best = face;
        }
    }
    best.setPointSizeF(bestSize.value_or(smallestPointSize));
    if (best != platform)
        window->setFont(best);
}
