#pragma once
// The one object of the program that the QML screens see, published as "actionsCPP". Its clock
// request is also the screens' alive tick: it feeds the hardware watchdog while the screens
// report a displayed page body. Its 74 panel signals carry the screen state machine's orders to
// the screens.

#include "ihm/panneaux.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <string>

class MEG;
class Watchdog;

class InteractionsQMLCPP : public QObject {
    Q_OBJECT
public:
    explicit InteractionsQMLCPP(Watchdog* watchdog);

    void set_meg(MEG* meg);

    // "HH:mm", the colon replaced by a blank on odd seconds; feeds the watchdog (see above).
    Q_INVOKABLE QString getTime();
    // The page body the screens show now; empty when none.
    Q_INVOKABLE void set_corps_actuel(const QString& url);

    uint32_t get_angle_rotation() const { return angle_rotation; }

signals:
    // The panels the screen state machine orders shown, passed on from its signals of the same
    // names; the screens show the panel named when the signal arrives.
#define DECLARER_PANNEAU(nom) void nom();
    PANNEAUX_SIGNAUX(DECLARER_PANNEAU)
#undef DECLARER_PANNEAU

public slots:
    // 0 and 180 are landscape, 90 and 270 portrait; any other value becomes 90.
    void setScreenRotationAngle(uint angle);

private:
    MEG* meg = nullptr;
    Watchdog* watchdog;
    const std::string nom = "QMLCPP";
    std::string corps_actuel;
    uint32_t ticks_sans_corps = 0;
    uint32_t angle_rotation = 90;
};
