/*
 * Decides whether an identifier (a badge or a typed one-time code) may start or stop a charge.
 * Callers queue entries. A worker thread runs process(), which calls repetable() about once a
 * second. Each pass drops stale decisions, times out a wait on the management board, and starts at
 * most one new validation. traiter() either decides on the spot (admin list, accept-all, offline
 * rule) or sends an OCPP Authorize, whose callbacks decide from the answer, the white list, the
 * one-time-code keys or a reservation. The queue is a deque of shared pointers guarded by mutex,
 * and passes work on a copy so that decider() runs without it. arreter() and process() share
 * mutexArret, enMarche and the wake-up condition.
 */
#include "identification/gestion_id_validation.h"

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Modeles/Elements/PointDeCharges/model.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "common/log.h"
#include "identification/liste_utilisateurs.h"
#include "identification/verificateur_otp.h"
#include "ihm/config_ihm.h"
#include "ocpp/gestion_ocpp.h"
#include "ocpp/requetes_ocpp.h"
#include "system/clock.h"
#include "system/station_path.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <fstream>

namespace {

using Horloge = std::chrono::steady_clock;

// Key names of the station configuration, used only as text in deciderBadge's log lines.
const char* const CLE_LOCAL_AUTHORIZE_OFFLINE = "LocalAuthorizeOffline";
const char* const CLE_AUTHORIZATION_CACHE_ENABLED = "AuthorizationCacheEnabled";

// Steps accepted around the current one, at most (the settings come from outside).
constexpr uint32_t PAS_OTP_MAX = 100;

// Returns a default-constructed set, built once for the whole process, when get_infosBorne() gives
// null, so callers always get a reference.
const ChargePointInfos& infosBorne()
{
    static const ChargePointInfos defaut;
    const ChargePointInfos* infos = get_infosBorne();
    return infos != nullptr ? *infos : defaut;
}

// The validation flags of the interface configuration, read at once; none without a
// configuration.
unsigned validations()
{
    const ConfigIHM* config = get_configIHM();
    return config != nullptr ? config->get_validations() : 0;
}

// Copy of the model's charge point list; empty when there is no model.
std::vector<PDC*> pointsDeCharge()
{
    const SysModel* modele = get_model();
    return modele != nullptr ? modele->get_PDCs() : std::vector<PDC*>();
}

// The station is offline when its first charge point is; a model without charge point is.
bool stationHorsLigne()
{
    const std::vector<PDC*> pdcs = pointsDeCharge();
    // front() is only reached on a non-empty list, thanks to the short-circuit of ||.
    return pdcs.empty() || !pdcs.front()->get_infosOCPP()->estEnLigne();
}

// The charge point of the message's identity and its number (-1 when none).
int numeroPDC(const MessageOCPP_Authorize& message)
{
    const SysModel* modele = get_model();
    // A missing model and an unknown chargeBoxIdentity both end in -1.
    const PDC* pdc =
        modele != nullptr ? modele->get_PDCParIdentite(message.get_chargeBoxIdentity()) : nullptr;
    return pdc != nullptr ? static_cast<int>(pdc->get_id()) : -1;
}

std::array<bool, NOMBRE_VOIES_MAX> reservations(const std::string& id, const std::string& parent)
{
    // Zero-initialised, so every slot reads false when there is no model to fill it.
    std::array<bool, NOMBRE_VOIES_MAX> table{};
    if (SysModel* modele = get_model())
        modele->get_reservationsPourID(table, id, parent);
    return table;
}

// Names the status for the log lines; any other value is printed as its number.
std::string nomStatut(int statut)
{
    switch (statut) {
    case AUTORISATION_ACCEPTED: return "ns2__AuthorizationStatus__Accepted";
    case AUTORISATION_BLOCKED: return "ns2__AuthorizationStatus__Blocked";
    case AUTORISATION_EXPIRED: return "ns2__AuthorizationStatus__Expired";
    case AUTORISATION_INVALID: return "ns2__AuthorizationStatus__Invalid";
    case AUTORISATION_CONCURRENT_TX: return "ns2__AuthorizationStatus__ConcurrentTx";
    default: return std::to_string(statut);
    }
}

// Code 1 is deciderBadge's starting value and code 3 is set when a configuration key skips the
// list; other values come from liste_utilisateurs_valider.
std::string raisonRefus(int code)
{
    switch (code) {
    case 1: return "ID not found in users list";
    case 2: return "ID found in users list but expired";
    case 3: return "no lists were checked (see configuration)";
    default: return "undefined error";
    }
}

// The lines of an Authorize callback: the manager's tag, the charge point, the kind, the
// identifier and the text.
class LignesAuthorize {
public:
    // The tag falls back to "OCPP" when the message has no manager; debut is built once, so each
    // line costs a single concatenation.
    LignesAuthorize(const MessageOCPP_Authorize& message, const std::string& genre,
                    const std::string& id)
        : tag(message.get_gestion_ocpp() != nullptr ? message.get_gestion_ocpp()->get_nom()
                                                   : std::string("OCPP")),
          prefixe(prefixe_PDC(message.get_chargeBoxIdentity())),
          debut(prefixe + genre + identifiantJournal(id))
    {
    }
    // Prefixes the charge point, the kind and the log form of the identifier; brute() keeps only
    // the charge point prefix and takes its own tag.
    void operator()(const std::string& texte, int niveau = NIVEAU_INFO) const
    {
        journaliser(tag, niveau, debut + texte);
    }
    void brute(const std::string& texte, const std::string& autreTag) const
    {
        journaliser(autreTag, NIVEAU_INFO, prefixe + texte);
    }
    const std::string tag;

private:
    const std::string prefixe;
    const std::string debut;
};

// Decision of a badge without answer: the white list, as the configuration allows.
void deciderBadge(IDAValider& entree, int numero, const LignesAuthorize& ligne,
                  IDAValider::Decision& decision)
{
    // Starts with the list in use and code 1. The keys are read only under server validation:
    // offline, LocalAuthorizeOffline comes first. If it is off, the list is skipped, code becomes
    // 3 and the cache key is not read. Without server validation the list is always consulted.
    const ChargePointInfos& infos = infosBorne();
    ligne(") ID: standard type -> local authentication");
    int code = 1;
    bool utiliserListe = true;
    if ((validations() & ConfigIHM::VALIDATION_SERVEUR) != 0) {
        ligne(") current configuration : authenticates users based on server's answers");
        // Each key may skip the list: the first only while offline.
        auto consulter = [&](const char* cle, bool actif) {
            ligne(std::string(") ") + cle +
                  (actif ? " enabled -> users list will be used" : " disabled -> users list skipped"));
            if (!actif) {
                utiliserListe = false;
                code = 3;
            }
        };
        if (stationHorsLigne()) {
            ligne(") the charger is currently offline");
            consulter(CLE_LOCAL_AUTHORIZE_OFFLINE, infos.get_LocalAuthorizeOffline());
        }
        if (utiliserListe)
            consulter(CLE_AUTHORIZATION_CACHE_ENABLED, infos.get_AuthorizationCacheEnabled());
    }
    bool valide = false;
    // An unknown charge point (numero -1) or a missing OCPP manager leaves valide false, so the
    // refusal reason stays code 1 unless the list call changed it.
    if (utiliserListe && numero >= 0 && entree.get_gestionOCPP() != nullptr) {
        valide = liste_utilisateurs_valider(*entree.get_gestionOCPP()->get_liste_utilisateurs(),
                                            LISTE_BLANCHE, entree.get_id(), numero, &code);
        if (valide)
            ligne(") ID found & valid in users list");
    }
    if (valide) {
        ligne(") accepted ");
        // Only acceptance sets etat; a refusal leaves it as the Decision was built.
        decision.etat = MEG_RESULTAT_ACCEPTE;
    } else {
        ligne(") " + raisonRefus(code));
        ligne(") refused ");
    }
    decision.type = ID_TYPE_UTILISATION;
    // The parent chosen here is what rappel_Authorize_echec uses for its reservation lookup.
    decision.parent = entree.affecterParent(std::string(), numero);
}

// Decision of a typed one-time code: the stop key first, then the use key.
void deciderCode(IDAValider& entree, const LignesAuthorize& ligne, IDAValider::Decision& decision)
{
    ligne(") ID: type code OTP -> test par TOTP");
    const std::string& id = entree.get_id();
    // The code is characters 2 to 7 of the identifier, so at least 8 characters are needed:
    // "AB123456" gives "123456", and a 7-character identifier returns here with the decision
    // untouched.
    if (id.size() <= 7) {
        ligne(") ID: type code OTP -> taille < 6, refusé");
        return;
    }
    const std::string code = id.substr(2, 6);
    const ChargePointInfos& infos = infosBorne();
    // The step counts are capped at PAS_OTP_MAX before the cast to int, and the window at INT_MAX,
    // so none of the three casts can wrap.
    const int prev = static_cast<int>(std::min(infos.get_TOTP_PREV(), PAS_OTP_MAX));
    const int nxt = static_cast<int>(std::min(infos.get_TOTP_NXT(), PAS_OTP_MAX));
    const int fenetre = static_cast<int>(std::min<uint32_t>(infos.get_TOTP_window(), INT_MAX));
    const time_t maintenant =
        std::chrono::system_clock::to_time_t(plateforme::horloge().wall());

    struct Cle {
        VerificateurOTP& verificateur;
        std::string cle;
        const char* nom;
        e_id_type type;
    };
    // The stop key is tried first, so a code valid for both keys counts as a stop; the first
    // accepted key returns.
    const Cle cles[] = {
        {entree.get_verificateurArret(), infos.get_TOTP_keyA(), "d'Arret", ID_TYPE_ARRET},
        {entree.get_verificateurUtilisation(), infos.get_TOTP_keyB(), "d'Utilisation",
         ID_TYPE_UTILISATION},
    };
    for (const Cle& c : cles) {
        const std::string devant = std::string(") ID: type code OTP -> avec cle ") + c.nom + " -> ";
        // The codes themselves never reach a log line: only how many are valid.
        const VerificateurOTP::Resultat resultat =
            c.verificateur.verifierEtMarquer(prev, nxt, c.cle, maintenant, fenetre, code);
        ligne(devant + "génération: " + std::to_string(resultat.nombreCodes) + " codes");
        if (resultat.accepte) {
            ligne(devant + "validé");
            decision.type = c.type;
            decision.etat = MEG_RESULTAT_ACCEPTE;
            return;
        }
        ligne(devant + "refusé");
        // The key that had taken it once says it has served.
        if (resultat.dejaUtilise)
            decision.refus = ID_REFUS_CODE_DEJA_UTILISE;
    }
    // Both keys refused: the type is use, etat is untouched, and refus may say the code was
    // already used.
    decision.type = ID_TYPE_UTILISATION;
}

}  // namespace

