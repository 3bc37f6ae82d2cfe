/*
 * Implements the charging lane. Register reads and writes go through the board's B and C tables at
 * the lane's data group. Remote commands are carried out by a single-shot timer step about once a
 * second. Three counters under the launch lock decide what a stop reaches: numeroCharge (charges
 * launched), numeroFini (last charge whose end phase began) and arretsDemandes (stops asked). The
 * first two decide whether a stop reaches a charge; the third decides whether a launch that waited
 * may still go on. The stop reason, the selected time, the sensor boards and the presence result
 * sit behind the lane mutex.
 */
#include "Contexte/voiedecharge.h"

#include "Contexte/puissance.h"
#include "Contexte/suivi_presence_ve.h"
#include "Contexte/suivi_statut_notif.h"
#include "Esclaves/esclave.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/connecteur_chademo.h"
#include "Modeles/Elements/PointDeCharges/outils_modele.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "Modeles/Elements/PointDeCharges/sysmodel.h"
#include "Sessions/session.h"

#include <algorithm>

namespace {

// The timer is single-shot and restarted only at the end of each step, so steps never overlap and
// start at least this far apart.
constexpr int PERIODE_COMMANDES_MS = 1000;

}  // namespace

// Codes with no case, such as RAISON_OTHER (4) or the unnamed 6, fall to the default and read as
// "Other".
std::string texteRaisonArret(int raison)
{
    switch (raison) {
    case RAISON_EMERGENCY_STOP: return "EmergencyStop";
    case RAISON_EV_DISCONNECTED: return "EVDisconnected";
    case RAISON_HARD_RESET: return "HardReset";
    case RAISON_LOCAL: return "Local";
    case RAISON_POWER_LOSS: return "PowerLoss";
    case RAISON_REMOTE: return "Remote";
    case RAISON_SOFT_RESET: return "SoftReset";
    case RAISON_UNLOCK_COMMAND: return "UnlockCommand";
    default: return "Other";
    }
}

VoieDeCharge::VoieDeCharge(uint32_t datagroup_, uint32_t id_, bool enabled_, Esclave* carte_,
                           GestionOCPP* ocpp_, SysModel* modele_)
    : carte(carte_),
      ocpp(ocpp_),
      datagroup(datagroup_),
      id(id_),
      tag("V   " + std::to_string(id_)),
      modele(modele_),
      infosTransaction(this),
      infosCharge(this),
      enabled(enabled_)
{
    journaliser(tag, NIVEAU_INFO,
                std::string("New VOIE object | ") + (carte ? carte->get_typeTexte() : "") +
                    " card " + (carte ? carte->getNom() : "") + " datagroup " +
                    std::to_string(datagroup) + " | internal ID: " + std::to_string(id) +
                    " | enabled: " + (enabled ? "1" : "0"));
    if (carte != nullptr && carte->estAC()) {
        ecrire('C', 1, 1);
        ecrire('C', 47, 0);
    } else if (carte != nullptr && carte->estDC()) {
        ecrire('C', 10, 1);
    }
    // 00:00:00 counts as no time chosen: the launch path replaces it with 23:59:59.
    set_tempsSelectionne(QTime(0, 0, 0));
    // Only an enabled lane runs the command step and owns the two trackers. A disabled lane's
    // pending command is stored but never carried out, and its tracker pointers stay null.
    if (enabled) {
        minuterieCommandes.setSingleShot(true);
        connect(&minuterieCommandes, &QTimer::timeout, this,
                &VoieDeCharge::gestionCommandesADistance);
        minuterieCommandes.start(PERIODE_COMMANDES_MS);
        suiviPresenceVE = std::make_unique<SuiviPresenceVE>(this);
        suiviStatutNotif = std::make_unique<SuiviStatutNotif>(this);
    }
    if (carte != nullptr && carte->estDC()) {
        ecrire('C', 15, 999);
        ecrire('C', 16, 999);
        ecrire('C', 17, 999);
    } else if (carte != nullptr && carte->estAC()) {
        ecrire('C', 3, 999);
        ecrire('C', 8, 999);
    }
}

