/*
 * Runs the bank-card dialogue. Each step starts a request by resetting itself, emitting its
 * request signal and starting its own time-out count. Its slots accept only answers carrying the
 * payment's number while a request is awaited. An accepted answer stops the count and records its
 * data and the wall-clock time; an error slot stores the gateway's error. verifierDelai sets
 * TIMEOUT_IHM when the limit passes first. The payment opens with step 1, polls every step's
 * time-out in actualiser, and on terminer keeps step 1's transaction as its reference before
 * resetting the steps.
 */
#include "Bancaire/paiement_nfc.h"

#include "common/log.h"
#include "common/passage_fil.h"
#include "system/clock.h"

#include <QString>

#include <cmath>

namespace {

// Indexed by the NFCErr value, so the names follow the enum's order entry by entry.
const char* const NOMS_ERREURS[] = {
    "AUCUNE",
    "TIMEOUT_IHM",
    "OBJECT_NOT_READY",
    "BUSY",
    "TERMINAL__UNDEFINED",
    "TERMINAL__COM",
    "TERMINAL__SESSION_NOT_EXIST",
    "TERMINAL__PRICE_VALUE",
    "TERMINAL__TIMEOUT",
    "TERMINAL__PAYMENT_REFUSED",
    "TERMINAL__CONFIG",
    "TERMINAL__NO_SESSION_AVAILABLE",
    "SYNTAX__UNDEFINED",
    "SYNTAX__REQUEST_JSON",
    "SYNTAX__REQUEST_CMD_ID",
    "SYNTAX__REQUEST_ARG",
    "SYNTAX__RESPONSE_JSON",
    "SYNTAX__RESPONSE_CMD_ID",
    "SYNTAX__RESPONSE_STATUS",
    "SYNTAX__RESPONSE_ARG",
    "IPC__UNDEFINED",
    "IPC__INIT",
    "IPC__CONNECTION",
    "IPC__TX",
    "IPC__RX",
    "UNDEFINED",
};

// Seconds between two tries of a failed request.
constexpr std::time_t DELAI_RELANCE = 10;

// Wall-clock seconds, for answer times and the retry delay; the step time-outs use the monotonic
// clock instead.
std::time_t maintenant()
{
    return std::chrono::system_clock::to_time_t(plateforme::horloge().wall());
}

std::string texteMontant(double montant)
{
    // Up to 15 significant digits with trailing zeros dropped, so 2.2 prints as "2.2" and not with
    // a binary tail.
    return QString::number(montant, 'g', 15).toStdString();
}

}  // namespace

std::string nomErreurNFC(NFCErr erreur)
{
    const auto n = static_cast<std::size_t>(erreur);
    // A value past the table's end, such as an unknown code cast from the gateway, gets the
    // generic name instead of an index into the table.
    return n < std::size(NOMS_ERREURS) ? NOMS_ERREURS[n] : "non définie ou inconnue";
}

// ---- NFCDial

NFCDial::NFCDial(PaiementNFC& proprietaire_, int limite_)
    : proprietaire(proprietaire_), limite(limite_)
{
}

bool NFCDial::estErreurDelai() const
{
    return erreur == NFCErr::TERMINAL__TIMEOUT || erreur == NFCErr::TIMEOUT_IHM;
}

bool NFCDial::estAutreErreur() const
{
    // True for any value except a refusal and the two time-outs, AUCUNE included.
    return erreur != NFCErr::TERMINAL__PAYMENT_REFUSED && !estErreurDelai();
}

void NFCDial::demarrerDelai()
{
    delaiDemarre = true;
    debutDelai = maintenant();
}

bool NFCDial::delaiEcoule()
{
    // Before any demarrerDelai, the first try need not wait.
    if (!delaiDemarre)
        return true;
    const std::time_t now = maintenant();
    const std::time_t debut = debutDelai;
    // Started at 1000 and seen at 1004, the gap 4 is kept. If the clock jumps back to 500, the
    // start moves to 496, so the delay ends at 506 instead of near 1010.
    if (now >= debut)
        ecartHorloge = now - debut;
    else
        debutDelai = now - ecartHorloge;  // the clock went back: the delay seen so far counts
    return now >= debut + DELAI_RELANCE;
}

