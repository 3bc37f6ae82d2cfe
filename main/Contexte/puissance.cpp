/*
 * Starts, tracks and stops the charge sequences of the station's lanes, and follows the power
 * unit's state. demandeLancement checks a lane, then lancer builds a DC or AC sequence on a new
 * QThread, wires it to the arretCharge broadcast and records it in threadsCharge. The sequence's
 * sequencefinie signal comes back to arretThreadCharge, which drops the lane's entries.
 * threadsCharge is the state shared between those paths and is only touched under mutex.
 */
#include "Contexte/puissance.h"

#include "Configuration/etat_global.h"
#include "Contexte/sequenceac.h"
#include "Contexte/sequencedc.h"
#include "Contexte/voiedecharge.h"
#include "Esclaves/esclave.h"
#include "Modeles/Elements/PointDeCharges/outils_modele.h"
#include "Modeles/Elements/PointDeCharges/unitedecontrole.h"
#include "common/passage_fil.h"

// Any of the boards may be null, and each non-null one is named in the log line: a GPU at address
// 5 and an MBMU at 7 give "CONSTRUCTEUR ---> ( GPU / 5) ( MBMU / 7) ".
Puissance::Puissance(Esclave* carteMBMU_, Esclave* carteGPU_, Esclave* carteGPUEsclave_)
    : carteGPU(carteGPU_), carteGPUEsclave(carteGPUEsclave_), carteMBMU(carteMBMU_),
      voies(listeVoies)
{
    if (carteGPU != nullptr)
        carteGPU->B().ecrire(0, 18, 0);
    std::string ligne = "CONSTRUCTEUR";
    if (carteGPU != nullptr || carteGPUEsclave != nullptr || carteMBMU != nullptr)
        ligne += " ---> ";
    if (carteGPU != nullptr)
        ligne += "( GPU / " + std::to_string(carteGPU->getAdresse()) + ") ";
    if (carteGPUEsclave != nullptr)
        ligne += "( GPU slave(1) / " + std::to_string(carteGPUEsclave->getAdresse()) + ") ";
    if (carteMBMU != nullptr)
        ligne += "( MBMU / " + std::to_string(carteMBMU->getAdresse()) + ") ";
    journaliser(tag, NIVEAU_INFO, ligne);
}

// Walks the copied lane list without stopping at the first match, so when several lanes share an
// id the last one is returned; null entries are skipped.
VoieDeCharge* Puissance::chercherVoie(unsigned idVoie) const
{
    VoieDeCharge* trouvee = nullptr;
    for (VoieDeCharge* voie : voies)
        if (voie != nullptr && voie->get_id() == idVoie)
            trouvee = voie;
    return trouvee;
}

// True while threadsCharge holds an entry for the lane, that is from lancer until
// arretThreadCharge removes it, whether or not the thread object still exists.
bool Puissance::sequenceEnCours(unsigned idVoie) const
{
    std::lock_guard<std::mutex> verrou(mutex);
    for (const InfosThreadCharge& infos : threadsCharge)
        if (infos.idVoie == idVoie)
            return true;
    return false;
}

// Each refusal returns 2: unknown lane, lane without connector or board, sequence already
// registered, connector neither free nor reserved, DC board without a GPU power unit, board
// neither DC nor AC. forcer lifts only the connector-status check.
int Puissance::demandeLancement(unsigned idVoie, bool forcer)
{
    VoieDeCharge* voie = chercherVoie(idVoie);
    if (voie == nullptr) {
        journaliser(tag, NIVEAU_INFO, "[demandeLancement] voie non trouvée " + std::to_string(idVoie));
        return 2;
    }
    if (voie->get_connecteur() == nullptr || voie->get_carte() == nullptr) {
        journaliser(tag, NIVEAU_ERREUR,
                    "[demandeLancement] voie " + std::to_string(idVoie) + " sans " +
                        (voie->get_connecteur() == nullptr ? "connecteur" : "carte") +
                        " - lancement refusé");
        return 2;
    }
    // One sequence per lane: a second one would drive the same board registers.
    if (sequenceEnCours(idVoie)) {
        journaliser(tag, NIVEAU_ERREUR,
                    "[demandeLancement] séquence déjà en cours sur la voie " +
                        std::to_string(idVoie) + " - lancement refusé");
        return 2;
    }
    if (!forcer) {
        const int statut = voie->get_statutConnecteur();
        if (statut != STATUT_DISPONIBLE && statut != STATUT_RESERVE) {
            journaliser(tag, NIVEAU_INFO, "[demandeLancement] Etat de voie != disponible OU != réservé");
            return 2;
        }
    } else {
        journaliser(tag, NIVEAU_ATTENTION, "[demandeLancement] forced launch");
    }

    Esclave* carte = voie->get_carte();
    // The DC sequence needs carteGPU to be an EsclaveGPU; a null or other kind of board leaves gpu
    // null, which refuses DC lanes while AC lanes still launch.
    auto* gpu = dynamic_cast<EsclaveGPU*>(carteGPU);
    if (carte->estDC() && gpu == nullptr) {
        journaliser(tag, NIVEAU_ERREUR,
                    "[demandeLancement] voie " + std::to_string(idVoie) +
                        ": charge DC non disponible - lancement refusé (pas d'unité de "
                        "puissance)");
        return 2;
    }
    if (!carte->estDC() && !carte->estAC())
        return 2;
    // A new charge from here on: a stop still pending for the lane's earlier one must not reach
    // it. Counted before the sequence exists, whose construction may launch at once.
    voie->compterLancement();
    if (carte->estDC())
        lancer(new SequenceDC(voie, gpu), idVoie);
    else
        lancer(new SequenceAC(voie), idVoie);
    return 0;
}

