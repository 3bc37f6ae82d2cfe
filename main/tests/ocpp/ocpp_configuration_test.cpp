// The station's configuration keys through its SOAP server, called by the npm `soap` caller:
// ChangeConfiguration over every changeable key (status, line, value read back, file written),
// numbers read whole, the recorded requests dropped for a new identity or central system only,
// and GetConfiguration's lists, order, flags and unknown keys.

#include "common/log.h"
#include "ihm/methode_autorisation.h"
#include "sauvegarde_essai.h"
#include "serveur_ocpp_essai.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The keys of the all-keys list, in order.
const std::vector<std::string> TOUTES = {
    "ChargeboxId", "OCPP_SERVER_URL", "chargePointVendor", "chargePointModel",
    "chargePointSerialNumber", "chargeBoxSerialNumber", "firmwareVersion", "iccid", "imsi",
    "meterType", "meterSerialNumber", "HeartbeatInterval", "MeterValueSampleInterval",
    "DelayedChargesEnable", "ConcurrentChargesMaxNumber", "AllowOfflineTxForUnknownId",
    "GridMaxCurrentPerPhase", "IdTagAuthenticationDefaultMethod",
    "SkipUserActionsOnRemoteStartTxRequests", "AuthorizeRemoteTxRequests",
    "SkipConnectorIdOnRemoteStartTxRequests", "SkipConnectorIdOnChangeAvailabilityRequests",
    "ReserveConnectorZeroSupported", "SkipConnectorIdOnReserveNowRequests",
    "UnlockConnectorCommandDuration", "AlwaysShowSkipButtonOnEVPluggedWaitingScreen",
    "MaxPowerPercentageForNewSimultaneousSession", "ForceHatchAsOpenedWhenChargeEnds",
    "ACBoardFirmwareVersion", "LocalAuthorizeOffline", "AuthorizationCacheEnabled",
    "EMSActiveState", "SetChargepoint1CablesAsAttached", "SetChargepoint2CablesAsAttached"};

// A list of the answer, whether the caller gave one element or several.
std::vector<Json::Value> liste(const Json::Value& v)
{
    if (v.isNull())
        return {};
    if (!v.isArray())
        return {v};
    return std::vector<Json::Value>(v.begin(), v.end());
}

class Configuration : public ServeurOcpp {
protected:
    void SetUp() override
    {
        ServeurOcpp::SetUp();
        installerSetupEssai(racine);
        racine.ecrire("/home/root/BornePrincipale.txt", "");
    }

    // The entries of a GetConfiguration and its unknown keys.
    struct Lecture {
        std::vector<Json::Value> entrees;
        std::vector<std::string> inconnues;
    };
    Lecture lire(const std::vector<std::string>& cles, const std::string& identite = "BORNE-B")
    {
        Json::Value args(Json::objectValue);
        for (const std::string& cle : cles)
            args["key"].append(cle);
        const Json::Value r = client->appeler("GetConfiguration", args, identite)["result"];
        Lecture l;
        l.entrees = liste(r["configurationKey"]);
        for (const Json::Value& k : liste(r["unknownKey"]))
            l.inconnues.push_back(k.asString());
        return l;
    }
    std::string valeur(const std::string& cle)
    {
        const Lecture l = lire({cle});
        return l.entrees.size() == 1 ? l.entrees[0]["value"].asString() : "<absent>";
    }
    std::string changer(const std::string& cle, const std::string& v,
                        const std::string& identite = "BORNE-B")
    {
        return appeler("ChangeConfiguration", objet({{"key", cle}, {"value", v}}), identite);
    }
    std::vector<std::string> noms(const Lecture& l)
    {
        std::vector<std::string> n;
        for (const Json::Value& e : l.entrees)
            n.push_back(e["key"].asString());
        return n;
    }
    // Saves one request for the central system.
    void enregistrerRequete()
    {
        gestion->envoyer_DataTransfer(nullptr, "V", "M", "D", "BORNE-B", 0);
    }
};

// One changed key: the status answered, the line written after the operation prefix, the
// value GetConfiguration reads back ("" when the key is not reported), and a text the key's
// file must then hold (none: not checked).
struct Changement {
    const char* cle;
    const char* valeur;
    const char* statut;
    const char* ligne;
    const char* relu;
    const char* fichier = nullptr;
    const char* texteFichier = nullptr;
};

const char* const SETUP = "/home/root/setup.xml";
const char* const INFOS = "/home/root/BornePrincipale.txt";
const char* const GRILLE = "/etc/quenvarutils/grid.conf";

