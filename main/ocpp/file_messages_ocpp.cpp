/*
 * Holds the outgoing OCPP requests: persistent kinds are written to a saved-request store, and the
 * others go into four in-memory lists by priority. A pump pass sends them one exchange at a time.
 * ajouter checks the charge point and the priority, then either saves or lists the request and
 * wakes the manager's pump. pomper first lets the store catch up and sends each online charge
 * point's saved request, then walks each list charge point by charge point. Every exchange outcome
 * is booked the same way: reachability flag, ok or failure callback, then removal when answered or
 * out of attempts, otherwise a state reset for a later retry. secondes_avant_echeance tells the
 * pump how long it may sleep.
 */
#include "ocpp/file_messages_ocpp.h"

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Modeles/Elements/PointDeCharges/model.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "common/log.h"
#include "ocpp/gestion_ocpp.h"
#include "ocpp/message_ocpp.h"
#include "ocpp/parseur_xml_ocpp.h"
#include "remote_management/gestion_transferts.h"
#include "system/clock.h"

#include <stdsoap2.h>
#include <tinyxml2.h>

#include <algorithm>

namespace {

// The charge point a request belongs to. A charge point without identity of its own speaks
// under the station's (its requests carry the station identity, and its pump pass takes any
// saved request): without this its requests would all be dropped.
PDC_Infos_OCPP* infosPDC(const std::string& identite)
{
    SysModel* modele = get_model();
    // An empty identity matches nothing here, so a request carrying none is refused at intake.
    if (modele == nullptr || identite.empty())
        return nullptr;
    PDC* pdc = modele->get_PDCParIdentite(identite);
    const ChargePointInfos* station = get_infosBorne();
    if (pdc == nullptr && station != nullptr && identite == station->get_identity())
        pdc = modele->get_PDCParIdentite(std::string());
    // A null result makes ajouter drop the request and makes secondes_avant_echeance skip it.
    return pdc != nullptr ? pdc->get_infosOCPP() : nullptr;
}

}  // namespace

FileMessagesOCPP::FileMessagesOCPP(GestionOCPP* gestion_, const std::string& chemin)
    : gestion(gestion_),
      sauvegarde(std::make_unique<ParseurXML_OCPP>(chemin)),
      transferts(std::make_unique<GestionTransferts>())
{
    if (gestion != nullptr)
        transferts->demarrer();
}

FileMessagesOCPP::~FileMessagesOCPP() = default;

void FileMessagesOCPP::log(int niveau, const std::string& texte) const
{
    journaliser(nom, niveau, texte);
}

void FileMessagesOCPP::rejeter(std::unique_ptr<MessageOCPP> message, int niveau,
                               const std::string& texte)
{
    // The failure callback sees the message while it is still whole; the message is logged next
    // and freed when this call returns, as its unique_ptr goes out of scope.
    if (RappelOCPP rappel = message->get_rappel_echec())
        rappel(this, message.get());
    log(niveau, texte);
}

bool FileMessagesOCPP::ajouter_message(std::unique_ptr<MessageOCPP> message)
{
    // Collapses the three outcomes: enMemoire still counts as taken, since that request will be
    // sent.
    return ajouter(std::move(message)) != Ajout::ecarte;
}

FileMessagesOCPP::Ajout FileMessagesOCPP::ajouter(std::unique_ptr<MessageOCPP> message,
                                                  const std::function<bool()>& quittance)
{
    // Every check runs before any move, so a dropped request still reaches rejeter intact.
    const PDC_Infos_OCPP* infos = infosPDC(message->get_chargeBoxIdentity());
    const int priorite = message->get_priorite();
    // A priority outside 0..NOMBRE_PRIORITES-1 is dropped like an unknown charge point, because
    // listes is indexed by it.
    if (infos == nullptr || !infos->get_ocpp_actif() || priorite < 0 ||
        priorite >= NOMBRE_PRIORITES) {
        // The type is copied first because message is moved into rejeter in the same call, and
        // function arguments may be evaluated in any order.
        const std::string type = message->get_type();
        rejeter(std::move(message), NIVEAU_ATTENTION, "message supprimé: [" + type + "]");
        return Ajout::ecarte;
    }
    Ajout resultat = Ajout::pris;
    if (message->est_persistant()) {
        // Dropped here rather than saved to stay stuck: it could never be sent.
        if (!message->get_requete_complete()) {
            const std::string type = message->get_type();
            rejeter(std::move(message), NIVEAU_ERREUR, type + "-> manque requis en requete, échec");
            return Ajout::ecarte;
        }
        // The store is handed only a reference, so the request object itself is freed when this
        // call returns. A false return, the disk refusing the write, changes only the outcome and
        // does not list the request in memory.
        if (!sauvegarde->ajouter(*message, quittance))
            resultat = Ajout::enMemoire;
    } else {
        // Only the append needs the lock; the pump may be in an exchange at the same time with the
        // lock released.
        std::lock_guard<std::mutex> verrou(mutex);
        listes[priorite].push_back(std::move(message));
    }
    // Woken for saved requests too, since each pump pass starts by reading the store.
    if (gestion != nullptr)
        gestion->reveiller_pompe();
    return resultat;
}

