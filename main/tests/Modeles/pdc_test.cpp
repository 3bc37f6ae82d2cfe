// Charge points: connector creation, status, description, OCPP information and the charge
// point's element of the set-up file.

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Configuration/verrou_fichiers.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/parseurxml_pdcconfig.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "Modeles/Elements/PointDeCharges/reservation.h"
#include "Sessions/session.h"
#include "modele_essai.h"
#include "service_ems_essai.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Builds a charge point with its construction log thrown away. The Qt application is made sure of
// first, and the captured output is dropped so that each test only sees the lines it captures
// itself. The caller owns the returned charge point.
std::unique_ptr<PDC> nouveauPDC(unsigned id)
{
    assurerAppliQt();
    CaptureStdout();
    auto pdc = std::make_unique<PDC>(id);
    GetCapturedStdout();
    return pdc;
}

// Whether that port can be bound on every interface now.
bool portLibre(int port)
{
    // Each probe uses a fresh TCP socket that is closed right after the bind attempt, so the port
    // is held only during the check.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    // Both the address and the port go in network byte order. INADDR_ANY makes the probe fail if
    // any interface already has the port bound.
    adresse.sin_addr.s_addr = htonl(INADDR_ANY);
    adresse.sin_port = htons(static_cast<uint16_t>(port));
    // A zero return from bind means the port could be taken now; any failure, such as the port
    // already being in use, counts as taken.
    const bool libre = ::bind(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) == 0;
    ::close(s);
    return libre;
}

// A port base under which ports base+11 and base+13 are free, so that the test checks the
// "base + connector id" rule without taking the station's fixed ports. They are taken below the
// kernel's ephemeral range (from 32768): a port given up and bound again by the test is never
// handed meanwhile to another test's outgoing connection.
int baseDePortsLibre()
{
    // The draw is uniform over 20000 to 32000 inclusive, so base+13, at most 32002, stays below
    // the ephemeral range named above.
    std::random_device alea;
    std::uniform_int_distribution<int> tirage(20000, 32000);
    // The loop retries until a pair of free ports turns up, with no limit on attempts.
    for (;;) {
        // Example: drawing 25000 checks 25000 and 25002 and returns 24989, so connector 11 gets
        // 24989+11 = 25000 and connector 13 gets 24989+13 = 25002.
        const int port = tirage(alea);
        if (portLibre(port) && portLibre(port + 2))
            return port - 11;
    }
}

// Connectors take the charge point id plus their rank (10 gives 11, 12, 13). Their set-point
// server port is the base from the environment plus that id.
TEST(PDC, ConnectorsGetTheirIdsPortsAndKinds)
{
    RacineStation racine;
    const int base = baseDePortsLibre();
    ::setenv("STATION_EVSE_PORT_BASE", std::to_string(base).c_str(), 1);
    auto pdc = nouveauPDC(10);
    CaptureStdout();
    Connecteur* a = pdc->creerConnecteurMD3Type1();
    Connecteur* b = pdc->creerConnecteurCHADEMO();
    Connecteur* c = pdc->creerConnecteurMD3Type3();
    const std::string sortie = GetCapturedStdout();
    EXPECT_NE(sortie.find("[ PDC 10] new connector 11 (MD3 Type 1)"), std::string::npos);
    EXPECT_NE(sortie.find("[ PDC 10] new connector 12 (Chademo)"), std::string::npos);
    EXPECT_NE(sortie.find("[ PDC 10] new connector 13 (MD3 Type 3)"), std::string::npos);
    // With the example base of 24989, this is 25000. Connector 12's port is not checked, since
    // only base+11 and base+13 were probed free.
    EXPECT_EQ(a->get_session()->get_serveurEVSE()->get_port(), base + 11);
    EXPECT_EQ(c->get_session()->get_serveurEVSE()->get_port(), base + 13);
    EXPECT_FALSE(a->get_session()->get_serveurEVSE()->get_ipAddr().empty());
    EXPECT_EQ(a->get_infosEcran().texteIcone(1), "AC_TYPE1");
    EXPECT_EQ(c->get_infosEcran().texteIcone(1), "AC_TYPE3");
    // Only the Chademo connector is tied to the power unit; the MD3 Type 1 one is not.
    EXPECT_FALSE(a->get_dependUnitePuissance());
    EXPECT_TRUE(b->get_dependUnitePuissance());
    EXPECT_EQ(pdc->get_connecteur(12), b);
    // Id 14 was never created, so the lookup gives null rather than a connector.
    EXPECT_EQ(pdc->get_connecteur(14), nullptr);
    EXPECT_EQ(pdc->get_enfants().size(), 3u);
}

