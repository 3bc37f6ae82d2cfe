// The smart-charging operations through the station's SOAP server, called by the npm `soap`
// caller, with the profile store and charging lanes of the OCPP test station: which profiles
// SetChargingProfile holds (a TxProfile's transaction, bounds, validity at the current second),
// what ClearChargingProfile removes, and the composite schedule in W and in A.

#include "Contexte/voiedecharge.h"
#include "Esclaves/esclave.h"
#include "remote_management/gestionnaire_smart_charging.h"
#include "serveur_ocpp_essai.h"

#include <gtest/gtest.h>

namespace {

// The station clock's start (ocpp_essai.h): 2025-06-15T15:06:40Z.
const char* const MAINTENANT = "2025-06-15T15:06:40Z";

class ProfilsOcpp : public ServeurOcpp {
protected:
    // The store and the lane exist while the server runs: it starts again once they are made and
    // stops before they go, as the station's does (the caller's requests reach the server through
    // another process, an order the thread sanitizer cannot see).
    void SetUp() override
    {
        ServeurOcpp::SetUp();
        smartCharging = std::make_unique<Gestionnaire_Smart_Charging>();
        stock = &smartCharging->get_stock();
        ac = std::make_unique<EsclaveAC>("ac0", 1, 200, 1, "Borne", "1", nullptr, nullptr);
        voie = std::make_unique<VoieDeCharge>(0, 11, true, ac.get(), nullptr, &modele);
        listeVoies = {voie.get()};
        demarrerServeur(0, EcouteOCPP::CONNEXIONS_MAX_DEFAUT);
    }
    void TearDown() override
    {
        client.reset();
        ecoute.reset();
        listeVoies.clear();
        smartCharging.reset();
        ServeurOcpp::TearDown();
    }

    // Connector 11 charging under that transaction.
    void enCharge(int32_t transaction)
    {
        con(11)->get_etat()->changerStatut(STATUT_EN_CHARGE);
        voie->get_infosTransaction()->set_transactionId(transaction);
    }
    static Json::Value profil(const char* but, int id, int niveau,
                              std::initializer_list<std::pair<const char*, Json::Value>> plus = {},
                              Json::Value periodes = objet({{"startPeriod", 0}, {"limit", "16"}}))
    {
        Json::Value planning = objet({{"chargingRateUnit", "A"}, {"startSchedule", "2025-01-01T00:00:00Z"}});
        if (!periodes.isNull())
            planning["chargingSchedulePeriod"] = periodes;
        Json::Value p = objet({{"chargingProfileId", id},
                               {"stackLevel", niveau},
                               {"chargingProfilePurpose", but},
                               {"chargingProfileKind", "Absolute"}});
        for (const auto& [cle, valeur] : plus)
            p[cle] = valeur;
        p["chargingSchedule"] = planning;
        return p;
    }
    std::string poser(int connecteur, const Json::Value& p)
    {
        Json::Value args = objet({{"connectorId", connecteur}});
        if (!p.isNull())
            args["csChargingProfiles"] = p;
        return appeler("SetChargingProfile", args, "BORNE-A");
    }
    std::vector<int32_t> ids() const
    {
        std::vector<int32_t> v;
        for (const auto& p : stock->get_profils())
            v.push_back(p->get_id());
        return v;
    }

    std::unique_ptr<Gestionnaire_Smart_Charging> smartCharging;
    StockProfilsCharge* stock = nullptr;
    std::unique_ptr<EsclaveAC> ac;
    std::unique_ptr<VoieDeCharge> voie;
};

}  // namespace

