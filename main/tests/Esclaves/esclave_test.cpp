// Slave boards: the kinds and their register tables, the construction line, the CAN presence
// supervision, the polling request of the vehicle-presence sensors and the board look-up.

#include "Configuration/etat_global.h"
#include "Esclaves/esclave.h"
#include "Esclaves/gestion_modbus.h"
#include "journal_qt.h"
#include "racine_station.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

using Fabrique = std::function<std::unique_ptr<Esclave>(int adresseModbus, GestionModbus*)>;

// Returns a factory that builds one board kind with a fixed name, identifier and address. The
// Modbus address and the Modbus manager are left to the caller, so each row of the kind table
// builds its own board inside the test that runs it.
template <class Sorte>
Fabrique fabrique(const char* nom, int identifiant, int adresse)
{
    // The lambda captures the three arguments by value. `nom` points at a string literal, so it
    // stays valid after fabrique returns.
    return [=](int adresseModbus, GestionModbus* modbus) {
        return std::make_unique<Sorte>(nom, identifiant, adresse, adresseModbus, "Borne", "1",
                                       nullptr, modbus);
    };
}

// One row per board kind. It holds the expected type code and text, the widths of tables A, B and
// C, the number of groups, and the Modbus read block given as first register and length.
struct Sorte {
    const char* nom;
    Fabrique creer;
    int type;
    const char* texte;
    int largeurA, largeurB, largeurC, groupes, modbusDebut, modbusLongueur;
};

// A width of 0 means the table has no row at all whatever the group count; the ECRAN and CEP A
// tables are such cases, and verifierTable checks this.
const Sorte sortes[] = {
    {"AC", fabrique<EsclaveAC>("ac0", 1, 200), 1, "AC", 15, 4, 59, 2, 220, 41},
    {"DC", fabrique<EsclaveDC>("dc0", 2, 0), 2, "DC", 4, 11, 52, 2, 221, 34},
    {"GPU", fabrique<EsclaveGPU>("gpu0", 7, 0), 3, "GPU", 2, 22, 105, 1, 221, 66},
    {"MBMU", fabrique<EsclaveMBMU>("mbmu0", 8, 0), 4, "MBMU", 2, 1, 20, 1, 240, 26},
    {"ECRAN", fabrique<EsclaveECRAN>("scrn0", 200, 0), 6, "ECRAN", 0, 64, 24, 1, 221, 61},
    {"CEP", fabrique<EsclaveCEP>("cep0", 100, 0), 7, "CEP", 0, 1, 2, 1, 100, 2},
};

// Parameterised on Sorte; the instantiation below names each case after Sorte::nom.
class SortesEsclave : public testing::TestWithParam<Sorte> {};

// Every cell starts at 0, except those the kind presets.
void verifierTable(const TableRegistres& table, int groupes, int largeur,
                   const std::function<int(int registre)>& depart = [](int) { return 0; })
{
    // A width-0 table must report zero rows even when the kind has groups; any other table has one
    // row per group.
    EXPECT_EQ(table.nombreLignes(), largeur == 0 ? 0 : groupes);
    EXPECT_EQ(table.largeur(), largeur);
    // The loop runs on the table's own row count, so for a width-0 table the cell checks never
    // run.
    for (int g = 0; g < table.nombreLignes(); ++g)
        for (int r = 0; r < largeur; ++r)
            EXPECT_EQ(table.lire(g, r), depart(r)) << g << " " << r;
}

}  // namespace

