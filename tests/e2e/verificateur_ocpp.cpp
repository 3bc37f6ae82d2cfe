/*
 * Reads each journal record's SOAP envelope into a flat request and checks it against a table of
 * required fields and enumerations, and against the timestamp and number formats. It then follows
 * the transaction messages across the records in order. A StartTransaction takes the next id from
 * the caller's list for its charge point, and one processed again is aliased to its first id, so
 * MeterValues and StopTransaction resolve to one key, "identity/id". Per key, the walk keeps the
 * highest meter value and the latest sample time, and the stop is checked against them. Both
 * public functions run the same walk and each keeps one of its two results.
 */
#include "verificateur_ocpp.h"

#include <QDateTime>
#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>

namespace {

// A request read from its envelope: its MessageID, the text of its body, and each leaf of the
// body as (local name, text), in document order.
struct Requete {
    // Action and identity come from the record's "action" and "identity" members, not from the
    // envelope.
    std::string action;
    std::string identite;
    std::string messageId;
    // Text of the envelope from its first "Body" on, used only to compare bodies between records.
    std::string corps;
    std::vector<std::pair<std::string, std::string>> feuilles;
};

// Parses the envelope with a streaming reader that keeps only leaves. Each start sets the current
// name and each end clears it, so a parent's end sees an empty name: for
// <c:meterValue><c:value>40</c:value></c:meterValue> only ("value", "40") is kept. Names are
// local, without their prefix. Leaves are kept only inside Body, while MessageID is taken wherever
// it appears.
Requete lire(const Json::Value& enregistrement)
{
    Requete r;
    r.action = enregistrement["action"].asString();
    r.identite = enregistrement["identity"].asString();
    const std::string enveloppe = enregistrement["envelope"].asString();
    QXmlStreamReader xml(QString::fromStdString(enveloppe));
    bool dansCorps = false;
    std::string nom;
    std::string texte;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (xml.name() == QLatin1String("Body"))
                dansCorps = true;
            nom = xml.name().toString().toStdString();
            // Text is reset at each start, so a leaf holds only the characters read after its own
            // start tag.
            texte.clear();
            break;
        case QXmlStreamReader::Characters:
            texte += xml.text().toString().toStdString();
            break;
        case QXmlStreamReader::EndElement:
            if (xml.name() == QLatin1String("MessageID"))
                r.messageId = texte;
            else if (xml.name() == QLatin1String("Body"))
                dansCorps = false;
            else if (dansCorps && !nom.empty())
                r.feuilles.emplace_back(nom, texte);
            // Clearing the name here keeps a parent element out of the leaves, because its end
            // follows its children's.
            nom.clear();
            texte.clear();
            break;
        default:
            break;
        }
    }
    // The raw text from the first "Body" on, tags and all, leaves the header's MessageID out. A
    // resend and a copy under a new MessageID therefore give the same text.
    const auto debut = enveloppe.find("Body");
    r.corps = debut == std::string::npos ? enveloppe : enveloppe.substr(debut);
    return r;
}

// All texts of the leaves with that local name, in document order. An element present with no text
// still gives an empty string, so it counts as present for the required-field check.
std::vector<std::string> valeurs(const Requete& r, const std::string& nom)
{
    std::vector<std::string> v;
    for (const auto& [n, t] : r.feuilles)
        if (n == nom)
            v.push_back(t);
    return v;
}

// The first occurrence only, or an empty string when the name is absent; callers cannot tell that
// from a present empty field.
std::string valeur(const Requete& r, const std::string& nom)
{
    const std::vector<std::string> v = valeurs(r, nom);
    return v.empty() ? std::string() : v.front();
}

using Enumeration = std::set<std::string>;

// The fields each request must carry, and the enumerations of its fields.
struct Regles {
    // Each name must appear as a leaf at least once. Enumerations are checked on each occurrence,
    // and a name absent from the body is not a fault, as with a StopTransaction's reason.
    std::vector<std::string> requis;
    std::map<std::string, Enumeration> enumerations;
};

