/*
 * Builds the SMS command path: the interpreter gets the operator prefix, and the reader thread
 * starts only when the segment name, the lock path and a 6-character prefix are all present and
 * the segment initialises. The thread sleeps a random 100 to 300 ms between looks, and each look
 * takes the file lock, passes at most one complete record to the interpreter, and marks the record
 * read. The destructor sets arret under mutexArret and wakes the wait, so the thread returns.
 */
#include "remote_management/commandes_sms.h"

#include "Configuration/chargepointinfos.h"
#include "common/log.h"
#include "system/nom_fil.h"

#include <chrono>
#include <cstring>
#include <random>

namespace {

const char* const TAG_SEGMENT = "SHM";

}  // namespace

CommandesSMS::CommandesSMS(GestionOCPP* ocpp, const ChargePointInfos* infos)
    : sms(ocpp, infos != nullptr ? infos->get_sms_operator_prefix() : std::string())
{
    const std::string nom = infos != nullptr ? infos->get_sms_shm_name() : std::string();
    const std::string chemin = infos != nullptr ? infos->get_sms_shm_lock() : std::string();
    if (nom.empty() || chemin.empty()) {
        // The path's default state, not a fault: an ordinary line.
        log(NIVEAU_INFO, "Report en mémoire partagée - pas de mémoire renseignée");
        return;
    }
    if (sms.get_prefixe().size() != 6) {
        log(NIVEAU_ERREUR, "Report en mémoire partagée - préfixe opérateur \"" +
                               sms.get_prefixe() + "\" invalide (6 caractères), arret");
        return;
    }
    // The segment is kept only when initialiser() succeeds, so segment is set exactly when the
    // thread is started.
    auto candidat = std::make_unique<SHMSegment_BCommands>(TAG_SEGMENT, nom, chemin);
    if (!candidat->initialiser()) {
        log(NIVEAU_ERREUR, "Report en mémoire partagée - mémoire " + nom + " inutilisable");
        return;
    }
    segment = std::move(candidat);
    // The thread starts after segment is assigned, because each look reads segment.
    fil = std::thread(&CommandesSMS::lireCommandesSMSPartagees, this);
    plateforme::nommerFil(fil.native_handle(), "commandes-sms");
}

CommandesSMS::~CommandesSMS()
{
    {
        // arret is set under the mutex the wait uses, so the waiting predicate cannot miss it.
        // notify_all then cuts the pause short.
        std::lock_guard<std::mutex> verrou(mutexArret);
        arret = true;
    }
    reveil.notify_all();
    if (fil.joinable())
        fil.join();
}

void CommandesSMS::log(int niveau, const std::string& texte) const
{
    // A record's text may hold a URL with its password.
    journaliser(tag, niveau, masquer_mot_de_passe_url(texte));
}

void CommandesSMS::lireCommandesSMSPartagees()
{
    std::minstd_rand hasard(std::random_device{}());
    std::unique_lock<std::mutex> verrou(mutexArret);
    for (;;) {
        // 1 + (0..2) gives a pause of 100, 200 or 300 ms.
        const auto pause = std::chrono::milliseconds(100 * (1 + hasard() % 3));
        if (reveil.wait_for(verrou, pause, [this] { return arret; }))
            return;
        // The mutex is released while the segment is read, so the destructor is never blocked
        // behind a look.
        verrou.unlock();
        lireEnregistrement();
        verrou.lock();
    }
}

bool CommandesSMS::lireEnregistrement()
{
    if (!segment)
        return false;
    plateforme::VerrouFichier* verrou = segment->get_verrou();
    // A lock not taken just skips this look; the next pass tries again.
    if (verrou->verrouiller() != 0)
        return false;
    char* zone = segment->get_projection();
    bool remis = false;
    if (!segment->tailleIntacte()) {
        if (!incompletSignale)
            log(NIVEAU_ERREUR, "mémoire partagée réduite par un autre processus - non lue");
        incompletSignale = true;
    } else if (zone[0] == '\0') {
        incompletSignale = false;
    } else if (std::memchr(zone, '\0', segment->get_taille()) == nullptr) {
        // Being written without the lock, or not a record: left as it is.
        if (!incompletSignale)
            log(NIVEAU_ERREUR, "enregistrement sans fin de texte - ignoré");
        incompletSignale = true;
    } else {
        incompletSignale = false;
        // memchr above found a 0 inside the segment, so this copy stops inside the mapping.
        const std::string enregistrement(zone);
        // Only the text before the first ';' is logged here.
        log(NIVEAU_SMS, "(SMS / " + enregistrement.substr(0, enregistrement.find(';')) + ")");
        sms.nouvelle_commande(sms.get_prefixe() + enregistrement);
        // Clearing the first byte marks the record taken, so it is handed over once.
        zone[0] = '\0';
        remis = true;
    }
    // Reached on every branch once the lock is held, so it is never left locked.
    verrou->deverrouiller();
    return remis;
}