// Two stations on one machine set up with the same port base: the second station's connector
// 11 finds its set-point port taken. Its server says so at the error level and never that it
// started; its session knows it and is not opened (the service would send its set-points to
// the other station's session) until the port is free and its server listens.
TEST(PDC, ASessionWhoseServerCannotListenIsReportedAndNotOpened)
{
    RacineStation racine;
    racine.ecrire("/etc/quenvarutils/connectivity.conf", connectiviteEssai());
    // The test EMS service's port is passed through GRIDWARDEN_PORT. Later, exactly one request is
    // expected under requetes(1), the one from the session that did open.
    ServiceEMSEssai service;
    ::setenv("GRIDWARDEN_PORT", std::to_string(service.port()).c_str(), 1);
    const int base = baseDePortsLibre();
    ::setenv("STATION_EVSE_PORT_BASE", std::to_string(base).c_str(), 1);
    // Both charge points are number 10, so each first connector is 11 and asks for the same port,
    // base+11. The second one finds it held by the first.
    auto premiere = nouveauPDC(10);
    auto seconde = nouveauPDC(10);
    CaptureStdout();
    Session* a = premiere->creerConnecteurMD3Type2()->get_session();
    Session* b = seconde->creerConnecteurMD3Type2()->get_session();
    std::string journal = GetCapturedStdout();
    ::setenv("STATION_EVSE_PORT_BASE", "0", 1);
    // Only the first server logs a start; the second one logs the error line below instead.
    EXPECT_EQ(compter(journal, "EVSE server started !"), 1) << journal;
    EXPECT_NE(journal.find("[ X ][SESSION] EVSE server cannot listen on port " +
                           std::to_string(base + 11) + " (Address already in use)"),
              std::string::npos)
        << journal;
    EXPECT_TRUE(a->serveurEnEcoute());
    EXPECT_FALSE(b->serveurEnEcoute());

    CaptureStdout();
    EXPECT_TRUE(a->ouvrir("ABC", 3600, false, false));
    // The session whose server is not listening refuses to open and stays closed. No StartSession
    // from it reaches the service.
    EXPECT_FALSE(b->ouvrir("XYZ", 3600, false, false));
    journal = GetCapturedStdout();
    EXPECT_TRUE(b->estFermee());
    EXPECT_EQ(service.requetes(1).size(), 1u);
    EXPECT_NE(journal.find("[ X ][SESSION] EVSE server not listening on port " +
                           std::to_string(base + 11) + ": no set-point could reach the session"),
              std::string::npos)
        << journal;
    EXPECT_NE(journal.find("StartSession failed !"), std::string::npos);

    // The first station gone, the second one's server takes the port at its next attempt.
    CaptureStdout();
    // Destroying the first station closes its server and frees base+11 for the second server's
    // next attempt.
    premiere.reset();
    // Polls every 20 ms for up to 10 s until the second server listens, rather than depending on
    // when the retry runs.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!b->serveurEnEcoute() && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Two updates run after the server listens. The log since the capture must still hold exactly
    // one start line, the one from the retry.
    b->actualiser();
    b->actualiser();
    journal = GetCapturedStdout();
    EXPECT_EQ(compter(journal, "EVSE server started !"), 1) << journal;
    EXPECT_TRUE(b->ouvrir("XYZ", 3600, false, false));
    ::unsetenv("GRIDWARDEN_PORT");
}

TEST(PDC, TenthConnectorIsRefused)
{
    RacineStation racine;
    auto pdc = nouveauPDC(10);
    CaptureStdout();
    // Nine EF connectors take ids 11 to 19, filling every id under this charge point.
    for (int i = 0; i < 9; ++i)
        ASSERT_NE(pdc->creerConnecteurEF(), nullptr);
    // A tenth connector is refused whatever its kind: null is returned and nothing is added, so
    // the last child stays id 19.
    EXPECT_EQ(pdc->creerConnecteurCOMBO(), nullptr);
    const std::string sortie = GetCapturedStdout();
    EXPECT_NE(sortie.find("new connector (CCS - Combo) refused: 9 connectors already"),
              std::string::npos);
    EXPECT_EQ(pdc->get_enfants().back()->get_id(), 19u);
}

