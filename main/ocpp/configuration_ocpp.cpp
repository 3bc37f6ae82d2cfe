// The station's configuration keys as the central system reads and changes them. One table
// holds every changeable key in the order its name is compared, with its kind, its setter and
// the status it answers; a second one the keys GetConfiguration reports, in the order of the
// all-keys list, with their value source and read-only flags.
//
// Numbers are read whole: a value that is not made of digits only, or that lies outside the
// key's range, is refused with that key's refusal line, so "10abc" or "-1" is never stored. A
// text holding a control character is refused too: a line end would cut it in its file. The
// central-system URL must be one the station can use (http:// or https:// then a host). An
// accepted central-system URL or identity empties the recorded requests, which belong to the
// old central system or identity; a refused one keeps them.

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/model.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "Sessions/session.h"
#include "common/log.h"
#include "ihm/methode_autorisation.h"
#include "ocpp/file_messages_ocpp.h"
#include "ocpp/gestion_ocpp.h"

#include <strings.h>

#include <cstring>
#include <functional>
#include <limits>

namespace {

// Prefix of the URL lines, used in place of the caller's prefix.
const char* const OPERATION_CHANGE = "[INCOMING][ChangeConfiguration] ";

// The value when it is a decimal number made of digits only that fits in 32 bits.
std::optional<uint32_t> entierStrict(const std::string& texte)
{
    // More than 10 characters cannot fit in 32 bits, and up to 10 digits fit in 64 bits, so n
    // cannot overflow before the range check; "4294967296" passes the length test and is refused
    // at the comparison.
    if (texte.empty() || texte.size() > 10)
        return std::nullopt;
    uint64_t n = 0;
    for (char c : texte) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Each step stays below 10^10, well inside 64 bits; "123" builds 1, 12, then 123.
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (n > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return static_cast<uint32_t>(n);
}

bool chiffresSeulement(const std::string& texte)
{
    // No length bound here: "0000000000007" passes, is logged as received, then fails entierStrict
    // on its length and gets the range line.
    return !texte.empty() && texte.find_first_not_of("0123456789") == std::string::npos;
}

bool videOuNull(const std::string& texte)
{
    // Makes an identity of "null" refused and a charge-point text of "null" stored as empty.
    return texte.empty() || texte == "null";
}

// Configuration keys are case-insensitive texts for the central system: "HeartbeatInterval"
// and "HeartBeatInterval" name the same key.
bool memeCle(const std::string& recue, const char* nom)
{
    const size_t n = std::strlen(nom);
    // The length check comes first, so a longer received key that merely starts with the name does
    // not match.
    return recue.size() == n && strncasecmp(recue.c_str(), nom, n) == 0;
}

using Statut = GestionOCPP::StatutConfiguration;

// How traiter_ChangeConfiguration checks and stores a key's value; each kind has its own branch in
// the switch.
enum class Genre { Intervalle, Identite, Url, TextePDC, Fixe, Booleen, Nombre, Methode };

// A numeric key: the name in its lines, whether its first check asks for digits only (else for
// a value that is not "null"), its range, the end of its range line, and its setter (false when
// the value could not be kept).
struct Nombre {
    const char* libelle;
    bool chiffresExiges;
    uint32_t min;
    uint32_t max;
    // Appended after the label, then the received value and ")" close the line.
    const char* texteHorsBornes;
    // Called only after the value passed the range; its false answer becomes Rejete.
    bool (*ecrire)(ChargePointInfos&, uint32_t);
};

// One changeable key; only the member its genre uses is filled: texte for TextePDC, drapeau for
// Booleen, libelle for Fixe, nombre for Nombre.
struct CleModifiable {
    const char* nom;
    Genre genre;
    Statut statut = Statut::Accepte;  // when the value is accepted
    bool (PDC_Infos_OCPP::*texte)(const std::string&, bool) = nullptr;
    bool (ChargePointInfos::*drapeau)(bool, bool) = nullptr;
    const char* libelle = nullptr;  // unchangeable keys
    Nombre nombre{};
};

// Builders for the table rows, each filling the genre and the one member that genre uses.
CleModifiable texte(const char* nom, bool (PDC_Infos_OCPP::*setter)(const std::string&, bool))
{
    CleModifiable c{nom, Genre::TextePDC};
    c.texte = setter;
    return c;
}

CleModifiable drapeau(const char* nom, bool (ChargePointInfos::*setter)(bool, bool),
                      Statut statut = Statut::Accepte)
{
    // The status stays Accepte unless another is given, as for the two cable keys.
    CleModifiable c{nom, Genre::Booleen, statut};
    c.drapeau = setter;
    return c;
}

CleModifiable fixe(const char* nom, const char* libelle)
{
    CleModifiable c{nom, Genre::Fixe};
    c.libelle = libelle;
    return c;
}

// Number rows carry their own status: GridMaxCurrentPerPhase answers RedemarrageRequis when kept.
CleModifiable nombre(const char* nom, Statut statut, Nombre n)
{
    CleModifiable c{nom, Genre::Nombre, statut};
    c.nombre = n;
    return c;
}

// The changeable keys, in the order their names are compared.
const std::vector<CleModifiable>& clesModifiables()
{
    // Built on the first call and kept for the program's life, so pointers into it stay valid.
    static const std::vector<CleModifiable> cles = {
        {"HeartBeatInterval", Genre::Intervalle},
        {"MeterValueSampleInterval", Genre::Intervalle},
        {"ChargeboxId", Genre::Identite},
        {"OCPP_SERVER_URL", Genre::Url},
        texte("chargePointModel", &PDC_Infos_OCPP::set_chargePointModel),
        texte("chargePointSerialNumber", &PDC_Infos_OCPP::set_chargePointSerialNumber),
        texte("chargeBoxSerialNumber", &PDC_Infos_OCPP::set_chargeBoxSerialNumber),
        texte("meterType", &PDC_Infos_OCPP::set_meterType),
        texte("meterSerialNumber", &PDC_Infos_OCPP::set_meterSerialNumber),
        fixe("chauffage_min", "Chauffage: min"),
        fixe("chauffage_max", "Chauffage: max"),
        fixe("iphase2_a_vide", "Courant iphase2 à vide"),
        drapeau("DelayedChargesEnable", &ChargePointInfos::set_delayed_charges_enable),
        nombre("ConcurrentChargesMaxNumber", Statut::Accepte,
               {"Nombre max de charges simultanées", false, 1, 99,
                " - valeur renseignée nulle ou >= 100, refusée (= ",
                [](ChargePointInfos& i, uint32_t v) { return i.set_concurrent_charges_max(v, true); }}),
        drapeau("AllowOfflineTxForUnknownId", &ChargePointInfos::set_AllowOfflineTxForUnknownId),
        nombre("GridMaxCurrentPerPhase", Statut::RedemarrageRequis,
               {"GridMaxCurrentPerPhase", true, 1, 999,
                " - valeur renseignée nulle ou >= 1000, refusée (",
                [](ChargePointInfos& i, uint32_t v) {
                    // set_max_current answers an int; only 1 counts as kept.
                    return i.set_max_current(static_cast<int32_t>(v), true) == 1;
                }}),
        {"IdTagAuthenticationDefaultMethod", Genre::Methode},
        drapeau("SkipUserActionsOnRemoteStartTxRequests",
                &ChargePointInfos::set_SkipUserActionsOnRemoteStartTxRequests),
        drapeau("AuthorizeRemoteTxRequests", &ChargePointInfos::set_AuthorizeRemoteTxRequests),
        drapeau("SkipConnectorIdOnRemoteStartTxRequests",
                &ChargePointInfos::set_SkipConnectorIdOnRemoteStartTxRequests),
        drapeau("SkipConnectorIdOnChangeAvailabilityRequests",
                &ChargePointInfos::set_SkipConnectorIdOnChangeAvailabilityRequests),
        drapeau("ReserveConnectorZeroSupported",
                &ChargePointInfos::set_ReserveConnectorZeroSupported),
        drapeau("SkipConnectorIdOnReserveNowRequests",
                &ChargePointInfos::set_SkipConnectorIdOnReserveNowRequests),
        nombre("UnlockConnectorCommandDuration", Statut::Accepte,
               {"UnlockConnectorCommandDuration", true, 1, 3600,
                " - valeur renseignée nulle ou > 3600, refusée (",
                [](ChargePointInfos& i, uint32_t v) {
                    return i.set_UnlockConnectorCommandDuration(v, true);
                }}),
        drapeau("AlwaysShowSkipButtonOnEVPluggedWaitingScreen",
                &ChargePointInfos::set_AlwaysShowSkipButtonOnEVPluggedWaitingScreen),
        nombre("MaxPowerPercentageForNewSimultaneousSession", Statut::Accepte,
               {"MaxPowerPercentageForNewSimultaneousSession", true, 0, 100,
                " - valeur renseignée négative, erronée ou > 100, refusée (",
                [](ChargePointInfos& i, uint32_t v) {
                    return i.set_MaxPowerPercentageForNewSimultaneousSession(v, true);
                }}),
        drapeau("ForceHatchAsOpenedWhenChargeEnds",
                &ChargePointInfos::set_ForceHatchAsOpenedWhenChargeEnds),
        drapeau("LocalAuthorizeOffline", &ChargePointInfos::set_LocalAuthorizeOffline),
        drapeau("AuthorizationCacheEnabled", &ChargePointInfos::set_AuthorizationCacheEnabled),
        drapeau("SetChargepoint1CablesAsAttached",
                &ChargePointInfos::set_SetChargepoint1CablesAsAttached, Statut::RedemarrageRequis),
        drapeau("SetChargepoint2CablesAsAttached",
                &ChargePointInfos::set_SetChargepoint2CablesAsAttached, Statut::RedemarrageRequis),
    };
    return cles;
}

std::string texteBooleen(bool v)
{
    return v ? "true" : "false";
}

// EMSActiveState: the energy-management service as the station's first connector's session
// sees it; "false" without connector or when the service does not answer in time.
std::string etatEMS()
{
    SysModel* modele = get_model();
    Connecteur* premier = modele != nullptr ? modele->get_connecteurParRang(1) : nullptr;
    // Each link is checked for null before the next call, so a missing model, first connector or
    // session yields "false".
    return texteBooleen(premier != nullptr && premier->get_session() != nullptr &&
                        premier->get_session()->GetEMSActiveState());
}

// A reported key: its name, its value for a charge point, its read-only flags in the all-keys
// list and when named, and whether the all-keys list reports a value of "a" as empty.
struct CleLisible {
    const char* nom;
    // Given both the charge point's and the station's infos; each reader uses one of them, except
    // the method and EMS rows, which use neither.
    std::function<std::string(const PDC_Infos_OCPP&, const ChargePointInfos&)> valeur;
    bool lectureSeuleListe = false;
    bool lectureSeuleNommee = false;
    // Set for descriptive texts: a stored "a" shows as an empty value in the all-keys list, while
    // a key asked for by name reports it as is.
    bool filtreA = false;
};

// Turns a ChargePointInfos getter into a value reader: bool as "true" or "false", string as is,
// any other type through uint32_t as decimal; the branch is chosen at compile time.
template <class T>
auto station(T (ChargePointInfos::*getter)() const)
{
    return [getter](const PDC_Infos_OCPP&, const ChargePointInfos& i) {
        if constexpr (std::is_same_v<T, bool>)
            return texteBooleen((i.*getter)());
        else if constexpr (std::is_same_v<T, std::string>)
            return (i.*getter)();
        else
            return std::to_string(static_cast<uint32_t>((i.*getter)()));
    };
}

// Same for a PDC_Infos_OCPP getter, without the bool case.
template <class T>
auto pdc(T (PDC_Infos_OCPP::*getter)() const)
{
    return [getter](const PDC_Infos_OCPP& p, const ChargePointInfos&) {
        if constexpr (std::is_same_v<T, std::string>)
            return (p.*getter)();
        else
            return std::to_string(static_cast<uint32_t>((p.*getter)()));
    };
}

// The reported keys, in the order of the all-keys list, each under the name the answer gives
// it: OCPP's spelling for its standard keys (a strict central system looks an answered key up
// by that exact text), the station's own for its own keys.
const std::vector<CleLisible>& clesLisibles()
{
    using I = ChargePointInfos;
    using P = PDC_Infos_OCPP;
    // After the reader come, in order, read-only in the all-keys list, read-only when named, and
    // the "a" filter; EMSActiveState is read-only in the all-keys list alone.
    static const std::vector<CleLisible> cles = {
        {"ChargeboxId", pdc(&P::get_identity)},
        {"OCPP_SERVER_URL", station(&I::get_url_OCPP)},
        {"chargePointVendor", pdc(&P::get_chargePointVendor), false, false, true},
        {"chargePointModel", pdc(&P::get_chargePointModel), false, false, true},
        {"chargePointSerialNumber", pdc(&P::get_chargePointSerialNumber), false, false, true},
        {"chargeBoxSerialNumber", pdc(&P::get_chargeBoxSerialNumber), false, false, true},
        {"firmwareVersion", station(&I::get_firmwareVersion), true, true, true},
        {"iccid", station(&I::get_iccid), true, true, true},
        {"imsi", station(&I::get_imsi), true, true, true},
        {"meterType", pdc(&P::get_meterType), false, false, true},
        {"meterSerialNumber", pdc(&P::get_meterSerialNumber), false, false, true},
        {"HeartbeatInterval", pdc(&P::get_heartbeat_interval)},
        {"MeterValueSampleInterval", pdc(&P::get_meterValueSampleInterval)},
        {"DelayedChargesEnable", station(&I::get_delayed_charges_enable)},
        {"ConcurrentChargesMaxNumber", station(&I::get_concurrent_charges_max)},
        {"AllowOfflineTxForUnknownId", station(&I::get_AllowOfflineTxForUnknownId)},
        {"GridMaxCurrentPerPhase", station(&I::get_max_current)},
        {"IdTagAuthenticationDefaultMethod",
         [](const P&, const I&) { return texteMethodeAutorisation(); }},
        {"SkipUserActionsOnRemoteStartTxRequests",
         station(&I::get_SkipUserActionsOnRemoteStartTxRequests)},
        {"AuthorizeRemoteTxRequests", station(&I::get_AuthorizeRemoteTxRequests)},
        {"SkipConnectorIdOnRemoteStartTxRequests",
         station(&I::get_SkipConnectorIdOnRemoteStartTxRequests)},
        {"SkipConnectorIdOnChangeAvailabilityRequests",
         station(&I::get_SkipConnectorIdOnChangeAvailabilityRequests)},
        {"ReserveConnectorZeroSupported", station(&I::get_ReserveConnectorZeroSupported)},
        {"SkipConnectorIdOnReserveNowRequests",
         station(&I::get_SkipConnectorIdOnReserveNowRequests)},
        {"UnlockConnectorCommandDuration", station(&I::get_UnlockConnectorCommandDuration)},
        {"AlwaysShowSkipButtonOnEVPluggedWaitingScreen",
         station(&I::get_AlwaysShowSkipButtonOnEVPluggedWaitingScreen)},
        {"MaxPowerPercentageForNewSimultaneousSession",
         station(&I::get_MaxPowerPercentageForNewSimultaneousSession)},
        {"ForceHatchAsOpenedWhenChargeEnds", station(&I::get_ForceHatchAsOpenedWhenChargeEnds)},
        {"ACBoardFirmwareVersion", station(&I::get_ACBoardFirmwareVersion), true, true, true},
        {"LocalAuthorizeOffline", station(&I::get_LocalAuthorizeOffline)},
        {"AuthorizationCacheEnabled", station(&I::get_AuthorizationCacheEnabled)},
        {"EMSActiveState", [](const P&, const I&) { return etatEMS(); }, true, false},
        {"SetChargepoint1CablesAsAttached", station(&I::get_SetChargepoint1CablesAsAttached)},
        {"SetChargepoint2CablesAsAttached", station(&I::get_SetChargepoint2CablesAsAttached)},
    };
    return cles;
}

}  // namespace

void GestionOCPP::effacer_messages_sauvegardes()
{
    // Empties the queue's saved store; traiter_ChangeConfiguration calls it after storing a new
    // identity or URL.
    file->effacer_sauvegarde();
}

GestionOCPP::StatutConfiguration GestionOCPP::traiter_ChangeConfiguration(
    const std::string& tag, const std::string& prefixe, PDC_Infos_OCPP& pdc,
    const std::optional<std::string>& cle, const std::optional<std::string>& valeurRecue)
{
    auto tracer = [&](int niveau, const std::string& texte) {
        journaliser(tag, niveau, prefixe + texte);
    };
    // No key at all is answered NonSupporte, as an unknown key is.
    if (!cle) {
        tracer(NIVEAU_ERREUR, "key: missing field");
        return Statut::NonSupporte;
    }
    const CleModifiable* entree = nullptr;
    // The first row whose name matches, case ignored, is used; a key in no row is logged as not
    // handled and answered NonSupporte.
    for (const CleModifiable& c : clesModifiables())
        if (memeCle(*cle, c.nom)) {
            entree = &c;
            break;
        }
    if (entree == nullptr) {
        tracer(NIVEAU_RECU, "Non géré: " + *cle);
        return Statut::NonSupporte;
    }
    // The lines name the key as the station spells it.
    const std::string nom = entree->nom;
    // A known key with no value is Rejete, unlike a missing key.
    if (!valeurRecue) {
        tracer(NIVEAU_ERREUR, nom + " - value: missing field");
        return Statut::Rejete;
    }
    const std::string& valeur = *valeurRecue;
    // infosBorne may be null: number keys are then refused, while flag keys are logged and
    // answered without being stored.
    ChargePointInfos* infos = infosBorne;
    switch (entree->genre) {
    case Genre::Intervalle: {
        const std::optional<uint32_t> n = entierStrict(valeur);
        // The upper bound is INT_MAX since the value is passed on as int; "0", "abc" and
        // "3000000000" all fail here, and the refusal answers NonSupporte, not Rejete.
        if (!n || *n == 0 || *n > static_cast<uint32_t>(std::numeric_limits<int>::max())) {
            tracer(NIVEAU_ERREUR, nom + " - valeur 0 -> erronée " + valeur);
            return Statut::NonSupporte;
        }
        // nom comes from the table, so a received "heartbeatinterval" still takes this branch.
        if (nom == "HeartBeatInterval") {
            pdc.set_heartbeat_interval(static_cast<int>(*n));
            tracer(NIVEAU_RECU, nom + " -> " + valeur);
        } else {
            tracer(NIVEAU_RECU, nom + " -> " + valeur);
            pdc.set_meterValueSampleInterval(static_cast<int>(*n), true);
        }
        return Statut::Accepte;
    }
    case Genre::Identite:
        // Refused before anything is stored or logged as accepted, so the saved requests are kept.
        if (videOuNull(valeur) || contientControle(valeur)) {
            tracer(NIVEAU_ERREUR, "identity - valeur rejetée (" + valeur + ")");
            return Statut::Rejete;
        }
        tracer(NIVEAU_RECU, "identity -> " + valeur);
        pdc.set_identity(valeur, true);
        effacer_messages_sauvegardes();
        return Statut::Accepte;
    case Genre::Url:
        if (!ChargePointInfos::estUrlCentrale(valeur)) {
            // The URL is logged with its password masked, whether refused or accepted.
            journaliser(tag, NIVEAU_ERREUR, std::string(OPERATION_CHANGE) +
                                                "url_OCPP - valeur rejetée (" +
                                                masquer_mot_de_passe_url(valeur) + ")");
            return Statut::Rejete;
        }
        journaliser(tag, NIVEAU_RECU, std::string(OPERATION_CHANGE) + "url_OCPP -> " +
                                               masquer_mot_de_passe_url(valeur));
        // Without infosBorne the accepted URL is not stored, yet the saved requests are still
        // emptied and Accepte answered.
        if (infos != nullptr)
            infos->set_url_OCPP(valeur, true);
        effacer_messages_sauvegardes();
        return Statut::Accepte;
    case Genre::TextePDC:
        // Unlike the identity, an empty text is accepted here; "null" and "" both store an empty
        // string.
        if (contientControle(valeur)) {
            tracer(NIVEAU_ERREUR, nom + " - valeur rejetée (" + valeur + ")");
            return Statut::Rejete;
        }
        tracer(NIVEAU_RECU, nom + " -> " + valeur);
        (pdc.*(entree->texte))(videOuNull(valeur) ? std::string() : valeur, true);
        return Statut::Accepte;
    case Genre::Fixe:
        // These keys are in the table only to be refused under their own label rather than as
        // unknown.
        tracer(NIVEAU_ERREUR, std::string(entree->libelle) + " - non géré");
        return Statut::Rejete;
    case Genre::Booleen: {
        bool b = false;
        if (!texte_vers_booleen(valeur, b)) {
            tracer(NIVEAU_RECU, nom + " - rejected (" + valeur + ")");
            return Statut::Rejete;
        }
        tracer(NIVEAU_RECU, nom + " -> " + valeur);
        if (infos != nullptr)
            (infos->*(entree->drapeau))(b, true);
        // Answers the row's status, so the two cable keys answer RedemarrageRequis once accepted.
        return entree->statut;
    }
    case Genre::Nombre: {
        const Nombre& regle = entree->nombre;
        // Two checks: a quick one with its own line ("0" is always refused there), then the range.
        // For ConcurrentChargesMaxNumber digits are not required, so "-1" passes the first check,
        // is logged as received, then fails entierStrict and gets the range line.
        const bool refuseDabord = regle.chiffresExiges
                                      ? !chiffresSeulement(valeur) || valeur == "0"
                                      : videOuNull(valeur) || valeur == "0";
        if (refuseDabord) {
            tracer(NIVEAU_RECU,
                   std::string(regle.libelle) + " - valeur rejetée (" + valeur + ")");
            return Statut::Rejete;
        }
        // Logged as received before the range check, so a refused value can show both a received
        // line and a range line.
        tracer(NIVEAU_RECU, std::string(regle.libelle) + " -> " + valeur);
        const std::optional<uint32_t> n = entierStrict(valeur);
        if (!n || *n < regle.min || *n > regle.max) {
            tracer(NIVEAU_ERREUR, regle.libelle + std::string(regle.texteHorsBornes) + valeur + ")");
            return Statut::Rejete;
        }
        // A setter that cannot keep the value is refused without a further line.
        if (infos == nullptr || !regle.ecrire(*infos, *n))
            return Statut::Rejete;
        return entree->statut;
    }
    case Genre::Methode:
        // Only all-lower or all-upper spellings are accepted, so "Local" is refused; the value is
        // stored lower-cased.
        if (valeur == "local" || valeur == "LOCAL" || valeur == "server" || valeur == "SERVER" ||
            valeur == "all" || valeur == "ALL") {
            tracer(NIVEAU_RECU, nom + " -> " + valeur);
            std::string minuscule = valeur;
            for (char& c : minuscule)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            definirMethodeAutorisation(minuscule, true);
            return Statut::Accepte;
        }
        tracer(NIVEAU_RECU, nom + " - valeur rejetée (" + valeur + ")");
        return Statut::Rejete;
    }
    // Reached only if genre holds a value outside the enum, since every case returns.
    return Statut::NonSupporte;
}

std::vector<GestionOCPP::CleConfiguration> GestionOCPP::traiter_GetConfiguration(
    const std::string& tag, const std::string& prefixe, const PDC_Infos_OCPP& pdc,
    const std::vector<std::string>& cles, std::vector<size_t>& inconnues)
{
    auto tracer = [&](const std::string& texte) { journaliser(tag, NIVEAU_RECU, prefixe + texte); };
    // Without infosBorne, station values come from a default-built ChargePointInfos made once, so
    // the answer still lists every key.
    static const ChargePointInfos vide;
    const ChargePointInfos& infos = infosBorne != nullptr ? *infosBorne : vide;
    std::vector<CleConfiguration> reponse;
    // Logs each entry with its 1-based position among all entries added so far.
    auto ajouter = [&](const std::string& cle, bool lectureSeule, const std::string& valeur) {
        reponse.push_back({cle, lectureSeule, valeur});
        tracer("Rajout: clé n° " + std::to_string(reponse.size()) + ": " + cle + " (" + valeur +
               ")");
    };
    // Every value is read before the first entry is added.
    auto ajouterToutes = [&] {
        std::vector<CleConfiguration> toutes;
        for (const CleLisible& c : clesLisibles()) {
            std::string valeur = c.valeur(pdc, infos);
            // Only rows with filtreA; an exact "a" becomes empty, while "ab" is kept.
            if (c.filtreA && valeur == "a")
                valeur.clear();
            toutes.push_back({c.nom, c.lectureSeuleListe, valeur});
        }
        for (const CleConfiguration& c : toutes)
            ajouter(c.cle, c.lectureSeule, c.valeur);
    };
    tracer("clés reçues:" + std::to_string(cles.size()));
    // An empty key list answers every key once and adds nothing to inconnues.
    if (cles.empty()) {
        tracer("traite: clé manquante, renvoie de toutes les clées connues ");
        ajouterToutes();
    }
    // Keys are handled in received order; each "*" appends the whole list again, so ["*", "*"]
    // lists every key twice and named keys may repeat entries.
    for (size_t p = 0; p < cles.size(); ++p) {
        const std::string& cle = cles[p];
        const std::string position = std::to_string(p + 1);
        tracer("traite: clé " + position + " sur " + std::to_string(cles.size()));
        if (cle == "*") {
            tracer("Acceptée: clé " + position + "(" + cle + ")");
            ajouterToutes();
            continue;
        }
        const CleLisible* connue = nullptr;
        // No break: the last matching row wins, and the answer uses the row's own spelling, so
        // "heartbeatinterval" is answered as "HeartbeatInterval".
        for (const CleLisible& c : clesLisibles())
            if (memeCle(cle, c.nom))
                connue = &c;
        if (connue == nullptr) {
            tracer("Refusée: clé " + position + "(" + cle + ")");
            // inconnues gets the key's 0-based index in cles; it is appended to, not cleared.
            inconnues.push_back(p);
            continue;
        }
        tracer("Acceptée: clé " + position + "(" + cle + ")");
        // A key asked for by name uses lectureSeuleNommee and its value unfiltered.
        ajouter(connue->nom, connue->lectureSeuleNommee, connue->valeur(pdc, infos));
    }
    // Closing counts: the keys refused, then the entries answered.
    tracer("__sizeunknownKey:" + std::to_string(inconnues.size()));
    tracer("__sizeconfigurationKey: " + std::to_string(reponse.size()));
    return reponse;
}
