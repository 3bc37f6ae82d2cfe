/*
 * Carries out the bank-card requests the gateway receives as slots, each as one JSON exchange with
 * the payment terminal over a fresh IpcEntity connection. The constructor reads the terminal's
 * address and port from the environment. Each slot takes the exchange lock, builds its own fields
 * and hands them to echanger, which adds the command and payment number, sends, waits and checks
 * the answer. The outcome goes back as one answer signal or one failure signal. The deposit and
 * terminal version have a lock of their own, so they stay usable while an exchange is in progress.
 */
#include "Bancaire/nfc_io_gateway.h"

#include "common/log.h"
#include "common/passage_fil.h"
#include "messway/ipc_entity.h"

#include <json/reader.h>
#include <json/writer.h>

#include <QCoreApplication>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

// Seconds allowed to connect and to send; the answer's wait is counted separately by
// ATTENTE_REPONSE.
constexpr int DELAI_CONNEXION = 5;
constexpr int DELAI_ENVOI = 5;

std::string ecrire(const Json::Value& valeur)
{
    Json::StreamWriterBuilder ecrivain;
    ecrivain["indentation"] = "";
    return Json::writeString(ecrivain, valeur);
}

// True only when the whole text parses and its top level is an object, so a bare number or array
// counts as a syntax error; the parser's error text is dropped.
bool lire(const std::string& texte, Json::Value& valeur)
{
    Json::CharReaderBuilder lecteur;
    std::unique_ptr<Json::CharReader> analyse(lecteur.newCharReader());
    std::string erreurs;
    return analyse->parse(texte.data(), texte.data() + texte.size(), &valeur, &erreurs) &&
           valeur.isObject();
}

// The event that has the gateway's thread emit finished().
QEvent::Type evenementFin()
{
    // Registered on the first call only, so arreter and customEvent always compare against the
    // same type.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// A status inside this closed range of NFCErr is handed on as that error; echanger turns any other
// non-zero status into SYNTAX__RESPONSE_STATUS.
bool estErreurTerminal(int statut)
{
    return statut >= static_cast<int>(NFCErr::TERMINAL__UNDEFINED) &&
           statut <= static_cast<int>(NFCErr::TERMINAL__NO_SESSION_AVAILABLE);
}

}  // namespace

NFCIOGateway::NFCIOGateway()
{
    const char* valeur = std::getenv(VARIABLE_TERMINAL);
    if (valeur == nullptr || *valeur == '\0')
        return;
    const std::string texte = valeur;
    // The last colon splits address from port, so "host:8000" gives host and 8000; without a colon
    // the whole text is the address and the port stays 0.
    const auto deuxPoints = texte.rfind(':');
    char* fin = nullptr;
    const long p = deuxPoints == std::string::npos
                       ? 0
                       : std::strtol(texte.c_str() + deuxPoints + 1, &fin, 10);
    adresse = deuxPoints == std::string::npos ? texte : texte.substr(0, deuxPoints);
    // The port is kept only if everything after the colon is a number from 1 to 65535; "host:80x"
    // or "host:0" leaves port 0, and every exchange then fails with IPC__INIT.
    if (p > 0 && p <= 65535 && fin != nullptr && *fin == '\0')
        port = static_cast<int>(p);
    log(NIVEAU_INFO, "Terminal de paiement: " + texte + (port == 0 ? " (adresse invalide)" : ""));
}

void NFCIOGateway::log(int niveau, const std::string& texte) const
{
    journaliser(nom, niveau, texte);
}

double NFCIOGateway::get_caution() const
{
    // This lock is separate from verrou, so the deposit can be read or changed while an exchange
    // holds verrou for up to ATTENTE_REPONSE seconds.
    std::lock_guard<std::mutex> garde(verrouReglages);
    return caution;
}

void NFCIOGateway::set_caution(double montant)
{
    std::lock_guard<std::mutex> garde(verrouReglages);
    if (montant == caution)
        return;
    caution = montant;
    log(NIVEAU_ATTENTION, "Caution: affectée à " + QString::number(montant).toStdString() + "€");
}

void NFCIOGateway::set_versionTerminal(const std::string& version)
{
    std::lock_guard<std::mutex> garde(verrouReglages);
    if (version == versionTerminal)
        return;
    versionTerminal = version;
    log(NIVEAU_ATTENTION, "Version du terminal: " + version);
}

void NFCIOGateway::process()
{
    demarre = true;
}

void NFCIOGateway::arreter()
{
    arret = true;
    // finished() comes from the gateway's own thread (which then deletes the gateway there),
    // through Qt's event queue: the event is handed over under Qt's lock, unseen by the thread
    // sanitizer, so the hand-off is told to it.
    QEvent* fin = new QEvent(evenementFin());
    annoncerPassage(fin);
    QCoreApplication::postEvent(this, fin);
}

void NFCIOGateway::customEvent(QEvent* evenement)
{
    // Every custom event is first matched with the annoncerPassage made in arreter; only the end
    // event emits finished().
    constaterPassage(evenement);
    if (evenement->type() == evenementFin())
        emit finished();
}