TEST(PDC, StatusFromItsConnectors)
{
    RacineStation racine;
    auto vide = nouveauPDC(30);
    // With no connectors at all, "all in fault" and "all inoperative" hold trivially, while "one
    // charging" and "one occupied" do not. The empty charge point therefore reports unavailable.
    EXPECT_TRUE(vide->tousConnecteursEnDefaut());
    EXPECT_TRUE(vide->tousConnecteursInoperants());
    EXPECT_FALSE(vide->unConnecteurEnCharge());
    EXPECT_FALSE(vide->unConnecteurOccupe());
    CaptureStdout();
    vide->actualiserDisponibilite();
    GetCapturedStdout();
    EXPECT_EQ(vide->get_etat()->get_statut().get_valeur(), STATUT_INDISPONIBLE);

    auto pdc = nouveauPDC(10);
    CaptureStdout();
    Connecteur* a = pdc->creerConnecteurEF();
    Connecteur* b = pdc->creerConnecteurEF();
    // Each pass updates both connectors before the charge point, because the charge point's status
    // is built from its connectors' current state.
    auto passe = [&] {
        a->actualiserDisponibilite();
        b->actualiserDisponibilite();
        pdc->actualiserDisponibilite();
        return pdc->get_etat()->get_statut().get_valeur();
    };
    a->set_enCharge(true);
    EXPECT_EQ(passe(), STATUT_OCCUPE);
    EXPECT_TRUE(pdc->unConnecteurEnCharge());
    // The reservation is placed on the charge point's own unit, with id "1", tag "T", no parent,
    // 600 s, and connector 10. It outranks the occupied status even though connector a is still
    // charging.
    pdc->get_reservationUnite()->reserver(std::make_unique<Reservation>("1", "T", "", 600, 10));
    EXPECT_EQ(passe(), STATUT_RESERVE);
    a->get_etat()->forcer(true, false);
    b->get_etat()->forcer(true, false);
    a->set_enCharge(false);
    // The first pass's result is not checked. Once both connectors are forced and neither is
    // charging, the next pass reports unavailable.
    passe();
    EXPECT_EQ(passe(), STATUT_INDISPONIBLE);
    GetCapturedStdout();
}

TEST(PDC, Description)
{
    RacineStation racine;
    auto vide = nouveauPDC(10);
    // The id is padded to three characters after "PDC": 10 gives "PDC 10" and 100 gives "PDC100".
    // With no connectors, the list is empty between two spaces.
    EXPECT_EQ(vide->decrire(), "[PDC 10](  )");
    CaptureStdout();
    vide->creerConnecteurEF();
    vide->creerConnecteurMD3Type2();
    GetCapturedStdout();
    EXPECT_EQ(vide->decrire(), "[PDC 10]( con[11] con[12] )");
    EXPECT_EQ(nouveauPDC(100)->decrire(), "[PDC100](  )");
}