TEST_P(SortesEsclave, KindSetsItsCodeTablesAndReadBlock)
{
    const Sorte& s = GetParam();
    // The constructor prints its construction line; the capture keeps it out of the run's output.
    CaptureStdout();
    // Modbus address 1 and no Modbus manager: the board creates no request, which the empty
    // request list checked at the end confirms.
    auto carte = s.creer(1, nullptr);
    GetCapturedStdout();

    EXPECT_EQ(carte->get_type(), s.type);
    EXPECT_EQ(carte->get_typeTexte(), s.texte);
    EXPECT_TRUE(carte->estDeType(s.type));
    // The six kind codes, in the same order as the six kind tests beside them. For each kind, only
    // the test whose code matches may be true; code 5 is none of these kinds.
    const int codes[] = {1, 2, 3, 4, 6, 7};
    const bool tests[] = {carte->estAC(),   carte->estDC(),    carte->estGPU(),
                          carte->estMBMU(), carte->estECRAN(), carte->estCEP()};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(tests[i], codes[i] == s.type) << "code " << codes[i];
    EXPECT_EQ(carte->get_nombreGroupes(), s.groupes);
    EXPECT_EQ(carte->get_modbusDebut(), s.modbusDebut);
    EXPECT_EQ(carte->get_modbusLongueur(), s.modbusLongueur);
    verifierTable(carte->A(), s.groupes, s.largeurA);
    verifierTable(carte->B(), s.groupes, s.largeurB);
    // The DC board's code registers start without a code, in both groups.
    verifierTable(carte->C(), s.groupes, s.largeurC, [&](int r) {
        // Only the DC board presets cells: registers 15 to 17 of table C, in every group. Every
        // other cell of every kind starts at 0.
        return s.type == Esclave::TYPE_DC && r >= 15 && r <= 17 ? 999 : 0;
    });
    // A new board starts as communicating (1). The CAN supervision below turns it to 0 only after
    // 150 silent passes.
    EXPECT_EQ(carte->get_etatCommunication(), 1);
    EXPECT_EQ(carte->get_tag(), "CARTE");
    EXPECT_FALSE(carte->get_commande1() || carte->get_commande2() || carte->get_commande3());
    EXPECT_TRUE(carte->get_requetesModbus().empty());
}

// The name lambda makes each row's `nom` the case name, so a failure shows the kind, e.g.
// SortesEsclave.KindSetsItsCodeTablesAndReadBlock/AC.
INSTANTIATE_TEST_SUITE_P(Esclave, SortesEsclave, testing::ValuesIn(sortes),
                         [](const auto& info) { return std::string(info.param.nom); });

TEST(Esclave, ConstructionLineShowsKindAddressModbusAddressAndName)
{
    CaptureStdout();
    EsclaveAC ac("ac0", 1, 200, 1, "Borne", "1", nullptr, nullptr);
    EsclaveCEP cep("cep3", 101, 5, 247, "Voie", "12", nullptr, nullptr);
    const std::string sortie = GetCapturedStdout();

    // The address is printed in hex on two digits and the Modbus address padded to three: 200
    // gives xc8, 5 gives x05, and Modbus 1 gives "  1".
    EXPECT_NE(sortie.find("[   ][  CARTE] AC        | xc8 /   1 | ac0\n"), std::string::npos)
        << sortie;
    EXPECT_NE(sortie.find("[   ][  CARTE] CEP       | x05 / 247 | cep3\n"), std::string::npos)
        << sortie;
    EXPECT_EQ(cep.getNom(), "cep3");
    EXPECT_TRUE(cep.testNom("cep3"));
    // testNom compares the whole name: "cep" is a prefix of "cep3" and still does not match.
    EXPECT_FALSE(cep.testNom("cep"));
    EXPECT_EQ(cep.getAdresse(), 5);
    EXPECT_EQ(cep.get_identifiant(), 101);
    EXPECT_EQ(cep.get_adresseModbus(), 247);
    EXPECT_EQ(cep.get_proprietaireNom(), "Voie");
    EXPECT_EQ(cep.get_proprietaireNumero(), "12");
}

