// The table of the panels' places and captions, and building the controls at them.
#include "PanelLayout.h"

#include "HolderControls.h"
#include "ReadableColour.h"
#include "SettingsTable.h"
#include "TabStrip.h"
#include "Twips.h"
#include "Version.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr Place places[] = {
    {"Label1", 0, 120, 360, 1455, 255, "cmbDDS"},
    {"cmbDDS", 0, 2640, 240, 1935, 315},
    {"Label2", 0, 120, 720, 1695, 255, "cmbFSR"},
    {"cmbFSR", 0, 2640, 600, 1935, 315},
    {"Label3", 0, 120, 1080, 1695, 255, "cmbFSCD"},
    {"cmbFSCD", 0, 2640, 960, 1935, 315},
    {"Label4", 0, 120, 1440, 975, 255, "cmbRR"},
    {"cmbRR", 0, 2640, 1320, 1935, 315},
    {"chkStretch", 0, 120, 1800, 975, 255},
    {"chk3Buffer", 0, 1560, 1800, 1335, 255},
    {"chkSL", 0, 3240, 1800, 1095, 255},
    {"chkFlkr", 0, 480, 2160, 1575, 255},
    {"chkLowInt", 0, 2280, 2160, 2175, 255},
    {"Label5", 1, 120, 360, 1095, 255, "cmbSSR"},
    {"cmbSSR", 1, 2880, 240, 1815, 315},
    {"Label6", 1, 120, 720, 975, 255, "cmbSL"},
    {"cmbSL", 1, 2880, 600, 1815, 315},
    {"chkBASS", 1, 960, 1080, 2655, 255},
    {"Label7", 2, 120, 360, 735, 255, "txtRP"},
    {"txtRP", 2, 960, 240, 3255, 285},
    {"cmdRP", 2, 4320, 240, 375, 255},
    {"chkASS", 2, 120, 720, 1695, 255},
    {"chkInp", 2, 2520, 720, 2055, 255},
    {"Label11", 3, 0, 1080, 4695, 255},
    {"Label8", 3, 0, 1320, 4695, 255},
    {"Label12", 3, 120, 1560, 4455, 255},
    {"Label9", 3, 120, 1800, 4455, 255},
};

const Setting &settingOf(const char *holder)
{
    const Setting *setting = findSetting(holder);
    Q_ASSERT(setting);
    return *setting;
}

QStringList entriesOf(const char *holder)
{
    QStringList entries;
    for (const Choice &choice : settingOf(holder).choices)
        entries << QString::fromLatin1(choice.shown);
    return entries;
}

void place(QWidget *widget, const Place &at)
{
    widget->setGeometry(twips(at.left), twips(at.top), twips(at.width), twips(at.height));
}

} // namespace

std::span<const Place> panelPlaces()
{
    return places;
}

QString captionText(const Place &at)
{
    const QByteArrayView name(at.name);
    if (at.names || name.startsWith("chk"))
        return QString::fromLatin1(settingOf(at.names ? at.names : at.name).caption);
    if (name == "Label11")
        return QStringLiteral("Chat: QueltVelmoraConfig on chat.example.org");
    if (name == "Label8")
        return QStringLiteral("E-Mail: " QVC_CONTACT);
    if (name == "Label12") // the site's name, a spaced hyphen, its address
        return QStringLiteral("Quelt's Corner - " QVC_HOMEPAGE);
    return QStringLiteral("R.I.P. Velmora");
}

Panels buildPanels(QWidget *client)
{
    Panels made;
    const char *const frameNames[] = {"Frame1", "Frame2", "Frame3", "Frame5"};
    for (std::size_t i = 0; i < made.frames.size(); ++i) {
        made.frames[i] = new QWidget(client);
        made.frames[i]->setObjectName(QLatin1StringView(frameNames[i]));
        made.frames[i]->hide();
    }

    std::size_t about = 0;
    for (const Place &at : places) {
        QWidget *panel = made.frames[std::size_t(at.panel)];
        const QByteArrayView name(at.name);
        QWidget *control = nullptr;
        if (name.startsWith("Label")) {
            auto *label = new QLabel(captionText(at), panel);
            label->setTextFormat(Qt::PlainText);
            if (at.panel == 3) {
                label->setAlignment(Qt::AlignCenter);
                made.aboutLabels[about++] = label;
            }
            control = label;
        } else if (name.startsWith("cmb")) {
            control = made.lists[at.name] = new ListBox(at.name, entriesOf(at.name), panel);
        } else if (name.startsWith("chk")) {
            control = made.flags[at.name] = new FlagBox(at.name, captionText(at), panel);
        } else if (name == "txtRP") {
            control = made.txtRP = new PathField(at.name, panel);
        } else {
            made.cmdRP = new QPushButton(QStringLiteral("..."), panel);
            made.cmdRP->setAccessibleName(QStringLiteral("Browse for the ROM path"));
            made.cmdRP->setToolTip(QStringLiteral("Pick a ROM set: the folder it is in becomes the ROM path."));
            made.cmdRP->setAccessibleDescription(made.cmdRP->toolTip());
            control = made.cmdRP;
        }
        control->setObjectName(QLatin1StringView(at.name));
        place(control, at);
        // What the option does, for the mouse (a tooltip, on the label too)
        // and for screen readers.
        if (const Setting *setting = findSetting(at.names ? at.names : at.name)) {
            control->setToolTip(QString::fromLatin1(setting->description));
            if (!at.names)
                control->setAccessibleDescription(QString::fromLatin1(setting->description));
        }
    }
    // The labels name their holders, so screen readers announce them.
    for (const Place &at : places) {
        if (at.names) {
            QWidget *panel = made.frames[std::size_t(at.panel)];
            panel->findChild<QLabel *>(QLatin1StringView(at.name))
                ->setBuddy(panel->findChild<QWidget *>(QLatin1StringView(at.names)));
        }
    }
    return made;
}

void colourPanels(Panels &panels, TabStrip &strip)
{
    const QColor colour = readableOn(strip.displayAreaColour(), QColor(0, 0, 128), 7.0);
    for (QLabel *label : panels.aboutLabels) {
        QPalette shown = label->palette();
        shown.setColor(QPalette::WindowText, colour);
        label->setPalette(shown);
    }
    ListBox *sample = panels.lists.begin()->second;
    sample->setPalette(QPalette());
    const QColor face = commonestColour(sample->grab().toImage());
    const QColor text = readableOn(face, sample->palette().color(QPalette::ButtonText));
    for (const auto &[name, list] : panels.lists) {
        QPalette shown = QApplication::palette(list);
        shown.setColor(QPalette::ButtonText, text);
        list->setPalette(shown);
    }
}
