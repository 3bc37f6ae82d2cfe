// Connectors: the status computation, the reservation check, the kinds against real board
// register tables, plug detection, power texts, and the records a connector owns.

#include "Esclaves/esclave.h"
#include "Modeles/Elements/PointDeCharges/connecteur_chademo.h"
#include "Modeles/Elements/PointDeCharges/connecteur_combo.h"
#include "Modeles/Elements/PointDeCharges/connecteur_ef.h"
#include "Modeles/Elements/PointDeCharges/connecteur_md3.h"
#include "Modeles/Elements/PointDeCharges/reservation.h"
#include "journal_qt.h"
#include "racine_station.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Builds a connector or a board with its construction lines kept out of the test's output.
template <class T, class... Arguments>
std::unique_ptr<T> silencieux(Arguments&&... arguments)
{
    // The capture starts before construction and is dropped after it, so construction lines never
    // reach the run's console.
    CaptureStdout();
    auto objet = std::make_unique<T>(std::forward<Arguments>(arguments)...);
    GetCapturedStdout();
    return objet;
}

std::unique_ptr<EsclaveAC> carteAC()
{
    // No Modbus manager, so this board never reaches the line; every value it holds comes from the
    // test's own writes.
    return silencieux<EsclaveAC>("ac0", 1, 200, 1, "Borne", "1", nullptr, nullptr);
}

std::unique_ptr<EsclaveDC> carteDC()
{
    return silencieux<EsclaveDC>("dc0", 2, 0, 1, "Borne", "1", nullptr, nullptr);
}

// The board of a DC connector, or of an AC one.
std::unique_ptr<Esclave> carteDuGenre(bool dc)
{
    // The DC board for CHAdeMO and Combo, the AC board for EF and MD3; register meanings differ
    // between the two.
    if (dc)
        return carteDC();
    return carteAC();
}

void ecrire(Esclave& carte, unsigned groupe, const std::map<int, int>& registres)
{
    // Writes each register of the map into one group of table C. An entry outside the table fails
    // the test at that entry.
    for (const auto& [registre, valeur] : registres)
        ASSERT_TRUE(carte.C().ecrire(static_cast<int>(groupe), registre, valeur));
}

// Runs one availability update with its log lines dropped, then returns the resulting status
// value, so tests compare status codes only.
int statutCalcule(Connecteur& c)
{
    CaptureStdout();
    c.actualiserDisponibilite();
    GetCapturedStdout();
    return c.get_etat()->get_statut().get_valeur();
}

TEST(Connecteur, NewConnectorDefaults)
{
    // AdresseEVSE gives the service host and port; the port is found again in the session's
    // server.
    auto c = silencieux<ConnecteurEF>(11, AdresseEVSE{"10.0.0.5", 4311});
    EXPECT_EQ(c->get_nom(), "CON 11");
    // A new connector's energy-limit record is numbered 1 and has a limit of 0.
    EXPECT_EQ(c->get_limitesEnergie().get_numeroConnecteur(), 1u);
    EXPECT_EQ(c->get_limitesEnergie().get_limite(), 0u);
    EXPECT_TRUE(c->get_infosEcran().estAffiche());
    EXPECT_EQ(c->get_delaiMaxLancement(), 60);
    EXPECT_EQ(c->get_couleurLED(), 2);
    EXPECT_TRUE(c->get_autorise());
    EXPECT_TRUE(c->get_carteLiee().estVide());
    EXPECT_EQ(c->get_session()->get_serveurEVSE()->get_port(), 4311);
    EXPECT_EQ(c->get_session()->get_phaseReseau(), 3);
    // With no board read and nothing forced, a new EF connector computes available. A new CHAdeMO
    // connector computes fault instead (see FreshConnectorIsInFaultUntilItsBoardSpeaks).
    EXPECT_EQ(statutCalcule(*c), STATUT_DISPONIBLE);
}

TEST(Connecteur, KindSettings)
{
    auto chademo = silencieux<ConnecteurCHADEMO>(21, AdresseEVSE{});
    auto combo = silencieux<ConnecteurCOMBO>(22, AdresseEVSE{});
    auto ef = silencieux<ConnecteurEF>(11, AdresseEVSE{});
    auto md3 = silencieux<ConnecteurMD3>(12, AdresseEVSE{});
    // Expected settings per kind. `differee` is compared with get_drapeauType, `detecte` with
    // whether the vehicle cable can detect plugging, `icone` with the text of icon 1, and `delai`
    // with the maximum launch delay: 210 for DC, 60 for AC.
    const struct {
        Connecteur* c;
        bool differee, detecte;
        const char* icone;
        int delai;
    } attendus[] = {{chademo.get(), true, false, "DC_CHADEMO", 210},
                    {combo.get(), false, true, "DC_COMBO", 210},
                    {ef.get(), true, false, "AC_EF", 60},
                    {md3.get(), true, true, "AC_TYPE2", 60}};
    for (const auto& a : attendus) {
        EXPECT_EQ(a.c->get_drapeauType(), a.differee) << a.c->get_nom();
        EXPECT_EQ(a.c->get_cables().get_cableVehicule().peutDetecterBranchement(), a.detecte);
        EXPECT_EQ(a.c->get_infosEcran().texteIcone(1), a.icone);
        EXPECT_EQ(a.c->get_delaiMaxLancement(), a.delai);
    }
    // A CHAdeMO session is DC and an MD3 session is AC.
    EXPECT_TRUE(chademo->get_session()->estDC());
    EXPECT_TRUE(md3->get_session()->estAC());
}