TEST_F(ProfilsOcpp, SetChargingProfileHoldsWhatCanBeHeld)
{
    struct Cas {
        const char* quoi;
        int connecteur;
        Json::Value profil;
        std::optional<int32_t> transactionEnCours;
        const char* statut;
    };
    const Cas cas[] = {
        {"TxProfile of the running transaction", 1, profil("TxProfile", 1, 0), 42, "Accepted"},
        {"TxProfile of another transaction", 1, profil("TxProfile", 2, 1, {{"transactionId", 41}}), 42,
         "Rejected"},
        {"TxProfile without a charge", 1, profil("TxProfile", 3, 2), {}, "Rejected"},
        {"TxDefault on the charge point", 0, profil("TxDefaultProfile", 4, 0), {}, "Accepted"},
        {"valid from this second", 0, profil("TxDefaultProfile", 5, 1, {{"validFrom", MAINTENANT}}), {},
         "Accepted"},
        {"expired", 0, profil("TxDefaultProfile", 6, 2, {{"validTo", "2025-06-15T15:06:39Z"}}), {},
         "Accepted"},
        {"stack level 11", 0, profil("TxDefaultProfile", 7, 11), {}, "Rejected"},
        {"stack level -1", 0, profil("TxDefaultProfile", 8, -1), {}, "Rejected"},
        {"no period", 0, profil("TxDefaultProfile", 9, 3, {}, Json::Value()), {}, "Rejected"},
        {"no profile", 0, Json::Value(), {}, "Rejected"},
        {"a connector of no lane still holds a default", 2, profil("TxDefaultProfile", 10, 4), {},
         "Accepted"},
    };
    for (const Cas& c : cas) {
        con(11)->get_etat()->changerStatut(STATUT_DISPONIBLE);
        if (c.transactionEnCours)
            enCharge(*c.transactionEnCours);
        EXPECT_EQ(poser(c.connecteur, c.profil), c.statut) << c.quoi;
    }
    EXPECT_EQ(ids(), (std::vector<int32_t>{10, 6, 5, 4, 1}));
    const auto tx = stock->get_ligne(TX_PROFILE)[0];
    ASSERT_NE(tx, nullptr);
    EXPECT_EQ(tx->get_idTransaction(), 42);
    EXPECT_EQ(tx->get_idConnecteur(), 11u);
    EXPECT_EQ(stock->get_ligne(TX_DEFAULT)[0]->get_idConnecteur(), 10u);
    EXPECT_NE(console.lire().find("[INCOMING][SetChargingProfile] -> Renvoyé - status: Recjected - "),
              std::string::npos);
    // The same slot again replaces; a decimal limit keeps its whole part.
    EXPECT_EQ(poser(0, profil("TxDefaultProfile", 11, 0, {},
                              objet({{"startPeriod", 0}, {"limit", "7400.5"}}))),
              "Accepted");
    EXPECT_EQ(stock->get_ligne(TX_DEFAULT)[0]->get_id(), 11);
    EXPECT_EQ(stock->get_ligne(TX_DEFAULT)[0]->get_planning().periodes[0].limite, 7400u);
}

TEST_F(ProfilsOcpp, ClearChargingProfileRemovesWhatItNames)
{
    ASSERT_EQ(poser(0, profil("TxDefaultProfile", 1, 0)), "Accepted");
    ASSERT_EQ(poser(1, profil("ChargePointMaxProfile", 2, 0)), "Accepted");
    ASSERT_EQ(poser(2, profil("TxDefaultProfile", 3, 1)), "Accepted");
    EXPECT_EQ(appeler("ClearChargingProfile", Json::Value(Json::objectValue), "BORNE-A"), "Unknown");
    EXPECT_EQ(appeler("ClearChargingProfile", objet({{"id", 9}}), "BORNE-A"), "Unknown");
    EXPECT_EQ(appeler("ClearChargingProfile",
                      objet({{"connectorId", 0}, {"chargingProfilePurpose", "TxDefaultProfile"}}),
                      "BORNE-A"),
              "Accepted");
    EXPECT_EQ(ids(), std::vector<int32_t>{2});
    // Charge point 20's connector 0 is 20: nothing there.
    EXPECT_EQ(appeler("ClearChargingProfile", objet({{"connectorId", 0}}), "BORNE-B"), "Unknown");
    EXPECT_EQ(appeler("ClearChargingProfile", objet({{"connectorId", 0}}), "BORNE-A"), "Accepted");
    EXPECT_TRUE(ids().empty());
}

