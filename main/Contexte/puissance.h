#pragma once
// The station's power manager: starts the charge sequence that fits a lane's board on a thread
// of its own, relays stop requests to the running sequences, keeps the list of running
// sequence threads, and watches the power unit for the main loop.
//
// It lives in the context thread; demandeArret is also called from a sequence's thread when a
// sequence stops its own charge, so the list of running sequences is under a mutex.

#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class Esclave;
class VoieDeCharge;

// A running sequence: its thread (which deletes itself once the sequence has finished) and
// its lane.
struct InfosThreadCharge {
    QPointer<QThread> thread;
    unsigned idVoie = 0;
};

class Puissance : public QObject {
    Q_OBJECT
public:
    // Copies the global lane list: lanes created afterwards are not seen.
    Puissance(Esclave* carteMBMU, Esclave* carteGPU, Esclave* carteGPUEsclave);

    // 0 when a sequence was created and started; 2 when refused (logged).
    int demandeLancement(unsigned idVoie, bool forcer);
    void demandeArret(unsigned idVoie);
    void actualiserEtatGPU();

    Esclave* get_carteGPU() const { return carteGPU; }
    int get_etatGPU() const { return etatGPU; }
    bool gpuEnDefaut() const { return etatGPU == 1 || etatGPU == 2; }
    bool gpuEnDefautPermanent() const { return etatGPU == 2; }
    bool gpuEnDefautResetable() const { return etatGPU == 1; }
    bool gpuNeCommuniquePas() const;
    std::string texteEtatGPU() const;
    static std::string texteEtatGPU(int etat);

    // Lanes with a running sequence, in start order.
    std::vector<unsigned> get_voiesEnCharge() const;
    // The thread of the lane's running sequence; null when none runs.
    QPointer<QThread> get_threadCharge(unsigned idVoie) const;

signals:
    void arretCharge(uint idVoie);
    void chargeStopee();

public slots:
    void arretThreadCharge(uint idVoie);

private:
    VoieDeCharge* chercherVoie(unsigned idVoie) const;
    bool sequenceEnCours(unsigned idVoie) const;
    // Moves the sequence to a new thread, wires it to this manager and starts it.
    template <typename Sequence> void lancer(Sequence* sequence, unsigned idVoie);

    const std::string tag = "PUI.CE";
    Esclave* const carteGPU;
    Esclave* const carteGPUEsclave;
    Esclave* const carteMBMU;
    std::atomic<int> etatGPU{0};
    const std::deque<VoieDeCharge*> voies;
    mutable std::mutex mutex;
    std::vector<InfosThreadCharge> threadsCharge;
};
