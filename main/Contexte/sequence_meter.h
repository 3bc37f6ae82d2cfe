#pragma once
// The meter-values worker of a running charge, on a thread of its own: one pass a second until
// the lane's meter-values stop byte (global shared state) turns 1. The charge sequence creates
// it once the charge is confirmed and ends it by raising the byte.

#include <QObject>

#include <string>

class VoieDeCharge;

class Sequence_Meter : public QObject {
    Q_OBJECT
public:
    // intervalle: seconds between two MeterValues.
    Sequence_Meter(VoieDeCharge* voie, int intervalle);

    int get_intervalle() const { return intervalle; }

signals:
    void finished();

public slots:
    // Returns once the stop byte is 1, after emitting finished().
    void process();

private:
    const std::string tag = "METER";
    VoieDeCharge* const voie;
    const int intervalle;
};