// One status computation on an EF connector, from its inputs.
struct CasStatut {
    const char* nom;
    int socle;       // EF socket state register
    int courant;     // EF current register
    // muette: board silent. sequence, confirmee, finCharge, finSequence: charging, launch
    // confirmed, end-of-charge flag, end of sequence in progress. force and parParent: forced by
    // the connector itself or by its parent. reserve: a reservation is held.
    bool muette, sequence, confirmee, finCharge, finSequence, force, parParent, reserve;
    int attendu;
};

// Read together, the rows give the precedence. A board fault outranks the connector's own forcing,
// and forcing outranks a reservation. Without a sequence, the board's charging proposal is
// ignored. Within a sequence the flags step through preparation, EV pause, EVSE pause and end of
// charge, yet a socket charging with current still gives charging at the end. An unknown socket
// state leaves the sequence to decide.
const CasStatut casStatut[] = {
    {"idle", 0, 0, false, false, false, false, false, false, false, false, STATUT_DISPONIBLE},
    {"reserved", 0, 0, false, false, false, false, false, false, false, true, STATUT_RESERVE},
    {"forcedBeatsReservation", 0, 0, false, false, false, false, false, true, false, true, STATUT_INDISPONIBLE},
    {"forcedByParent", 0, 0, false, false, false, false, false, false, true, false, STATUT_INDISPONIBLE},
    {"silentBoard", 0, 0, true, false, false, false, false, false, false, false, STATUT_EN_DEFAUT},
    {"boardFaultWhileForced", 3, 0, false, false, false, false, false, true, false, false, STATUT_EN_DEFAUT},
    {"boardProposalIgnoredWithoutSequence", 2, 10, false, false, false, false, false, false, false, false, STATUT_DISPONIBLE},
    {"sequenceStarting", 0, 0, false, true, false, false, false, false, false, false, STATUT_PREPARATION},
    {"sequenceConfirmed", 0, 0, false, true, true, false, false, false, false, false, STATUT_PAUSE_EV},
    {"sequenceEndOfChargeFlag", 0, 0, false, true, true, true, false, false, false, false, STATUT_PAUSE_EVSE},
    {"sequenceEnding", 0, 0, false, true, true, true, true, false, false, false, STATUT_FIN_DE_CHARGE},
    {"chargingEvenAtTheEnd", 2, 10, false, true, true, true, true, false, false, false, STATUT_EN_CHARGE},
    {"preparationUnconfirmedEnding", 1, 0, false, true, false, false, true, false, false, false, STATUT_FIN_DE_CHARGE},
    {"unknownSocketKeepsThenSequence", 9, 0, false, true, false, false, false, false, false, false, STATUT_PREPARATION},
};

class StatutConnecteur : public testing::TestWithParam<CasStatut> {};

TEST_P(StatutConnecteur, FollowsTheRules)
{
    const CasStatut& cas = GetParam();
    RacineStation racine;
    // Each row gets its own board and connector, so no state carries over between rows.
    auto carte = carteAC();
    auto c = silencieux<ConnecteurEF>(11, AdresseEVSE{});
    // In group 0, register 1 holds the EF socket state and 48 its current.
    ecrire(*carte, 0, {{1, cas.socle}, {48, cas.courant}});
    // Set before the board read, so that read already sees a silent board.
    carte->set_etatCommunication(cas.muette ? 0 : 1);
    CaptureStdout();
    // The board read comes first, then the sequence flags, the forcing and the reservation. The
    // status is computed last, in statutCalcule.
    c->actualiserDepuisCarte(*carte, 0);
    c->set_enCharge(cas.sequence);
    c->set_chargeLancee(cas.confirmee);
    c->set_drapeauFinCharge(cas.finCharge);
    c->set_finSequenceEnCours(cas.finSequence);
    if (cas.force)
        c->get_etat()->forcer(true, false);
    c->get_etat()->set_forceParParent(cas.parParent);
    if (cas.reserve)
        c->get_reservationUnite()->reserver(std::make_unique<Reservation>("1", "TAG", "", 600, 11));
    GetCapturedStdout();
    EXPECT_EQ(statutCalcule(*c), cas.attendu);
}

INSTANTIATE_TEST_SUITE_P(Cas, StatutConnecteur, testing::ValuesIn(casStatut),
                         [](const auto& info) { return std::string(info.param.nom); });