// Both verifiers are handed to every entry queued later, so a code one entry marks as used is seen
// by the others.
GestionID_Validation::GestionID_Validation(GestionOCPP* gestionOCPP_)
    : gestionOCPP(gestionOCPP_),
      verificateurArret(std::make_shared<VerificateurOTP>()),
      verificateurUtilisation(std::make_shared<VerificateurOTP>())
{
}

GestionID_Validation::~GestionID_Validation() = default;

void GestionID_Validation::log(int niveau, const std::string& texte) const
{
    journaliser(nom, niveau, texte);
}

// The entry is built outside the lock and appended at the back; repetable() walks the queue in
// that order.
void GestionID_Validation::listeIDAValider_ajouterID(const std::string& id, int indicePrise)
{
    auto entree = std::make_shared<IDAValider>(id, indicePrise, gestionOCPP, verificateurArret,
                                               verificateurUtilisation);
    std::lock_guard<std::mutex> verrou(mutex);
    listeIDAValider.push_back(std::move(entree));
}

// Searches from the back, so with duplicate identifiers the newest entry is returned; retirerID
// removes that same one.
std::shared_ptr<IDAValider> GestionID_Validation::listeIDAValider_trouverID(const std::string& id)
{
    std::lock_guard<std::mutex> verrou(mutex);
    for (auto it = listeIDAValider.rbegin(); it != listeIDAValider.rend(); ++it)
        if ((*it)->get_id() == id)
            return *it;
    return nullptr;
}