// Built once, on first call, as function-local statics. An action missing from the table is
// reported as not a request of the central system and gets no other check.
const std::map<std::string, Regles>& regles()
{
    static const Enumeration statutsConnecteur = {
        "Available", "Preparing", "Charging", "SuspendedEVSE", "SuspendedEV",
        "Finishing", "Reserved",  "Unavailable", "Faulted"};
    static const Enumeration erreurs = {
        "ConnectorLockFailure", "EVCommunicationError", "GroundFailure", "HighTemperature",
        "InternalError", "LocalListConflict", "NoError", "OtherError", "OverCurrentFailure",
        "OverVoltage", "PowerMeterFailure", "PowerSwitchFailure", "ReaderFailure",
        "ResetFailure", "UnderVoltage", "WeakSignal"};
    static const Enumeration raisons = {"EmergencyStop", "EVDisconnected", "HardReset", "Local",
                                        "Other", "PowerLoss", "Reboot", "Remote", "SoftReset",
                                        "UnlockCommand", "DeAuthorized"};
    static const Enumeration mesures = {
        "Energy.Active.Export.Register", "Energy.Active.Import.Register",
        "Energy.Reactive.Export.Register", "Energy.Reactive.Import.Register",
        "Energy.Active.Export.Interval", "Energy.Active.Import.Interval",
        "Energy.Reactive.Export.Interval", "Energy.Reactive.Import.Interval",
        "Power.Active.Export", "Power.Active.Import", "Power.Offered", "Power.Reactive.Export",
        "Power.Reactive.Import", "Power.Factor", "Current.Import", "Current.Export",
        "Current.Offered", "Voltage", "Frequency", "Temperature", "SoC", "RPM"};
    static const std::map<std::string, Regles> table = {
        {"BootNotification", {{"chargePointVendor", "chargePointModel"}, {}}},
        {"Heartbeat", {{}, {}}},
        {"Authorize", {{"idTag"}, {}}},
        {"StatusNotification",
         {{"connectorId", "status", "errorCode"},
          {{"status", statutsConnecteur}, {"errorCode", erreurs}}}},
        {"StartTransaction", {{"connectorId", "idTag", "timestamp", "meterStart"}, {}}},
        {"StopTransaction",
         {{"transactionId", "timestamp", "meterStop"}, {{"reason", raisons}}}},
        {"MeterValues",
         {{"connectorId"},
          {{"context",
            {"Interruption.Begin", "Interruption.End", "Other", "Sample.Clock", "Sample.Periodic",
             "Transaction.Begin", "Transaction.End", "Trigger"}},
           {"format", {"Raw", "SignedData"}},
           {"measurand", mesures}}}},
        {"DiagnosticsStatusNotification",
         {{"status"}, {{"status", {"Idle", "Uploaded", "UploadFailed", "Uploading"}}}}},
        {"FirmwareStatusNotification",
         {{"status"},
          {{"status",
            {"Downloaded", "DownloadFailed", "Downloading", "Idle", "InstallationFailed",
             "Installing", "Installed"}}}}},
        {"DataTransfer", {{"vendorId"}, {}}},
    };
    return table;
}

bool rfc3339(const std::string& t)
{
    // Needs a zone, Z or ±hh:mm, and allows a fraction of any length.
    // "2026-01-02T03:04:05.123+01:00" matches; "2026-01-02T03:04:05" and "2026-01-02 03:04:05Z" do
    // not, since regex_match must cover the whole string.
    static const std::regex motif(
        R"(\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01])T([01]\d|2[0-3]):[0-5]\d:[0-5]\d(\.\d+)?(Z|[+-]([01]\d|2[0-3]):[0-5]\d))");
    return std::regex_match(t, motif);
}

bool notationFixe(const std::string& v)
{
    // An optional minus, digits, and an optional fraction with digits after the point: "-12.5" and
    // "40" match; "1.5e+03", ".5" and "+1" do not.
    static const std::regex motif(R"(-?\d+(\.\d+)?)");
    return std::regex_match(v, motif);
}

// Seconds since the epoch of an RFC 3339 time (fraction and zone counted).
double instant(const std::string& t)
{
    // Zones are applied, so "2026-01-02T04:04:06+01:00" comes out one second after
    // "2026-01-02T03:04:05Z". A time Qt cannot read gives 0; the callers here pass only times that
    // matched rfc3339.
    const QDateTime d = QDateTime::fromString(QString::fromStdString(t), Qt::ISODateWithMs);
    return d.isValid() ? static_cast<double>(d.toMSecsSinceEpoch()) / 1000.0 : 0.0;
}

double nombre(const std::string& v)
{
    // Called only on text that passed notationFixe, so the whole text is read.
    return std::strtod(v.c_str(), nullptr);
}

bool estTransactionnel(const std::string& action)
{
    // Only these three actions go on to the duplicate and transaction checks.
    return action == "StartTransaction" || action == "StopTransaction" || action == "MeterValues";
}

