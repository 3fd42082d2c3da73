// An icon whose picture is decoded only when it is first drawn.
#include "DeferredIcon.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>

DeferredIcon::DeferredIcon(std::function<QIcon()> make) : make(std::move(make)) {}

QIcon DeferredIcon::fromSizes(const QString &folder, const QString &name)
{
    return QIcon(new DeferredIcon([folder, name] {
        QIcon icon;
        for (const QFileInfo &size : QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            // Named and not guessed, the format needs no plugin.
            QImageReader reader(size.filePath() + QLatin1Char('/') + name, "png");
            reader.setAutoDetectImageFormat(false);
            icon.addPixmap(QPixmap::fromImage(reader.read()));
        }
        return icon;
    }));
}

const QIcon &DeferredIcon::icon()
{
    if (make) {
        made = make();
        make = nullptr;
    }
    return made;
}

// The calls below pass a device pixel ratio of 1 wherever QIcon takes one: the
// QIcon that owns this engine has already scaled the request.
void DeferredIcon::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
    icon().paint(painter, rect, Qt::AlignCenter, mode, state);
}

QPixmap DeferredIcon::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return icon().pixmap(size, 1.0, mode, state);
}

QSize DeferredIcon::actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    // QIcon::actualSize() has no form without the screen's ratio; the pixmap
    // for a size has the size the icon really gives.
    return pixmap(size, mode, state).size();
}

QList<QSize> DeferredIcon::availableSizes(QIcon::Mode mode, QIcon::State state)
{
    return icon().availableSizes(mode, state);
}

QString DeferredIcon::iconName()
{
    return icon().name();
}

// Until it is made, it counts as an icon: QWidget::setWindowIcon() asks.
bool DeferredIcon::isNull()
{
    return !make && made.isNull();
}

QIconEngine *DeferredIcon::clone() const
{
    return new DeferredIcon(*this);
}