TEST(Esclave, RegisterAccessOutsideTheTableIsLoggedAndIgnored)
{
    CaptureStdout();
    EsclaveAC ac("ac0", 1, 200, 1, "Borne", "1", nullptr, nullptr);
    EsclaveECRAN ecran("scrn0", 200, 0, 1, "Borne", "1", nullptr, nullptr);
    GetCapturedStdout();

    // The AC table C has 2 groups of width 59 (see the kind table), so group 1, register 58 is its
    // last valid cell.
    EXPECT_TRUE(ac.C().ecrire(1, 58, 42));
    EXPECT_EQ(ac.C().lire(1, 58), 42);

    CaptureStdout();
    const struct {
        int groupe, registre;
    } dehors[] = {{2, 0}, {0, 59}, {-1, 0}, {0, -1}, {1000000, 1000000}};
    for (const auto& d : dehors) {
        EXPECT_FALSE(ac.C().ecrire(d.groupe, d.registre, 7)) << d.groupe << "," << d.registre;
        EXPECT_EQ(ac.C().lire(d.groupe, d.registre), 0);
    }
    EXPECT_FALSE(ecran.A().ecrire(0, 0, 1));  // a table of width 0 has no row
    const std::string sortie = GetCapturedStdout();
    // 11 lines in all: one write and one read for each of the five cells, plus the write to the
    // width-0 ECRAN table.
    EXPECT_EQ(compter(sortie, "hors table"), 11) << sortie;
    // The message gives the table's size as groups x width, here 2 x 59.
    EXPECT_NE(sortie.find("[ X ][  CARTE] ac0.C[0][59] hors table (2 x 59) - ignoré"),
              std::string::npos)
        << sortie;
    // None of the refused writes touched the last valid cell.
    EXPECT_EQ(ac.C().lire(1, 58), 42);
}

TEST(Esclave, TableCellsAreSharedSafelyBetweenThreads)
{
    CaptureStdout();
    EsclaveDC dc("dc0", 2, 0, 1, "Borne", "1", nullptr, nullptr);
    GetCapturedStdout();
    // Writes an increasing sequence into one cell while the test thread reads the same cell.
    std::thread ecrivain([&] {
        for (int i = 1; i <= 20000; ++i)
            dc.C().ecrire(1, 51, i);
    });
    int dernier = 0;
    // The reader stops once it sees the writer's last value, 20000, so the loop ends only after
    // the writer's final write is visible.
    while (dernier < 20000) {
        const int v = dc.C().lire(1, 51);
        ASSERT_GE(v, dernier);  // a reader may see an older value, never a torn or older-again one
        dernier = v;
    }
    ecrivain.join();
}

// ---- CAN presence supervision

class SupervisionCAN : public testing::Test {
protected:
    void SetUp() override
    {
        CaptureStdout();
        // Held as an Esclave pointer, so the supervision is driven through the base type.
        carte = std::make_unique<EsclaveDC>("dc0", 2, 0, 1, "Borne", "1", nullptr, nullptr);
        GetCapturedStdout();
    }
    // Each call is one supervision pass. The tests count passes, not time.
    void passes(int n)
    {
        for (int i = 0; i < n; ++i)
            carte->can_surveillerCommunication();
    }
    // Collects the log lines written while the fixture lives. The loss and return messages are
    // counted here, not on stdout.
    JournalQt journal;
    std::unique_ptr<Esclave> carte;
    // Board kind and address as logged on loss; `retrouvee` is the line logged on return.
    const std::string perdue = "[ X ][  CARTE] Carte DC ( 0x00 ) -> ne communique plus en CAN";
    const std::string retrouvee = "[   ][  CARTE] Carte DC ( 0x00 ) -> communique de nouveau en CAN";
};

TEST_F(SupervisionCAN, SilentBoardIsLostOnceAtThe150thPass)
{
    // 149 silent passes keep the board communicating. The 150th turns it to 0 and logs a single
    // line.
    passes(149);
    EXPECT_EQ(carte->get_etatCommunication(), 1);
    EXPECT_EQ(journal.compter("ne communique plus"), 0);
    passes(1);
    EXPECT_EQ(carte->get_etatCommunication(), 0);
    ASSERT_EQ(journal.lignes().size(), 1u);
    EXPECT_NE(journal.lignes()[0].find(perdue), std::string::npos) << journal.lignes()[0];
    // Further silent passes log nothing more: a loss is reported on the change only.
    passes(400);
    EXPECT_EQ(journal.lignes().size(), 1u);
}