TEST(PDC_Infos_OCPP, IdentityFromTheStationAndHeartbeatTime)
{
    assurerAppliQt();
    ChargePointInfos infos;
    // With the station identity "BORNE" installed globally, charge point 1 gets an empty identity
    // and charge point 2 gets "BORNEB".
    infos.set_identity("BORNE", false);
    set_infosBorne(&infos);
    EXPECT_EQ(PDC_Infos_OCPP(1, nullptr).get_identity(), "");
    EXPECT_EQ(PDC_Infos_OCPP(2, nullptr).get_identity(), "BORNEB");
    EXPECT_EQ(PDC_Infos_OCPP(3, nullptr).get_numeroTexte(), "3");
    // The global station information is cleared again so that later tests do not inherit it.
    set_infosBorne(nullptr);

    PDC_Infos_OCPP ocpp(1, nullptr);
    EXPECT_TRUE(ocpp.get_ocpp_actif());
    ocpp.raz();
    EXPECT_FALSE(ocpp.get_ocpp_actif());
    EXPECT_EQ(ocpp.get_heartbeat_interval(), 180);
    // An interval of zero is refused, and the default of 180 s is kept.
    EXPECT_FALSE(ocpp.set_heartbeat_interval(0));
    EXPECT_EQ(ocpp.get_heartbeat_interval(), 180);
    // 179 × 1 s plus 5 s adds up to 184 s elapsed.
    for (int i = 0; i < 179; ++i)
        ocpp.cumulerTemps(1);
    ocpp.cumulerTemps(5);
    EXPECT_EQ(ocpp.get_heartbeat_ecoule(), 184u);
    // Once the count has reached the 180 s interval, further time leaves it at 184.
    ocpp.cumulerTemps(5);
    EXPECT_EQ(ocpp.get_heartbeat_ecoule(), 184u);
    // Adding an amount close to the unsigned 32-bit maximum leaves the count at 0, not at the
    // wrapped sum.
    ocpp.cumulerTemps(4294967295u - 100);
    EXPECT_EQ(ocpp.get_heartbeat_ecoule(), 0u);
    EXPECT_EQ(ocpp.get_meterValueSampleInterval(), 0);
    EXPECT_FALSE(ocpp.get_statutsDemarrageEnvoyes());
    ocpp.envoyer_statuts_demarrage();
    EXPECT_TRUE(ocpp.get_statutsDemarrageEnvoyes());
}

TEST(ParseurXML_PDCConfig, ElementIsReadByTheChargePointWithItsId)
{
    RacineStation racine;
    installerSetupEssai(racine);
    assurerAppliQt();
    CaptureStdout();
    // The constructor reads the file before any connector exists, so the parse below is what
    // applies the connector settings.
    PDC pdc(20);
    Connecteur* chademo = pdc.creerConnecteurCHADEMO();
    // The constructor read the element before any connector existed; read again with them.
    ParseurXML_PDCConfig parseur(racine.chemin("/home/root/setup.xml"), &pdc);
    // The parser returns 0 when the element was found and applied, and 1 otherwise, as the
    // following tests show.
    EXPECT_EQ(parseur.parser(), 0);
    const std::string sortie = GetCapturedStdout();
    EXPECT_NE(sortie.find("[    XML] [PDC 20] balise PDC correspondante trouvée"), std::string::npos);
    const PDC_Infos_OCPP& infos = *pdc.get_infosOCPP();
    EXPECT_EQ(infos.get_identity(), "BORNE-B");
    EXPECT_EQ(infos.get_chargePointVendor(), "Vendeur");
    EXPECT_EQ(infos.get_chargePointModel(), "DC50");
    EXPECT_EQ(infos.get_chargePointSerialNumber(), "SN-B");
    EXPECT_EQ(infos.get_chargeBoxSerialNumber(), "BOX-B");
    EXPECT_EQ(infos.get_meterType(), "DC");
    EXPECT_EQ(infos.get_meterSerialNumber(), "M-B");
    EXPECT_EQ(infos.get_meterValueSampleInterval(), 30);
    // Connector 22 is in the file but not on the charge point: complete, skipped.
    EXPECT_EQ(chademo->get_limitesEnergie().get_limite(), 50000u);
}

// An element with something missing, or with a number that is not a whole number in its
// range, is not applied at all.
struct CasIncomplet {
    // Names the instantiated test; gtest needs it to be letters, digits and underscores only.
    const char* nom;
    // The exact text searched for in the golden set-up file. Only its first occurrence is
    // replaced.
    const char* avant;
    // The replacement text; an empty string removes the attribute or element.
    const char* apres;
    const char* ligne;  // the line that names what is wrong, or empty for a missing attribute
};