TEST_F(ProfilsOcpp, TheCompositeScheduleIsTheConnectorsLimitInTheUnitAsked)
{
    // Amperes are per phase, on each connector's own phases: the EF socket 11 has one (and its
    // set-up 3680 W), the mode-3 socket 12 and the charge point itself three.
    set_limite_installee(con(11)->get_limitesEnergie(), 3680);
    ASSERT_EQ(poser(0, profil("TxDefaultProfile", 1, 0)), "Accepted");
    struct Cas {
        Json::Value args;
        const char* statut;
        const char* unite;
        const char* limite;
    };
    const Cas cas[] = {
        {objet({{"connectorId", 1}, {"duration", 600}}), "Accepted", "W", "3680"},
        {objet({{"connectorId", 1}, {"duration", 600}, {"chargingRateUnit", "A"}}), "Accepted", "A",
         "16.0"},
        {objet({{"connectorId", 2}, {"duration", 600}}), "Accepted", "W", "11040"},
        {objet({{"connectorId", 2}, {"duration", 600}, {"chargingRateUnit", "A"}}), "Accepted", "A",
         "16.0"},
        {objet({{"connectorId", 0}, {"duration", 600}}), "Accepted", "W", "11040"},
        {objet({{"connectorId", 9}, {"duration", 600}}), "Rejected", "", ""},
    };
    for (const Cas& c : cas) {
        const Json::Value r = client->appeler("GetCompositeSchedule", c.args, "BORNE-A")["result"];
        EXPECT_EQ(r["status"].asString(), c.statut);
        const Json::Value& planning = r["chargingSchedule"];
        EXPECT_EQ(planning["chargingRateUnit"].asString(), c.unite);
        Json::Value periode = planning["chargingSchedulePeriod"];
        if (periode.isArray())
            periode = periode[0];
        EXPECT_EQ(periode["limit"].asString(), c.limite) << c.args.toStyledString();
    }
    // Without a profile the EF socket's set-up power, in amperes on its one phase.
    ASSERT_EQ(appeler("ClearChargingProfile", objet({{"id", 1}}), "BORNE-A"), "Accepted");
    const Json::Value r = client->appeler(
        "GetCompositeSchedule",
        objet({{"connectorId", 1}, {"duration", 600}, {"chargingRateUnit", "A"}}), "BORNE-A")["result"];
    Json::Value periode = r["chargingSchedule"]["chargingSchedulePeriod"];
    if (periode.isArray())
        periode = periode[0];
    EXPECT_EQ(periode["limit"].asString(), "16.0") << r;
}

// A period's limit is a decimal number, read to its tenth; a text that is no number of zero or
// more refuses the profile. 0 is a limit like any other: the composite schedule reports it.
TEST_F(ProfilsOcpp, ALimitIsReadAsADecimalNumberAndZeroIsALimit)
{
    // The EF socket 11 has one phase and 3680 W of set-up.
    set_limite_installee(con(11)->get_limitesEnergie(), 3680);
    auto limite = [&] {
        smartCharging->calculer_limite(*voie);
        return con(11)->get_limitesEnergie().get_limite();
    };
    struct Cas {
        const char* texte;
        const char* statut;
        uint32_t watts;
    };
    const Cas cas[] = {
        {"6.5", "Accepted", 1495},  {"+6.5", "Accepted", 1495}, {".5", "Accepted", 115},
        {"6.", "Accepted", 1380},   {"6.59", "Accepted", 1495}, {"16", "Accepted", 3680},
        {"0", "Accepted", 0},       {"0.0", "Accepted", 0},     {"abc", "Rejected", 0},
        {"-1", "Rejected", 0},      {"6,5", "Rejected", 0},     {"", "Rejected", 0},
        {"1e1", "Rejected", 0},
    };
    for (const Cas& c : cas) {
        appeler("ClearChargingProfile", objet({{"connectorId", 0}}), "BORNE-A");
        EXPECT_EQ(poser(0, profil("TxDefaultProfile", 1, 0, {},
                                  objet({{"startPeriod", 0}, {"limit", c.texte}}))),
                  c.statut)
            << c.texte;
        EXPECT_EQ(limite(), std::string(c.statut) == "Accepted" ? c.watts : 3680u) << c.texte;
    }
    EXPECT_NE(console.lire().find("limit illisible: abc"), std::string::npos);

    // Asked in A, the limit to its tenth; 0 reported as 0, not as the set-up.
    auto composite = [&](const char* unite) {
        Json::Value args = objet({{"connectorId", 1}, {"duration", 600}});
        if (unite != nullptr)
            args["chargingRateUnit"] = unite;
        const Json::Value r = client->appeler("GetCompositeSchedule", args, "BORNE-A")["result"];
        Json::Value periode = r["chargingSchedule"]["chargingSchedulePeriod"];
        if (periode.isArray())
            periode = periode[0];
        return r["status"].asString() + " " + periode["limit"].asString();
    };
    ASSERT_EQ(poser(0, profil("TxDefaultProfile", 1, 0, {}, objet({{"startPeriod", 0}, {"limit", "6.5"}}))),
              "Accepted");
    EXPECT_EQ(composite("A"), "Accepted 6.5");
    EXPECT_EQ(composite(nullptr), "Accepted 1495");
    ASSERT_EQ(poser(0, profil("TxDefaultProfile", 1, 0, {}, objet({{"startPeriod", 0}, {"limit", "0"}}))),
              "Accepted");
    EXPECT_EQ(composite("A"), "Accepted 0.0");
    EXPECT_EQ(composite(nullptr), "Accepted 0");
    EXPECT_EQ(limite(), 0u);
    EXPECT_EQ(con(11)->get_limitesEnergie().get_limiteProfils(), 0u);
    // Nothing limits it at all: no schedule can tell that.
    ASSERT_EQ(appeler("ClearChargingProfile", objet({{"id", 1}}), "BORNE-A"), "Accepted");
    set_limite_installee(con(11)->get_limitesEnergie(), 0);
    EXPECT_EQ(composite(nullptr), "Rejected ");
}