TEST_F(SupervisionCAN, UnchangedCounterAndFirstZeroCountAsSilence)
{
    carte->can_compterTrame(0);  // a first counter of 0 is no change
    // With no counter change yet, these 100 passes are silence.
    passes(100);
    for (int i = 0; i < 49; ++i) {
        carte->can_compterTrame(5);  // frames keep coming with the same byte
        passes(1);
    }
    // The change to 5 restarted the count once; the 48 frames behind it count as silence.
    passes(101);
    EXPECT_EQ(carte->get_etatCommunication(), 1);
    passes(1);
    EXPECT_EQ(carte->get_etatCommunication(), 0);
}

TEST_F(SupervisionCAN, LostBoardIsFoundAgainAtTheFirstNewCounterAndCountsAfresh)
{
    passes(150);
    ASSERT_EQ(carte->get_etatCommunication(), 0);
    // Silence after a loss changes nothing: the board stays lost.
    passes(10);
    EXPECT_EQ(carte->get_etatCommunication(), 0);
    // A new counter value. The next pass restores communication and logs the return once.
    carte->can_compterTrame(17);
    passes(1);
    EXPECT_EQ(carte->get_etatCommunication(), 1);
    EXPECT_EQ(journal.compter(retrouvee), 1);
    // Counting restarts at the return, so 149 silent passes afterwards do not lose the board
    // again.
    passes(149);
    EXPECT_EQ(carte->get_etatCommunication(), 1);
    carte->can_compterTrame(18);
    passes(150);  // the pass that sees 18, then 149 silent ones
    EXPECT_EQ(carte->get_etatCommunication(), 1);
    // The 150th silent pass after the pass that saw 18 loses the board again. That makes two loss
    // lines in all, but still one return line.
    passes(1);
    EXPECT_EQ(carte->get_etatCommunication(), 0);
    EXPECT_EQ(journal.compter("ne communique plus"), 2);
    EXPECT_EQ(journal.compter(retrouvee), 1);
}

// ---- Modbus side of the boards

TEST(EsclaveModbus, OnlySensorsAboveAddress10GetAPeriodicRequest)
{
    GestionModbus modbus;
    CaptureStdout();
    // Modbus address 10 is not above 10, so this sensor gets no periodic request.
    EsclaveCEP cep10("cep0", 100, 0, 10, "Voie", "11", nullptr, &modbus);
    EsclaveCEP cep11("cep1", 101, 0, 11, "Voie", "11", nullptr, &modbus);
    // An AC board at Modbus address 11 still gets none: among these three boards, only the sensors
    // above 10 poll.
    EsclaveAC ac("ac0", 1, 200, 11, "Borne", "1", nullptr, &modbus);
    for (Esclave* carte : {static_cast<Esclave*>(&cep10), static_cast<Esclave*>(&cep11),
                           static_cast<Esclave*>(&ac)})
        carte->modbus_creerRequete();
    const std::string sortie = GetCapturedStdout();

    EXPECT_TRUE(cep10.get_requetesModbus().empty());
    EXPECT_TRUE(ac.get_requetesModbus().empty());
    ASSERT_EQ(cep11.get_requetesModbus().size(), 1u);
    ASSERT_EQ(modbus.get_requetes().size(), 1u);
    // The board's own list and the manager's list hold the same request pointer.
    const Modbus_Requete* r = cep11.get_requetesModbus()[0];
    EXPECT_EQ(r, modbus.get_requetes()[0]);
    EXPECT_EQ(r->get_esclave(), &cep11);
    // The request reads group 1, repeats, is active and unmarked, and has priority 0.
    EXPECT_EQ(r->get_groupe(), 1);
    EXPECT_TRUE(r->estPeriodique());
    EXPECT_EQ(r->get_intervalleCourant(), 10000);
    EXPECT_EQ(r->get_timeoutCourant(), 60000);
    EXPECT_EQ(r->get_prioriteCourante(), 0);
    EXPECT_TRUE(r->estActive());
    EXPECT_FALSE(r->estMarquee());
    EXPECT_NE(sortie.find("[   ][ MODBUS] cep1 requests - creation"), std::string::npos) << sortie;
}