void FileMessagesOCPP::armer_echeance_envoi()
{
    echeance_envoi = plateforme::horloge().monotonic() + DELAI_ENVOI;
}

void FileMessagesOCPP::envoyer(MessageOCPP* message)
{
    // The deadline is armed before the flag is raised, so supervision never sees a running send
    // paired with an older deadline.
    armer_echeance_envoi();
    envoi_en_cours = true;
    if (gestion != nullptr)
        gestion->reveiller_supervision();
    // traiter runs the whole exchange on this thread and leaves its outcome in the message state
    // that the callers switch on.
    message->traiter();
    envoi_en_cours = false;
}

bool FileMessagesOCPP::pomper()
{
    SysModel* modele = get_model();
    if (modele == nullptr)
        return false;
    // Runs with no lock held, before this pass loads anything from the store.
    sauvegarde->rattraper();
    // The charge point list is copied once per pass, so a charge point added during the pass waits
    // for the next one.
    const std::vector<PDC*> pdcs = modele->get_PDCs();
    // Saved requests are served before any list, so within a pass a charge point's persisted
    // requests go ahead of its listed ones.
    bool activite = pomper_sauvegardes(pdcs);
    std::unique_lock<std::mutex> verrou(mutex);
    // Lists go in priority order, and inside each list the charge points go in model order. Every
    // charge point's priority-0 requests are therefore tried before any priority-1 request.
    for (Liste& liste : listes) {
        const bool prioriteZero = &liste == &listes[0];
        for (PDC* pdc : pdcs) {
            PDC_Infos_OCPP* infos = pdc->get_infosOCPP();
            // Before acceptance only the BootNotification moves.
            if (!prioriteZero && !infos->get_drapeauOCPP())
                continue;
            // pomper_liste is put first in the || so that it is still called once activite is
            // already true.
            activite = pomper_liste(liste, infos->get_identity(), infos, verrou) || activite;
        }
    }
    return activite;
}

bool FileMessagesOCPP::pomper_liste(Liste& liste, const std::string& identite,
                                    PDC_Infos_OCPP* infos, std::unique_lock<std::mutex>& verrou)
{
    bool activite = false;
    // Only the pump removes from the lists; other threads append, which leaves the iterator
    // valid while the lock is released around an exchange or a callback.
    for (auto it = liste.begin(); it != liste.end();) {
        MessageOCPP* message = it->get();
        // Other charge points' requests are left for their own walk over the same list.
        if (message->get_chargeBoxIdentity() != identite) {
            ++it;
            continue;
        }
        // A requested boot makes the BootNotification due at once by aging it one second past its
        // interval; clearing the request makes this happen only once.
        if (message->get_type() == "BootNotification" && infos->get_boot_demande()) {
            message->vieillir(message->get_interval() + 1);
            infos->set_boot_demande(false);
        }
        if (!message->get_requete_complete()) {
            // Taken out of the list while still locked; the lock is then dropped only around the
            // callback, and the walk ends right after.
            std::unique_ptr<MessageOCPP> retire = std::move(*it);
            liste.erase(it);
            verrou.unlock();
            const std::string type = retire->get_type();
            rejeter(std::move(retire), NIVEAU_ERREUR, type + "-> manque requis en requete, échec");
            verrou.lock();
            // Returning after a removal ends this charge point's walk; its later requests wait for
            // the next pass.
            return true;
        }
        verrou.unlock();
        envoyer(message);
        switch (message->get_etat()) {
        case echec:
            infos->set_serveur_joignable(false);
            if (RappelOCPP rappel = message->get_rappel_echec())
                rappel(this, message);
            // After a failure, est_termine means the attempts are spent: the request leaves the
            // list for good, after its failure callback.
            if (message->est_termine()) {
                verrou.lock();
                liste.erase(it);
                return true;
            }
            // Still alive: its state is reset so a later pass retries it, and the walk goes on to
            // this charge point's next request.
            message->raz_etat();
            activite = true;
            break;
        // An answer marks the central system reachable and marks this charge point as answered
        // before the request is erased.
        case termine:
            infos->set_serveur_joignable(true);
            if (RappelOCPP rappel = message->get_rappel_ok())
                rappel(this, message);
            infos->set_reponse_recue(true);
            verrou.lock();
            liste.erase(it);
            return true;
        // Any other state leaves the request in place, and the walk moves on without counting
        // activity.
        default:
            break;
        }
        verrou.lock();
        ++it;
    }
    return activite;
}