VoieDeCharge::~VoieDeCharge() = default;

// Any table letter other than 'B' writes table C. Without a board the write is silently dropped.
void VoieDeCharge::ecrire(char table, int registre, int valeur)
{
    if (carte == nullptr)
        return;
    TableRegistres& t = table == 'B' ? carte->B() : carte->C();
    t.ecrire(static_cast<int>(datagroup), registre, valeur);
}

// 0 without a board, so estPriseVerrouillee reads a board-less lane as unlocked.
int VoieDeCharge::lireB(int registre) const
{
    return carte == nullptr ? 0 : carte->B().lire(static_cast<int>(datagroup), registre);
}

int VoieDeCharge::executerCommande(int commande, bool forcer)
{
    switch (commande) {
    // Checks run in order: connector status unless forced, power manager present, no unsaved
    // previous end, then the power manager's own answer. Its 1 is passed through and any other
    // non-zero answer becomes 2.
    case COMMANDE_LANCEMENT: {
        const int statut = get_statutConnecteur();
        if (!forcer && statut != STATUT_DISPONIBLE && statut != STATUT_RESERVE)
            return 2;
        if (puissance == nullptr) {
            journaliser(tag, NIVEAU_ERREUR, "[executerCommande] pas de gestionnaire de puissance");
            return 2;
        }
        // The charge file still holds the previous charge's end, whose StopTransaction the
        // saved requests have refused so far: a new charge would write over it.
        if (finEnAttente()) {
            journaliser(tag, NIVEAU_ERREUR,
                        "[executerCommande] StopTransaction de la charge précédente non "
                        "sauvegardé - lancement refusé");
            return 2;
        }
        const int resultat = puissance->demandeLancement(id, forcer);
        if (resultat == 1)
            return 1;
        if (resultat != 0)
            return 2;
        const QTime temps = get_tempsSelectionne();
        // With the 24 h default, tempsRestantMs starts at 23·3600000 + 59·60000 + 59·1000 =
        // 86399000 ms.
        if (temps.isNull() || temps == QTime(0, 0, 0, 0)) {
            journaliser(tag, NIVEAU_INFO,
                        "[executerCommande] Temps de charge sélectionné nul, affectation d'un temps "
                        "max par défaut de 24h");
            set_tempsSelectionne(QTime(23, 59, 59));
        }
        return 0;
    }
    // Counts the stop but sets no reason, so the StopTransaction keeps whatever reason is set by
    // then.
    case COMMANDE_ARRET:
        compterArret();
        if (puissance != nullptr)
            puissance->demandeArret(id);
        return 0;
    case COMMANDE_ARRET_RESET:
        // The emergency stop acts first: its reason, which counts the stop (a launch that waits
        // is cancelled by it, one being made finishes its writes first), then the boards' stop.
        // The power manager's request, which may log, comes last.
        set_etatCommande(RAISON_EMERGENCY_STOP);
        if (carte != nullptr && carte->estAC()) {
            ecrire('B', 1, 1);
            set_commandeACDemandee(true);
        } else if (carte != nullptr && carte->estDC()) {
            ecrire('B', 0, 4);
        }
        if (puissance != nullptr)
            puissance->demandeArret(id);
        return 0;
    default:
        return 0;
    }
}

// Captures the charge number at the time of the call. Stop asked during charge 5: (5 << 32) | 2.
// If a launch raises the number to 6 before the step runs, arretEncoreValable(5) fails and the
// stop is dropped. A launch command runs whatever its number.
void VoieDeCharge::set_commande(int type)
{
    if (type == COMMANDE_AUCUNE || type == COMMANDE_LANCEMENT || type == COMMANDE_ARRET ||
        type == COMMANDE_ARRET_RESET)
        commandeEnAttente = commandePour(type, get_numeroCharge());
}

