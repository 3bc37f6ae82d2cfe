// Charging profiles, their store and file, and the limit they give a connector: construction and
// cover rule, validity at each use, slots and id replacement, clear filters, the file's text
// and round trip, refused and unreadable files at start-up, and the limit and composite schedule
// of Absolute, Recurring, Relative and ampere schedules, on times given to the calculation.

#include "console_fichier.h"
#include "racine_station.h"
#include "remote_management/limite_connecteur.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

namespace {

// 2025-06-15 00:00:00 UTC, a Sunday.
constexpr Instant T0 = 1749945600;

// Builds profile data with an Absolute kind and a schedule starting at T0 by default. Passing {}
// as the start leaves the schedule without one, as the Relative profiles below do. Validity,
// transaction, recurrence, unit and duration keep DonneesProfil's own defaults.
DonneesProfil profil(int32_t id, int but, int32_t priorite, uint32_t connecteur,
                     std::vector<PeriodeCharge> periodes, int type = ABSOLU,
                     std::optional<Instant> debut = T0)
{
    DonneesProfil d;
    d.id = id;
    d.but = but;
    d.priorite = priorite;
    d.idConnecteur = connecteur;
    d.type = type;
    d.planning.periodes = std::move(periodes);
    d.planning.debut = debut;
    return d;
}

// Each test gets its own station root and console capture. The store is created lazily, so a test
// can write the profiles file before the store reads it.
class ProfilsCharge : public testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // The console goes to a file under the station root, so tests can search its text with
        // console.lire().
        console.capturer(racine.chemin() + "/console.log");
    }
    void TearDown() override
    {
        console.rendre();
        // The console is released before it is read back, and its text is printed only when the
        // test failed.
        if (HasFailure())
            std::cout << "--- console of the test ---\n" << console.lire() << std::flush;
    }

    StockProfilsCharge& stock()
    {
        // The store is created on first use. After magasin.reset(), the next call builds a new
        // store, which reads the profiles file again; the read-back checks rely on this.
        if (!magasin)
            magasin = std::make_unique<StockProfilsCharge>();
        return *magasin;
    }
    void ajouter(const DonneesProfil& d, bool enregistrer = true)
    {
        // A fatal assertion here ends only this helper. The profile must pass the refusal check,
        // and the store's ajouter must return 0, before the test goes on.
        ASSERT_EQ(ProfilCharge::refus(d), "");
        ASSERT_EQ(stock().ajouter(std::make_shared<const ProfilCharge>(d), enregistrer), 0);
    }
    // Ids come in the store's order, which the expectations below show is newest first.
    std::vector<int32_t> ids()
    {
        std::vector<int32_t> v;
        for (const auto& p : stock().get_profils())
            v.push_back(p->get_id());
        return v;
    }
    // The file the store writes under the station root.
    std::string fichier() const { return racine.lire("/home/root/profiles.xml"); }

    RacineStation racine;
    ConsoleFichier console;
    std::unique_ptr<StockProfilsCharge> magasin;
};

}  // namespace

