/*
 * Implements the CAN socket manager. Received frames go from the endpoint through recv_MSG into
 * the ring, then through traiterReceptions to the handler of their identifier; traiterEmissions
 * counts down the transmit list and writes the frames that are due through envoyer. Three mutexes
 * keep the ring, the handler and filter tables, and the transmit list apart, and no handler and no
 * write runs under the ring or handler lock. Filters registered before ouvrir are stored and
 * installed when it succeeds. Controller error frames and gererTimeout both end in traiterErreur,
 * which restarts the interface only on bus-off or a passive or overflowing controller.
 */
#include "Cartes/gestionnaire_can.h"

#include "common/log.h"
#include "system/clock.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <QThread>

#include <net/if.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

// Identifiers of frames that do not show that the boards are alive: the station-inputs frames
// of the other stations and three broadcast frames.
bool estTrameVivante(canid_t brut)
{
    // Compares the raw identifier as read, flag bits included, so these values carry the
    // extended-frame flag.
    switch (brut) {
    case 0x81A01100:
    case 0x81A01200:
    case 0x81A01300:
    case 0x81C00100:
        return false;
    default:
        return true;
    }
}

constexpr can_err_mask_t MASQUE_ERREURS = CAN_ERR_CRTL | CAN_ERR_BUSOFF;  // 0x44
// With SocketCAN filters a frame passes when its identifier and the filter's agree on the mask
// bits, so only the low 24 bits of each registered identifier are compared.
constexpr uint32_t MASQUE_FILTRE = 0x00FFFFFF;
constexpr auto INTERVALLE_JOURNAL_EMISSION = std::chrono::seconds(10);

// Always eight lower-case digits with leading zeros, e.g. 0x1A gives "0000001a".
std::string hex8(uint32_t valeur)
{
    char texte[16];
    std::snprintf(texte, sizeof texte, "%08x", valeur);
    return texte;
}

}  // namespace

// The ring keeps one slot empty to tell full from empty, so its 2000 slots hold at most 1999
// waiting frames.
Gestionnaire_can::Gestionnaire_can(const std::string& nomInterface_)
    : nomInterface(nomInterface_), anneau(TAILLE_ANNEAU), derniereReception(maintenant())
{
    // Head of the handler list: identifier 0, a handler that does nothing.
    receptions.push_back({0, [](Gestionnaire_can*, uint32_t, uint8_t*) {}, 1});
}

Gestionnaire_can::~Gestionnaire_can() = default;

// Whole seconds of the station's wall clock; the liveness check and get_echeanceSilence compare
// these values.
time_t Gestionnaire_can::maintenant()
{
    return std::chrono::system_clock::to_time_t(plateforme::horloge().wall());
}

void Gestionnaire_can::log(int niveau, const std::string& texte) const
{
    journaliser(tag, niveau, texte);
}

int Gestionnaire_can::ouvrir()
{
    // A second call neither reopens the endpoint nor creates a second notifier.
    if (endpoint)
        return 1;
    std::string erreur;
    auto ouvert = plateforme::can::open(nomInterface, &erreur);
    if (!ouvert) {
        // Retried by the owner: said once, not at every attempt.
        if (!ouvertureSignalee)
            log(NIVEAU_ERREUR, "Error while opening socket (" + erreur + ")");
        ouvertureSignalee = true;
        return -1;
    }
    endpoint = std::move(ouvert);
    ouvertureSignalee = false;
    log(NIVEAU_INFO, nomInterface + " at index " + std::to_string(if_nametoindex(nomInterface.c_str())));
    // A failed error mask is logged but does not stop the opening: frames are still received.
    if (!endpoint->setErrorMask(MASQUE_ERREURS)) {
        log(NIVEAU_ERREUR, "Erreur sur affectation filtre des erreurs pour socket: " +
                               std::to_string(endpoint->fd()) + " -1");
        std::perror("setsockopt");
    }
    // Installs the filters that ajouterReception stored while no endpoint existed.
    appliquerFiltres();
    // The notifier belongs to the calling thread, so recv_MSG runs on that thread's event loop.
    notifier = std::make_unique<QSocketNotifier>(endpoint->fd(), QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &Gestionnaire_can::recv_MSG);
    return 1;
}