int GestionID_Validation::listeIDAValider_retirerID(const std::string& id)
{
    std::lock_guard<std::mutex> verrou(mutex);
    for (auto it = listeIDAValider.rbegin(); it != listeIDAValider.rend(); ++it) {
        if ((*it)->get_id() == id) {
            // std::next(it).base() turns the reverse iterator into the forward iterator of the
            // same element.
            listeIDAValider.erase(std::next(it).base());
            return 0;
        }
    }
    log(NIVEAU_ERREUR, "[listeIDAValider_retirerID] ID non trouvé dans la liste");
    return -1;
}

// gestionOCPP is dereferenced without a check, so the manager must be built with a non-null one;
// charge point 0 is passed to the list lookup.
bool GestionID_Validation::estDansListeAdmin(const std::string& id)
{
    const bool trouve =
        liste_utilisateurs_valider(*gestionOCPP->get_liste_utilisateurs(), LISTE_ADMIN, id, 0);
    log(NIVEAU_INFO, "( " + identifiantJournal(id) + (trouve ? " ) trouvé en liste admin" : " ) non trouvé en liste admin"));
    return trouve;
}

void GestionID_Validation::arreter()
{
    // Woken under the mutex: once stopped, the thread ends and deletes this object, which it
    // cannot before the mutex is released, so the wake-up is over by then.
    std::lock_guard<std::mutex> verrou(mutexArret);
    enMarche = false;
    reveil.notify_all();
}