TEST_F(ProfilsCharge, ConstructionCoverAndValidity)
{
    // The transaction id is kept only for a TxProfile. A TxDefault built from the same data
    // reports no transaction.
    DonneesProfil d = profil(1, TX_DEFAULT, 0, 10, {{0, 16, std::nullopt}});
    d.idTransaction = 42;
    EXPECT_FALSE(ProfilCharge(d).get_idTransaction());
    d.but = TX_PROFILE;
    EXPECT_EQ(ProfilCharge(d).get_idTransaction(), 42);

    const ProfilCharge surPDC(profil(1, TX_DEFAULT, 0, 10, {{0, 1, {}}}));
    const ProfilCharge surConnecteur(profil(1, TX_DEFAULT, 0, 11, {{0, 1, {}}}));
    // Cover rule as tabled: a profile on number 10 covers 10, 11 and 19 but not 20 or 21. A
    // profile on 11 covers only 11.
    const std::pair<uint32_t, bool> couvertures[] = {{10, true}, {11, true}, {19, true}, {20, false},
                                                     {21, false}};
    for (auto [c, couvert] : couvertures)
        EXPECT_EQ(surPDC.couvreConnecteur(c), couvert) << c;
    EXPECT_TRUE(surConnecteur.couvreConnecteur(11));
    EXPECT_FALSE(surConnecteur.couvreConnecteur(12));
    EXPECT_FALSE(surConnecteur.couvreConnecteur(10));

    // validFrom <= t < validTo, evaluated at each use.
    d = profil(1, CHARGE_POINT_MAX, 0, 10, {{0, 1, {}}});
    // The window is half-open and checked at the instant passed in. With bounds T0+100 and T0+200,
    // the profile is valid at 100 and 199 but not at 99 or 200.
    d.debutValidite = T0 + 100;
    d.finValidite = T0 + 200;
    const ProfilCharge borne(d);
    const std::pair<Instant, bool> validites[] = {
        {T0 + 99, false}, {T0 + 100, true}, {T0 + 199, true}, {T0 + 200, false}};
    for (auto [t, valide] : validites)
        EXPECT_EQ(borne.estValide(t), valide) << t - T0;

    struct Refus {
        int32_t priorite;
        int but;
        bool periodes;
        bool refuse;
    };
    // Stack levels -1 and 11 are refused and 10 is accepted. Purposes 3 and -1 are refused. A
    // profile with no period is refused even when its purpose is valid.
    const Refus refus[] = {{-1, 0, true, true}, {11, 0, true, true}, {10, 0, true, false},
                           {0, 3, true, true},  {0, -1, true, true}, {0, 2, false, true}};
    for (const Refus& r : refus) {
        // The periods start empty; one is added only when the case asks for it.
        DonneesProfil x = profil(1, r.but, r.priorite, 10, {});
        if (r.periodes)
            x.planning.periodes.push_back({0, 1, {}});
        EXPECT_EQ(!ProfilCharge::refus(x).empty(), r.refuse) << r.priorite << " " << r.but;
    }
}

TEST_F(ProfilsCharge, SlotsAndIdsAreReplaced)
{
    ajouter(profil(1, TX_DEFAULT, 2, 10, {{0, 1000, {}}}));
    ajouter(profil(2, TX_DEFAULT, 3, 10, {{0, 2000, {}}}));
    // Same slot, new id: the occupant goes.
    ajouter(profil(3, TX_DEFAULT, 2, 10, {{0, 3000, {}}}));
    EXPECT_EQ(ids(), (std::vector<int32_t>{3, 2}));
    // The id of one in another slot while a third occupies the new slot: both go.
    ajouter(profil(2, TX_DEFAULT, 2, 10, {{0, 4000, {}}}));
    // Id 2 at stack level 2 displaces both id 3, which held level 2, and the old id 2 at level 3.
    // The ligne is then indexed by stack level: [2] holds 4000 and [3] is empty.
    EXPECT_EQ(ids(), (std::vector<int32_t>{2}));
    EXPECT_EQ(stock().get_ligne(TX_DEFAULT)[2]->get_planning().periodes[0].limite, 4000u);
    EXPECT_EQ(stock().get_ligne(TX_DEFAULT)[3], nullptr);
    // The file follows the table.
    StockProfilsCharge relu;
    // A fresh store reads only the file, so this shows the replacements were saved.
    ASSERT_EQ(relu.get_profils().size(), 1u);
    EXPECT_EQ(relu.get_profils()[0]->get_id(), 2);
    EXPECT_NE(console.lire().find("Ajout d'un profil de charge"), std::string::npos);
}

