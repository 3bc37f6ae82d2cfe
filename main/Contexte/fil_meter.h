#pragma once
// The meter-values worker of one charge on a thread of its own, as the charge sequences run it:
// started once the charge is confirmed, ended through the lane's meter-values stop byte and
// joined before the sequence finishes, so the worker's thread object is never left to the event
// loop of a thread that has already finished.

#include <memory>

class QThread;
class Sequence_Meter;
class VoieDeCharge;

class FilMeter {
public:
    FilMeter();
    ~FilMeter();
    FilMeter(const FilMeter&) = delete;
    FilMeter& operator=(const FilMeter&) = delete;

    // intervalle: seconds between two MeterValues.
    void demarrer(VoieDeCharge* voie, int intervalle);
    bool estDemarre() const { return thread != nullptr; }
    // Raises the lane's stop byte and waits for the worker to end; nothing when not started.
    void terminer();

private:
    VoieDeCharge* voie = nullptr;
    std::unique_ptr<QThread> thread;
    std::unique_ptr<Sequence_Meter> meter;
};