void VoieDeCharge::gestionCommandesADistance()
{
    // Taken and cleared at once, so that a command set while this one runs is not lost.
    const uint64_t enAttente = commandeEnAttente.exchange(COMMANDE_AUCUNE);
    const int commande = commandeDe(enAttente);
    if (commande == COMMANDE_LANCEMENT)
        executerCommande(COMMANDE_LANCEMENT, false);
    else if ((commande == COMMANDE_ARRET || commande == COMMANDE_ARRET_RESET) &&
             arretEncoreValable(numeroDe(enAttente)))
        executerCommande(commande, false);
    // Restarted after the command has run, so a slow command delays the next step rather than
    // stacking steps.
    minuterieCommandes.start(PERIODE_COMMANDES_MS);
}

unsigned VoieDeCharge::get_numeroCharge() const
{
    std::lock_guard<std::mutex> verrou(verrouLancement);
    return numeroCharge;
}

void VoieDeCharge::compterLancement()
{
    std::lock_guard<std::mutex> verrou(verrouLancement);
    ++numeroCharge;
}

// A late mark from an earlier charge is ignored. Example: charge 4 marking after charge 5 was
// counted leaves charge 5 stoppable.
void VoieDeCharge::marquerFinDeCharge(unsigned numero)
{
    std::lock_guard<std::mutex> verrou(verrouLancement);
    if (numero == numeroCharge)
        numeroFini = numero;
}

bool VoieDeCharge::get_chargeArretable() const
{
    std::lock_guard<std::mutex> verrou(verrouLancement);
    // Both counters start at 0, so a lane holds nothing to stop until its first compterLancement.
    return numeroFini != numeroCharge;
}

// No board gives coupee. A board without a connector gives the default SortieCarte. A board whose
// communication state is 0 gives inconnue, whatever was read.
SortieCarte VoieDeCharge::get_sortieCarte() const
{
    if (carte == nullptr)
        return {SortieCarte::coupee};
    const Connecteur* connecteur = get_connecteur();
    if (connecteur == nullptr)
        return {};
    SortieCarte sortie = connecteur->lireSortie(*carte, datagroup);
    if (carte->get_etatCommunication() == 0)
        sortie.etat = SortieCarte::inconnue;
    return sortie;
}

bool VoieDeCharge::get_puissanceCoupee() const
{
    // A lost board reads as inconnue, never as coupee, so it never counts as power off.
    return !puissanceDemandee && get_sortieCarte().etat == SortieCarte::coupee;
}

// Precondition: verrouLancement is held. ecrireEtatCommande then takes the lane mutex, so this
// path takes the launch lock before the mutex. A refused stop is not counted.
bool VoieDeCharge::donnerRaisonArretVerrouille(int raison)
{
    if (numeroFini == numeroCharge)
        return false;
    ++arretsDemandes;
    ecrireEtatCommande(raison);
    return true;
}

bool VoieDeCharge::donnerRaisonArret(int raison)
{
    std::lock_guard<std::mutex> verrou(verrouLancement);
    return donnerRaisonArretVerrouille(raison);
}

bool VoieDeCharge::demanderArretDiffere(int raison)
{
    std::lock_guard<std::mutex> verrou(verrouLancement);
    if (!donnerRaisonArretVerrouille(raison))
        return false;
    // The reason, the count and the pending stop come from one snapshot of numeroCharge. The stop
    // is therefore tied to the same charge the check passed for.
    commandeEnAttente = commandePour(COMMANDE_ARRET, numeroCharge);
    return true;
}

bool VoieDeCharge::arretEncoreValable(unsigned numero) const
{
    if (numero == get_numeroCharge())
        return true;
    journaliser(tag, NIVEAU_ATTENTION,
                "arrêt demandé pour une charge terminée depuis, une autre lancée - ignoré");
    return false;
}

void VoieDeCharge::compterArret()
{
    std::lock_guard<std::mutex> verrou(verrouLancement);
    ++arretsDemandes;
}