TEST_F(ProfilsCharge, ClearFilters)
{
    struct Cas {
        std::optional<int32_t> id;
        std::optional<uint32_t> connecteur;
        std::optional<int32_t> priorite;
        std::optional<int> but;
        int resultat;
        std::vector<int32_t> restants;
    };
    // Every case starts from the same six profiles. The result is 0 when something is removed and
    // -1 when nothing matched. With id 99, nothing goes, even though profile 3 matches the other
    // criteria. Number 10 with TxDefault removes 2 and 3 but not 6 (on 21). Number 20 removes 1
    // and 6.
    const Cas cas[] = {
        {{}, {}, {}, {}, -1, {6, 5, 4, 3, 2, 1}},
        {4, {}, {}, {}, 0, {6, 5, 3, 2, 1}},
        {99, 11, 1, 1, -1, {6, 5, 4, 3, 2, 1}},
        // A charge point's own number selects its connectors.
        {{}, 10, {}, TX_DEFAULT, 0, {6, 5, 4, 1}},
        {{}, 11, {}, TX_DEFAULT, 0, {6, 5, 4, 2, 1}},
        {{}, {}, 1, {}, 0, {6, 5, 2, 1}},
        {{}, 20, {}, {}, 0, {5, 4, 3, 2}},
        {{}, 30, {}, {}, -1, {6, 5, 4, 3, 2, 1}},
    };
    for (const Cas& c : cas) {
        magasin.reset();
        // Both the memory and the file are reset, so no case inherits an earlier case's removals.
        racine.ecrire("/home/root/profiles.xml", "<PROFILES/>");
        ajouter(profil(1, CHARGE_POINT_MAX, 0, 20, {{0, 1, {}}}));
        ajouter(profil(2, TX_DEFAULT, 0, 10, {{0, 1, {}}}));
        ajouter(profil(3, TX_DEFAULT, 1, 11, {{0, 1, {}}}));
        ajouter(profil(4, TX_PROFILE, 1, 12, {{0, 1, {}}}));
        ajouter(profil(5, CHARGE_POINT_MAX, 2, 10, {{0, 1, {}}}));
        ajouter(profil(6, TX_DEFAULT, 3, 21, {{0, 1, {}}}));
        EXPECT_EQ(stock().supprimer(c.id, c.connecteur, c.priorite, c.but), c.resultat);
        EXPECT_EQ(ids(), c.restants);
        // A separate store reads the file back, checking that the file matches the table after
        // each clear.
        std::vector<int32_t> relus;
        for (const auto& p : StockProfilsCharge().get_profils())
            relus.push_back(p->get_id());
        EXPECT_EQ(relus, c.restants);
    }
    EXPECT_NE(console.lire().find("suppresion du profile n°4"), std::string::npos);
    EXPECT_NE(console.lire().find("Aucun profils trouvés correspondants aux critères"),
              std::string::npos);
}