TEST(EsclaveModbus, OtherKindsNeverTouchTheLine)
{
    RacineStation racine;  // no /dev/ttyS1 under it: a CEP read fails to connect and says so
    GestionModbus modbus;
    CaptureStdout();
    EsclaveAC ac("ac0", 1, 200, 11, "Borne", "1", nullptr, &modbus);
    EsclaveCEP cep("cep0", 100, 0, 11, "Voie", "11", nullptr, &modbus);
    GetCapturedStdout();
    // A value placed in the CEP table before the read; the end of the test checks that a failed
    // read leaves it unchanged.
    cep.C().ecrire(0, 0, 5);

    JournalQt journal;
    // The AC board returns -1 and logs nothing: it does not try the line.
    EXPECT_EQ(ac.modbus_lire(1, 60000), -1);
    EXPECT_TRUE(journal.lignes().empty());
    // The CEP does try the line and logs exactly one connection error when it fails.
    EXPECT_EQ(cep.modbus_lire(1, 60000), -1);
    EXPECT_EQ(journal.compter("[ X ][ MODBUS] [Init] Erreur de connexion : "), 1);
    EXPECT_EQ(cep.C().lire(0, 0), 5);
}

TEST(EsclaveModbus, GroupOutsideTheTableIsRefusedBeforeTheLine)
{
    GestionModbus modbus;
    CaptureStdout();
    EsclaveCEP cep("cep0", 100, 0, 11, "Voie", "11", nullptr, &modbus);
    JournalQt journal;
    // With one group, both 0 and 2 are refused. The periodic request in the earlier test uses
    // group 1.
    EXPECT_EQ(cep.modbus_lire(2, 60000), -1);
    EXPECT_EQ(cep.modbus_lire(0, 60000), -1);
    const std::string sortie = GetCapturedStdout();
    EXPECT_EQ(compter(sortie, "hors table - lecture ignorée"), 2) << sortie;
    // Both reads are refused before any connection attempt, so no connection error is logged.
    EXPECT_TRUE(journal.lignes().empty());
}

// ---- board look-up

TEST(Esclave, LookUpByIdentifierKeepsTheLastMatch)
{
    CaptureStdout();
    EsclaveAC ac("ac0", 1, 200, 1, "Borne", "1", nullptr, nullptr);
    EsclaveDC dc("dc0", 2, 0, 1, "Borne", "1", nullptr, nullptr);
    // Identifier 2 is shared by dc and cep, and cep comes later in the list.
    EsclaveCEP cep("cep0", 2, 0, 11, "Voie", "11", nullptr, nullptr);
    GetCapturedStdout();
    // The global board list; it is cleared at the end so that later tests find it empty.
    listeEsclaves = {&dc, &ac, &cep};

    Esclave* trouvee = nullptr;
    // get_esclave writes the board through the pointer. A later match in the list overrides an
    // earlier one.
    get_esclave(&trouvee, 1);
    EXPECT_EQ(trouvee, &ac);
    get_esclave(&trouvee, 2);
    EXPECT_EQ(trouvee, &cep);
    get_esclave(&trouvee, 7);
    EXPECT_EQ(trouvee, &cep);  // untouched when none matches
    // Called with a null destination; the test only expects it to return.
    get_esclave(nullptr, 1);
    listeEsclaves.clear();
}