// The lock is released around processEvents() and repetable(), so arreter() never waits a whole
// pass. Checking enMarche under mutexArret before each wait means a stop that lands between passes
// is not missed. wait_for releases the lock while asleep, and a notify_all() ends the inner loop
// at once.
void GestionID_Validation::process()
{
    log(NIVEAU_INFO, "Gestion de la validation des IDs lancée");
    std::unique_lock<std::mutex> verrou(mutexArret);
    while (enMarche) {
        verrou.unlock();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        repetable();
        verrou.lock();
        // The next pass is due a second later on the station clock; the thread sleeps until
        // then (at most a second at a time, so a clock set by a test is followed).
        const Horloge::time_point echeance = plateforme::horloge().monotonic() + PERIODE;
        while (enMarche) {
            const auto reste = echeance - plateforme::horloge().monotonic();
            if (reste <= Horloge::duration::zero())
                break;
            reveil.wait_for(verrou, std::min<Horloge::duration>(reste, PERIODE));
        }
    }
    verrou.unlock();
    emit finished();
}

// Only decided entries whose requester has not taken them within CONSERVATION_DECISION are erased;
// undecided ones stay whatever their age.
void GestionID_Validation::retirerDecisionsAnciennes(Horloge::time_point maintenant)
{
    std::lock_guard<std::mutex> verrou(mutex);
    for (auto it = listeIDAValider.begin(); it != listeIDAValider.end();) {
        const IDAValider& e = **it;
        if (e.get_etatValidation() != MEG_RESULTAT_AUCUN &&
            maintenant - e.get_decideA() >= CONSERVATION_DECISION) {
            log(NIVEAU_ERREUR, "( " + identifiantJournal(e.get_id()) +
                                   " ) décision non relevée en " +
                                   std::to_string(CONSERVATION_DECISION.count()) +
                                   " s -> retirée de la liste");
            it = listeIDAValider.erase(it);
        } else {
            ++it;
        }
    }
}