unsigned VoieDeCharge::get_arretsDemandes() const
{
    std::lock_guard<std::mutex> verrou(verrouLancement);
    return arretsDemandes;
}

// lancement runs with verrouLancement held. As std::mutex is not recursive, it must not call
// get_numeroCharge, compterLancement or any other method that takes this lock. Example: depuis = 3
// read before the wait; a stop counted meanwhile makes 4 and the launch is refused.
bool VoieDeCharge::lancerSaufArretDepuis(unsigned depuis, const std::function<void()>& lancement)
{
    std::lock_guard<std::mutex> verrou(verrouLancement);
    if (arretsDemandes != depuis)
        return false;
    lancement();
    return true;
}

void VoieDeCharge::set_etatCommande(int raison)
{
    // The reason comes first on every stop path that gives one: counted here, a stop whose
    // command follows is seen by a launch made in between.
    compterArret();
    ecrireEtatCommande(raison);
}

void VoieDeCharge::ecrireEtatCommande(int raison)
{
    std::lock_guard<std::mutex> verrou(mutex);
    etatCommande = raison;
    etatCommandePositionne = true;
}

void VoieDeCharge::razEtatCommande()
{
    std::lock_guard<std::mutex> verrou(mutex);
    // Back to RAISON_OTHER with the flag cleared, so positionnerEtatCommandeSiAucune may set a
    // reason again.
    etatCommande = RAISON_OTHER;
    etatCommandePositionne = false;
}

int VoieDeCharge::get_etatCommande() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return etatCommande;
}

bool VoieDeCharge::get_etatCommandePositionnee() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return etatCommandePositionne;
}

// Unlike set_etatCommande, this does not count a stop.
bool VoieDeCharge::positionnerEtatCommandeSiAucune(int raison)
{
    std::lock_guard<std::mutex> verrou(mutex);
    if (etatCommandePositionne)
        return false;
    etatCommande = raison;
    etatCommandePositionne = true;
    return true;
}

QTime VoieDeCharge::get_tempsSelectionne() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return tempsSelectionne;
}

void VoieDeCharge::set_tempsSelectionne(const QTime& temps)
{
    std::lock_guard<std::mutex> verrou(mutex);
    tempsSelectionne = temps;
}

PDC* VoieDeCharge::get_pdc() const
{
    // The charge point's key is the id rounded down to tens. Example: id 23 looks up PDC 20, and
    // get_connecteurOCPP gives 3.
    return modele == nullptr ? nullptr : modele->get_PDC(id / 10 * 10);
}

Connecteur* VoieDeCharge::get_connecteur() const
{
    return modele == nullptr ? nullptr : modele->get_connecteur(id);
}

int VoieDeCharge::get_statutConnecteur() const
{
    const Connecteur* c = get_connecteur();
    // -1 without a connector, so an unforced launch on such a lane is refused with 2.
    return c == nullptr ? -1 : c->get_etat()->get_statut().get_valeur();
}

std::string VoieDeCharge::get_texteStatut() const
{
    return texteStatut(get_statutConnecteur());
}

std::string VoieDeCharge::get_identitePDC() const
{
    const PDC* pdc = get_pdc();
    return pdc == nullptr ? std::string() : pdc->get_infosOCPP()->get_identity();
}

std::string VoieDeCharge::get_vendeurPDC() const
{
    const PDC* pdc = get_pdc();
    return pdc == nullptr ? std::string() : pdc->get_infosOCPP()->get_chargePointVendor();
}

// Null boards are ignored. Duplicates are not checked, so a board linked twice is read twice by
// actualiserPresence.
void VoieDeCharge::lierCapteur(Esclave* capteur)
{
    if (capteur == nullptr)
        return;
    {
        std::lock_guard<std::mutex> verrou(mutex);
        capteurs.push_back(capteur);
    }
    journaliser(tag, NIVEAU_INFO, capteur->getNom() + " linked ");
}