void NFCDial::verifierDelai()
{
    // Nothing to time without a counted request, after an answer, or once any error (the time-out
    // included) is set.
    if (!comptageActif || reponseRecue || erreur != NFCErr::AUCUNE)
        return;
    // On the monotonic clock, so setting the wall clock neither triggers nor delays it. With every
    // step's 120 s limit, a request sent at t fails at the first check from t+120 s.
    if (plateforme::horloge().monotonic() - debutComptage >= std::chrono::seconds(limite)) {
        comptageActif = false;
        set_erreur(NFCErr::TIMEOUT_IHM);
    }
}

void NFCDial::demarrerComptage()
{
    comptageActif = true;
    // demandeEnCours stays true after an answer until the next raz. That is what lets a late
    // answer after TIMEOUT_IHM still be accepted.
    demandeEnCours = true;
    debutComptage = plateforme::horloge().monotonic();
}

void NFCDial::raz()
{
    comptageActif = false;
    demandeEnCours = false;
    reponseRecue = false;
    heureReponse = 0;
    erreur = NFCErr::AUCUNE;
}

bool NFCDial::accepterReponse(uint8_t id)
{
    // Each step of each connector gets every answer: the number filters out other payments, and
    // demandeEnCours filters out answers with no request since the last raz.
    if (!proprietaire.estPourMoi(id) || !demandeEnCours)
        return false;
    arreterComptage();
    return true;
}

void NFCDial::marquerReponse()
{
    // The final answer of a request that timed out on the station's side still counts: the
    // terminal did the operation, which must not be asked again.
    if (erreur == NFCErr::TIMEOUT_IHM) {
        erreur = NFCErr::AUCUNE;
        log("réponse après délai dépassé: prise en compte");
    }
    heureReponse = maintenant();
    reponseRecue = true;
}

void NFCDial::set_erreur(NFCErr err)
{
    // Any error, even the same one again, clears the answer flag; only a change is logged, so a
    // repeated error writes one line.
    reponseRecue = false;
    if (err == erreur)
        return;
    erreur = err;
    journaliser("P.NFC", NIVEAU_ATTENTION, "Erreur: " + nomErreurNFC(err));
}

void NFCDial::slot_maj_error(u_int8_t id, NFCErr err)
{
    if (!accepterReponse(id))
        return;
    set_erreur(err);
}

void NFCDial::log(const std::string& texte) const
{
    proprietaire.log(texte);
}

// ---- The steps

void NFCPhase1::reinitialiser()
{
    log("raz phase 1");
    carte.clear();
    transaction.clear();
    raz();
}

void NFCPhase1::relancer()
{
    log("phase 1: restart");
    reinitialiser();
    emit event__demande_relance_phase(proprietaire.get_id());
    demarrerComptage();
}

void NFCPhase1::slot_maj_transaction_started(u_int8_t id, std::string carte_,
                                             std::string transaction_)
{
    if (!accepterReponse(id))
        return;
    log("transaction started (" + transaction_ + ")");
    carte = std::move(carte_);
    transaction = std::move(transaction_);
    marquerReponse();
}

void NFCReader::reinitialiser()
{
    log("raz reader");
    uid.clear();
    raz();
}

void NFCReader::acquerir()
{
    log("reader: acquérir");
    reinitialiser();
    emit event__demande_acquisition(proprietaire.get_id());
    demarrerComptage();
}

void NFCReader::slot_maj_uid_acquis(u_int8_t id, std::string uid_)
{
    if (!accepterReponse(id))
        return;
    // The card id is masked in the log line but stored in full.
    log("uid acquis: " + masquerCarte(uid_));
    uid = std::move(uid_);
    marquerReponse();
}

void NFCPhase2::reinitialiser()
{
    log("raz phase 2");
    montant = 0.0;
    centimes = 0;
    raz();
}

void NFCPhase2::set_montant(double x)
{
    const double avant = montant;
    montant = x;
    // In cents: a value within a millionth of a cent of a whole cent is that cent (2.2 × 100 is
    // 220.00000000000003 in binary), anything above is raised to the next one.
    const double c = x * 100.0;
    const double proche = std::round(c);
    // 2.2 gives c = 220.00000000000003; it is within 1e-6 of 220, so the result is 220 cents.
    // 2.201 gives 220.1, which is 0.1 away, so ceil raises it to 221.
    centimes = static_cast<long long>(std::fabs(c - proche) < 1e-6 ? proche : std::ceil(c));
    if (x != avant)
        log("montant réel = " + texteMontant(x) + " (arr. " + texteMontant(get_montantArrondi()) +
            ")");
}