NFCErr NFCIOGateway::echanger(const char* commande, u_int8_t id, Json::Value requete,
                              std::initializer_list<const char*> champs, Json::Value& reponse)
{
    // Neither check opens a connection: no address gives UNDEFINED first, and an address with an
    // unusable port gives IPC__INIT.
    if (adresse.empty())
        return NFCErr::UNDEFINED;
    if (port == 0)
        return NFCErr::IPC__INIT;
    // Set after the slot's fields, so they overwrite any same-named fields in the request.
    requete["cmd"] = commande;
    requete["payment"] = id;
    IpcEntity lien;
    if (lien.Connect(adresse, port, DELAI_CONNEXION) != 1)
        return NFCErr::IPC__CONNECTION;
    if (lien.Send(ecrire(requete), DELAI_ENVOI) != 1)
        return NFCErr::IPC__TX;
    // Waited for in steps of a second, so that arreter() is seen.
    std::string texte;
    int recu = 0;
    // Each Receive waits up to a second; the loop stops at the first non-zero result, after
    // ATTENTE_REPONSE tries, or once arret is set. 150 empty receives leave recu at 0, and a
    // negative result ends the loop at once; both give IPC__RX.
    for (int attente = 0; recu == 0 && attente < ATTENTE_REPONSE && !arret; ++attente)
        recu = lien.Receive(texte, 1);
    if (recu <= 0)
        return NFCErr::IPC__RX;
    if (!lire(texte, reponse))
        return NFCErr::SYNTAX__RESPONSE_JSON;
    // The answer must echo the command sent; a missing or different one is rejected before the
    // status is read.
    if (!reponse["cmd"].isString() || reponse["cmd"].asString() != commande)
        return NFCErr::SYNTAX__RESPONSE_CMD_ID;
    if (!reponse["status"].isInt())
        return NFCErr::SYNTAX__RESPONSE_STATUS;
    const int statut = reponse["status"].asInt();
    if (statut != 0)
        return estErreurTerminal(statut) ? static_cast<NFCErr>(statut)
                                         : NFCErr::SYNTAX__RESPONSE_STATUS;
    // Fields are checked only after status 0; an empty list, as for processPayment, accepts any
    // successful answer.
    for (const char* champ : champs)
        if (!reponse[champ].isString())
            return NFCErr::SYNTAX__RESPONSE_ARG;
    return NFCErr::AUCUNE;
}

void NFCIOGateway::slot__req__payBail(u_int8_t id)
{
    // verrou makes the slots' exchanges run one at a time, so a slow terminal holds back the
    // following requests.
    std::lock_guard<std::mutex> garde(verrou);
    Json::Value requete;
    // Euros to whole cents, rounded to nearest: 20.0 gives 2000 and 19.999 gives 2000.
    requete["amount_cents"] = static_cast<Json::Int64>(std::llround(get_caution() * 100.0));
    Json::Value reponse;
    const NFCErr erreur = echanger("payBail", id, requete, {"card", "transaction"}, reponse);
    if (erreur != NFCErr::AUCUNE)
        emettreVersUnAutreFil(this, &NFCIOGateway::event__ans__transactionStarted__failure, id,
                              erreur);
    else
        emettreVersUnAutreFil(this, &NFCIOGateway::event__ans__transactionStarted, id,
                              reponse["card"].asString(), reponse["transaction"].asString());
}

void NFCIOGateway::slot__req__readCardUID(u_int8_t id)
{
    std::lock_guard<std::mutex> garde(verrou);
    Json::Value reponse;
    // The request carries only the command and payment number that echanger adds.
    const NFCErr erreur = echanger("readCardUID", id, Json::Value(), {"uid"}, reponse);
    if (erreur != NFCErr::AUCUNE)
        emettreVersUnAutreFil(this, &NFCIOGateway::event__ans__cardUIDAcquired__failure, id,
                              erreur);
    else
        emettreVersUnAutreFil(this, &NFCIOGateway::event__ans__cardUIDAcquired, id,
                              reponse["uid"].asString());
}

void NFCIOGateway::slot__req__processPayment(u_int8_t id, std::string transaction, double montant)
{
    std::lock_guard<std::mutex> garde(verrou);
    Json::Value requete;
    requete["reference"] = transaction;
    requete["amount_cents"] = static_cast<Json::Int64>(std::llround(montant * 100.0));
    Json::Value reponse;
    const NFCErr erreur = echanger("processPayment", id, requete, {}, reponse);
    if (erreur != NFCErr::AUCUNE)
        emettreVersUnAutreFil(this, &NFCIOGateway::event__ans__transactionFinished__failure, id,
                              erreur);
    else
        emettreVersUnAutreFil(this, &NFCIOGateway::event__ans__transactionFinished, id);
}

void NFCIOGateway::slot__req__cancelPayment(u_int8_t id, std::string transaction)
{
    std::lock_guard<std::mutex> garde(verrou);
    Json::Value requete;
    requete["reference"] = transaction;
    Json::Value reponse;
    const NFCErr erreur = echanger("cancelPayment", id, requete, {}, reponse);
    // A failed cancel reuses processPayment's failure signal, while a success has its own signal.
    if (erreur != NFCErr::AUCUNE)
        emettreVersUnAutreFil(this, &NFCIOGateway::event__ans__transactionFinished__failure, id,
                              erreur);
    else
        emettreVersUnAutreFil(this, &NFCIOGateway::event__ans__transactionCanceled, id);
}

void NFCIOGateway::slot__req__readClientTicket(u_int8_t id, std::string reference)
{
    std::lock_guard<std::mutex> garde(verrou);
    Json::Value requete;
    requete["reference"] = reference;
    Json::Value reponse;
    // Both ticket texts must be strings, or the whole request fails with SYNTAX__RESPONSE_ARG.
    const NFCErr erreur =
        echanger("readClientTicket", id, requete, {"client", "merchant"}, reponse);
    if (erreur != NFCErr::AUCUNE)
        emettreVersUnAutreFil(this, &NFCIOGateway::event__ans__ticketContent__failure, id, erreur);
    else
        emettreVersUnAutreFil(this, &NFCIOGateway::event__ans__ticketContent, id,
                              reponse["client"].asString(), reponse["merchant"].asString());
}