TEST_F(ProfilsCharge, TheFileHoldsTheProfilesNewestFirstAndReadsBackWhole)
{
    // The second period's {16, {}, 5} is written as "16.5" and read back as 16.5 A. The first
    // period's phase count 1 gets its own element.
    DonneesProfil a = profil(7, TX_PROFILE, 3, 11, {{0, 32, 1}, {600, 16, {}, 5}}, RELATIF, {});
    a.idTransaction = 42;
    a.planning.unite = UNITE_A;
    a.planning.duree = 3600;
    a.planning.tauxMinimum = "6.5";
    DonneesProfil b = profil(8, CHARGE_POINT_MAX, 0, 10, {{0, 22000, {}}}, RECURRENT, T0);
    b.recurrence = HEBDOMADAIRE;
    b.debutValidite = T0;
    b.finValidite = T0 + 86400;
    ajouter(a);
    ajouter(b);
    // Newest first, so 8 comes before 7. Kind is 1 for Recurring and 2 for Relative. Recurrency
    // appears only on the Recurring profile, and tid only on the TxProfile. Limit type is 0 for W
    // and 1 for A. Dates end in +0000 because TZ is UTC.
    const std::string attendu =
        "<PROFILES>\n"
        "    <profile id=\"8\" stackLvl=\"0\" purpose=\"0\" kind=\"1\" connectorID=\"10\" recurrency=\"1\">\n"
        "        <validity start=\"2025-06-15T00:00:00+0000\" end=\"2025-06-16T00:00:00+0000\"/>\n"
        "        <limit type=\"0\">\n"
        "            <start date=\"2025-06-15T00:00:00+0000\"/>\n"
        "            <period start=\"0\" value=\"22000\"/>\n"
        "        </limit>\n"
        "    </profile>\n"
        "    <profile id=\"7\" stackLvl=\"3\" purpose=\"2\" kind=\"2\" connectorID=\"11\">\n"
        "        <charge tid=\"42\"/>\n"
        "        <limit type=\"1\">\n"
        "            <duration sec=\"3600\"/>\n"
        "            <period start=\"0\" value=\"32\">\n"
        "                <phases value=\"1\"/>\n"
        "            </period>\n"
        "            <period start=\"600\" value=\"16.5\"/>\n"
        "            <chargingRate value=\"6.5\"/>\n"
        "        </limit>\n"
        "    </profile>\n"
        "</PROFILES>\n";
    EXPECT_EQ(fichier(), attendu);
    // Read back, written again unchanged.
    magasin.reset();
    EXPECT_EQ(ids(), (std::vector<int32_t>{8, 7}));
    const auto p7 = stock().get_ligne(TX_PROFILE)[3];
    ASSERT_NE(p7, nullptr);
    EXPECT_EQ(p7->get_idTransaction(), 42);
    EXPECT_EQ(p7->get_planning().periodes[0].nombrePhases, 1);
    // 16.5 A on one phase: 3795 W.
    EXPECT_EQ(p7->get_planning().periodes[1].watts(UNITE_A, 1), 3795u);
    EXPECT_EQ(p7->get_planning().tauxMinimum, "6.5");
    // A clear that matches nothing must leave the file equal to the same text, so the profiles
    // read back were written identically.
    stock().supprimer(99, {}, {}, {});
    EXPECT_EQ(fichier(), attendu);
}