TEST(Connecteur, ChangeLogIsWrittenOncePerChange)
{
    auto carte = carteAC();
    auto c = silencieux<ConnecteurEF>(11, AdresseEVSE{});
    // The board stays silent for three rounds, yet the "silent card -> yes" line must appear only
    // once.
    carte->set_etatCommunication(0);
    CaptureStdout();
    for (int i = 0; i < 3; ++i) {
        c->actualiserDepuisCarte(*carte, 0);
        c->actualiserDisponibilite();
    }
    // Back to communicating, which logs one "-> no" line.
    carte->set_etatCommunication(1);
    c->actualiserDepuisCarte(*carte, 0);
    c->actualiserDisponibilite();
    // Losing the power unit changes nothing for an AC connector: it logs nothing about it and
    // stays available.
    c->set_unitePuissanceDisponible(false);
    c->actualiserDisponibilite();
    const std::string sortie = GetCapturedStdout();
    EXPECT_EQ(compter(sortie, "[ CON 11] Maj statut: silent card -> yes"), 1);
    EXPECT_EQ(compter(sortie, "[ CON 11] Maj statut: silent card -> no"), 1);
    // An AC connector ignores the power unit.
    EXPECT_EQ(compter(sortie, "powerunit"), 0);
    EXPECT_EQ(c->get_etat()->get_statut().get_valeur(), STATUT_DISPONIBLE);
}

TEST(Connecteur, DCConnectorWithoutPowerUnitIsInFault)
{
    auto carte = carteDC();
    auto c = silencieux<ConnecteurCHADEMO>(21, AdresseEVSE{});
    // Only a connector set to depend on the power unit reacts to losing it.
    c->set_dependUnitePuissance(true);
    // Error state 0 and phase 5: the pair that proposes available in the chademoPhase5 row below.
    ecrire(*carte, 0, {{10, 0}, {25, 5}});
    CaptureStdout();
    c->actualiserDepuisCarte(*carte, 0);
    GetCapturedStdout();
    // Available while the power unit is there. Losing it turns the status to fault and logs one
    // line.
    EXPECT_EQ(statutCalcule(*c), STATUT_DISPONIBLE);
    c->set_unitePuissanceDisponible(false);
    CaptureStdout();
    c->actualiserDisponibilite();
    const std::string sortie = GetCapturedStdout();
    EXPECT_NE(sortie.find("Maj statut: powerunit available -> no"), std::string::npos);
    EXPECT_EQ(c->get_etat()->get_statut().get_valeur(), STATUT_EN_DEFAUT);
}

TEST(Connecteur, ParentReleaseAlsoReleasesTheConnectorsOwnForcing)
{
    RacineStation racine;
    auto c = silencieux<ConnecteurEF>(11, AdresseEVSE{});
    CaptureStdout();
    // The connector forces itself, then its parent forces it too. Releasing the parent also drops
    // the connector's own forcing.
    c->get_etat()->forcer(true, true);
    c->get_etat()->set_forceParParent(true);
    c->actualiserDisponibilite();
    c->get_etat()->set_forceParParent(false);
    c->actualiserDisponibilite();
    const std::string sortie = GetCapturedStdout();
    EXPECT_NE(sortie.find("[ CON 11] disponibilité: parent n'est plus en INOPERATIVE / FORCED, "
                          "annulation du forçage actuel de la disponibilité"),
              std::string::npos);
    EXPECT_TRUE(c->get_etat()->get_disponibilite().estOperative());
    // The release also rewrites the connector's availability save file under the test's station
    // root.
    EXPECT_EQ(racine.lire("/home/root/availability_save_11.txt"), "false");
    // The parent's forcing is no longer recorded as seen.
    EXPECT_FALSE(c->get_forcageParentVu());
}

TEST(Connecteur, ReservationEndsWhenTheConnectorGoesOutOfService)
{
    auto c = silencieux<ConnecteurEF>(11, AdresseEVSE{});
    CaptureStdout();
    c->get_reservationUnite()->reserver(std::make_unique<Reservation>("4", "TAG", "", 600, 11));
    c->actualiser();
    // A reservation made while in service stays active through an update.
    EXPECT_TRUE(c->get_reservationUnite()->estActive());
    // The connector's own forcing makes the next update end the reservation; no reservation object
    // remains.
    c->get_etat()->forcer(true, false);
    c->actualiser();
    GetCapturedStdout();
    EXPECT_FALSE(c->get_reservationUnite()->estActive());
    EXPECT_EQ(c->get_reservationUnite()->get_reservation(), nullptr);
}

// Board proposals and the "charge stopped" test of each kind, from real register tables.
struct CasCarte {
    const char* nom;
    std::function<std::unique_ptr<Connecteur>()> creer;
    bool dc;
    std::map<int, int> registres;
    int proposition;
    // `registres` are written into group 1 of the board's table C. `proposition` is the status the
    // board suggests, and `arretee` is whether the charge counts as stopped.
    bool arretee;
};