// Times a wait on the management board. A new identifier restarts the clock and the pass ends.
// Once the same identifier has waited ATTENTE_CARTE_MAX, every undecided entry with it is refused
// and the board exchange is cleared.
void GestionID_Validation::surveillerAttenteCarte(Horloge::time_point maintenant)
{
    const std::string attendu = get_idAValider();
    if (attendu.empty()) {
        idCarteAttendu.clear();
        return;
    }
    if (attendu != idCarteAttendu) {
        idCarteAttendu = attendu;
        debutAttenteCarte = maintenant;
        return;
    }
    if (maintenant - debutAttenteCarte < ATTENTE_CARTE_MAX)
        return;
    log(NIVEAU_ERREUR, "( " + identifiantJournal(attendu) +
                           " ) décision de la carte de gestion non reçue en " +
                           std::to_string(ATTENTE_CARTE_MAX.count()) + " s -> refusé");
    // Copied so that decider() runs without holding mutex.
    std::deque<std::shared_ptr<IDAValider>> copie;
    {
        std::lock_guard<std::mutex> verrou(mutex);
        copie = listeIDAValider;
    }
    IDAValider::Decision refus;
    refus.message = std::string();
    for (const auto& e : copie)
        if (e->get_id() == attendu && e->get_etatValidation() == MEG_RESULTAT_AUCUN)
            e->decider(refus);
    // Clearing the answer and the pending identifier lets the next entry be put to the board.
    set_reponseValidationID(0);
    set_idAValider(std::string());
    idCarteAttendu.clear();
}

// Order of a pass: stale decisions, then the board timeout, then the entries. An empty queue
// returns before the pending identifier is read.
void GestionID_Validation::repetable()
{
    const Horloge::time_point maintenant = plateforme::horloge().monotonic();
    retirerDecisionsAnciennes(maintenant);
    surveillerAttenteCarte(maintenant);
    std::deque<std::shared_ptr<IDAValider>> copie;
    {
        std::lock_guard<std::mutex> verrou(mutex);
        if (listeIDAValider.empty())
            return;
        copie = listeIDAValider;
    }

    // Local copy, cleared once the board answers, so entries after it in the same pass are no
    // longer skipped.
    std::string attendu = get_idAValider();
    for (const auto& entree : copie) {
        if (entree->get_etatValidation() != MEG_RESULTAT_AUCUN)
            continue;

        // While the management board is asked about an identifier, only that one progresses.
        if (!attendu.empty()) {
            if (entree->get_id() != attendu)
                continue;
            // 0 means no answer yet. 1 accepts and ends the pass. 2 or any other value refuses
            // (unknown values are logged) and the pass goes on.
            const int reponse = get_reponseValidationID();
            if (reponse == 0)
                continue;
            set_reponseValidationID(0);
            set_idAValider(std::string());
            attendu.clear();
            idCarteAttendu.clear();
            IDAValider::Decision decision;
            decision.message = std::string();
            if (reponse == 1) {
                decision.etat = MEG_RESULTAT_ACCEPTE;
                entree->decider(decision);
                return;
            }
            if (reponse != 2)
                log(NIVEAU_ERREUR, "( " + identifiantJournal(entree->get_id()) +
                                       " ) réponse inconnue de la carte de gestion (" +
                                       std::to_string(reponse) + ") -> refusé");
            entree->decider(decision);
            continue;
        }

        // An entry already sent to the central system only waits; after ATTENTE_AUTORISATION_MAX
        // it is refused with a default decision.
        if (entree->get_autorisationDemandee()) {
            if (maintenant - entree->get_demandeA() >= ATTENTE_AUTORISATION_MAX) {
                log(NIVEAU_ERREUR, "( " + identifiantJournal(entree->get_id()) +
                                       " ) pas de réponse à l'Authorize en " +
                                       std::to_string(ATTENTE_AUTORISATION_MAX.count()) +
                                       " s -> refusé");
                entree->decider(IDAValider::Decision());
            }
            continue;
        }

        // Only one new validation starts per pass; later entries wait for the next pass.
        traiter(entree, maintenant);
        return;
    }
}