bool Gestionnaire_can::estOuvert() const
{
    return endpoint != nullptr;
}

void Gestionnaire_can::ajouterReception(uint32_t identifiant, Traitement traitement,
                                        uint8_t drapeau)
{
    {
        std::lock_guard<std::mutex> verrou(mutexReception);
        // traiterReceptions stops at the first entry with a matching identifier, so registering
        // the same identifier twice leaves the second handler unused.
        receptions.push_back({identifiant, std::move(traitement), drapeau});
        filtres.push_back({identifiant, MASQUE_FILTRE});
    }
    log(NIVEAU_INFO, "IN: 0x" + hex8(identifiant));
    // Before ouvrir the filter is only stored; the whole list is sent to the endpoint each time.
    if (endpoint && !endpoint->setFilters(filtres)) {
        char texte[32];
        std::snprintf(texte, sizeof texte, "%x", identifiant);
        log(NIVEAU_ERREUR, std::string("trame en réception: ") + texte + " - " +
                               "Erreur sur affectation filtre raw: -1");
        std::perror("setsockopt");
    }
}

void Gestionnaire_can::appliquerFiltres()
{
    std::lock_guard<std::mutex> verrou(mutexReception);
    // With no filter registered, nothing is sent and the endpoint keeps its current filter.
    if (!filtres.empty() && !endpoint->setFilters(filtres)) {
        log(NIVEAU_ERREUR, "Erreur sur affectation filtre raw: -1");
        std::perror("setsockopt");
    }
}

void Gestionnaire_can::ajouterEmission(uint32_t identifiant, Encodeur encodeur, uint8_t actif,
                                       uint8_t periodique, int32_t periode,
                                       MessageCan_s message)
{
    {
        std::lock_guard<std::mutex> verrou(mutexEmission);
        // The countdown starts at the period: a period of 2 sends at the third tick and then at
        // every third tick; a period of 0 sends at every tick.
        emissions.push_back({identifiant, actif, periodique, periode, periode, std::move(encodeur),
                             message, plateforme::horloge().monotonic()});
    }
    // The owner's thread may sleep until its next frame is due: it counts this one from now on.
    if (QThread::currentThread() != thread()) {
        if (QAbstractEventDispatcher* boucle = QAbstractEventDispatcher::instance(thread()))
            boucle->wakeUp();
    }
}

std::size_t Gestionnaire_can::get_nombreEmissions() const
{
    std::lock_guard<std::mutex> verrou(mutexEmission);
    return emissions.size();
}

int Gestionnaire_can::envoyer(uint32_t identifiant, const uint8_t data[8])
{
    can_frame trame{};
    // The extended flag is always set, so identifiers are sent as 29-bit frames.
    trame.can_id = identifiant | CAN_EFF_FLAG;
    trame.can_dlc = 8;
    std::memcpy(trame.data, data, 8);
    // Reported as the cause when there is no endpoint, since no errno was set.
    int erreur = ENOTCONN;
    if (endpoint) {
        if (endpoint->write(trame) == static_cast<int>(sizeof trame))
            return 1;
        erreur = errno;
    }
    ++echecsEmission;
    std::lock_guard<std::mutex> verrou(mutexJournalEmission);
    const auto instant = plateforme::horloge().monotonic();
    ++echecsNonJournalises;
    // The first failure is logged at once; later ones at most every 10 s with the count since the
    // last log, e.g. failures at 0 s, 3 s, 6 s and 10 s give logs at 0 s ("1") and at 10 s ("3").
    if (!echecEmissionJournalise ||
        instant - dernierJournalEmission >= INTERVALLE_JOURNAL_EMISSION) {
        echecEmissionJournalise = true;
        log(NIVEAU_ERREUR, "Erreur d'envoi de la trame 0x" + hex8(identifiant) + ": " +
                               std::strerror(erreur) + " (" +
                               std::to_string(echecsNonJournalises) + " échec(s))");
        dernierJournalEmission = instant;
        echecsNonJournalises = 0;
    }
    return -1;
}