TEST_F(ProfilsCharge, AtStartUpRefusedElementsAreLeftOutAndTheFileRewritten)
{
    // The second lacks kind, the fourth has stack level 11, the fifth no period; the third's
    // dates carry an offset, applied when read.
    racine.ecrire("/home/root/profiles.xml",
                  "<PROFILES>"
                  "<profile id=\"1\" stackLvl=\"0\" purpose=\"1\" kind=\"0\" connectorID=\"10\">"
                  "<limit type=\"0\"><start date=\"2025-06-15T02:00:00+0200\"/>"
                  "<period start=\"0\" value=\"1000\"/></limit></profile>"
                  "<profile id=\"2\" stackLvl=\"1\" purpose=\"1\" connectorID=\"10\">"
                  "<limit type=\"0\"><period start=\"0\" value=\"1\"/></limit></profile>"
                  "<profile id=\"3\" stackLvl=\"2\" purpose=\"1\" kind=\"0\" connectorID=\"10\">"
                  "<validity start=\"2025-06-14T23:00:00-0100\"/>"
                  "<limit type=\"0\"><period start=\"0\" value=\"3\"/></limit></profile>"
                  "<profile id=\"4\" stackLvl=\"11\" purpose=\"1\" kind=\"0\" connectorID=\"10\">"
                  "<limit type=\"0\"><period start=\"0\" value=\"1\"/></limit></profile>"
                  "<profile id=\"5\" stackLvl=\"5\" purpose=\"1\" kind=\"0\" connectorID=\"10\">"
                  "<limit type=\"0\"/></profile>"
                  "</PROFILES>");
    // Only 1 and 3 survive. 02:00+0200 and 23:00-0100 of the day before are both 00:00 UTC, so
    // each date reads back as T0. Index [2] is stack level 2.
    EXPECT_EQ(ids(), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(stock().get_ligne(TX_DEFAULT)[0]->get_planning().debut, T0);
    EXPECT_EQ(stock().get_ligne(TX_DEFAULT)[2]->get_debutValidite(), T0);
    for (const char* rang : {"profil 2 refusé", "profil 4 refusé", "profil 5 refusé"})
        EXPECT_NE(console.lire().find(rang), std::string::npos) << rang;
    // A new store reads the file written at start-up, and the refused profile 2 is no longer in
    // it.
    magasin.reset();
    EXPECT_EQ(ids(), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(fichier().find("id=\"2\""), std::string::npos);
}

TEST_F(ProfilsCharge, AnUnreadableFileIsMovedAside)
{
    // A truncated document leaves the store empty and the file rewritten as an empty list. A
    // non-empty copy is kept under a name starting with profiles.xml.corrupt-.
    racine.ecrire("/home/root/profiles.xml", "<PROFILES><profile");
    EXPECT_TRUE(ids().empty());
    EXPECT_EQ(fichier(), "<PROFILES/>\n");
    bool aside = false;
    // rfind with position 0 matches only at the start of the name, which makes it a prefix test.
    for (const auto& e : std::filesystem::directory_iterator(racine.chemin("/home/root")))
        if (e.path().filename().string().rfind("profiles.xml.corrupt-", 0) == 0)
            aside = std::filesystem::file_size(e.path()) > 0;
    EXPECT_TRUE(aside);
}

TEST_F(ProfilsCharge, ConnectorLimitsOverTime)
{
    const uint32_t PMAX = 22000;
    // Charge point 10: an Absolute ChargePointMax of 20 kW for two hours, TxDefault Recurring
    // daily 11 kW from 08:00, a weekly one in A on connector 12.
    DonneesProfil max = profil(1, CHARGE_POINT_MAX, 0, 10, {{0, 20000, {}}, {3600, 15000, {}}});
    max.planning.duree = 7200;
    ajouter(max);
    DonneesProfil quotidien =
        profil(2, TX_DEFAULT, 1, 10, {{0, 11000, {}}}, RECURRENT, T0 - 3 * 86400 + 28800);
    quotidien.recurrence = QUOTIDIENNE;
    quotidien.planning.duree = 16 * 3600;
    ajouter(quotidien);
    // The weekly profile, in A on connector 12, gives 16 A on its first day and then 10 A on one
    // phase until the week repeats.
    DonneesProfil hebdo = profil(3, TX_DEFAULT, 2, 12, {{0, 16, {}}, {86400, 10, 1}}, RECURRENT,
                                 T0 - 7 * 86400);
    hebdo.recurrence = HEBDOMADAIRE;
    hebdo.planning.unite = UNITE_A;
    ajouter(hebdo);
    // A Relative TxProfile of transaction 42 on 11.
    DonneesProfil relatif = profil(4, TX_PROFILE, 0, 11, {{0, 7000, {}}, {600, 4000, {}}}, RELATIF, {});
    relatif.idTransaction = 42;
    ajouter(relatif);

    struct Cas {
        const char* quoi;
        uint32_t connecteur;
        Instant t;
        std::optional<int32_t> transaction;
        std::optional<int64_t> secondes;
        uint32_t pMax;
        std::optional<uint32_t> limite;
    };
    // Expected values are in W. The limit is the smaller of the profile and the set-up, and a
    // set-up of 0 means none. The weekly profile gives 16 × 3 × 230 = 11040, then 10 × 230 = 2300
    // for the one-phase period. The Relative profile picks its period by seconds of charge: 300
    // gives 7000 and 601 gives 4000. Transaction 43 is not 42, so the daily default applies. The
    // max of 10 never reaches 21.
    const Cas cas[] = {
        {"before the max: the daily one at 23:59", 11, T0 - 1, {}, {}, PMAX, 11000},
        {"first period of the max", 11, T0, {}, {}, PMAX, 20000},
        {"second period of the max", 11, T0 + 3600, {}, {}, PMAX, 15000},
        {"max over: set-up again", 11, T0 + 7200, {}, {}, PMAX, PMAX},
        {"daily 08:00 next day", 11, T0 + 86400 + 28800, {}, {}, PMAX, 11000},
        {"daily at 07:59", 11, T0 + 86400 + 28799, {}, {}, PMAX, PMAX},
        {"smaller set-up wins", 11, T0 + 86400 + 28800, {}, {}, 3700, 3700},
        {"no set-up: the profile", 11, T0 + 86400 + 28800, {}, {}, 0, 11000},
        {"weekly in A, 3 phases", 12, T0 + 3 * 3600, {}, {}, PMAX, 16 * 3 * 230},
        {"weekly second day, 1 phase", 12, T0 + 86400 + 3 * 3600, {}, {}, PMAX, 10 * 230},
        {"weekly a week later", 12, T0 + 7 * 86400 + 3 * 3600, {}, {}, PMAX, 16 * 3 * 230},
        {"relative of its transaction at 5 min", 11, T0 + 86400, 42, 300, PMAX, 7000},
        {"relative after 10 min", 11, T0 + 86400, 42, 601, PMAX, 4000},
        {"another transaction: TxDefault", 11, T0 + 86400 + 28800, 43, 601, PMAX, 11000},
        {"max of charge point 10 does not reach 21", 21, T0, {}, {}, 50000, 50000},
        {"nothing at all", 21, T0, {}, {}, 0, std::nullopt},
    };
    for (const Cas& c : cas) {
        SituationConnecteur s;
        s.connecteur = c.connecteur;
        s.pMaxInstallee = c.pMax;
        s.transaction = c.transaction;
        s.secondesCharge = c.secondes;
        EXPECT_EQ(limiteConnecteur(stock(), s, c.t), c.limite) << c.quoi;
    }
    // Amperes are per phase of the connector: one phase, a third of the power.
    SituationConnecteur mono;
    mono.connecteur = 12;
    mono.phases = 1;
    // With a one-phase connector, 16 A gives 16 × 230 = 3680 W, a third of the three-phase value.
    EXPECT_EQ(limiteConnecteur(stock(), mono, T0 + 3 * 3600), 16u * 230);
    EXPECT_EQ(limiteProfils(stock(), mono, T0 + 3 * 3600), 16u * 230);
    // Connector 11's TxProfile belongs to 42, so it is listed as stale for transaction 43 and not
    // for 42.
    EXPECT_EQ(txProfilsPerimes(stock(), 11, 43), std::vector<int32_t>{4});
    EXPECT_TRUE(txProfilsPerimes(stock(), 11, 42).empty());
    // Cleared: the set-up again.
    stock().supprimer({}, 10, {}, {});
    SituationConnecteur s;
    s.connecteur = 11;
    s.pMaxInstallee = PMAX;
    EXPECT_EQ(limiteConnecteur(stock(), s, T0), PMAX);
}

// A limit of 0 is a limit: it holds the charge, whatever the larger limits around it, until a
// later period or profile allows power again.
TEST_F(ProfilsCharge, ALimitOfZeroHoldsTheChargeUntilAPeriodOrProfileAllowsPower)
{
    SituationConnecteur s;
    s.connecteur = 12;
    s.pMaxInstallee = 22000;
    s.transaction = 7;
    s.secondesCharge = 300;
    ajouter(profil(1, CHARGE_POINT_MAX, 0, 10, {{0, 20000, {}}}));
    // A 0 W default under a 20 kW max stays 0. Zero is kept as a limit, not read as no limit.
    ajouter(profil(2, TX_DEFAULT, 0, 10, {{0, 0, {}}}));
    EXPECT_EQ(limiteConnecteur(stock(), s, T0), 0u);
    EXPECT_EQ(limiteProfils(stock(), s, T0), 0u);
    // The transaction's profile decides over the default: 0 for its first ten minutes, then
    // 16 A on three phases.
    DonneesProfil tx = profil(3, TX_PROFILE, 0, 12, {{0, 0, {}}, {600, 16, {}}}, RELATIF, {});
    tx.planning.unite = UNITE_A;
    tx.idTransaction = 7;
    ajouter(tx);
    EXPECT_EQ(limiteConnecteur(stock(), s, T0), 0u);
    std::vector<std::pair<int32_t, std::optional<uint32_t>>> obtenu;
    // From T0, over 3600 s, with 300 s already charged: the TxProfile's 0 W holds until its 600 s
    // period, which comes 300 s into the schedule. From there it gives 16 A × 3 × 230 = 11040 W.
    for (const PeriodeComposite& p : planningComposite(stock(), s, T0, 3600).periodes)
        obtenu.emplace_back(p.debut, p.watts);
    EXPECT_EQ(obtenu, (std::vector<std::pair<int32_t, std::optional<uint32_t>>>{{0, 0u}, {300, 11040u}}));
    s.secondesCharge = 600;
    EXPECT_EQ(limiteConnecteur(stock(), s, T0), 11040u);
    // Its charge over, the default holds the connector again; cleared, the set-up applies, and
    // with no set-up nothing limits it.
    s.transaction.reset();
    // Without the transaction the TxProfile no longer applies, so the 0 W default holds again.
    EXPECT_EQ(limiteConnecteur(stock(), s, T0), 0u);
    stock().supprimer({}, 10, {}, {});
    stock().supprimer(3, {}, {}, {});
    EXPECT_EQ(limiteConnecteur(stock(), s, T0), 22000u);
    // With no profile left, only the set-up limits the connector, and the profiles' part is empty.
    // With the set-up also 0, nothing limits it.
    EXPECT_EQ(limiteProfils(stock(), s, T0), std::nullopt);
    s.pMaxInstallee = 0;
    EXPECT_EQ(limiteConnecteur(stock(), s, T0), std::nullopt);
}

TEST_F(ProfilsCharge, CompositeScheduleFollowsTheSameRules)
{
    DonneesProfil max = profil(1, CHARGE_POINT_MAX, 0, 10, {{0, 20000, {}}, {3600, 15000, {}}});
    max.planning.duree = 7200;
    ajouter(max);
    DonneesProfil defaut = profil(2, TX_DEFAULT, 0, 10, {{0, 18000, {}}}, ABSOLU, T0 + 1800);
    defaut.finValidite = T0 + 5400;
    ajouter(defaut);
    SituationConnecteur s;
    s.connecteur = 11;
    s.pMaxInstallee = 22000;
    // Starting at T0-600: from 0 to 600 no profile applies, giving 22000. At 600 (T0) the max
    // gives 20000. At 2400 (T0+1800) the 18000 default starts. At 4200 the max drops to 15000. The
    // default ends at 6000 without changing the smaller value, so no period begins there. At 7800
    // the max ends, giving 22000.
    const auto planning = planningComposite(stock(), s, T0 - 600, 3 * 3600);
    std::vector<std::pair<int32_t, uint32_t>> obtenu;
    for (const PeriodeComposite& p : planning.periodes)
        obtenu.emplace_back(p.debut, p.watts.value_or(UINT32_MAX));
    EXPECT_EQ(obtenu, (std::vector<std::pair<int32_t, uint32_t>>{
                          {0, 22000}, {600, 20000}, {2400, 18000}, {4200, 15000}, {7800, 22000}}));
    // Relative: the charge's time runs with the schedule.
    DonneesProfil relatif = profil(3, TX_PROFILE, 0, 12, {{0, 7000, {}}, {600, 4000, {}}}, RELATIF, {});
    relatif.idTransaction = 9;
    ajouter(relatif);
    s.connecteur = 12;
    s.transaction = 9;
    s.secondesCharge = 300;
    obtenu.clear();
    // At T0+8000 both earlier profiles have ended. With 300 s already charged, the 600 s step
    // comes 300 s into the schedule.
    for (const PeriodeComposite& p : planningComposite(stock(), s, T0 + 8000, 1200).periodes)
        obtenu.emplace_back(p.debut, p.watts.value_or(UINT32_MAX));
    EXPECT_EQ(obtenu, (std::vector<std::pair<int32_t, uint32_t>>{{0, 7000}, {300, 4000}}));
}