const Changement CHANGEMENTS[] = {
    {"HeartBeatInterval", "30", "Accepted", "HeartBeatInterval -> 30", "30"},
    {"HeartBeatInterval", "0", "NotSupported", "HeartBeatInterval - valeur 0 -> erronée 0", "30"},
    {"HeartBeatInterval", "10abc", "NotSupported", "HeartBeatInterval - valeur 0 -> erronée 10abc", "30"},
    {"HeartBeatInterval", "", "NotSupported", "HeartBeatInterval - valeur 0 -> erronée ", "30"},
    {"MeterValueSampleInterval", "15", "Accepted", "MeterValueSampleInterval -> 15", "15", SETUP,
     "valueSampleInterval=\"15\""},
    {"MeterValueSampleInterval", "-1", "NotSupported", "MeterValueSampleInterval - valeur 0 -> erronée -1", "15"},
    {"ChargeboxId", "", "Rejected", "identity - valeur rejetée ()", "BORNE-B"},
    {"ChargeboxId", "null", "Rejected", "identity - valeur rejetée (null)", "BORNE-B"},
    {"OCPP_SERVER_URL", "null", "Rejected", "url_OCPP - valeur rejetée (null)", CENTRALE},
    {"OCPP_SERVER_URL", "http://autre.test/ocpp", "Accepted", "url_OCPP -> http://autre.test/ocpp",
     "http://autre.test/ocpp", INFOS, "url_OCPP\nhttp://autre.test/ocpp\n"},
    {"chargePointModel", "null", "Accepted", "chargePointModel -> null", "", SETUP, "model=\"\""},
    {"chargePointSerialNumber", "SN-X", "Accepted", "chargePointSerialNumber -> SN-X", "SN-X", SETUP,
     "serialNumber=\"SN-X\""},
    {"chargeBoxSerialNumber", "BOX-X", "Accepted", "chargeBoxSerialNumber -> BOX-X", "BOX-X", SETUP,
     "boxSerialNumber=\"BOX-X\""},
    {"meterType", "AC", "Accepted", "meterType -> AC", "AC", SETUP, "type=\"AC\""},
    {"meterSerialNumber", "M-X", "Accepted", "meterSerialNumber -> M-X", "M-X", SETUP,
     "serialNumber=\"M-X\""},
    {"chauffage_min", "5", "Rejected", "Chauffage: min - non géré", "<absent>"},
    {"chauffage_max", "5", "Rejected", "Chauffage: max - non géré", "<absent>"},
    {"iphase2_a_vide", "5", "Rejected", "Courant iphase2 à vide - non géré", "<absent>"},
    {"DelayedChargesEnable", "Yes", "Accepted", "DelayedChargesEnable -> Yes", "true", INFOS,
     "delayed_charges_enable\n"},
    {"DelayedChargesEnable", "tRue", "Rejected", "DelayedChargesEnable - rejected (tRue)", "true"},
    {"ConcurrentChargesMaxNumber", "99", "Accepted", "Nombre max de charges simultanées -> 99", "99",
     INFOS, "concurrent_charges_max\n99\n"},
    {"ConcurrentChargesMaxNumber", "100", "Rejected",
     "Nombre max de charges simultanées - valeur renseignée nulle ou >= 100, refusée (= 100)", "99"},
    {"ConcurrentChargesMaxNumber", "-1", "Rejected",
     "Nombre max de charges simultanées - valeur renseignée nulle ou >= 100, refusée (= -1)", "99"},
    {"ConcurrentChargesMaxNumber", "10abc", "Rejected",
     "Nombre max de charges simultanées - valeur renseignée nulle ou >= 100, refusée (= 10abc)", "99"},
    {"ConcurrentChargesMaxNumber", "0", "Rejected", "Nombre max de charges simultanées - valeur rejetée (0)", "99"},
    {"AllowOfflineTxForUnknownId", "1", "Accepted", "AllowOfflineTxForUnknownId -> 1", "true"},
    {"GridMaxCurrentPerPhase", "999", "RebootRequired", "GridMaxCurrentPerPhase -> 999", "999", GRILLE,
     "max_current=999"},
    {"GridMaxCurrentPerPhase", "1000", "Rejected",
     "GridMaxCurrentPerPhase - valeur renseignée nulle ou >= 1000, refusée (1000)", "999"},
    {"GridMaxCurrentPerPhase", "32a", "Rejected", "GridMaxCurrentPerPhase - valeur rejetée (32a)", "999"},
    {"GridMaxCurrentPerPhase", "00", "Rejected",
     "GridMaxCurrentPerPhase - valeur renseignée nulle ou >= 1000, refusée (00)", "999"},
    {"GridMaxCurrentPerPhase", "99999999999", "Rejected",
     "GridMaxCurrentPerPhase - valeur renseignée nulle ou >= 1000, refusée (99999999999)", "999"},
    {"IdTagAuthenticationDefaultMethod", "Local", "Rejected",
     "IdTagAuthenticationDefaultMethod - valeur rejetée (Local)", nullptr},
    {"IdTagAuthenticationDefaultMethod", "ALL", "Accepted", "IdTagAuthenticationDefaultMethod -> ALL",
     "all"},
    {"SkipUserActionsOnRemoteStartTxRequests", "true", "Accepted",
     "SkipUserActionsOnRemoteStartTxRequests -> true", "true"},
    {"AuthorizeRemoteTxRequests", "y", "Accepted", "AuthorizeRemoteTxRequests -> y", "true"},
    {"SkipConnectorIdOnRemoteStartTxRequests", "TRUE", "Accepted",
     "SkipConnectorIdOnRemoteStartTxRequests -> TRUE", "true"},
    {"SkipConnectorIdOnChangeAvailabilityRequests", "True", "Accepted",
     "SkipConnectorIdOnChangeAvailabilityRequests -> True", "true"},
    {"ReserveConnectorZeroSupported", "YES", "Accepted", "ReserveConnectorZeroSupported -> YES", "true"},
    {"SkipConnectorIdOnReserveNowRequests", "yes", "Accepted",
     "SkipConnectorIdOnReserveNowRequests -> yes", "true"},
    {"UnlockConnectorCommandDuration", "3600", "Accepted", "UnlockConnectorCommandDuration -> 3600",
     "3600", INFOS, "UnlockConnectorCommandDuration\n3600\n"},
    {"UnlockConnectorCommandDuration", "3601", "Rejected",
     "UnlockConnectorCommandDuration - valeur renseignée nulle ou > 3600, refusée (3601)", "3600"},
    {"UnlockConnectorCommandDuration", "-5", "Rejected",
     "UnlockConnectorCommandDuration - valeur rejetée (-5)", "3600"},
    {"AlwaysShowSkipButtonOnEVPluggedWaitingScreen", "1", "Accepted",
     "AlwaysShowSkipButtonOnEVPluggedWaitingScreen -> 1", "true"},
    {"MaxPowerPercentageForNewSimultaneousSession", "0", "Rejected",
     "MaxPowerPercentageForNewSimultaneousSession - valeur rejetée (0)", "0"},
    {"MaxPowerPercentageForNewSimultaneousSession", "100", "Accepted",
     "MaxPowerPercentageForNewSimultaneousSession -> 100", "100"},
    {"MaxPowerPercentageForNewSimultaneousSession", "101", "Rejected",
     "MaxPowerPercentageForNewSimultaneousSession - valeur renseignée négative, erronée ou > 100, "
     "refusée (101)",
     "100"},
    {"MaxPowerPercentageForNewSimultaneousSession", "00", "Accepted",
     "MaxPowerPercentageForNewSimultaneousSession -> 00", "0"},
    {"ForceHatchAsOpenedWhenChargeEnds", "Y", "Accepted", "ForceHatchAsOpenedWhenChargeEnds -> Y", "true"},
    {"LocalAuthorizeOffline", "true", "Accepted", "LocalAuthorizeOffline -> true", "true"},
    {"AuthorizationCacheEnabled", "No", "Accepted", "AuthorizationCacheEnabled -> No", "false"},
    {"SetChargepoint1CablesAsAttached", "y", "RebootRequired", "SetChargepoint1CablesAsAttached -> y",
     "true"},
    {"SetChargepoint2CablesAsAttached", "false", "RebootRequired",
     "SetChargepoint2CablesAsAttached -> false", "false"},
    // Key names are compared whatever their letter case; the lines and the answers spell the key
    // as the station does. A blank is part of the name.
    {"heartbeatinterval", "30", "Accepted", "HeartBeatInterval -> 30", "30"},
    {"HeartbeatInterval", "45", "Accepted", "HeartBeatInterval -> 45", "45"},
    {"METERVALUESAMPLEINTERVAL", "20", "Accepted", "MeterValueSampleInterval -> 20", "20", SETUP,
     "valueSampleInterval=\"20\""},
    {"concurrentChargesMaxNumber", "99", "Accepted", "Nombre max de charges simultanées -> 99", "99"},
    {"localauthorizeoffline", "1", "Accepted", "LocalAuthorizeOffline -> 1", "true"},
    {"CHAUFFAGE_MIN", "5", "Rejected", "Chauffage: min - non géré", "<absent>"},
    {" HeartBeatInterval", "30", "NotSupported", "Non géré:  HeartBeatInterval", nullptr},
    {"chargePointVendor", "V", "NotSupported", "Non géré: chargePointVendor", nullptr},
    {"EMSActiveState", "true", "NotSupported", "Non géré: EMSActiveState", nullptr},
    {"*", "1", "NotSupported", "Non géré: *", nullptr},
};

}  // namespace

