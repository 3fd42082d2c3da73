#pragma once

#include <QIcon>
#include <QIconEngine>

#include <functional>

// An icon made the first time something draws or measures it. Reading an image
// file costs: Qt's icon loader asks every image plugin installed whether it
// reads the file, and loads each to ask. Icons that are never shown (the menu
// bar's overflow button's; the window icon where the platform shows none)
// then cost nothing.
class DeferredIcon : public QIconEngine
{
public:
    explicit DeferredIcon(std::function<QIcon()> make);
    // The PNG files of that name in each folder (one for each size) of
    // folder, read without asking the image plugins.
    static QIcon fromSizes(const QString &folder, const QString &name);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QString iconName() override;
    bool isNull() override;
    QIconEngine *clone() const override;

private:
    const QIcon &icon();

    std::function<QIcon()> make;
    QIcon made;
};