// A charge that a limit of 0 holds is still the charge of its transaction: a TxProfile for it
// is taken, so that the central system can let it resume.
TEST_F(ProfilsOcpp, ATxProfileIsTakenForAChargeHeldByTheStation)
{
    enCharge(42);
    con(11)->get_etat()->changerStatut(STATUT_PAUSE_EVSE);
    EXPECT_EQ(poser(1, profil("TxProfile", 1, 0)), "Accepted");
    ASSERT_NE(stock->get_ligne(TX_PROFILE)[0], nullptr);
    EXPECT_EQ(stock->get_ligne(TX_PROFILE)[0]->get_idTransaction(), 42);
}

TEST_F(ProfilsOcpp, EachPassGivesTheLaneItsLimitOnTheStationClock)
{
    auto limite = [&] {
        smartCharging->calculer_limite(*voie);
        return con(11)->get_limitesEnergie().get_limite();
    };
    // Nothing limits the connector (no set-up pMax here).
    EXPECT_EQ(limite(), 0u);
    // 16 A on the single phase of the EF socket 11.
    ASSERT_EQ(poser(0, profil("TxDefaultProfile", 1, 0)), "Accepted");
    EXPECT_EQ(limite(), 16u * 230);
    // A maximum for one minute from now, then the default again.
    Json::Value max = profil("ChargePointMaxProfile", 2, 0, {{"validTo", "2025-06-15T15:07:40Z"}},
                             objet({{"startPeriod", 0}, {"limit", "2000"}}));
    max["chargingSchedule"]["chargingRateUnit"] = "W";
    ASSERT_EQ(poser(0, max), "Accepted");
    EXPECT_EQ(limite(), 2000u);
    horloge.advance(std::chrono::seconds(60));
    EXPECT_EQ(limite(), 16u * 230);
    // A TxProfile left by transaction 41 while 42 charges: cleared, the default decides.
    DonneesProfil ancien;
    ancien.id = 3;
    ancien.but = TX_PROFILE;
    ancien.idConnecteur = 11;
    ancien.idTransaction = 41;
    ancien.planning.debut = 1750000000;
    ancien.planning.periodes = {{0, 1000, {}}};
    stock->ajouter(std::make_shared<const ProfilCharge>(ancien), true);
    enCharge(42);
    EXPECT_EQ(limite(), 16u * 230);
    EXPECT_EQ(stock->get_ligne(TX_PROFILE)[0], nullptr);
    EXPECT_EQ(racine.lire("/home/root/profiles.xml").find("id=\"3\""), std::string::npos);
    EXPECT_NE(console.lire().find("suppresion du profile n°3"), std::string::npos);
    // Its own transaction's TxProfile takes the place of the default.
    ancien.idTransaction = 42;
    stock->ajouter(std::make_shared<const ProfilCharge>(ancien), true);
    EXPECT_EQ(limite(), 1000u);
    // The charge paused by the vehicle keeps its transaction's profile, which is also the part
    // the profiles impose (the charge sequence caps the board with it).
    con(11)->get_etat()->changerStatut(STATUT_PAUSE_EV);
    EXPECT_EQ(limite(), 1000u);
    EXPECT_EQ(con(11)->get_limitesEnergie().get_limiteProfils(), 1000u);
    // Cleared: the set-up pMax again, and no profile caps the charge.
    set_limite_installee(con(11)->get_limitesEnergie(), 7400);
    stock->supprimer({}, 10, {}, {});
    EXPECT_EQ(limite(), 7400u);
    EXPECT_EQ(con(11)->get_limitesEnergie().get_limiteProfils(), std::nullopt);
}