bool FileMessagesOCPP::pomper_sauvegardes(const std::vector<PDC*>& pdcs)
{
    bool activite = false;
    for (PDC* pdc : pdcs) {
        PDC_Infos_OCPP* infos = pdc->get_infosOCPP();
        // An offline charge point's saved request stays in the store untouched.
        if (!infos->estEnLigne())
            continue;
        // Reloaded on every pass; null when this charge point has nothing saved.
        std::unique_ptr<MessageOCPP> charge = sauvegarde->charger_message(infos->get_identity());
        if (!charge)
            continue;
        // A request loaded from the store is given the manager before any send or callback uses
        // it.
        charge->set_gestion_ocpp(gestion);
        // The same uuid means the request in hand is this one again: the fresh copy is discarded
        // so the in-memory counters survive.
        if (!message_sauvegarde || message_sauvegarde->get_uuid() != charge->get_uuid()) {
            // The one put back keeps its counters.
            if (message_sauvegarde)
                sauvegarde->mettre_a_jour(*message_sauvegarde);
            message_sauvegarde = std::move(charge);
        }
        // Loaded but not sent: a charge point that is neither accepted nor has a boot pending
        // keeps its request in hand for a later pass.
        if (!infos->get_drapeauOCPP() && !infos->get_boot_en_attente())
            continue;
        if (!message_sauvegarde->get_requete_complete()) {
            abandonner_sauvegarde(NIVEAU_ERREUR, message_sauvegarde->get_type() +
                                                     "-> manque requis en requete, échec");
            activite = true;
            continue;
        }
        // One saved exchange per charge point per pass; conclure_sauvegarde books its outcome
        // right after.
        envoyer(message_sauvegarde.get());
        conclure_sauvegarde(infos);
        activite = true;
    }
    return activite;
}

void FileMessagesOCPP::abandonner_sauvegarde(int niveau, const std::string& texte)
{
    log(niveau, texte);
    // The fault count, then the store entry, then the slot: the count goes with the request so
    // another request with that uuid starts from zero.
    fautes.erase(message_sauvegarde->get_uuid());
    sauvegarde->supprimer(*message_sauvegarde);
    message_sauvegarde.reset();
}

void FileMessagesOCPP::conclure_sauvegarde(PDC_Infos_OCPP* infos)
{
    MessageOCPP* message = message_sauvegarde.get();
    const int erreur = message->get_derniere_erreur();
    // Only SOAP faults count: a fault answer adds one, while a transport failure with another
    // error code leaves the count alone. Any non-fault outcome yields 0 without touching the map.
    const bool faute = message->get_etat() == echec &&
                       (erreur == SOAP_FAULT || erreur == SOAP_CLI_FAULT || erreur == SOAP_SVR_FAULT);
    const uint32_t nombreFautes = faute ? ++fautes[message->get_uuid()] : 0;
    switch (message->get_etat()) {
    case echec:
        infos->set_serveur_joignable(false);
        if (RappelOCPP rappel = message->get_rappel_echec())
            rappel(this, message);
        // Spent attempts take precedence over the fault count, and they give a different log line.
        if (message->est_termine()) {
            abandonner_sauvegarde(NIVEAU_ERREUR,
                                  "[" + message->get_type() +
                                      "] Nombre de tentatives max atteint (dernière erreur:" +
                                      std::to_string(message->get_derniere_erreur()) +
                                      ") -> Suppression");
        } else if (nombreFautes >= FAUTES_MAX) {
            // Refused again and again by the central system: it must not hold back the charge
            // point's later requests for ever. Its whole element goes to the log.
            tinyxml2::XMLDocument document;
            tinyxml2::XMLElement* racine = document.NewElement("OCPP");
            document.InsertFirstChild(racine);
            ParseurXML_OCPP::ecrire_element(*racine, *message);
            // The second argument asks for compact output, keeping the element on one log line.
            tinyxml2::XMLPrinter imprimante(nullptr, true);
            // The first child is the element ecrire_element just wrote under the wrapper, so the
            // log shows the request without the OCPP wrapper.
            racine->FirstChildElement()->Accept(&imprimante);
            abandonner_sauvegarde(NIVEAU_ERREUR,
                                  "[" + message->get_type() + "] " +
                                      std::to_string(nombreFautes) +
                                      " fautes SOAP -> Suppression: " + imprimante.CStr());
        } else {
            // Reset and written back so the store holds this request's counters after the attempt
            // just made.
            message->raz_etat();
            sauvegarde->mettre_a_jour(*message);
        }
        break;
    case termine:
        infos->set_serveur_joignable(true);
        if (RappelOCPP rappel = message->get_rappel_ok())
            rappel(this, message);
        infos->set_reponse_recue(true);
        // On success the fault count, the store entry and the slot all go, in the same order as in
        // abandonner_sauvegarde but without its log line.
        fautes.erase(message->get_uuid());
        sauvegarde->supprimer(*message);
        message_sauvegarde.reset();
        break;
    default:
        break;
    }
}

