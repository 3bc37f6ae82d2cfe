/*
 * Moves each connector's bank-card payment through the payment-terminal gateway.
 * numeroterPaiementsNFC numbers the payments, relierPaiementsNFC wires their Qt signals to the
 * gateway, and cloturerPaiements advances their closing, one pass per call. For each connector, a
 * pass first closes a payment whose work is all done, then follows a pending pay or cancel request
 * through suivrePhase2, then steps the receipt reading in lireTickets, which ends by sending the
 * CardTxReport built by texteRapportCarte. Requests leave as signals and answers come back through
 * slots, so this code only reads flags and timers between passes.
 */
#include "Boucle/paiements_nfc.h"

#include "Bancaire/nfc_io_gateway.h"
#include "Bancaire/paiement_config.h"
#include "Contexte/requetes_voies.h"
#include "Contexte/voiedecharge.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "Modeles/Elements/PointDeCharges/sysmodel.h"
#include "Sessions/session.h"
#include "common/log.h"
#include "ihm/config_ihm.h"
#include "ocpp/gestion_ocpp.h"

#include <json/value.h>
#include <json/writer.h>

#include <iostream>

namespace {

void log(const std::string& texte)
{
    std::cout << enteteLogSansTag() + texte + "\n" << std::flush;
}

// Calls action on every non-null connector of every charge point, in model order; numbering and
// closing share this walk, so they visit connectors in the same order.
template <class Action>
void pourChaqueConnecteur(const SysModel& modele, Action action)
{
    for (PDC* pdc : modele.get_PDCs())
        for (Connecteur* connecteur : pdc->get_enfants())
            if (connecteur != nullptr)
                action(*connecteur);
}

// Step 2's request, debit (or cancellation of a zero amount) or cancellation, sent, followed and
// retried; true when the payment was closed. An answer, even one that came after the step's own
// time-out, ends the requests: the terminal did the operation. A request is sent again only
// once the gateway has given its outcome: while it still waits for the terminal, a second debit
// would queue behind the first and reach the terminal after the first succeeded.
bool suivrePhase2(PaiementConfig& config, bool debit, const char* texteInexistante)
{
    NFCPhase2& phase2 = config.get_paiementNFC().get_phase2();
    // A sent request that failed waits while the gateway still expects the terminal's answer, and
    // closes the payment when the terminal no longer knows the transaction; otherwise the sent
    // flag is cleared and the delay restarted, so the request goes again once that delay has run
    // out.
    if (phase2.get_demandeEnvoyee() && phase2.estEchouee()) {
        if (phase2.attendEncoreReponse())
            return false;
        if (phase2.estSessionInexistante()) {
            log(texteInexistante);
            config.terminer();
            return true;
        }
        phase2.razDemandeEnvoyee();
        phase2.demarrerDelai();
        return false;
    }
    // Nothing goes out once an answer arrived, while a request is out, or before the retry delay
    // has elapsed; this path always returns false, so closing after a good answer is left to the
    // caller.
    if (phase2.estReponseRecue() || phase2.get_demandeEnvoyee() || !phase2.delaiEcoule())
        return false;
    // A zero amount is cancelled rather than debited, and a cancellation follow-up (debit false)
    // always cancels: an amount of 0.0 with debit true calls demanderAnnulation.
    if (debit && phase2.get_montant() != 0.0)
        phase2.demanderPaiement();
    else
        phase2.demanderAnnulation();
    return false;
}

// Asks for the receipts once their delay has run out and asks again after a failure. When the
// terminal no longer knows the session, it gives up and marks the receipts sent, so the payment
// can still close without them.
void lireTickets(const SysModel& modele, Connecteur& connecteur, VoieDeCharge& voie,
                 GestionOCPP* ocpp, const std::string& vendorId)
{
    PaiementNFC& nfc = connecteur.get_paiementConfig().get_paiementNFC();
    NFCTicketReader& tickets = nfc.get_lecteurTickets();
    if (tickets.get_ticketsEnvoyes())
        return;
    if (!tickets.get_acquisitionDemandee()) {
        if (tickets.delaiEcoule())
            tickets.demanderTickets();
    } else if (tickets.estEchouee()) {
        if (tickets.estSessionInexistante()) {
            log("Echec de lecture des tickets, annulation de la lecture");
            tickets.set_ticketsEnvoyes(true);
        } else {
            tickets.razAcquisitionDemandee();
            tickets.demarrerDelai();
        }
    }
    // The receipts are marked sent before the report is built, so a missing OCPP link never holds
    // the payment open and the report goes only once.
    if (!tickets.estReponseRecue())
        return;
    tickets.set_ticketsEnvoyes(true);
    if (ocpp == nullptr)
        return;
    const ConfigIHM* config = get_configIHM();
    // The charge point's id is the lane id with its units digit set to zero: lane 12 gives 12 / 10
    // * 10 = 10. Without that charge point or its OCPP data, the identity is empty.
    const PDC* pdc = modele.get_PDC(voie.get_id() / 10 * 10);
    const std::string identite =
        pdc != nullptr && pdc->get_infosOCPP() != nullptr ? pdc->get_infosOCPP()->get_identity()
                                                          : "";
    // The report carries the lane's last transaction id, the phase-2 answer time and amount in
    // cents, the price scheme from the screen configuration (empty without one) and the merchant
    // receipt.
    ocpp->envoyer_DataTransfer(
        nullptr, vendorId, "CardTxReport",
        texteRapportCarte(voie.get_infosTransaction()->get_dernierTransactionId(),
                          nfc.get_phase2().get_heureReponse(),
                          config != nullptr ? config->get_priceSchemeID() : "",
                          nfc.get_phase2().get_montantCentimes(), tickets.get_ticketCommercant()),
        identite, 0);
}

}  // namespace

