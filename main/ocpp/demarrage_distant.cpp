// Remote start and stop of a charge by the central system. A remote start is either left for
// the screens (the user completes it there) or, with SkipUserActionsOnRemoteStartTxRequests,
// carried out as an order: the connector's session is opened, the energy-management set-point
// awaited for at most ten seconds of the station clock, and the session confirmed. A remote
// stop marks the transaction's lane with the reason Remote and leaves the stop for the screens.

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Contexte/voiedecharge.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/connector_group.h"
#include "Modeles/Elements/PointDeCharges/model.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "Sessions/session.h"
#include "common/log.h"
#include "ocpp/gestion_ocpp.h"
#include "system/clock.h"

#include <vector>

namespace {

const char* const CLE_SANS_ECRAN = "SkipUserActionsOnRemoteStartTxRequests";
constexpr int TEMPS_CHARGE_ORDRE = 7200;  // s
constexpr std::chrono::seconds ATTENTE_CONSIGNE{10};

void tracer(const std::string& tag, int niveau, const std::string& prefixe,
            const std::string& texte)
{
    journaliser(tag, niveau, prefixe + texte);
}

// The lane list is complete once the composition is over and never changes afterwards.
VoieDeCharge* voieNumero(unsigned numero)
{
    VoieDeCharge* trouvee = nullptr;
    for (VoieDeCharge* voie : listeVoies)
        if (voie->get_id() == numero)
            trouvee = voie;
    return trouvee;
}

}  // namespace

// Waits on the monotonic station clock until the deadline, until arret is set or until the
// condition holds, with a 20 ms step given to the sleeper. The result is the condition read again
// after waking, and it is false whenever arret is set, even if the condition also holds.
bool GestionOCPP::attendre_condition(std::chrono::seconds limite,
                                     const std::function<bool()>& condition)
{
    plateforme::Dormeur dormeur;
    dormeur.dormirJusqua(plateforme::horloge().monotonic() + limite,
                         [&] { return arret || condition(); }, std::chrono::milliseconds(20));
    // The condition is evaluated once more because the wake-up may come from the deadline just as
    // the condition turns true.
    return !arret && condition();
}

bool GestionOCPP::traiter_RemoteStartTransaction(const std::string& tag,
                                                 const std::string& prefixe, unsigned connecteur,
                                                 const std::string& idTag)
{
    // With no charge point infos loaded, the remote start falls back to the screen path.
    const bool ordre =
        infosBorne != nullptr && infosBorne->get_SkipUserActionsOnRemoteStartTxRequests();
    return ordre ? demarrer_a_distance_ordre(tag, prefixe, connecteur, idTag)
                 : demarrer_a_distance_ecran(tag, prefixe, connecteur, idTag);
}

bool GestionOCPP::demarrer_a_distance_ecran(const std::string& tag, const std::string& prefixe,
                                            unsigned connecteur, const std::string& idTag)
{
    tracer(tag, NIVEAU_INFO, prefixe,
           std::string(CLE_SANS_ECRAN) + " disabled -> remote start on screen");
    if (idTag.empty()) {
        tracer(tag, NIVEAU_ERREUR, prefixe, "rejected, ID is missing or empty");
        return false;
    }
    SysModel* modele = get_model();
    // Integer division drops the last digit to find the charge point: connector 23 gives 23 / 10 *
    // 10 = 20, and 20 itself stays 20.
    PDC* pdc = modele != nullptr ? modele->get_PDC(connecteur / 10 * 10) : nullptr;
    if (pdc == nullptr) {
        tracer(tag, NIVEAU_ERREUR, prefixe,
               "rejected, no ChargePoint found for connectorId " + std::to_string(connecteur));
        return false;
    }
    const std::string numero = std::to_string(pdc->get_id());
    PDC_Infos_OCPP* ocpp = pdc->get_infosOCPP();
    // The OCPP record is used without a null check, so every PDC found here must carry one.
    if (!ocpp->get_ocpp_actif()) {
        tracer(tag, NIVEAU_ERREUR, prefixe,
               "rejected, OCPP communication is disabled for ChargePoint " + numero);
        return false;
    }
    if (pdc->unConnecteurEnCharge()) {
        tracer(tag, NIVEAU_ERREUR, prefixe,
               "rejected, a user session is already launched on one of the connectors for "
               "ChargePoint " + numero);
        return false;
    }
    if (pdc->get_etat()->get_statut().estIndisponible()) {
        tracer(tag, NIVEAU_ERREUR, prefixe,
               "rejected, there are no available connectors for ChargePoint " + numero);
        return false;
    }
    // The screens read the record once its flag is up.
    ocpp->set_demarrage_distant_id(idTag);
    ocpp->set_demarrage_distant_connecteur(static_cast<int>(connecteur));
    // The flag is raised only after the id and connector are written, so a screen that sees it
    // reads a complete request.
    ocpp->set_demarrage_distant(true);
    return true;
}