TEST_F(Configuration, EveryKeyIsCheckedStoredAndWrittenToItsFile)
{
    for (const Changement& c : CHANGEMENTS) {
        SCOPED_TRACE(std::string(c.cle) + " = \"" + c.valeur + "\"");
        const size_t debut = console.lire().size();
        EXPECT_EQ(changer(c.cle, c.valeur), c.statut);
        const std::string lignes = console.lire().substr(debut);
        EXPECT_NE(lignes.find(std::string("[INCOMING][ChangeConfiguration] ") + c.ligne),
                  std::string::npos)
            << lignes;
        if (c.relu != nullptr) {
            EXPECT_EQ(valeur(c.cle), c.relu);
        }
        if (c.fichier != nullptr) {
            EXPECT_NE(racine.lire(c.fichier).find(c.texteFichier), std::string::npos)
                << racine.lire(c.fichier);
        }
    }
    EXPECT_EQ(texteMethodeAutorisation(), "all");
    // The station-wide values come back from the station information file.
    ChargePointInfos relu;
    relu.importer("BornePrincipale.txt", "/home/root/");
    EXPECT_EQ(relu.get_url_OCPP(), "http://autre.test/ocpp");
    EXPECT_TRUE(relu.get_delayed_charges_enable());
    EXPECT_EQ(relu.get_concurrent_charges_max(), 99u);
    EXPECT_EQ(relu.get_UnlockConnectorCommandDuration(), 3600u);
    EXPECT_EQ(relu.get_MaxPowerPercentageForNewSimultaneousSession(), 0u);
    EXPECT_EQ(relu.get_max_current(), 999);
    EXPECT_TRUE(relu.get_SetChargepoint1CablesAsAttached());
    EXPECT_FALSE(relu.get_AuthorizationCacheEnabled());
}