void Gestionnaire_can::recv_MSG()
{
    if (!endpoint) {
        log(NIVEAU_ERREUR, "************ socket is down ****************");
        return;
    }
    bool vivante = false;
    can_frame trame{};
    // A zero timeout makes the loop read until the endpoint is empty, so one notification drains
    // every waiting frame.
    while (endpoint->read(trame, 0) >= 1) {
        if (trame.can_id & CAN_ERR_FLAG) {
            char octets[40];
            int n = 0;
            for (int i = 0; i < 8; ++i)
                n += std::snprintf(octets + n, sizeof octets - static_cast<std::size_t>(n),
                                   "%2x ", trame.data[i]);
            log(NIVEAU_INFO, "X: " + hex8(trame.can_id) + " -  " + octets);
            if (redemarrageAutorise)
                traiterErreur(nomInterface, trame.can_id, trame.data);
        } else {
            std::lock_guard<std::mutex> verrou(mutexAnneau);
            // Full when advancing the write index would meet the read index.
            const int suivant = (indexEcriture + 1) % TAILLE_ANNEAU;
            if (suivant == indexLecture) {
                ++tramesPerdues;  // ring full: the new frame is dropped, the pending ones kept
            } else {
                MessageCan_s& m = anneau[static_cast<std::size_t>(indexEcriture)];
                // Flag bits are stripped here, so handlers and the reception table see the bare
                // 29-bit identifier.
                m.id = trame.can_id & CAN_EFF_MASK;
                m.dlc = trame.can_dlc;
                std::memcpy(m.data, trame.data, 8);
                indexEcriture = suivant;
                ++tramesRecues;
            }
        }
        if (estTrameVivante(trame.can_id))
            vivante = true;
    }
    const uint32_t pertesSocket = endpoint->drops();
    // Unsigned subtraction gives the right difference across the counter's wrap: seen 0xFFFFFFFE,
    // now 1, gives 3.
    tramesPerduesSocket += static_cast<uint32_t>(pertesSocket - pertesSocketVues);
    pertesSocketVues = pertesSocket;
    // Set once per drain, and only when a frame showed the boards alive; get_echeanceSilence adds
    // 2 s to it.
    if (vivante)
        derniereReception = maintenant();
}

void Gestionnaire_can::traiterReceptions()
{
    for (;;) {
        MessageCan_s trame;
        {
            std::lock_guard<std::mutex> verrou(mutexAnneau);
            if (indexLecture == indexEcriture)
                return;
            // Each frame is taken under the ring lock and the lock is released before its handler
            // runs, so recv_MSG can keep storing meanwhile.
            trame = anneau[static_cast<std::size_t>(indexLecture)];
            indexLecture = (indexLecture + 1) % TAILLE_ANNEAU;
        }
        Traitement traitement;
        {
            std::lock_guard<std::mutex> verrou(mutexReception);
            // The handler is copied and called outside mutexReception, so a handler may itself
            // call ajouterReception without locking the same mutex twice.
            for (const auto& entree : receptions) {
                if (entree.identifiant == trame.id) {
                    traitement = entree.traitement;
                    break;
                }
            }
        }
        // A frame without handler is dropped; the ones behind it are not held up.
        if (!traitement) {
            ++tramesSansTraitement;
            continue;
        }
        traitement(this, trame.id, trame.data);
        ++tramesTraitees;
    }
}

void Gestionnaire_can::traiterEmissions()
{
    traiterEmissions(plateforme::horloge().monotonic());
}