template <class Genre>
std::function<std::unique_ptr<Connecteur>()> genre(unsigned id)
{
    // Wraps silencieux for one kind and id into a factory, so each case builds a fresh connector.
    return [id] { return silencieux<Genre>(id, AdresseEVSE{}); };
}

// For DC kinds register 10 is the error state and 25 the phase; for AC kinds 1 is the socket state
// and 48 the current. A value's meaning depends on the kind: phase 2 gives end of charge on both
// DC kinds, but phase 3 stops a Combo charge while phase 5 stops a CHAdeMO one. Rows ending in
// Keeps use values the kind does not know and expect available. Every EF and MD3 row counts as
// stopped, even with current flowing.
const CasCarte casCarte[] = {
    {"chademoPhase0", genre<ConnecteurCHADEMO>(21), true, {{10, 0}, {25, 0}}, STATUT_PREPARATION, false},
    {"chademoPhase1", genre<ConnecteurCHADEMO>(21), true, {{10, 0}, {25, 1}}, STATUT_EN_CHARGE, false},
    {"chademoPhase2", genre<ConnecteurCHADEMO>(21), true, {{10, 0}, {25, 2}}, STATUT_FIN_DE_CHARGE, false},
    {"chademoPhase5", genre<ConnecteurCHADEMO>(21), true, {{10, 0}, {25, 5}}, STATUT_DISPONIBLE, true},
    {"chademoPhase7Keeps", genre<ConnecteurCHADEMO>(21), true, {{10, 0}, {25, 7}}, STATUT_DISPONIBLE, false},
    {"chademoError1", genre<ConnecteurCHADEMO>(21), true, {{10, 1}}, STATUT_DISPONIBLE, true},
    {"chademoError3", genre<ConnecteurCHADEMO>(21), true, {{10, 3}}, STATUT_EN_DEFAUT, true},
    {"chademoError9Keeps", genre<ConnecteurCHADEMO>(21), true, {{10, 9}}, STATUT_DISPONIBLE, false},
    {"comboPhase3", genre<ConnecteurCOMBO>(22), true, {{10, 0}, {25, 3}}, STATUT_FIN_DE_CHARGE, true},
    {"comboPhase2", genre<ConnecteurCOMBO>(22), true, {{10, 0}, {25, 2}}, STATUT_FIN_DE_CHARGE, false},
    {"comboError4", genre<ConnecteurCOMBO>(22), true, {{10, 4}}, STATUT_EN_DEFAUT, true},
    {"efFree", genre<ConnecteurEF>(11), false, {{1, 5}}, STATUT_DISPONIBLE, true},
    {"efPlugged", genre<ConnecteurEF>(11), false, {{1, 1}}, STATUT_PREPARATION, true},
    {"efNoCurrent", genre<ConnecteurEF>(11), false, {{1, 2}, {48, 0}}, STATUT_PREPARATION, true},
    {"efCurrent", genre<ConnecteurEF>(11), false, {{1, 2}, {48, 10}}, STATUT_EN_CHARGE, true},
    {"efFault", genre<ConnecteurEF>(11), false, {{1, 4}}, STATUT_EN_DEFAUT, true},
    {"md3Charging", genre<ConnecteurMD3>(12), false, {{1, 2}}, STATUT_EN_CHARGE, true},
    {"md3Fault", genre<ConnecteurMD3>(12), false, {{1, 3}}, STATUT_EN_DEFAUT, true},
    {"md3UnknownKeeps", genre<ConnecteurMD3>(12), false, {{1, 8}}, STATUT_DISPONIBLE, true},
};

class PropositionCarte : public testing::TestWithParam<CasCarte> {};

TEST_P(PropositionCarte, FromTheRegisters)
{
    const CasCarte& cas = GetParam();
    // The board kind follows the row. Only group 1 is written and read, so group 0 keeps its start
    // values.
    const std::unique_ptr<Esclave> carte = carteDuGenre(cas.dc);
    auto c = cas.creer();
    ecrire(*carte, 1, cas.registres);
    CaptureStdout();
    c->actualiserDepuisCarte(*carte, 1);
    GetCapturedStdout();
    // statutDepuisCarte is the board's proposal alone; the computed status also depends on the
    // sequence flags, as StatutConnecteur shows.
    EXPECT_EQ(c->statutDepuisCarte(), cas.proposition);
    EXPECT_EQ(c->estChargeArretee(), cas.arretee);
}

INSTANTIATE_TEST_SUITE_P(Cas, PropositionCarte, testing::ValuesIn(casCarte),
                         [](const auto& info) { return std::string(info.param.nom); });

