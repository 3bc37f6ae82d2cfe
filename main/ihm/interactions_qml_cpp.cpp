#include "ihm/interactions_qml_cpp.h"

#include "common/log.h"
#include "watchdog.h"

#include <QDateTime>

#include <iostream>

InteractionsQMLCPP::InteractionsQMLCPP(Watchdog* watchdog_)
    : watchdog(watchdog_)
{
}

void InteractionsQMLCPP::set_meg(MEG* m)
{
    meg = m;
}

void InteractionsQMLCPP::set_corps_actuel(const QString& url)
{
    corps_actuel = url.toStdString();
}

void InteractionsQMLCPP::setScreenRotationAngle(uint angle)
{
    angle_rotation = (angle == 0 || angle == 90 || angle == 180 || angle == 270) ? angle : 90;
}

QString InteractionsQMLCPP::getTime()
{
    if (watchdog != nullptr) {
        if (corps_actuel.empty()) {
            if (ticks_sans_corps <= 9) {
                ++ticks_sans_corps;
            } else if (ticks_sans_corps == 10) {
                ++ticks_sans_corps;
                journaliser("WTCHDG", NIVEAU_ATTENTION,
                            "Watchdog imminent (pas de corps affiché en QML)");
                synchroniserFS();
            }
        } else {
            ticks_sans_corps = 0;
            watchdog->rafraichir();
        }
    }
    const QTime maintenant = QTime::currentTime();
    return maintenant.toString(maintenant.second() % 2 == 0 ? QStringLiteral("HH:mm")
                                                            : QStringLiteral("HH mm"));
}
