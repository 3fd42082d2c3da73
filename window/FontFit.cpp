// The largest font size at which every caption of the panels and tabs fits.
#include "FontFit.h"

#include "PanelLayout.h"
#include "TabStrip.h"
#include "Twips.h"

#include <QFontDatabase>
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

// The search for the largest size, in half points from 6 up to the
// platform's, at which every caption of a face fits its room.
class SizeSearch
{
public:
    SizeSearch(std::vector<CaptionRoom> rooms, const QFont &face) : captions(std::move(rooms)), face(face)
    {
        // Measuring at a size costs most where the font has no glyphs of
        // that size yet, so few sizes are tried and at each the captions
        // likeliest to clip come first: a size that is too large then shows
        // at once. Before any measuring, the likeliest are those with least
        // room per letter.
        for (CaptionRoom &caption : captions)
            caption.room = qreal(caption.width) / std::max<qsizetype>(1, caption.text.size());
        tightestFirst();
        first = shortfall(face);
    }

    // No size above this fits: text widths grow about as the size does, so
    // the share of the platform's size at which its first clipping caption
    // would fit, and a step for what hinting moves.
    qreal upperBound() const
    {
        return first >= 1 ? face.pointSizeF() : face.pointSizeF() * first + pointSizeStep;
    }

    // The size, or none where a caption clips even at the smallest.
    std::optional<qreal> largest()
    {
        if (first >= 1)
            return face.pointSizeF();
        // Down from the largest size that may fit until one does, each miss
        // giving the next size that may (its share, and a step for what
        // hinting moves, as for the bound): the first that fits is the
        // largest. Where the estimate fits, as it mostly does, one size is
        // measured.
        qreal size = std::clamp(stepBelow(upperBound()), smallestPointSize,
                                std::max(smallestPointSize, face.pointSizeF() - pointSizeStep));
        for (qreal missed; size > smallestPointSize && (missed = shortfall(sized(size))) < 1;)
            size = std::max(smallestPointSize, std::min(size - pointSizeStep, stepBelow(size * missed + pointSizeStep)));
        if (size == smallestPointSize && shortfall(sized(size)) < 1)
            return std::nullopt;
        return size;
    }

    bool fitsAtItsSize() const { return first >= 1; }
    const QFont &font() const { return face; }

private:
    static qreal stepBelow(qreal size) { return std::floor(size / pointSizeStep) * pointSizeStep; }

    QFont sized(qreal size) const
    {
        QFont font = face;
        font.setPointSizeF(size);
        return font;
    }

    void tightestFirst()
    {
        std::stable_sort(captions.begin(), captions.end(),
                         [](const CaptionRoom &one, const CaptionRoom &other) { return one.room < other.room; });
    }

    // The share of this size at which the first caption that clips would
    // fit, or 1 when none clips (and the search ends). Steps apart can be
    // one pixel size, which shows the same.
    qreal shortfall(const QFont &font)
    {
        const int pixels = QFontInfo(font).pixelSize();
        if (const auto known = byPixelSize.find(pixels); known != byPixelSize.end())
            return known->second;
        const QFontMetrics metrics(font);
        for (CaptionRoom &caption : captions) {
            const int width = metrics.horizontalAdvance(caption.text);
            if (width > caption.width || metrics.height() > caption.height)
                return byPixelSize[pixels] = std::min(qreal(caption.width) / std::max(1, width),
                                                      qreal(caption.height) / metrics.height());
        }
        return byPixelSize[pixels] = 1;
    }

    std::vector<CaptionRoom> captions;
    QFont face;
    std::map<int, qreal> byPixelSize;
    qreal first = 1;
};

// A narrower cut of the desktop's family where one is installed (DejaVu
// Sans Condensed, say): a real face, never one that Qt would draw squeezed.
std::optional<QFont> narrowerCut(const QFont &platform)
{
    // The family's styles are known without matching a font: where none is
    // a condensed one, no face is looked up for it.
    const QStringList styles = QFontDatabase::styles(QFontInfo(platform).family());
    if (std::none_of(styles.begin(), styles.end(),
                     [](const QString &style) { return style.contains(QLatin1String("Condensed"), Qt::CaseInsensitive); }))
        return std::nullopt;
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
    // Where the desktop's own face fits at its size, no other is looked for
    // (a search over another face costs fontconfig's look-ups at start).
    std::vector<SizeSearch> searches;
    searches.emplace_back(rooms, platform);
    if (searches.front().fitsAtItsSize())
        return;
    // The others: a narrower cut of the desktop's family, and where the
    // desktop's face is a monospace one (each letter as wide as the widest,
    // so a long caption clips even at the smallest size) the desktop's
    // sans-serif face and its narrower cut.
    if (const std::optional<QFont> narrower = narrowerCut(platform))
        searches.emplace_back(rooms, *narrower);
    if (QFontInfo(platform).fixedPitch()) {
        QFont sans = platform;
        sans.setFamilies({QStringLiteral("sans-serif")});
        sans.setStyleHint(QFont::SansSerif);
        searches.emplace_back(rooms, sans);
        if (const std::optional<QFont> narrower = narrowerCut(sans))
            searches.emplace_back(rooms, *narrower);
    }
    // The face that fits at the largest size; the desktop's own when they
    // tie, and at the smallest size when none fits. The likeliest winners
    // are searched first, and a face that cannot beat the best so far is
    // not searched at all.
    std::stable_sort(searches.begin(), searches.end(), [](const SizeSearch &one, const SizeSearch &other) {
        return one.upperBound() > other.upperBound();
    });
    QFont best = platform;
    std::optional<qreal> bestSize;
    for (SizeSearch &search : searches) {
        if (bestSize && search.upperBound() < *bestSize)
            continue;
        const std::optional<qreal> size = search.largest();
        const bool tieToTheDesktops = size && bestSize && *size == *bestSize && search.font() == platform;
        if (size && (!bestSize || *size > *bestSize || tieToTheDesktops)) {
            bestSize = size;
            best = search.font();
        }
    }
    best.setPointSizeF(bestSize.value_or(smallestPointSize));
    if (best != platform)
        window->setFont(best);
}

void refitFont(QWidget *window, const TabStrip &strip)
{
    // The platform's font, as a new window has it, and the fit from there.
    window->setFont(QFont());
    fitFont(window, strip);
}