void GestionID_Validation::traiter(const std::shared_ptr<IDAValider>& entree,
                                   Horloge::time_point maintenant)
{
    const std::string& id = entree->get_id();
    const std::vector<PDC*> pdcs = pointsDeCharge();
    // The charge point of the selected connector (the last that has it), else the first.
    PDC* cible = pdcs.empty() ? nullptr : pdcs.front();
    for (PDC* pdc : pdcs)
        if (pdc->get_connecteur(static_cast<unsigned>(entree->get_indicePrise())) != nullptr)
            cible = pdc;

    // One reading for the whole pass: a method switched meanwhile is seen before or after.
    const unsigned methode = validations();
    // Category 0 gets the local shortcuts. estDansListeAdmin is always evaluated, and logged,
    // before the accept-all flag.
    if (entree->get_categorie() == 0) {
        const bool toutAccepte = (methode & ConfigIHM::VALIDATION_TOUT) != 0;
        const bool regleHorsLigne = infosBorne().get_AllowOfflineTxForUnknownId() && stationHorsLigne();
        bool accorde = estDansListeAdmin(id) || toutAccepte;
        // Offline with AllowOfflineTxForUnknownId: refused if the local lists refuse it, otherwise
        // accepted even when unknown.
        if (!accorde && regleHorsLigne) {
            // Offline, an unknown identifier is let in; one the local lists refuse is not.
            if (cible != nullptr &&
                liste_utilisateurs_refuse(*gestionOCPP->get_liste_utilisateurs(), id,
                                          static_cast<int>(cible->get_id()))) {
                log(NIVEAU_INFO, "( " + id + " ) refusé par les listes locales (hors ligne)");
                entree->decider(IDAValider::Decision());
                return;
            }
            accorde = true;
        }
        if (accorde) {
            if (toutAccepte)
                log(NIVEAU_INFO, "ihm configurée en tout accepté ");
            if (regleHorsLigne)
                log(NIVEAU_INFO, "ihm configurée temporairement en tout accepté (car hors ligne)");
            IDAValider::Decision decision;
            decision.etat = MEG_RESULTAT_ACCEPTE;
            entree->decider(decision);
            return;
        }
    }

    IDAValider::Decision refus;
    refus.message = std::string();
    // From here on, any entry not yet accepted needs a charge point to ask.
    if (cible == nullptr) {
        log(NIVEAU_ERREUR, "( " + identifiantJournal(id) + " ) aucun point de charge à interroger -> refusé");
        entree->decider(refus);
        return;
    }
    const bool serveur = (methode & ConfigIHM::VALIDATION_SERVEUR) != 0;
    // Neither server nor local validation configured: refused without any request.
    if (!serveur && (methode & ConfigIHM::VALIDATION_LOCALE) == 0) {
        entree->decider(refus);
        return;
    }
    // A code given to stop a charge is judged by the station, whatever the method: only its stop
    // key tells a stop code, the central system's answer has nothing that says so.
    Connecteur* connecteur = cible->get_connecteur(static_cast<unsigned>(entree->get_indicePrise()));
    // parLaBorne is true under local-only validation, or when the code checks against the
    // connector's stop key; it goes with the Authorize.
    const bool parLaBorne = !serveur || (connecteur != nullptr && estCodePourArret(id, *connecteur));
    if (serveur && parLaBorne)
        log(NIVEAU_INFO, "( " + identifiantJournal(id) +
                             " ) code donné pour un arrêt -> jugé par la borne (clé d'arrêt)");
    // demandeA is stamped before sending, so repetable's timeout counts from here; a non-zero
    // return refuses at once.
    entree->demanderAutorisation(maintenant);
    const int rc = gestionOCPP->envoyer_Authorize(
        entree, &GestionID_Validation::rappel_Authorize_ok,
        &GestionID_Validation::rappel_Authorize_echec, id, parLaBorne,
        cible->get_infosOCPP()->get_identity());
    if (rc != 0)
        entree->decider(refus);
}