// 2147483648 is one past the largest signed 32-bit value, and 4294967296 is one past the largest
// unsigned 32-bit value. Signs, trailing text, exponents and empty strings are all refused as
// well.
const CasIncomplet casIncomplets[] = {
    {"alias", "alias=\"Chademo\"", "", ""},
    {"energie", "<energie pMin=\"0\" pMax=\"50000\" cMax=\"125\" phases=\"3\"/>", "",
     "balise manquante: connecteur - energie"},
    {"pMin", "pMin=\"0\" pMax=\"50000\"", "pMax=\"50000\"", ""},
    {"meter", "<meter type=\"DC\" serialNumber=\"M-B\" valueSampleInterval=\"30\"/>", "",
     "balise manquante: OCPP - meter"},
    {"intervalle", "valueSampleInterval=\"30\"", "valueSampleInterval=\"trente\"",
     "nombre invalide: meter - valueSampleInterval = \"trente\""},
    {"intervallePastASignedNumber", "valueSampleInterval=\"30\"",
     "valueSampleInterval=\"2147483648\"",
     "nombre invalide: meter - valueSampleInterval = \"2147483648\""},
    {"negativePower", "pMax=\"50000\"", "pMax=\"-22000\"",
     "nombre invalide: energie - pMax = \"-22000\""},
    {"powerWithTrailingText", "pMax=\"50000\"", "pMax=\"11abc\"",
     "nombre invalide: energie - pMax = \"11abc\""},
    {"powerWithExponent", "pMax=\"50000\"", "pMax=\"1e3\"",
     "nombre invalide: energie - pMax = \"1e3\""},
    {"emptyPhases", "cMax=\"125\" phases=\"3\"", "cMax=\"125\" phases=\"\"",
     "nombre invalide: energie - phases = \"\""},
    {"connectorPastItsRange", "numero=\"21\"", "numero=\"4294967296\"",
     "nombre invalide: connecteur - numero = \"4294967296\""},
    {"chargePoint", "<chargePoint vendor=\"Vendeur\" model=\"DC50\" serialNumber=\"SN-B\" boxSerialNumber=\"BOX-B\"/>",
     "", "balise manquante: OCPP - coordonnees - chargePoint"},
};

class ElementIncomplet : public testing::TestWithParam<CasIncomplet> {};