void FileMessagesOCPP::vieillir_messages(uint32_t secondes)
{
    std::lock_guard<std::mutex> verrou(mutex);
    // Only listed requests age; the saved request in hand is not aged here.
    for (Liste& liste : listes)
        for (auto& message : liste)
            message->vieillir(secondes);
}

std::optional<uint32_t> FileMessagesOCPP::secondes_avant_echeance() const
{
    // A saved request of a charge point that may send is due at once.
    if (SysModel* modele = get_model())
        for (PDC* pdc : modele->get_PDCs()) {
            const PDC_Infos_OCPP* infos = pdc->get_infosOCPP();
            if (infos->estEnLigne() && (infos->get_drapeauOCPP() || infos->get_boot_en_attente()) &&
                sauvegarde->charger_message(infos->get_identity()))
                return 0;
        }
    // The saved-request file catching up with the disk takes a pass a second.
    std::optional<uint32_t> echeance =
        sauvegarde->en_retard() ? std::optional<uint32_t>(1) : std::nullopt;
    std::lock_guard<std::mutex> verrou(mutex);
    for (int priorite = 0; priorite < NOMBRE_PRIORITES; ++priorite) {
        for (const auto& message : listes[priorite]) {
            const PDC_Infos_OCPP* infos = infosPDC(message->get_chargeBoxIdentity());
            // Same gate as pomper: priority 0 may go before acceptance, the others need it, and a
            // request of an unknown charge point never counts.
            if (infos == nullptr || (priorite != 0 && !infos->get_drapeauOCPP()))
                continue;
            // Worked case: an interval of 30 with 12 elapsed gives 18. A requested boot at
            // priority 0 gives 0, matching the aging pomper_liste then applies.
            const uint32_t reste =
                message->est_du() || (priorite == 0 && infos->get_boot_demande())
                    ? 0
                    : message->get_interval() - message->get_intervalEcoule();
            // value_or(reste) makes the first candidate its own minimum when nothing has been set
            // yet.
            echeance = std::min(echeance.value_or(reste), reste);
        }
    }
    return echeance;
}

void FileMessagesOCPP::reinitialiser_boot(const std::string& chargeBoxIdentity)
{
    // An unknown identity changes nothing.
    if (PDC_Infos_OCPP* infos = infosPDC(chargeBoxIdentity)) {
        infos->set_reponse_recue(true);
        infos->set_boot_accepte(false);
        infos->set_serveur_joignable(false);
    }
}

void FileMessagesOCPP::effacer_sauvegarde()
{
    sauvegarde->nettoyer();
}

std::vector<std::unique_ptr<MessageOCPP>>
FileMessagesOCPP::lire_sauvegarde(const std::string& chemin)
{
    tinyxml2::XMLDocument document;
    // A file that cannot be read yields an empty list rather than an error.
    if (ParseurXML_OCPP::lire(chemin, document) != tinyxml2::XML_SUCCESS)
        return {};
    return ParseurXML_OCPP::reconstruire_tout(document);
}

std::vector<std::unique_ptr<MessageOCPP>> FileMessagesOCPP::requetes_sauvegardees() const
{
    return sauvegarde->requetes();
}

size_t FileMessagesOCPP::taille() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    // Counts listed requests only; the store's requests and the saved one in hand are not
    // included.
    size_t n = 0;
    for (const Liste& liste : listes)
        n += liste.size();
    return n;
}