// The walk of the record: its faults, and in `arretees` the transactions stopped.
std::vector<std::string> examiner(const std::vector<Json::Value>& enregistrements,
                                  const std::vector<int>& transactions,
                                  std::vector<std::string>& arretees)
{
    std::vector<std::string> fautes;
    std::map<std::string, std::size_t> departs;   // StartTransactions seen, per charge point
    std::set<std::string> ouvertes;               // "identity/id" started and not stopped
    std::set<std::string> closes;                 // "identity/id" stopped
    std::map<std::string, std::string> corpsVus;  // body -> MessageID of transaction messages
    // "identity/id" of a StartTransaction processed again -> "identity/id" of its first answer:
    // one transaction, whichever of its answers the charge point kept.
    std::map<std::string, std::string> alias;
    std::map<std::string, std::string> premiers;  // StartTransaction body -> "identity/id"
    // Per transaction, what its MeterValues delivered: the highest value and the latest time.
    struct Releve {
        double valeur = 0;
        std::string texteValeur;
        double heure = 0;
        std::string texteHeure;
    };
    // Keyed by the resolved "identity/id", so meter values sent under an alias count for the first
    // id.
    std::map<std::string, Releve> releves;
    // The id the central system answered the charge point's next processed StartTransaction
    // with.
    auto idSuivant = [&](const std::string& identite) {
        // The count is per charge point and taken before the increment, so each charge point
        // starts at index 0 of the shared list. Past its end the last id repeats: with {101, 102},
        // CP-1's first processed start is "CP-1/101", its second and third "CP-1/102". The list
        // must not be empty, which the caller checks first.
        const std::size_t n = departs[identite]++;
        return identite + "/" + std::to_string(transactions[std::min(n, transactions.size() - 1)]);
    };
    for (std::size_t i = 0; i < enregistrements.size(); ++i) {
        const Requete r = lire(enregistrements[i]);
        // Prefix of every fault for this record, e.g. "#3 StartTransaction of CP-1: ", counting
        // records from 1.
        const std::string ou = "#" + std::to_string(i + 1) + " " + r.action + " of " + r.identite + ": ";
        const auto regle = regles().find(r.action);
        if (regle == regles().end()) {
            fautes.push_back(ou + "not a request of the central system");
            continue;
        }
        if (r.messageId.empty())
            fautes.push_back(ou + "no MessageID");
        if (r.identite.empty())
            fautes.push_back(ou + "no chargeBoxIdentity");
        for (const std::string& requis : regle->second.requis)
            if (valeurs(r, requis).empty())
                fautes.push_back(ou + "no " + requis);
        for (const auto& [nom, permis] : regle->second.enumerations)
            for (const std::string& v : valeurs(r, nom))
                if (permis.count(v) == 0)
                    fautes.push_back(ou + nom + " \"" + v + "\" is not one of OCPP's");
        for (const auto& [nom, texte] : r.feuilles) {
            if ((nom == "timestamp" || nom == "expiryDate") && !rfc3339(texte))
                fautes.push_back(ou + nom + " \"" + texte + "\" is not RFC 3339");
            if ((nom == "value" || nom == "meterStart" || nom == "meterStop") && !notationFixe(texte))
                fautes.push_back(ou + nom + " \"" + texte + "\" is not in fixed notation");
        }
        const Json::Value& e = enregistrements[i];
        // The refusal is reported here and also makes the request unprocessed below.
        if (e.isMember("refused"))
            fautes.push_back(ou + "refused by the central system: " + e["refused"].asString());
        if (!estTransactionnel(r.action))
            continue;
        // The same message again is a resend only under the same MessageID.
        const auto vu = corpsVus.find(r.corps);
        const bool premier = vu == corpsVus.end();
        if (!premier && vu->second != r.messageId)
            fautes.push_back(ou + "received twice, under MessageIDs " + vu->second + " and " +
                             r.messageId);
        if (premier)
            corpsVus.emplace(r.corps, r.messageId);
        // Processed: answered from the script (an answer lost after processing too); neither
        // answered from the record of its MessageID nor met by a behaviour that leaves it
        // unprocessed. Processed again (the central system keeping no record), it took the
        // next id: another name of the same transaction.
        const std::string comportement = e["behaviour"].asString();
        // As in the tests, a start met first with "reset", then "lost", then "replay" is processed
        // once, by its "lost" record.
        const bool traite = !e.isMember("replay") && !e.isMember("refused") &&
                            (comportement.empty() || comportement == "lost");
        // Every processed StartTransaction consumes an id, even a repeated body, but only the
        // first body seen opens a transaction. With 101 taken, a start processed twice takes 102
        // then 103, and "CP-1/103" becomes an alias of "CP-1/102", so a stop under 103 closes 102.
        // The order checks below are not applied to starts.
        if (r.action == "StartTransaction") {
            if (!traite || transactions.empty())
                continue;
            const std::string cle = idSuivant(r.identite);
            const auto p = premiers.find(r.corps);
            if (p != premiers.end()) {
                alias[cle] = p->second;
            } else {
                premiers[r.corps] = cle;
                ouvertes.insert(cle);
            }
            continue;
        }
        // Resends of MeterValues and StopTransaction are checked once, since corpsVus already
        // holds their body.
        if (!premier)
            continue;  // checked when first received
        const std::string id = valeur(r, "transactionId");
        if (id.empty())
            continue;  // meter values outside a transaction
        const auto nom = alias.find(r.identite + "/" + id);
        const std::string cle = nom != alias.end() ? nom->second : r.identite + "/" + id;
        // A fault does not stop the walk: the record's values are still kept and a stop still
        // marks the key closed. A later message of that unknown transaction is then reported as
        // already stopped.
        if (closes.count(cle) != 0)
            fautes.push_back(ou + "transaction " + id + " already stopped");
        else if (ouvertes.count(cle) == 0)
            fautes.push_back(ou + "transaction " + id + " was never started");
        // Created empty on first use. texteValeur and texteHeure stay empty until a value or time
        // is taken, which lets the stop checks skip a transaction with no meter value delivered.
        Releve& releve = releves[cle];
        if (r.action == "MeterValues") {
            for (const std::string& v : valeurs(r, "value"))
                if (notationFixe(v) && nombre(v) > releve.valeur) {
                    releve.valeur = nombre(v);
                    releve.texteValeur = v;
                }
            for (const std::string& t : valeurs(r, "timestamp"))
                if (rfc3339(t) && instant(t) > releve.heure) {
                    releve.heure = instant(t);
                    releve.texteHeure = t;
                }
            continue;
        }
        // The StopTransaction: a central system bills from its meterStop, which no meter value
        // already delivered may pass, and it ends the transaction after its last sample.
        const std::string meterStop = valeur(r, "meterStop");
        // A meter value of 1500.25 followed by a meterStop of 1500 gives "meterStop 1500 below its
        // meter value 1500.25". A meterStop not in fixed notation already has its own fault and is
        // not compared.
        if (!releve.texteValeur.empty() && notationFixe(meterStop) && nombre(meterStop) < releve.valeur)
            fautes.push_back(ou + "transaction " + id + " meterStop " + meterStop +
                             " below its meter value " + releve.texteValeur);
        const std::string heure = valeur(r, "timestamp");
        // Compared as instants: a sample at "2026-01-02T04:04:06+01:00" is one second after a stop
        // at "2026-01-02T03:04:05Z", so that stop is a fault.
        if (!releve.texteHeure.empty() && rfc3339(heure) && instant(heure) < releve.heure)
            fautes.push_back(ou + "transaction " + id + " stopped at " + heure +
                             ", before its meter values of " + releve.texteHeure);
        // Only the stop that closes an open key adds it, so each transaction appears once, in the
        // order of those stops; later stops of the same key find it closed.
        if (ouvertes.erase(cle) != 0)
            arretees.push_back(cle);
        closes.insert(cle);
    }
    // These come in set order, after the faults of the records. Keys are the first ids, so a
    // transaction stopped under any of its aliases is not listed.
    for (const std::string& cle : ouvertes)
        fautes.push_back("transaction " + cle + " was never stopped");
    return fautes;
}

}  // namespace

std::vector<std::string> verifierEchange(const std::vector<Json::Value>& requetes,
                                         const std::vector<int>& transactions)
{
    std::vector<std::string> arretees;
    // Runs the whole walk and drops the list of stopped transactions.
    return examiner(requetes, transactions, arretees);
}

std::vector<std::string> transactionsArretees(const std::vector<Json::Value>& requetes,
                                              const std::vector<int>& transactions)
{
    std::vector<std::string> arretees;
    // Runs the same walk and drops its faults, so both functions read the records in the same way.
    examiner(requetes, transactions, arretees);
    return arretees;
}