TEST_P(ElementIncomplet, NothingIsApplied)
{
    const CasIncomplet& cas = GetParam();
    RacineStation racine;
    std::string texte = lireFichierTexte(GOLDEN_DIR "/setup_modele.xml");
    // ASSERT stops the case if the golden file no longer contains the text to replace.
    const auto position = texte.find(cas.avant);
    ASSERT_NE(position, std::string::npos);
    texte.replace(position, std::string(cas.avant).size(), cas.apres);
    racine.ecrire("/home/root/setup.xml", texte);
    assurerAppliQt();
    CaptureStdout();
    PDC pdc(20);
    Connecteur* chademo = pdc.creerConnecteurCHADEMO();
    ParseurXML_PDCConfig parseur(racine.chemin("/home/root/setup.xml"), &pdc);
    // Every case must make the parse fail as a whole, returning 1.
    EXPECT_EQ(parseur.parser(), 1);
    const std::string sortie = GetCapturedStdout();
    // Charge point 2 keeps the identity it was built with (no station identity here).
    EXPECT_EQ(pdc.get_infosOCPP()->get_identity(), "B");
    // Nothing partial was applied: the interval stays 0 and the Chademo limit stays 0, even when
    // the broken part is elsewhere in the element.
    EXPECT_EQ(pdc.get_infosOCPP()->get_meterValueSampleInterval(), 0);
    EXPECT_EQ(chademo->get_limitesEnergie().get_limite(), 0u);
    // A case with an empty line is a silently missing attribute. It must produce no "balise
    // manquante" line at all.
    if (*cas.ligne)
        EXPECT_NE(sortie.find("[ X ][    XML] [PDC 20] " + std::string(cas.ligne)), std::string::npos)
            << sortie;
    else
        EXPECT_EQ(sortie.find("balise manquante"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cas, ElementIncomplet, testing::ValuesIn(casIncomplets),
                         [](const auto& info) { return std::string(info.param.nom); });

TEST(ParseurXML_PDCConfig, AChargePointNumberThatIsNoWholeNumberMatchesNoChargePoint)
{
    RacineStation racine;
    std::string texte = lireFichierTexte(GOLDEN_DIR "/setup_modele.xml");
    // The charge point number 20 in the file becomes "20x". This is both reported as an invalid
    // number and treated as no matching element.
    texte.replace(texte.find("<PDC numero=\"20\""), 17, "<PDC numero=\"20x\"");
    racine.ecrire("/home/root/setup.xml", texte);
    auto pdc = nouveauPDC(20);
    CaptureStdout();
    ParseurXML_PDCConfig parseur(racine.chemin("/home/root/setup.xml"), pdc.get());
    EXPECT_EQ(parseur.parser(), 1);
    const std::string sortie = GetCapturedStdout();
    EXPECT_NE(sortie.find("[PDC 20] nombre invalide: PDC - numero = \"20x\""), std::string::npos)
        << sortie;
    EXPECT_NE(sortie.find("Balise de tete de document non trouvée: PDC"), std::string::npos);
}

TEST(ParseurXML_PDCConfig, MissingChargePointElement)
{
    RacineStation racine;
    installerSetupEssai(racine);
    // Charge point 30 has no element in the test set-up file.
    auto pdc = nouveauPDC(30);
    CaptureStdout();
    ParseurXML_PDCConfig parseur(racine.chemin("/home/root/setup.xml"), pdc.get());
    EXPECT_EQ(parseur.parser(), 1);
    EXPECT_NE(GetCapturedStdout().find("Balise de tete de document non trouvée: PDC"), std::string::npos);
}

TEST(ParseurXML_PDCConfig, SaveRewritesOnlyItsOwnAttributes)
{
    RacineStation racine;
    installerSetupEssai(racine);
    auto pdc = nouveauPDC(10);
    PDC_Infos_OCPP& infos = *pdc->get_infosOCPP();
    EXPECT_EQ(infos.get_identity(), "BORNE-A");
    // Without the save flag nothing is written.
    infos.set_chargePointModel("AC44", false);
    // The file is still byte-for-byte the golden model.
    EXPECT_EQ(racine.lire("/home/root/setup.xml"), lireFichierTexte(GOLDEN_DIR "/setup_modele.xml"));
    CaptureStdout();
    // Each setter with the save flag returns true once written. Only these two values differ in
    // the saved golden file, so the unsaved model change is not written with them.
    EXPECT_TRUE(infos.set_meterValueSampleInterval(15, true));
    EXPECT_TRUE(infos.set_identity("NOUVELLE", true));
    GetCapturedStdout();
    EXPECT_EQ(racine.lire("/home/root/setup.xml"),
              lireFichierTexte(GOLDEN_DIR "/setup_modele_sauve.xml"));
}

TEST(ParseurXML_PDCConfig, WriterWhoseLoadFailedWritesNothing)
{
    RacineStation racine;
    installerSetupEssai(racine);
    auto pdc = nouveauPDC(10);
    // The file is replaced with malformed XML after the charge point was built, so the next save
    // has to load it again.
    racine.ecrire("/home/root/setup.xml", "<borne><PDC></borne>");
    CaptureStdout();
    // The failed load makes the setter return false and leaves the broken file exactly as it was.
    EXPECT_FALSE(pdc->get_infosOCPP()->set_identity("X", true));
    const std::string sortie = GetCapturedStdout();
    EXPECT_NE(sortie.find("[PDC 10] [Parse] Erreur chargement document"), std::string::npos);
    EXPECT_EQ(racine.lire("/home/root/setup.xml"), "<borne><PDC></borne>");
}

TEST(ParseurXML_PDCConfig, ConcurrentSavesOfTwoChargePointsKeepBothChanges)
{
    RacineStation racine;
    installerSetupEssai(racine);
    auto a = nouveauPDC(10);
    auto b = nouveauPDC(20);
    CaptureStdout();
    // Two threads each save 20 serial numbers for different charge points into the same file at
    // the same time.
    std::thread premier([&] {
        for (int i = 0; i < 20; ++i)
            a->get_infosOCPP()->set_chargePointSerialNumber("A" + std::to_string(i), true);
    });
    std::thread second([&] {
        for (int i = 0; i < 20; ++i)
            b->get_infosOCPP()->set_chargePointSerialNumber("B" + std::to_string(i), true);
    });
    premier.join();
    second.join();
    GetCapturedStdout();
    const std::string fichier = racine.lire("/home/root/setup.xml");
    // Both final values and the unrelated <ihm> element must remain, so neither writer replaced
    // the file with a stale copy of the other's.
    EXPECT_NE(fichier.find("serialNumber=\"A19\""), std::string::npos);
    EXPECT_NE(fichier.find("serialNumber=\"B19\""), std::string::npos);
    EXPECT_NE(fichier.find("<ihm>"), std::string::npos);
}

}  // namespace
