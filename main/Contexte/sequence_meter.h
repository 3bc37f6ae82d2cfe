#pragma once
// The meter-values worker of a running charge, on a thread of its own: one pass a second of the
// station clock until the lane's meter-values stop byte (global shared state) turns 1. Each
// pass sends the charge's energy as MeterValues at the charge point's sample interval and keeps
// the lane's charge file up to date: before each MeterValues (with its energy and time, so that
// the file covers every MeterValues queued), once when the transaction id first arrives, and 16
// passes after the last save. A closed charge's MeterValues is not sent. The charge sequence creates it once the charge is
// confirmed and ends it by raising the byte.
//
// A sample interval of 0 (or below) disables the periodic MeterValues, as in OCPP; the saves
// of the charge file go on. The worker's saves are refused once the lane's charge is closed
// (`VoieDeCharge::cloturerCharge`), under the lane's charge-file lock, so a pass that
// comes after the closing cannot bring a finished charge back into the file.

#include <QObject>

#include "system/clock.h"

#include <atomic>
#include <chrono>
#include <string>

class PDC;
class VoieDeCharge;

class Sequence_Meter : public QObject {
    Q_OBJECT
public:
    // intervalle: seconds between two MeterValues until the charge point's value is read.
    // Opens the lane's charge for the worker's saves.
    Sequence_Meter(VoieDeCharge* voie, int intervalle);

    // One pass without the wait: the interval, the MeterValues, the saves. process() runs it
    // once a second; tests run it directly.
    void passe();
    // Saves the lane's charge file (unless the charge is closed), then the save counter to 0.
    void sauvegarderCharge();

    int get_intervalle() const { return intervalle; }
    int get_compteurMeter() const { return compteurMeter; }
    int get_compteurSauvegarde() const { return compteurSauvegarde; }
    // Passes run so far.
    int get_passes() const { return passes; }
    // True once process() has done its last work on the worker (just before finished()): the
    // owner that joined the worker's thread reads it before deleting the worker, a hand-off
    // that the thread sanitizer sees (it does not see the one inside QThread::wait).
    bool estTermine() const { return termine.load(std::memory_order_acquire); }

    static constexpr int INTERVALLE_SAUVEGARDE = 15;

signals:
    void finished();

public slots:
    // Returns once the stop byte is 1, after emitting finished().
    void process();
    // Any thread: the worker looks at the stop byte now rather than at the end of its second
    // (its owner has just raised the byte and waits for it to end).
    void reveiller();

private:
    // Until that time of the station clock; returns early once the stop byte is 1.
    void attendreJusqua(std::chrono::steady_clock::time_point fin);
    void envoyerMeterValues();

    const std::string tag = "METER";
    VoieDeCharge* const voie;
    PDC* pdc = nullptr;
    bool pdcCherche = false;
    int compteurMeter = 0;
    int compteurSauvegarde = 0;
    int intervalle;
    bool transactionIdVu = false;
    std::atomic<int> passes{0};
    std::atomic<bool> termine{false};
    plateforme::Dormeur dormeur;
};