// Numbers start at 0 and follow pourChaqueConnecteur's order, the same order the closing pass
// uses.
void numeroterPaiementsNFC(const SysModel& modele)
{
    uint8_t numero = 0;
    pourChaqueConnecteur(modele, [&](Connecteur& c) {
        c.get_paiementConfig().get_paiementNFC().set_id(numero++);
    });
}

// Failures of all four step kinds go to the shared NFCDial slot slot_maj_error. Each call adds
// every connection again, because Qt connects without uniqueness by default, so it belongs once
// per model and gateway.
void relierPaiementsNFC(const SysModel& modele, NFCIOGateway& gateway)
{
    pourChaqueConnecteur(modele, [&](Connecteur& c) {
        PaiementNFC& nfc = c.get_paiementConfig().get_paiementNFC();
        NFCPhase1* phase1 = &nfc.get_phase1();
        NFCReader* lecteur = &nfc.get_lecteur();
        NFCPhase2* phase2 = &nfc.get_phase2();
        NFCTicketReader* tickets = &nfc.get_lecteurTickets();
        NFCIOGateway* g = &gateway;
        QObject::connect(phase1, &NFCPhase1::event__demande_relance_phase, g,
                         &NFCIOGateway::slot__req__payBail);
        QObject::connect(lecteur, &NFCReader::event__demande_acquisition, g,
                         &NFCIOGateway::slot__req__readCardUID);
        QObject::connect(phase2, &NFCPhase2::event__demande_annulation, g,
                         &NFCIOGateway::slot__req__cancelPayment);
        QObject::connect(phase2, &NFCPhase2::event__demande_paiement, g,
                         &NFCIOGateway::slot__req__processPayment);
        QObject::connect(tickets, &NFCTicketReader::event__demande_contenu_tickets, g,
                         &NFCIOGateway::slot__req__readClientTicket);
        QObject::connect(g, &NFCIOGateway::event__ans__transactionStarted, phase1,
                         &NFCPhase1::slot_maj_transaction_started);
        QObject::connect(g, &NFCIOGateway::event__ans__cardUIDAcquired, lecteur,
                         &NFCReader::slot_maj_uid_acquis);
        QObject::connect(g, &NFCIOGateway::event__ans__transactionCanceled, phase2,
                         &NFCPhase2::slot_maj_transaction_annulee);
        QObject::connect(g, &NFCIOGateway::event__ans__transactionFinished, phase2,
                         &NFCPhase2::slot_maj_transaction_terminee);
        QObject::connect(g, &NFCIOGateway::event__ans__ticketContent, tickets,
                         &NFCTicketReader::slot_maj_contenu_tickets_acquis);
        QObject::connect(g, &NFCIOGateway::event__ans__transactionStarted__failure, phase1,
                         &NFCDial::slot_maj_error);
        QObject::connect(g, &NFCIOGateway::event__ans__cardUIDAcquired__failure, lecteur,
                         &NFCDial::slot_maj_error);
        QObject::connect(g, &NFCIOGateway::event__ans__transactionFinished__failure, phase2,
                         &NFCDial::slot_maj_error);
        QObject::connect(g, &NFCIOGateway::event__ans__ticketContent__failure, tickets,
                         &NFCDial::slot_maj_error);
    });
}