void NFCPhase2::demanderPaiement()
{
    demandeEnvoyee = true;
    log("phase 2: paiement (" + texteMontant(get_montantArrondi()) + ")");
    // raz, not reinitialiser, so the amount set by the lane update stays and is the one sent
    // below.
    raz();
    const std::string transaction = proprietaire.get_phase1().get_transaction();
    log("exécution paiement (" + transaction + ")");
    emettreVersUnAutreFil(this, &NFCPhase2::event__demande_paiement, proprietaire.get_id(),
                          transaction, get_montantArrondi());
    demarrerComptage();
}

void NFCPhase2::demanderAnnulation()
{
    demandeEnvoyee = true;
    log("phase 2: annulation paiement");
    reinitialiser();
    set_montant(0.0);
    const std::string transaction = proprietaire.get_phase1().get_transaction();
    log("annulation paiement (" + transaction + ")");
    emettreVersUnAutreFil(this, &NFCPhase2::event__demande_annulation, proprietaire.get_id(),
                          transaction);
    demarrerComptage();
}

void NFCPhase2::slot_maj_transaction_annulee(u_int8_t id)
{
    if (!accepterReponse(id))
        return;
    log("phase 2: transaction: paiement annulé");
    marquerReponse();
}

void NFCPhase2::slot_maj_transaction_terminee(u_int8_t id)
{
    if (!accepterReponse(id))
        return;
    log("phase 2: transaction: paiement effectué");
    // A completed debit clears the receipts-sent flag, logged only if it was set.
    proprietaire.get_lecteurTickets().set_ticketsEnvoyes(false);
    marquerReponse();
}

void NFCTicketReader::demanderTickets()
{
    acquisitionDemandee = true;
    log("tickets client/commerçant: acquisition");
    log("raz ticket");
    ticketClient.clear();
    ticketCommercant.clear();
    raz();
    // terminer copies the transaction into the reference and then empties step 1, so a closed
    // payment's receipts are asked under the reference, and a running one's under step 1's
    // transaction.
    const std::string reference = proprietaire.estTermine()
                                      ? proprietaire.get_reference()
                                      : proprietaire.get_phase1().get_transaction();
    emettreVersUnAutreFil(this, &NFCTicketReader::event__demande_contenu_tickets,
                          proprietaire.get_id(), reference);
    demarrerComptage();
}

void NFCTicketReader::set_ticketsEnvoyes(bool v)
{
    // Only a change is stored and logged.
    if (v == ticketsEnvoyes)
        return;
    log(v ? "Tickets: envoyés" : "Tickets: non envoyés");
    ticketsEnvoyes = v;
}

void NFCTicketReader::slot_maj_contenu_tickets_acquis(u_int8_t id, std::string client,
                                                      std::string commercant)
{
    if (!accepterReponse(id))
        return;
    // The receipts hold card data: they are kept for the report, never written to the log.
    log("tickets client/commerçant: reçus");
    ticketClient = std::move(client);
    ticketCommercant = std::move(commercant);
    marquerReponse();
}

// ---- PaiementNFC

PaiementNFC::PaiementNFC() : Paiement("P.NFC")
{
}

void PaiementNFC::log(const std::string& texte) const
{
    journaliser(nom, NIVEAU_INFO, std::to_string(id) + ": " + texte);
}

void PaiementNFC::nouveau()
{
    log("paiement: nouveau");
    Paiement::nouveau();
    // The previous reference is dropped before step 1 asks for a new transaction.
    reference.clear();
    phase1.relancer();
}

void PaiementNFC::terminer()
{
    log("paiement: terminer");
    Paiement::terminer();
    // Read before phase1.reinitialiser empties the transaction; in the other order the reference
    // would always be empty.
    reference = phase1.get_transaction();
    phase1.reinitialiser();
    phase2.reinitialiser();
    phase2.razDemandeEnvoyee();
    lecteur.reinitialiser();
    // The receipts reader is not reset: its receipts stay readable after the close, and only its
    // request flag is cleared.
    lecteurTickets.razAcquisitionDemandee();
}

void PaiementNFC::actualiser()
{
    phase1.verifierDelai();
    lecteur.verifierDelai();
    phase2.verifierDelai();
    lecteurTickets.verifierDelai();
}