// arretCharge reaches every running sequence, which filters on its own lane. sequencefinie crosses
// back to this object's thread as a queued call. finished quits the thread and schedules the
// sequence's deletion, and the finished thread deletes itself, which nulls the QPointer kept in
// threadsCharge.
template <typename Sequence> void Puissance::lancer(Sequence* sequence, unsigned idVoie)
{
    auto* thread = new QThread();
    thread->setObjectName("charge-" + QString::number(idVoie));
    sequence->moveToThread(thread);
    connect(this, &Puissance::arretCharge, sequence, &Sequence::findesequence);
    connect(sequence, &Sequence::sequencefinie, this, &Puissance::arretThreadCharge);
    connect(sequence, &Sequence::finished, thread, &QThread::quit);
    connect(sequence, &Sequence::finished, sequence, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::started, sequence, &Sequence::process);
    annoncerFinDeFil(thread);
    {
        std::lock_guard<std::mutex> verrou(mutex);
        threadsCharge.push_back({thread, idVoie});
    }
    thread->start();
}

// Only whether the whole list is empty is checked, not the lane: with any sequence running the
// signal goes out, and each sequence ignores ids other than its own.
void Puissance::demandeArret(unsigned idVoie)
{
    bool vide = false;
    {
        std::lock_guard<std::mutex> verrou(mutex);
        vide = threadsCharge.empty();
    }
    if (vide) {
        journaliser(tag, NIVEAU_INFO,
                    "[demandeArret] Pointeur nul sur thread de séquence de charge, signal "
                    "arretCharge non émit");
        return;
    }
    emit arretCharge(idVoie);
}

// Removes every entry of the lane and keeps the others in order. One chargeStopee is emitted per
// removed entry, after the lock is dropped, so a directly connected receiver calling
// get_voiesEnCharge does not lock the mutex a second time.
void Puissance::arretThreadCharge(uint idVoie)
{
    int retires = 0;
    {
        std::lock_guard<std::mutex> verrou(mutex);
        std::vector<InfosThreadCharge> gardes;
        for (InfosThreadCharge& infos : threadsCharge) {
            if (infos.idVoie == idVoie)
                ++retires;
            else
                gardes.push_back(std::move(infos));
        }
        threadsCharge.swap(gardes);
    }
    for (int i = 0; i < retires; ++i) {
        journaliser(tag, NIVEAU_INFO, "Retrait des infos pour voie " + std::to_string(idVoie));
        emit chargeStopee();
    }
}

std::vector<unsigned> Puissance::get_voiesEnCharge() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    std::vector<unsigned> ids;
    for (const InfosThreadCharge& infos : threadsCharge)
        ids.push_back(infos.idVoie);
    return ids;
}

// The returned pointer can already be null when the thread has finished and deleted itself while
// its entry remains.
QPointer<QThread> Puissance::get_threadCharge(unsigned idVoie) const
{
    std::lock_guard<std::mutex> verrou(mutex);
    for (const InfosThreadCharge& infos : threadsCharge)
        if (infos.idVoie == idVoie)
            return infos.thread;
    return nullptr;
}

// Also true when there is no GPU board at all, not only when its communication state reads 0.
bool Puissance::gpuNeCommuniquePas() const
{
    return carteGPU == nullptr || carteGPU->get_etatCommunication() == 0;
}

// Codes 1 and 2 are the two fault states that gpuEnDefaut tests; any value outside 0..3 gives
// "ETAT INCONNU".
std::string Puissance::texteEtatGPU(int etat)
{
    switch (etat) {
    case 0: return "A L'ARRET";
    case 1: return "EN DEFAUT RESETABLE";
    case 2: return "EN DEFAUT PERMANENT";
    case 3: return "EN FONCTIONNEMENT";
    default: return "ETAT INCONNU";
    }
}

std::string Puissance::texteEtatGPU() const
{
    return texteEtatGPU(etatGPU);
}

// Polls the power unit's state register and logs only on a change, so repeated calls with a steady
// state stay silent; without a GPU board etatGPU keeps its initial 0.
void Puissance::actualiserEtatGPU()
{
    if (carteGPU == nullptr)
        return;
    const int etat = carteGPU->C().lire(0, 58);
    if (etat == etatGPU)
        return;
    etatGPU = etat;
    journaliser(tag, NIVEAU_INFO, "GPU: " + texteEtatGPU(etat));
}