void cloturerPaiements(const SysModel& modele, GestionOCPP* ocpp, const std::string& vendorId)
{
    pourChaqueConnecteur(modele, [&](Connecteur& connecteur) {
        VoieDeCharge* voie = trouverVoie(connecteur.get_id());
        if (voie == nullptr)
            return;
        PaiementConfig& config = connecteur.get_paiementConfig();
        PaiementNFC& nfc = config.get_paiementNFC();
        const NFCPhase2& phase2 = nfc.get_phase2();
        // A payment is closed here only when everything has ended: the session closed, no lane
        // sequence running, the pay request still up with the card active, phase 2 answered
        // without failure, and the receipts sent or given up.
        if (connecteur.get_session()->estFermee() && !voie->get_sequenceEnCours() &&
            config.get_demandePaiement() && config.estNFCActif() && phase2.estReponseRecue() &&
            !phase2.estEchouee() && nfc.get_lecteurTickets().get_ticketsEnvoyes()) {
            log("Cloture paiement suite à phase2 et tickets traités");
            config.terminer();
        }
        // Badge payments and payments without activation have no terminal transaction to settle,
        // so their requests close them at once.
        const bool fermetureDirecte = config.estRFIDActif() || config.estModeSansActivation();
        // A pay request with the card active is followed as a debit; when suivrePhase2 returns
        // true, it has already closed the payment because the transaction was unknown.
        if (config.get_demandePaiement()) {
            if (config.estNFCActif())
                suivrePhase2(config, true,
                             "Cloture paiement suite à demande paiement, mais référence "
                             "introuvable par module");
            else if (fermetureDirecte)
                config.terminer();
        }
        if (config.get_demandeAnnulation()) {
            // A cancellation goes through the terminal only when a transaction may exist there:
            // phase 1 answered, or the card is active. It closes on a good answer, tested here
            // because suivrePhase2 returns true only for an unknown transaction.
            if (nfc.get_phase1().estReponseRecue() || config.estNFCActif()) {
                if (!suivrePhase2(config, false,
                                  "Cloture paiement suite à demande annulation, mais référence "
                                  "introuvable par module") &&
                    phase2.estReponseRecue() && !phase2.estEchouee()) {
                    log("Cloture paiement suite à demande d'annulation");
                    config.terminer();
                }
            } else if (fermetureDirecte) {
                config.terminer();
            }
        }
        // Receipts are stepped on every pass for each connector that has a lane, whatever the
        // requests; lireTickets returns at once after they were sent.
        lireTickets(modele, connecteur, *voie, ocpp, vendorId);
    });
}

std::string texteRapportCarte(long transactionId, std::time_t heure,
                              const std::string& priceSchemeID, long long centimes,
                              const std::string& ticketCommercant)
{
    char date[32] = {};
    std::tm utc{};
    gmtime_r(&heure, &utc);
    // %F and %T give the ISO date and time, and the trailing Z marks the UTC time from gmtime_r.
    std::strftime(date, sizeof date, "%FT%TZ", &utc);
    // Cents split into units and a two-digit remainder: 1234 gives "12.34" and 5 gives "0.05".
    const long long unites = centimes / 100;
    const long long reste = centimes % 100;
    const std::string montant =
        std::to_string(unites) + "." + (reste < 10 ? "0" : "") + std::to_string(reste);
    // Each text goes through jsoncpp's quoting, which escapes quotes and control characters;
    // costID is sent as the quoted string "null".
    auto texte = [](const std::string& valeur) { return Json::valueToQuotedString(valeur.c_str()); };
    return "{\"tx_ID\":" + std::to_string(transactionId) + ",\n" +
           "\"tx_Time\":" + texte(date) + ",\n" +
           "\"priceSchemeID\":" + texte(priceSchemeID) + ",\n" +
           "\"costID\":" + texte("null") + ",\n" +
           "\"totalTaxedCost\":" + montant + ",\n" +
           "\"report\":" + texte(ticketCommercant) + "}\n";
}