// The board's own word on a connector's output, read from the two registers its group reports:
// an AC side's socket state and current, a DC group's error state and charge phase. A socket
// charging is under power at 0 A too (its contactor is closed: a paused vehicle may draw again
// at any moment), and a current is power whatever the state. Until the board has reported both
// registers since the start, what the table holds (zeros, the lanes' defaults, which would read
// as off) is no word: the output is unknown.
struct CasSortie {
    const char* nom;
    std::function<std::unique_ptr<Connecteur>()> creer;
    bool dc;
    std::map<int, int> recus;    // reported by the board's frames
    std::map<int, int> defauts;  // written by the program alone
    // `recus` go through recevoir, as a board frame would; `defauts` go through ecrire, which does
    // not count as heard.
    SortieCarte::Etat etat;
};

// DC error state 2 with a running phase reads as off, so the error state outranks the phase. Rows
// with only defaults, or with one of the two registers not yet received, give unknown.
const CasSortie casSortie[] = {
    {"efChargingAt0A", genre<ConnecteurEF>(11), false, {{1, 2}, {48, 0}}, {}, SortieCarte::active},
    {"md3ChargingAt0A", genre<ConnecteurMD3>(12), false, {{1, 2}, {48, 0}}, {}, SortieCarte::active},
    {"efRestingNoCurrent", genre<ConnecteurEF>(11), false, {{1, 1}, {48, 0}}, {}, SortieCarte::coupee},
    {"md3FreeNoCurrent", genre<ConnecteurMD3>(12), false, {{1, 0}, {48, 0}}, {}, SortieCarte::coupee},
    {"efCurrentInAnyState", genre<ConnecteurEF>(11), false, {{1, 1}, {48, 6}}, {}, SortieCarte::active},
    {"md3FaultWithCurrent", genre<ConnecteurMD3>(12), false, {{1, 4}, {48, 16}}, {}, SortieCarte::active},
    {"efDefaultsOnly", genre<ConnecteurEF>(11), false, {}, {{1, 1}, {48, 0}}, SortieCarte::inconnue},
    {"md3CurrentNotYetReported", genre<ConnecteurMD3>(12), false, {{1, 1}}, {{48, 0}}, SortieCarte::inconnue},
    {"chademoRunning", genre<ConnecteurCHADEMO>(21), true, {{10, 0}, {25, 1}}, {}, SortieCarte::active},
    {"chademoPhase5", genre<ConnecteurCHADEMO>(21), true, {{10, 0}, {25, 5}}, {}, SortieCarte::coupee},
    {"chademoError2", genre<ConnecteurCHADEMO>(21), true, {{10, 2}, {25, 1}}, {}, SortieCarte::coupee},
    {"comboPhase2", genre<ConnecteurCOMBO>(22), true, {{10, 0}, {25, 2}}, {}, SortieCarte::active},
    {"comboPhase3", genre<ConnecteurCOMBO>(22), true, {{10, 0}, {25, 3}}, {}, SortieCarte::coupee},
    {"chademoDefaultsOnly", genre<ConnecteurCHADEMO>(21), true, {}, {{10, 1}}, SortieCarte::inconnue},
    {"comboPhaseNotYetReported", genre<ConnecteurCOMBO>(22), true, {{10, 1}}, {}, SortieCarte::inconnue},
};

class SortieConnecteur : public testing::TestWithParam<CasSortie> {};

TEST_P(SortieConnecteur, IsTheBoardsOwnWord)
{
    const CasSortie& cas = GetParam();
    const std::unique_ptr<Esclave> carte = carteDuGenre(cas.dc);
    auto c = cas.creer();
    // Defaults are written first, then received values. No row here writes the same register in
    // both maps.
    for (const auto& [registre, valeur] : cas.defauts)
        ASSERT_TRUE(carte->C().ecrire(1, registre, valeur));
    for (const auto& [registre, valeur] : cas.recus)
        ASSERT_TRUE(carte->C().recevoir(1, registre, valeur));
    // lireSortie reads the board's table directly, with no prior actualiserDepuisCarte.
    const SortieCarte sortie = c->lireSortie(*carte, 1);
    EXPECT_EQ(sortie.etat, cas.etat) << sortie.decrire();
    EXPECT_EQ(sortie.pasEncoreEntendue, cas.etat == SortieCarte::inconnue);
    // The kind of reading follows the board kind only: a DC group or an AC socket.
    EXPECT_EQ(sortie.lecture, cas.dc ? SortieCarte::groupeDC : SortieCarte::socleAC);
}

INSTANTIATE_TEST_SUITE_P(Cas, SortieConnecteur, testing::ValuesIn(casSortie),
                         [](const auto& info) { return std::string(info.param.nom); });

TEST(ConnecteurCHADEMO, FreshConnectorIsInFaultUntilItsBoardSpeaks)
{
    auto carte = carteDC();
    auto c = silencieux<ConnecteurCHADEMO>(21, AdresseEVSE{});
    EXPECT_EQ(statutCalcule(*c), STATUT_EN_DEFAUT);
    ecrire(*carte, 0, {{10, 0}, {25, 5}});
    CaptureStdout();
    c->actualiserDepuisCarte(*carte, 0);
    GetCapturedStdout();
    EXPECT_EQ(statutCalcule(*c), STATUT_DISPONIBLE);
    // Phase 5 counts as being outside end of charge; phase 2 does not.
    EXPECT_TRUE(c->estHorsFinDeCharge());
    ecrire(*carte, 0, {{25, 2}});
    CaptureStdout();
    c->actualiserDepuisCarte(*carte, 0);
    GetCapturedStdout();
    EXPECT_FALSE(c->estHorsFinDeCharge());
}