void GestionID_Validation::rappel_Authorize_echec(FileMessagesOCPP*, MessageOCPP* requete)
{
    const auto& message = static_cast<const MessageOCPP_Authorize&>(*requete);
    // The entry travels in the message as its shared requester; a null one ends the callback
    // without a decision.
    const auto entree = std::static_pointer_cast<IDAValider>(message.get_demandeur_partage());
    if (entree == nullptr)
        return;
    const LignesAuthorize ligne(message, "[Authorize][Erreur] (", entree->get_id());
    ligne.brute("___________ERREUR AUTHORIZE______________", std::string());
    const int numero = numeroPDC(message);
    IDAValider::Decision decision;

    // An incomplete request is refused without any list or code check, though the reservation
    // check below can still accept it.
    if (!message.get_requete_complete()) {
        ligne.brute("[Authorize][Erreur] Connexion impossible + manque requis en req", ligne.tag);
        ligne(") -> refusé");
        decision.type = ID_TYPE_UTILISATION;
    } else {
        ligne(") Connexion impossible");
        if (entree->get_categorie() == 0)
            deciderBadge(*entree, numero, ligne, decision);
        else
            deciderCode(*entree, ligne, decision);
    }

    // A reservation anywhere in the station lets its holder in.
    const std::string parent = decision.parent ? *decision.parent : entree->get_parent();
    // Uses the parent set by deciderBadge when it gave one, else the entry's own. A true slot
    // anywhere in the table accepts, even one on another connector.
    const auto table = reservations(entree->get_id(), parent);
    if (std::find(table.begin(), table.end(), true) != table.end()) {
        ligne(") Réservation trouvée -> validé");
        decision.type = ID_TYPE_UTILISATION;
        decision.etat = MEG_RESULTAT_ACCEPTE;
    }
    entree->decider(decision);
}