// A text with a control character would be cut at it in its file (the station information
// file holds one value per line), and an address must be one the station can use, written in
// full: both are refused, nothing is stored or written, the recorded requests stay, and no line
// shows a piece of a password.
TEST_F(Configuration, ATextCutByALineEndOrAnAddressNotWrittenInFullIsRejected)
{
    enregistrerRequete();
    const std::string infosAvant = racine.lire(INFOS);
    const std::string setupAvant = racine.lire(SETUP);
    const struct {
        const char* cle;
        std::string valeur;
        std::string ligne;
    } cas[] = {
        {"OCPP_SERVER_URL", "http://op:Pfx1\nTail1@127.0.0.1:9/ocpp",
         "url_OCPP - valeur rejetée (http://op:***@127.0.0.1:9/ocpp)"},
        {"OCPP_SERVER_URL", "http://op:Pfx1\rTail1@127.0.0.1:9/ocpp",
         "url_OCPP - valeur rejetée (http://op:***@127.0.0.1:9/ocpp)"},
        {"OCPP_SERVER_URL", "http://autre.test/ocpp\n", "url_OCPP - valeur rejetée ("},
        {"OCPP_SERVER_URL", "abchttp://op:Pfx1Tail1@127.0.0.1:9/ocpp",
         "url_OCPP - valeur rejetée (abchttp://op:***@127.0.0.1:9/ocpp)"},
        {"OCPP_SERVER_URL", "http://", "url_OCPP - valeur rejetée (http://)"},
        {"OCPP_SERVER_URL", "htp:/autre.test/ocpp", "url_OCPP - valeur rejetée (htp:/autre.test/ocpp)"},
        {"OCPP_SERVER_URL", "autre.test/ocpp", "url_OCPP - valeur rejetée (autre.test/ocpp)"},
        {"ChargeboxId", "BORNE-B\nX", "identity - valeur rejetée (BORNE-B?X)"},
        {"chargePointModel", "M\nX", "chargePointModel - valeur rejetée (M?X)"},
        {"chargePointSerialNumber", "S\rX", "chargePointSerialNumber - valeur rejetée (S?X)"},
        {"chargeBoxSerialNumber", "B\tX", "chargeBoxSerialNumber - valeur rejetée (B?X)"},
        {"meterType", "T\nX", "meterType - valeur rejetée (T?X)"},
        {"meterSerialNumber", "M\nX", "meterSerialNumber - valeur rejetée (M?X)"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(std::string(c.cle) + " = \"" + texteAffichable(c.valeur) + "\"");
        const std::string avant = valeur(c.cle);
        const size_t debut = console.lire().size();
        EXPECT_EQ(changer(c.cle, c.valeur), "Rejected");
        const std::string lignes = console.lire().substr(debut);
        EXPECT_NE(lignes.find("[ X ][   OCPP] "), std::string::npos) << lignes;
        EXPECT_NE(lignes.find("[INCOMING][ChangeConfiguration] " + c.ligne), std::string::npos)
            << lignes;
        EXPECT_EQ(valeur(c.cle), avant);
    }
    EXPECT_EQ(console.lire().find("Pfx1"), std::string::npos) << console.lire();
    EXPECT_EQ(console.lire().find("Tail1"), std::string::npos) << console.lire();
    EXPECT_EQ(infos.get_url_OCPP(), CENTRALE);
    EXPECT_EQ(racine.lire(INFOS), infosAvant);
    EXPECT_EQ(racine.lire(SETUP), setupAvant);
    EXPECT_EQ(requetesSauvees().size(), 1u);
    // An address written in full is taken, over TLS as well.
    EXPECT_EQ(changer("OCPP_SERVER_URL", "HTTPS://op:Pfx1Tail1@[::1]:9/ocpp"), "Accepted");
    EXPECT_EQ(infos.get_url_OCPP(), "HTTPS://op:Pfx1Tail1@[::1]:9/ocpp");
}

TEST_F(Configuration, AnAbsentKeyIsNotSupportedAndAnAbsentValueRejected)
{
    EXPECT_EQ(appeler("ChangeConfiguration", objet({{"value", "30"}})), "NotSupported");
    EXPECT_EQ(appeler("ChangeConfiguration", objet({{"key", "HeartBeatInterval"}})), "Rejected");
    EXPECT_EQ(valeur("HeartBeatInterval"), "180");
}

TEST_F(Configuration, AGridParameterThatCannotBeWrittenIsRejectedAndKeepsTheValue)
{
    // A file where the grid library's folder should be: the parameter cannot be written.
    racine.ecrire("/etc/quenvarutils", "");
    const std::string avant = valeur("GridMaxCurrentPerPhase");
    EXPECT_EQ(changer("GridMaxCurrentPerPhase", "40"), "Rejected");
    EXPECT_EQ(valeur("GridMaxCurrentPerPhase"), avant);
}

TEST_F(Configuration, ANewIdentityOrCentralSystemDropsTheRecordedRequestsARefusedOneKeepsThem)
{
    enregistrerRequete();
    EXPECT_EQ(changer("OCPP_SERVER_URL", ""), "Rejected");
    EXPECT_EQ(changer("ChargeboxId", "null"), "Rejected");
    EXPECT_EQ(requetesSauvees().size(), 1u);

    EXPECT_EQ(changer("OCPP_SERVER_URL", "http://autre.test/ocpp"), "Accepted");
    EXPECT_TRUE(requetesSauvees().empty());

    enregistrerRequete();
    // The answer still carries the identity of the request; the old identity is unknown then.
    const Json::Value r =
        client->appeler("ChangeConfiguration", objet({{"key", "ChargeboxId"}, {"value", "BORNE-Z"}}),
                        "BORNE-B");
    EXPECT_EQ(r["result"]["status"].asString(), "Accepted");
    EXPECT_TRUE(requetesSauvees().empty());
    EXPECT_EQ(pdcB()->get_infosOCPP()->get_identity(), "BORNE-Z");
    EXPECT_NE(racine.lire(SETUP).find("identity=\"BORNE-Z\""), std::string::npos);
    EXPECT_EQ(changer("HeartBeatInterval", "60"), "fault:IdentityMismatch");
    EXPECT_EQ(changer("HeartBeatInterval", "60", "BORNE-Z"), "Accepted");
}

TEST_F(Configuration, TheAllKeysListComesInOrderForNoKeyOrAStar)
{
    pdcB()->get_infosOCPP()->set_chargePointVendor("a", false);
    pdcB()->get_infosOCPP()->set_meterValueSampleInterval(30, false);
    infos.set_iccid("ICC", false);
    for (const std::vector<std::string>& cles : {std::vector<std::string>{}, {"*"}}) {
        const Lecture l = lire(cles);
        EXPECT_EQ(noms(l), TOUTES);
        EXPECT_TRUE(l.inconnues.empty());
        std::map<std::string, Json::Value> parNom;
        for (const Json::Value& e : l.entrees)
            parNom[e["key"].asString()] = e;
        // Only the read-only values and EMSActiveState are read-only in the list.
        for (const std::string& nom : TOUTES) {
            const bool lectureSeule = nom == "firmwareVersion" || nom == "iccid" || nom == "imsi" ||
                                      nom == "ACBoardFirmwareVersion" || nom == "EMSActiveState";
            EXPECT_EQ(parNom[nom]["readonly"].asBool(), lectureSeule) << nom;
        }
        // A vendor text of "a" is reported empty in the list.
        EXPECT_EQ(parNom["chargePointVendor"]["value"].asString(), "");
        EXPECT_EQ(parNom["ChargeboxId"]["value"].asString(), "BORNE-B");
        EXPECT_EQ(parNom["HeartbeatInterval"]["value"].asString(), "180");
        EXPECT_EQ(parNom["MeterValueSampleInterval"]["value"].asString(), "30");
        EXPECT_EQ(parNom["iccid"]["value"].asString(), "ICC");
        // No energy-management service answers here.
        EXPECT_EQ(parNom["EMSActiveState"]["value"].asString(), "false");
    }
}

TEST_F(Configuration, NamedKeysAreReportedWhereTheyStandUnknownOnesListed)
{
    pdcB()->get_infosOCPP()->set_chargePointVendor("a", false);
    struct Cas {
        std::vector<std::string> cles;
        std::vector<std::string> entrees;
        std::vector<std::string> inconnues;
    };
    std::vector<std::string> etoile = {"iccid"};
    etoile.insert(etoile.end(), TOUTES.begin(), TOUTES.end());
    etoile.push_back("imsi");
    std::vector<std::string> deuxEtoiles = TOUTES;
    deuxEtoiles.insert(deuxEtoiles.end(), TOUTES.begin(), TOUTES.end());
    const Cas cas[] = {
        // Whatever the case asked, a standard key under OCPP's spelling, the station's own keys
        // under theirs.
        {{"HeartBeatInterval", "Inconnue", "iccid"}, {"HeartbeatInterval", "iccid"}, {"Inconnue"}},
        {{"heartbeatinterval", "ICCID", "chargeBoxId", " HeartBeatInterval", "chauffage_min",
          "chauffage_max", "iphase2_a_vide"},
         {"HeartbeatInterval", "iccid", "ChargeboxId"},
         // (the caller trims the blank of the answer's text)
         {"HeartBeatInterval", "chauffage_min", "chauffage_max", "iphase2_a_vide"}},
        {{"iccid", "*", "imsi"}, etoile, {}},
        {{"*", "*"}, deuxEtoiles, {}},
        {{"imsi", "imsi"}, {"imsi", "imsi"}, {}},
    };
    for (const Cas& c : cas) {
        const Lecture l = lire(c.cles);
        EXPECT_EQ(noms(l), c.entrees);
        EXPECT_EQ(l.inconnues, c.inconnues);
    }
    // Named, the flags of the named column and the value unfiltered.
    const Lecture l = lire({"HeartbeatInterval", "iccid", "emsactivestate", "chargePointVendor"});
    EXPECT_EQ(noms(l), (std::vector<std::string>{"HeartbeatInterval", "iccid", "EMSActiveState",
                                                 "chargePointVendor"}));
    ASSERT_EQ(l.entrees.size(), 4u);
    EXPECT_FALSE(l.entrees[0]["readonly"].asBool());
    EXPECT_TRUE(l.entrees[1]["readonly"].asBool());
    EXPECT_FALSE(l.entrees[2]["readonly"].asBool());
    EXPECT_EQ(l.entrees[3]["value"].asString(), "a");
}