void Gestionnaire_can::traiterEmissions(std::chrono::steady_clock::time_point echeancePasse)
{
    struct AEnvoyer {
        uint32_t identifiant;
        uint8_t data[8];
    };
    std::vector<AEnvoyer> lot;
    {
        std::lock_guard<std::mutex> verrou(mutexEmission);
        for (auto it = emissions.begin(); it != emissions.end();) {
            // Entries queued after the deadline are skipped without counting down, so they start
            // at the next tick.
            if (it->identifiant == 0 || !it->actif || it->depuis > echeancePasse) {
                ++it;
                continue;
            }
            if (it->compteur != 0) {
                --it->compteur;
                ++it;
                continue;
            }
            // The encoder runs under mutexEmission, so it must not call ajouterEmission or
            // get_nombreEmissions on this manager.
            if (it->encodeur)
                it->encodeur(this, it->identifiant, it->message.data);
            it->message.dlc = 8;
            AEnvoyer envoi{it->identifiant, {}};
            std::memcpy(envoi.data, it->message.data, 8);
            lot.push_back(envoi);
            if (it->periodique) {
                it->compteur = it->periode;
                ++it;
            } else {
                // A one-shot entry leaves the list after its single sending.
                it = emissions.erase(it);
            }
        }
    }
    // Frames are written after the lock is released, so a slow or failing write never holds up
    // ajouterEmission.
    for (const auto& envoi : lot)
        envoyer(envoi.identifiant, envoi.data);
}

int Gestionnaire_can::ticksAvantEmission() const
{
    std::lock_guard<std::mutex> verrou(mutexEmission);
    int ticks = -1;
    for (const auto& entree : emissions) {
        // A negative countdown only goes further down: such an entry never sends.
        if (entree.identifiant == 0 || !entree.actif || entree.compteur < 0)
            continue;
        // Keeps the smallest countdown; with countdowns 3 and 1 the result is 1: one tick counts
        // down, the next one sends.
        if (ticks < 0 || entree.compteur < ticks)
            ticks = entree.compteur;
    }
    return ticks;
}

void Gestionnaire_can::set_receptionSurveillee(bool surveillee)
{
    // Before ouvrir there is no notifier and the call does nothing.
    if (notifier)
        notifier->setEnabled(surveillee);
}

void Gestionnaire_can::gererTimeout()
{
    if (!redemarrageAutorise) {
        log(NIVEAU_ATTENTION, "--------> CAN timeout, no frames received (reset disabled)");
        return;
    }
    log(NIVEAU_ATTENTION, "--------> CAN timeout, no frames received");
    // Builds the controller error frame of a receive overflow, which traiterErreur treats as a
    // reason to restart.
    const uint8_t data[8] = {0, CAN_ERR_CRTL_RX_OVERFLOW, 0, 0, 0, 0, 0, 0};
    traiterErreur(nomInterface, CAN_ERR_FLAG | CAN_ERR_CRTL, data);
}

void Gestionnaire_can::traiterErreur(const std::string& nom, uint32_t classe,
                                     const uint8_t data[8])
{
    const bool busOff = classe & CAN_ERR_BUSOFF;
    // A controller error with only warning bits in data[1] does not restart the interface.
    const bool controleur = data[1] & (CAN_ERR_CRTL_RX_PASSIVE | CAN_ERR_CRTL_TX_PASSIVE |
                                       CAN_ERR_CRTL_RX_OVERFLOW);
    if (!busOff && !controleur)
        return;
    redemarrerInterface(nom);
}

void Gestionnaire_can::redemarrerInterface(const std::string& nom)
{
    // Counted at each attempt, whether its steps succeed or not.
    ++redemarrages;
    // Each step's command has its bound (plateforme::can::kInterfaceCommandTimeout): one that
    // hangs is logged with its outcome and this thread, which decodes the emergency stop, goes
    // on.
    for (const bool haut : {false, true}) {
        std::string raison;
        // The up step is tried even when the down step failed.
        if (plateforme::can::setInterfaceUp(nom, haut, &raison))
            continue;
        log(NIVEAU_ERREUR, " ***** Erreur sur redémarrage interface (étape " + nom +
                               (haut ? " -> ON)" : " -> OFF)"));
        log(NIVEAU_ERREUR, raison);
    }
    ::usleep(1000);
}