void VoieDeCharge::set_capteursActifs(bool actifs)
{
    std::lock_guard<std::mutex> verrou(mutex);
    capteursActifs = actifs;
}

bool VoieDeCharge::get_capteursActifs() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return capteursActifs;
}

bool VoieDeCharge::aCapteurs() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return !capteurs.empty();
}

VoieDeCharge::Presence VoieDeCharge::get_presence() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return presence;
}

void VoieDeCharge::actualiserPresence()
{
    std::lock_guard<std::mutex> verrou(mutex);
    // A single linked board at Modbus address 9 or below sets the AC board's channel to that
    // address and source 0. The mode and value are left as they were.
    if (capteurs.size() == 1 && capteurs.front()->get_adresseModbus() <= 9) {
        presence.canalCarteAC = capteurs.front()->get_adresseModbus();
        presence.source = 0;
        return;
    }
    presence.source = 1;
    // With no boards the result is free for 0 seconds.
    if (capteurs.empty()) {
        presence.valeurAgregee = 0;
        presence.modeDetection = 1;
        return;
    }
    bool unCommunique = false;
    bool detection = false;
    int plusGrandDetecte = 0;
    int plusPetitLibre = 255;
    // Only boards whose communication state is 1 count. Bit 0 of C register 0 is detection and C
    // register 1 is seconds.
    for (const Esclave* capteur : capteurs) {
        if (capteur->get_etatCommunication() != 1)
            continue;
        unCommunique = true;
        const int etat = capteur->C().lire(0, 0);
        const int secondes = capteur->C().lire(0, 1);
        if (etat & 1) {
            detection = true;
            plusGrandDetecte = std::max(plusGrandDetecte, secondes);
        } else {
            plusPetitLibre = std::min(plusPetitLibre, secondes);
        }
    }
    // If no board answers, the previous mode and value stay, with source already switched to 1.
    if (!unCommunique)
        return;
    // Occupied wins over free. Boards at 40 s occupied and 10 s free give mode 2, 40 s. Boards at
    // 30 s and 12 s free give mode 1, 12 s.
    if (detection) {
        presence.valeurAgregee = plusGrandDetecte;
        presence.modeDetection = 2;
    } else {
        presence.valeurAgregee = plusPetitLibre;
        presence.modeDetection = 1;
    }
}

bool VoieDeCharge::estPriseCHADEMO() const
{
    // Requires both a DC board and a connector whose dynamic type is ConnecteurCHADEMO. Any other
    // lane never locks.
    return carte != nullptr && carte->estDC() &&
           dynamic_cast<const ConnecteurCHADEMO*>(get_connecteur()) != nullptr;
}

bool VoieDeCharge::estPriseVerrouillee() const
{
    return estPriseCHADEMO() && lireB(10) != 0;
}

void VoieDeCharge::commanderVerrouPrise(bool verrouiller)
{
    if (ecrireVerrouPrise(verrouiller))
        tracerVerrouPrise(verrouiller);
}

bool VoieDeCharge::ecrireVerrouPrise(bool verrouiller)
{
    // Reads B register 10 before writing. Nothing is written when the plug is already in the
    // wanted state, so repeated calls log only real changes.
    if (!estPriseCHADEMO() || estPriseVerrouillee() == verrouiller)
        return false;
    ecrire('B', 10, verrouiller ? 1 : 0);
    return true;
}

void VoieDeCharge::tracerVerrouPrise(bool verrouiller) const
{
    journaliser(tag, NIVEAU_INFO,
                verrouiller ? "verrouillage de la prise [ ON  ]" : "verrouillage de la prise [ OFF ]");
}

void VoieDeCharge::libererPriseSiSessionFermee()
{
    if (!estPriseVerrouillee())
        return;
    Connecteur* c = get_connecteur();
    // A missing connector also unlocks the plug, as a closed session does.
    if (c == nullptr || c->get_session()->estFermee())
        deverrouillerPrise();
}