TEST(ConnecteurCHADEMO, EndConditionIsLoggedWhenItChanges)
{
    auto carte = carteDC();
    auto c = silencieux<ConnecteurCHADEMO>(21, AdresseEVSE{});
    // Register 35 of group 0 feeds the CHAdeMO end condition. Two identical reads log its name
    // once, and the value is kept as get_etatChademo.
    ecrire(*carte, 0, {{35, 3}});
    CaptureStdout();
    c->majDepuisCarte(*carte, 0);
    c->majDepuisCarte(*carte, 0);
    const std::string sortie = GetCapturedStdout();
    EXPECT_EQ(compter(sortie, "[ CON 21] Stop normal -> conditon = CHARGER_BY_UNDER_POWER_LIMIT"), 1);
    EXPECT_EQ(c->get_etatChademo(), 3u);
    // Condition 6 has a name, and 7 maps to UNDEFINED.
    EXPECT_EQ(texteConditionChademo(6), "VEHICLE_BY_CURRENT_REQUEST");
    EXPECT_EQ(texteConditionChademo(7), "UNDEFINED");
}

TEST(Connecteur, DataGroupOutsideTheBoardIsLoggedAndIgnored)
{
    auto carte = carteAC();
    auto c = silencieux<ConnecteurMD3>(12, AdresseEVSE{});
    CaptureStdout();
    // The AC board has two groups, so both 2 and a value near the unsigned maximum are outside.
    // Each read logs the missing register 58 once.
    c->actualiserDepuisCarte(*carte, 2);
    c->actualiserDepuisCarte(*carte, 4000000000u);
    const std::string sortie = GetCapturedStdout();
    EXPECT_EQ(compter(sortie, "[ X ][ CON 12] carte ac0: pas de registre 58 dans le datagroup"), 2);
    // Values untouched: the plug state keeps its invalid start value.
    EXPECT_EQ(c->get_etatPrise(), 10u);
}

TEST(ConnecteurCOMBO, PlugStateDrivesTheVehicleCable)
{
    auto carte = carteDC();
    auto c = silencieux<ConnecteurCOMBO>(22, AdresseEVSE{});
    // Register 38 read as the Combo plug state: 7 and 2 count as plugged; 8, 1 and 0 do not.
    const std::pair<int, bool> cas[] = {{7, true}, {8, false}, {2, true}, {1, false}, {0, false}};
    CaptureStdout();
    for (const auto& [etat, branche] : cas) {
        ecrire(*carte, 1, {{38, etat}});
        c->majDepuisCarte(*carte, 1);
        // Board values reach the cable only through actualiserCable, after majDepuisCarte.
        c->actualiserCable();
        EXPECT_EQ(c->get_cables().get_cableVehicule().estBranche(), branche) << etat;
    }
    GetCapturedStdout();
}

TEST(ConnecteurEF, CableFollowsThePlugOnlyWhenItCanDetect)
{
    auto carte = carteAC();
    auto c = silencieux<ConnecteurEF>(11, AdresseEVSE{});
    // By default the EF vehicle cable cannot detect plugging (see KindSettings), so this reading
    // leaves it unplugged. Once detection is enabled, the same reading plugs it.
    ecrire(*carte, 0, {{30, 0}});
    CaptureStdout();
    c->majDepuisCarte(*carte, 0);
    c->actualiserCable();
    EXPECT_FALSE(c->get_cables().estBranche());
    c->get_cables().get_cableVehicule().set_peutDetecterBranchement(true);
    c->actualiserCable();
    GetCapturedStdout();
    EXPECT_TRUE(c->get_cables().get_cableVehicule().estBranche());
}