void GestionID_Validation::rappel_Authorize_ok(FileMessagesOCPP*, MessageOCPP* requete)
{
    const auto& message = static_cast<const MessageOCPP_Authorize&>(*requete);
    // Same recovery of the entry as in the failure callback; without it, nothing is decided.
    const auto entree = std::static_pointer_cast<IDAValider>(message.get_demandeur_partage());
    if (entree == nullptr)
        return;
    const std::string& idTag = message.get_idTag();
    const LignesAuthorize ligne(message, "[Authorize] (", entree->get_id());
    message.tracer_ok();
    const int numero = numeroPDC(message);
    ListeUtilisateurs* liste = entree->get_gestionOCPP() != nullptr
                                   ? entree->get_gestionOCPP()->get_liste_utilisateurs()
                                   : nullptr;

    std::optional<int> statut;
    std::optional<time_t> expiration;
    std::optional<std::string> parentIdTag;
    // Each missing field is logged as an error; a missing parentIdTag leaves parent empty.
    if (const std::optional<IdTagInfo>& info = message.get_reponse()) {
        statut = info->status;
        expiration = info->expiryDate;
        parentIdTag = info->parentIdTag;
        ligne(") reçu: status = " + nomStatut(info->status));
    } else {
        ligne(") Champs null: status ", NIVEAU_ERREUR);
    }
    if (expiration)
        ligne(") reçu: expiryDate: " + texte_heure_locale(*expiration));
    else
        ligne(") Champs null: expiryDate ", NIVEAU_ERREUR);
    if (parentIdTag)
        ligne(") reçu: parentIdTag: " + parentJournal(*parentIdTag));
    else
        ligne(") Champs null: parentIdTag ", NIVEAU_ERREUR);
    const std::string parent = parentIdTag.value_or(std::string());

    // The message the central system attached after "M:" in the parentIdTag.
    std::string texteMessage;
    // "GRP M:Welcome" gives marque 4 and the message "Welcome"; "GRPM:" ends at the marker and is
    // logged as an empty message.
    if (!parent.empty()) {
        const std::size_t marque = parent.find("M:");
        if (marque == std::string::npos) {
            ligne(") reçu: parentIdTag -> message: aucun");
        } else if (marque + 2 == parent.size()) {
            ligne(") reçu: parentIdTag -> message: vide");
        } else {
            texteMessage = parent.substr(marque + 2);
            ligne(") reçu: parentIdTag -> message: " + messageIdentificationJournal(texteMessage));
        }
    }

    IDAValider::Decision decision;
    if (statut) {
        // With a status, the white list is updated with the outcome, parent, expiry and cache
        // flag; only Accepted sets etat.
        liste_utilisateurs_tenir_blanche(liste, numero, idTag, *statut == AUTORISATION_ACCEPTED,
                                         parent, expiration,
                                         infosBorne().get_AuthorizationCacheEnabled(), ligne);
        if (*statut == AUTORISATION_ACCEPTED)
            decision.etat = MEG_RESULTAT_ACCEPTE;
    }
    decision.parent = entree->affecterParent(parent, numero);

    // Without a status, a reservation on this charge point or its connectors lets its holder
    // in; an explicit refusal of the central system stands.
    if (!statut && numero >= 0) {
        // Searches the slots from numero to numero+9, clamped to the table: numero 2 in a 16-slot
        // table covers slots 2 to 11.
        const auto table = reservations(entree->get_id(), *decision.parent);
        const auto debut = table.begin() + std::min<std::size_t>(numero, table.size());
        const auto fin = table.begin() + std::min<std::size_t>(numero + 10, table.size());
        if (std::find(debut, fin, true) != fin) {
            ligne(") Réservation trouvée -> validé");
            decision.etat = MEG_RESULTAT_ACCEPTE;
        }
    }
    // The central system's message goes with the decision whatever the status.
    decision.message = texteMessage;
    entree->decider(decision);
}

// Reads the file line by line, logs each line, and returns true on the first line equal to the
// identifier.
bool test_estDansFichier(const std::string& id, const std::string& liste)
{
    const std::string tag = "GES ID";
    // Names made only of letters, digits, '_' and '-' can hold no slash or dot, so the file stays
    // in /home/root; an empty name is refused.
    const bool nomSur =
        !liste.empty() && std::all_of(liste.begin(), liste.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
        });
    if (!nomSur) {
        journaliser(tag, NIVEAU_ERREUR, "[test_estDansFichier] nom de liste refusé: " + liste);
        return false;
    }
    // The path is passed through plateforme::stationPath before opening; an open failure returns
    // false.
    std::ifstream fichier(plateforme::stationPath("/home/root/" + liste + ".txt"));
    if (!fichier) {
        journaliser(tag, NIVEAU_ERREUR, "[test_estDansFichier] Impossible d'ouvrir le fichier " +
                                            liste + ".txt en lecture");
        return false;
    }
    std::string ligne;
    while (std::getline(fichier, ligne)) {
        journaliser(tag, NIVEAU_INFO,
                    "[test_estDansFichier] lu dans fichier " + liste + ":   " + ligne);
        if (ligne == id) {
            journaliser(tag, NIVEAU_INFO,
                        "[test_estDansFichier]  " + identifiantJournal(id) + " trouvé dans la liste " + liste + ".txt");
            return true;
        }
    }
    journaliser(tag, NIVEAU_ERREUR,
                "[test_estDansFichier] " + identifiantJournal(id) + " non trouvé dans la liste " + liste + ".txt");
    return false;
}