bool GestionOCPP::demarrer_a_distance_ordre(const std::string& tag, const std::string& prefixe,
                                            unsigned connecteur, const std::string& idTag)
{
    tracer(tag, NIVEAU_INFO, prefixe,
           std::string(CLE_SANS_ECRAN) + " enabled -> remote start as an order");
    const std::string numero = std::to_string(connecteur);
    // A last digit of 0 names the charge point rather than one of its connectors, so 20 is refused
    // while 21 goes on.
    if (connecteur % 10 == 0) {
        tracer(tag, NIVEAU_ERREUR, prefixe,
               "connectorId " + numero + " is not allowed when RemoteStartTransaction is an order");
        return false;
    }
    // The lane must carry exactly this number, unlike the screen path, which rounds down to the
    // charge point.
    VoieDeCharge* voie = voieNumero(connecteur);
    if (voie == nullptr) {
        tracer(tag, NIVEAU_ERREUR, prefixe, "no VDC found for connectorId " + numero);
        return false;
    }
    SysModel* modele = get_model();
    Connecteur* con = modele != nullptr ? modele->get_connecteur(connecteur) : nullptr;
    const int statut = voie->get_statutConnecteur();
    std::string raison;
    // Only the first failing check sets the reason. The connector lookup is tested after the lane
    // checks, and a non-null connector implies a non-null model for the reservation lookup.
    if (voie->get_sequenceEnCoursOuEnAttente())
        raison = "a charging session is already launched";
    else if (statut != STATUT_DISPONIBLE && statut != STATUT_RESERVE)
        raison = "status is neither Available nor Reserved";
    else if (con == nullptr)
        raison = "connector not found";
    else if (con->get_session()->estOuverte())
        raison = "a session is already opened";
    else if (con->get_groupeStatut() != nullptr && con->get_groupeStatut()->aSessionOuverte())
        raison = "a session is already opened on an other related connector (status group)";
    else if (const std::optional<Reservation> reservation = modele->copieReservation(connecteur)) {
        // The check runs only when a reservation copy exists. A matching idTag logs and leaves the
        // reason empty, so the start goes on.
        if (!reservation->a_idTag(idTag))
            raison = "connector is Reserved but idTags don't match";
        else
            tracer(tag, NIVEAU_INFO, prefixe,
                   "Connector " + numero + " -> connector is Reserved and idTag match");
    }
    // An empty reason means every check passed.
    if (!raison.empty()) {
        tracer(tag, NIVEAU_ERREUR, prefixe, "Connector " + numero + " -> " + raison);
        return false;
    }
    Session* session = con->get_session();
    // The session is opened under the remote idTag with 7200 s. The same duration is given again
    // to confirmer below.
    session->ouvrir(idTag, TEMPS_CHARGE_ORDRE, false, false);
    // The main loop's model update records the set-point the energy-management service gave:
    // this wait runs on another thread (a SOAP connection's, or the SMS commands').
    attendre_condition(ATTENTE_CONSIGNE,
                       [session] { return !session->estOuverte() || session->consigneRecue(); });
    // The wait's result is ignored and the session is read again, which separates three outcomes.
    // A session closed meanwhile has nothing left to close. No set-point after 10 s asks for
    // closure. A set-point that came but is unusable also asks for closure.
    if (!session->estOuverte()) {
        tracer(tag, NIVEAU_ERREUR, prefixe,
               "Connector " + numero + " -> session closed before a set-point came, aborting");
        return false;
    }
    if (!session->consigneRecue()) {
        tracer(tag, NIVEAU_ERREUR, prefixe,
               "Connector " + numero + " -> no set-point within " +
                   std::to_string(ATTENTE_CONSIGNE.count()) + " s, aborting");
        // Every refusal closes the session it opened.
        session->demanderFermeture();
        return false;
    }
    // A set-point came (consigneRecue) but aConsigne is false; the log reads this as a charge that
    // could only be delayed, which an order does not accept.
    if (!session->aConsigne()) {
        tracer(tag, NIVEAU_ATTENTION, prefixe,
               "Connector " + numero + " -> charge only possible if delayed, aborting");
        session->demanderFermeture();
        return false;
    }
    tracer(tag, NIVEAU_ATTENTION, prefixe,
           "Connector " + numero + " -> session is opened and ready to start");
    // The session opened above is confirmed with the same idTag and duration, and only then is
    // true returned.
    session->confirmer(idTag, TEMPS_CHARGE_ORDRE);
    return true;
}

bool GestionOCPP::traiter_RemoteStopTransaction(const std::string& tag, const std::string& prefixe,
                                                int32_t transactionId, unsigned idPDC)
{
    // The cast prints a negative id as unsigned, so -1 is logged as 4294967295.
    const std::string valeur = std::to_string(static_cast<uint32_t>(transactionId));
    // A transactionId of 0 is refused before any lane is searched.
    if (transactionId == 0) {
        tracer(tag, NIVEAU_ERREUR, prefixe, "transactionId: " + valeur + " - incorrect value");
        return false;
    }
    // A lane matches when it holds this transaction on the same charge point, compared by tens.
    // For example, lane 21 and idPDC 20 give 21 / 10 = 2 and 20 / 10 = 2. The loop does not break,
    // so the last match wins.
    VoieDeCharge* trouvee = nullptr;
    for (VoieDeCharge* voie : listeVoies) {
        if (voie->get_infosTransaction()->get_transactionId() == transactionId &&
            voie->get_id() / 10 == idPDC / 10)
            trouvee = voie;
    }
    if (trouvee == nullptr) {
        tracer(tag, NIVEAU_ERREUR, prefixe, "transactionId: " + valeur + " - no match found");
        return false;
    }
    // The charge point is looked up before the lane is touched.
    SysModel* modele = get_model();
    // Here idPDC is used as given, not rounded to tens as in the match above.
    PDC* pdc = modele != nullptr ? modele->get_PDC(idPDC) : nullptr;
    // Without a charge point, false is returned with no log, and the lane keeps no stop reason.
    if (pdc == nullptr)
        return false;
    // A charge already in its end phase keeps its own reason.
    trouvee->donnerRaisonArret(RAISON_REMOTE);
    PDC_Infos_OCPP* ocpp = pdc->get_infosOCPP();
    // The stop is recorded under the idTag of the lane's charge, not the one that started it
    // remotely. The flag is raised last, as in the start path.
    ocpp->set_arret_distant_id(trouvee->get_infosCharge()->get_idTag());
    ocpp->set_arret_distant_voie(static_cast<int>(trouvee->get_id()));
    ocpp->set_arret_distant(true);
    return true;
}