TEST(ConnecteurMD3, PlugTestsWithInvalidReadings)
{
    auto carte = carteAC();
    auto c = silencieux<ConnecteurMD3>(12, AdresseEVSE{});
    CablePhy& cable = c->get_cables().get_cableVehicule();
    CaptureStdout();
    cable.set_branche(true);
    // Start value 10 is invalid: an attached cable keeps its state until the board is read.
    c->actualiserCable();
    EXPECT_TRUE(cable.estBranche());
    const std::tuple<int, bool, bool> plug[] = {
        {0, true, true}, {9, false, false}, {4, true, false}, {1, false, false}, {10, false, true}};
    for (const auto& [etat, branche, invalide] : plug) {
        ecrire(*carte, 0, {{17, etat}});
        c->majDepuisCarte(*carte, 0);
        bool lu = false;
        // vehiculeConnecte reports through its argument whether the reading was invalid; its
        // return value is not checked here.
        c->vehiculeConnecte(lu);
        EXPECT_EQ(lu, invalide) << etat;
        c->actualiserCable();
        EXPECT_EQ(cable.estBranche(), branche) << etat;
    }
    // After the last reading, 10, the vehicle does not count as connected.
    EXPECT_FALSE(c->estVehiculeConnecte());
    // The user's cable: the socket test on the cable state (7 is invalid and keeps the cable).
    cable.set_attache(false);
    // Register 20 with the cable detached: 3 and 1 plug it, 5 unplugs it, and 7 keeps the previous
    // state (unplugged).
    const std::tuple<int, bool> prise[] = {{3, true}, {5, false}, {7, false}, {1, true}};
    for (const auto& [etat, branche] : prise) {
        ecrire(*carte, 0, {{20, etat}});
        c->majDepuisCarte(*carte, 0);
        c->actualiserCable();
        EXPECT_EQ(cable.estBranche(), branche) << etat;
    }
    GetCapturedStdout();
}

TEST(ConnecteurMD3, SinglePhaseSensorAndPhaseForTheService)
{
    auto carte = carteAC();
    auto c = silencieux<ConnecteurMD3>(12, AdresseEVSE{});
    // Register 58 = 1 makes the MD3 detect single phase, logged once over two reads. 32 in
    // register 48 then gives the text 7.36.
    ecrire(*carte, 1, {{58, 1}, {48, 32}});
    CaptureStdout();
    c->majDepuisCarte(*carte, 1);
    c->majDepuisCarte(*carte, 1);
    const std::string sortie = GetCapturedStdout();
    EXPECT_EQ(compter(sortie, "[ CON 12] Mono/Tri sensor : MONO detected"), 1);
    EXPECT_EQ(c->decrire(), "7.36");
    // A closed session's server is left alone.
    EXPECT_EQ(c->get_session()->get_serveurEVSE()->get_phase_id(), 0);
    // With the first argument true the given phase passes through; with false the result is 3.
    EXPECT_EQ(ConnecteurMD3::phasePourServeur(true, 2), 2);
    EXPECT_EQ(ConnecteurMD3::phasePourServeur(false, 2), 3);
}

TEST(Connecteur, PowerTexts)
{
    auto ac = carteAC();
    auto dc = carteDC();
    auto ef = silencieux<ConnecteurEF>(11, AdresseEVSE{});
    auto md3 = silencieux<ConnecteurMD3>(12, AdresseEVSE{});
    auto chademo = silencieux<ConnecteurCHADEMO>(21, AdresseEVSE{});
    auto combo = silencieux<ConnecteurCOMBO>(22, AdresseEVSE{});
    // Both AC groups carry 16 in register 48, and group 1 has register 58 = 0. The MD3 text is
    // therefore three times the EF one: 3 × 3.68 = 11.04.
    ecrire(*ac, 0, {{48, 16}});
    ecrire(*ac, 1, {{48, 16}, {58, 0}});
    // For the DC groups, the expected text equals register 50 times register 51 over 1000, with
    // two decimals: 400 × 125 = 50000 gives 50.00, and zeros give 0.00.
    ecrire(*dc, 0, {{50, 400}, {51, 125}});
    ecrire(*dc, 1, {{50, 0}, {51, 0}});
    CaptureStdout();
    ef->majDepuisCarte(*ac, 0);
    md3->majDepuisCarte(*ac, 1);
    chademo->majDepuisCarte(*dc, 0);
    combo->majDepuisCarte(*dc, 1);
    GetCapturedStdout();
    EXPECT_EQ(ef->decrire(), "3.68");
    EXPECT_EQ(md3->decrire(), "11.04");
    EXPECT_EQ(chademo->decrire(), "50.00");
    EXPECT_EQ(combo->decrire(), "0.00");
}

TEST(InfosEcranConnecteur, SocketIcons)
{
    InfosEcranConnecteur infos("CON 11");
    CaptureStdout();
    // Slots 1 and 2 are accepted, slot 3 is reported missing, and slot 0 is refused. Setting slot
    // 1 to DC_COMBO twice logs the change once. A slot with no icon reads 0, with text UNDEFINED
    // for 0 and UNKNOWN for 3.
    infos.set_icone(ICONE_AC_EF, 1);
    infos.set_icone(ICONE_AC_TYPE2, 3);
    infos.set_icone(ICONE_AC_TYPE3, 2);
    infos.set_icone(ICONE_AC_TYPE1, 0);
    infos.set_icone(ICONE_DC_COMBO, 1);
    infos.set_icone(ICONE_DC_COMBO, 1);
    const std::string sortie = GetCapturedStdout();
    EXPECT_NE(sortie.find("[ X ][ CON 11] socket icon 3 addition failed : no socket icon number 3 on "
                          "this connector"),
              std::string::npos);
    EXPECT_NE(sortie.find("socket icon 2 added : AC_TYPE3"), std::string::npos);
    EXPECT_NE(sortie.find("socket icon 0 addition failed : socket icon number 0 is not allowed"),
              std::string::npos);
    EXPECT_EQ(compter(sortie, "socket icon 1 modified : AC_EF becomes DC_COMBO"), 1);
    EXPECT_EQ(infos.get_nombreIcones(), 2u);
    EXPECT_EQ(infos.get_icone(0), 0);
    EXPECT_EQ(infos.get_icone(3), 0);
    EXPECT_EQ(infos.texteIcone(0), "UNDEFINED");
    EXPECT_EQ(infos.texteIcone(3), "UNKNOWN");
    CaptureStdout();
    // A code with no name in slot 2 reads UNKNOWN.
    infos.set_icone(42, 2);
    GetCapturedStdout();
    EXPECT_EQ(infos.texteIcone(2), "UNKNOWN");
}

TEST(InfosPuissance, MaximumPowerIsCappedAndNeverClearedByZero)
{
    JournalQt journal;
    InfosPuissance puissance("CON 11");
    // The desired maximum caps the maximum, so 11000 is held at 7000, and 0 leaves the maximum
    // unchanged. Setting the desired maximum back to 0 lifts the cap. The "0 W to 7000 W" text is
    // counted twice because the desired-power line contains it too.
    puissance.set_puissanceMaxSouhaitee(7000);
    puissance.set_puissanceMaxSouhaitee(7000);
    puissance.set_puissanceMax(11000);
    EXPECT_EQ(puissance.get_puissanceMax(), 7000u);
    puissance.set_puissanceMax(0);
    EXPECT_EQ(puissance.get_puissanceMax(), 7000u);
    puissance.set_puissanceMaxSouhaitee(0);
    puissance.set_puissanceMax(11000);
    EXPECT_EQ(puissance.get_puissanceMax(), 11000u);
    EXPECT_EQ(journal.compter("desired max power changed from  0 W  to  7000 W"), 1);
    EXPECT_EQ(journal.compter("max power changed from  0 W  to  7000 W"), 2);
    EXPECT_EQ(journal.compter("[ CON 11]  max power changed from  7000 W  to  11000 W"), 1);
}

TEST(Connecteur, PowerUpdateActsOnlyWhileBusy)
{
    JournalQt journal;
    auto c = silencieux<ConnecteurEF>(11, AdresseEVSE{});
    // The 11000 limit is ignored until the connector is busy. Charging plus one status computation
    // make it apply.
    set_limite_connecteur(c->get_limitesEnergie(), 11000);
    c->actualiserPuissanceMax();
    EXPECT_EQ(c->get_infosPuissance().get_puissanceMax(), 0u);
    c->set_enCharge(true);
    statutCalcule(*c);
    c->actualiserPuissanceMax();
    EXPECT_EQ(c->get_infosPuissance().get_puissanceMax(), 11000u);
}

TEST(Cable, PluggingIsStampedAndLoggedOnce)
{
    RacineStation racine;
    CablesConnecteur cables("CON 11");
    CaptureStdout();
    // The first plugging stamps the time; plugging again logs nothing. After the physical cable is
    // detached, loses detection and is unplugged, estBranche() is still true while the simulated
    // cable stays plugged.
    cables.get_cableVehicule().set_branche(true);
    const std::time_t heure = cables.get_cableVehicule().get_heureBranchement();
    cables.get_cableVehicule().set_branche(true);
    cables.get_cableSimule().set_branche(true);
    cables.get_cableVehicule().set_attache(false);
    cables.get_cableVehicule().set_peutDetecterBranchement(false);
    cables.get_cableVehicule().set_branche(false);
    const std::string sortie = GetCapturedStdout();
    EXPECT_NE(heure, 0);
    EXPECT_EQ(compter(sortie, "[ CON 11] physical cable is plugged"), 1);
    EXPECT_EQ(compter(sortie, "simulated cable is plugged"), 1);
    EXPECT_EQ(compter(sortie, "physical cable is not attached to the charger"), 1);
    EXPECT_EQ(compter(sortie, "physical cable can not detect if it is plugged or not"), 1);
    EXPECT_EQ(compter(sortie, "physical cable is disconnected"), 1);
    EXPECT_TRUE(cables.estBranche());
}

TEST(CarteLiee, UuidLoggedOnChangeDatagroupEveryTime)
{
    CarteLiee carte("CON 11");
    CaptureStdout();
    // The uuid is logged only when it changes. The datagroup is logged on every call, even with
    // the same value.
    carte.set_uuid("ac0");
    carte.set_uuid("ac0");
    carte.set_datagroup(1);
    carte.set_datagroup(1);
    const std::string sortie = GetCapturedStdout();
    EXPECT_EQ(compter(sortie, "linked card - uuid : ac0"), 1);
    EXPECT_EQ(compter(sortie, "linked card - datagroup : 1"), 2);
    EXPECT_FALSE(carte.estVide());
}

}  // namespace
