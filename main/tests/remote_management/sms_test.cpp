// The SMS command path: the decoder's segment and its lock, the reader, the interpreter and its
// queue, the commands, and the identifier received by SMS. The segment is written the way the
// decoder writes it and held by a second process where the lock matters (smsunpack's test
// helpers); the commands run under a temporary station root with the machine-command stubs and
// the connectivity script's stand-in.

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "common/log.h"
#include "attente_essai.h"
#include "console_fichier.h"
#include "contexte_essai.h"
#include "ocpp_essai.h"
#include "Contexte/infoscharge.h"
#include "Contexte/voiedecharge.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "Modeles/Elements/PointDeCharges/reservation.h"
#include "Boucle/identifiant_sms.h"
#include "identification/liste_utilisateurs.h"
#include "ocpp/gestion_ocpp.h"
#include "ihm/meg.h"
#include "outils_test.h"
#include "remote_management/actions_sms.h"
#include "remote_management/commandes_sms.h"
#include "remote_management/gestion_sms.h"
#include "remote_management/shm_segment.h"
#include "sms_essai.h"
#include "system/clock.h"

#include <gtest/gtest.h>

#include <iostream>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

using test_sms::DetenteurVerrou;
using test_sms::DossierTemporaire;
using test_sms::NomSegment;

namespace {

const std::string PREFIXE = "SMSOPE";

// The first second of a year (UTC).
long debutAnnee(int annee)
{
    std::tm t{};
    t.tm_year = annee - 1900;
    t.tm_mday = 1;
    return static_cast<long>(::timegm(&t));
}

// The clock command takes dates from the start of the year the program was built in: these
// follow the build's year ("Mmm dd yyyy"), so the tests hold whatever year they run in.
const int ANNEE_COMPILATION = std::atoi(__DATE__ + 7);
const long DEBUT_ANNEE_COMPILATION = debutAnnee(ANNEE_COMPILATION);
// Noon on the second day of the year after the build's.
const long DATE_APRES_COMPILATION = debutAnnee(ANNEE_COMPILATION + 1) + 36 * 3600;
const std::string DATE = std::to_string(DATE_APRES_COMPILATION);

std::string sortie(const std::function<void()>& action)
{
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

bool contient(const std::string& texte, const std::string& partie)
{
    return texte.find(partie) != std::string::npos;
}

// ---------------------------------------------------------------------------------------------
// The segment.

struct CasSegment {
    const char* nom;
    mode_t mode;
    off_t taille;
    bool autreProprietaire;
    bool accepte;
    const char* ligne;  // the refusal line's end, when refused
};

class Segment : public testing::TestWithParam<CasSegment> {};

TEST_P(Segment, OwnerModeAndSizeCheckedBeforeMapping)
{
    const CasSegment& c = GetParam();
    if (c.autreProprietaire && ::geteuid() != 0) {
        GTEST_SKIP() << "giving the segment to another user needs root";
    }
    NomSegment nom;
    DossierTemporaire dossier;
    {
        const int fd = ::shm_open(nom.nom().c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, c.taille), 0);
        ASSERT_EQ(::fchmod(fd, c.mode), 0);
        if (c.autreProprietaire) {
            ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
        }
        ::close(fd);
    }
    SHMSegment_BCommands segment("SHM", nom.nom(), dossier / "lock");
    bool initialise = false;
    const std::string lignes = sortie([&] { initialise = segment.initialiser(); });
    EXPECT_EQ(initialise, c.accepte) << lignes;
    if (c.accepte) {
        ASSERT_NE(segment.get_projection(), nullptr);
        EXPECT_EQ(segment.get_taille(), 501u);
        EXPECT_EQ(test_sms::lire_segment(nom.nom()).size(), 501u);
        EXPECT_NE(segment.get_verrou(), nullptr);
    } else {
        EXPECT_EQ(segment.get_projection(), nullptr);
        EXPECT_EQ(segment.get_verrou(), nullptr);
        EXPECT_TRUE(contient(lignes, ligneSMS("[ X ]", "SHM", "Mémoire partagée: " + nom.nom() +
                                                                 " refusée -> " + c.ligne)))
            << lignes;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Segment,
    testing::Values(CasSegment{"Private501", 0600, 501, false, true, ""},
                    CasSegment{"EmptyIsSized", 0600, 0, false, true, ""},
                    CasSegment{"ReadableByOthers", 0644, 501, false, false, "droits 644 (attendu 600)"},
                    CasSegment{"WritableByGroup", 0620, 501, false, false, "droits 620 (attendu 600)"},
                    CasSegment{"TooSmall", 0600, 100, false, false,
                               "taille 100 octets (attendu 501)"},
                    CasSegment{"TooLarge", 0600, 8173, false, false,
                               "taille 8173 octets (attendu 501)"},
                    CasSegment{"OtherOwner", 0600, 501, true, false,
                               "propriétaire 65534 (attendu 0)"}),
    [](const testing::TestParamInfo<CasSegment>& i) { return std::string(i.param.nom); });

TEST(SegmentSms, MissingSegmentIsCreatedPrivateAndLockLinesCarryTheirTag)
{
    NomSegment nom;
    DossierTemporaire dossier;
    std::string lignes = sortie([&] {
        SHMSegment_BCommands segment("SHM", nom.nom(), dossier / "lock");
        ASSERT_TRUE(segment.initialiser());
        ASSERT_EQ(segment.get_verrou()->verrouiller(), 0);
    });
    mode_t mode = 0;
    EXPECT_EQ(test_sms::lire_segment(nom.nom(), &mode).size(), 501u);
    EXPECT_EQ(mode, 0600u);
    for (const std::string& ligne :
         {ligneSMS("[   ]", "SHM", "Mémoire partagée: " + nom.nom()),
          ligneSMS("[   ]", "SHM", "Mémoire partagée: segment alloué (501 octets)"),
          ligneSMS("[   ]", "SHLOCK", "open (" + dossier / "lock" + ")"),
          ligneSMS("[   ]", "SHLOCK", "new file: " + dossier / "lock"),
          ligneSMS("[   ]", "SHLOCK", "[ / ] Locked -> YES "),
          ligneSMS("[   ]", "SHLOCK", "[ / ] Unlocked ")})
        EXPECT_TRUE(contient(lignes, ligne)) << ligne << lignes;
}

// ---------------------------------------------------------------------------------------------
// The reader, on its own thread as the context starts it.

class LecteurSms : public ContexteEssai {
protected:
    void SetUp() override
    {
        ContexteEssai::SetUp();
        activerCommandesSMS(infos, nom.nom(), dossier / "lock");
        // The decoder was there first: its segment, empty.
        test_sms::remplir_segment(nom.nom(), std::string(), 501);
        console.capturer(racine.chemin("/console.txt"));
    }
    void TearDown() override
    {
        console.rendre();
        // gtest's own lines went to the console file too.
        if (HasFailure())
            std::cerr << console.lire();
        ContexteEssai::TearDown();
    }
    bool attendreLigne(const std::string& ligne)
    {
        return attendreQue([&] { return contient(console.lire(), ligne); });
    }

    NomSegment nom;
    DossierTemporaire dossier;
    ConsoleFichier console;
};

TEST_F(LecteurSms, EachRecordRunsOnceWithTheOperatorPrefix)
{
    CommandesSMS commandes(nullptr, &infos);
    ASSERT_TRUE(commandes.lecteurActif());
    test_sms::remplir_segment(nom.nom(), std::string("0;\0", 3), 501);
    // The reader queues the command, then sets the first byte back to 0 (the record is not
    // taken again); only then may the segment be written anew, as the decoder does under the lock.
    ASSERT_TRUE(attendreQue([&] {
        return commandes.get_gestionSMS().get_nombreActions() == 1 &&
               test_sms::lire_segment(nom.nom())[0] == '\0';
    }));
    commandes.get_gestionSMS().executer_actions();
    test_sms::remplir_segment(nom.nom(), std::string("0;\0", 3), 501);
    ASSERT_TRUE(attendreQue([&] { return commandes.get_gestionSMS().get_nombreActions() == 1; }));
    commandes.get_gestionSMS().executer_actions();

    const std::string lignes = console.lire();
    EXPECT_EQ(test_sms::compter(lignes, "[   ][    SMS] Nouvelle commande: SMSOPE0;"), 2) << lignes;
    EXPECT_EQ(test_sms::compter(lignes, " *** [   MCMD] (SMS / 0)"), 2) << lignes;
    EXPECT_EQ(test_sms::compter(lignes, "[ACTION][TEST]  - OK -"), 2) << lignes;
}

// The reader's own line shows the record's code part: a URL there keeps its password hidden.
TEST_F(LecteurSms, RecordLineMasksAUrlPassword)
{
    CommandesSMS commandes(nullptr, &infos);
    test_sms::remplir_segment(nom.nom(), std::string("http://u:s3cret@h/\0", 19), 501);
    ASSERT_TRUE(attendreLigne("Mauvais format -> échec"));
    const std::string lignes = console.lire();
    EXPECT_TRUE(contient(lignes, ligneSMS(" *** ", "MCMD", "(SMS / http://u:***@h/)"))) << lignes;
    EXPECT_FALSE(contient(lignes, "s3cret")) << lignes;
}

TEST_F(LecteurSms, RecordWithoutItsEndIsLeftAlone)
{
    CommandesSMS commandes(nullptr, &infos);
    const std::string plein(501, 'x');
    test_sms::remplir_segment(nom.nom(), plein, 501);
    ASSERT_TRUE(attendreLigne(ligneSMS("[ X ]", "MCMD", "enregistrement sans fin de texte - ignoré")));
    // Several looks later: still one line, nothing queued, the segment as it was.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(test_sms::compter(console.lire(), "enregistrement sans fin de texte"), 1);
    EXPECT_EQ(commandes.get_gestionSMS().get_nombreActions(), 0u);
    EXPECT_EQ(test_sms::lire_segment(nom.nom()), plein);
}

TEST_F(LecteurSms, SegmentShrunkByAnotherProcessIsNotRead)
{
    CommandesSMS commandes(nullptr, &infos);
    test_sms::remplir_segment(nom.nom(), std::string("0", 1), 1);
    ASSERT_TRUE(attendreLigne(ligneSMS(
        "[ X ]", "MCMD", "mémoire partagée réduite par un autre processus - non lue")));
    test_sms::remplir_segment(nom.nom(), std::string("0;\0", 3), 501);
    EXPECT_TRUE(attendreQue([&] { return commandes.get_gestionSMS().get_nombreActions() == 1; }));
}

TEST_F(LecteurSms, LockHeldByAnotherProcessDelaysTheRead)
{
    CommandesSMS commandes(nullptr, &infos);
    DetenteurVerrou detenteur(dossier / "lock", std::chrono::milliseconds(0));
    test_sms::remplir_segment(nom.nom(), std::string("0;\0", 3), 501);
    // The reader looks every 100 to 300 ms: several looks while the lock is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(commandes.get_gestionSMS().get_nombreActions(), 0u);
    EXPECT_EQ(test_sms::lire_segment(nom.nom())[0], '0');
    detenteur.arreter();
    EXPECT_TRUE(attendreQue([&] { return commandes.get_gestionSMS().get_nombreActions() == 1; }));
}

TEST_F(LecteurSms, OffUntilSegmentAndLockAreNamed)
{
    for (const auto& [segment, verrou] :
         std::vector<std::pair<std::string, std::string>>{{"", ""}, {nom.nom(), ""}, {"", "x"}}) {
        activerCommandesSMS(infos, segment, verrou);
        CommandesSMS commandes(nullptr, &infos);
        EXPECT_FALSE(commandes.lecteurActif());
    }
    EXPECT_EQ(test_sms::compter(console.lire(), "[   ][   MCMD] Report en mémoire partagée - pas "
                                                "de mémoire renseignée"),
              3);
    // A prefix that is not six characters keeps it off as well.
    activerCommandesSMS(infos, nom.nom(), dossier / "lock");
    infos.set_sms_operator_prefix("ABC", false);
    CommandesSMS commandes(nullptr, &infos);
    EXPECT_FALSE(commandes.lecteurActif());
}

// ---------------------------------------------------------------------------------------------
// The interpreter.

struct CasCommande {
    const char* nom;
    std::string texte;
    std::size_t enFile;
    std::vector<std::string> lignes;  // each line's end (ligneSMS), in order
};

class Interpreteur : public testing::TestWithParam<CasCommande> {};

std::string S(const char* marqueur, const std::string& texte)
{
    return ligneSMS(marqueur, "SMS", texte);
}

TEST_P(Interpreteur, QueuesAtMostOneCommandWithItsLines)
{
    const CasCommande& c = GetParam();
    GestionSMS sms(nullptr, PREFIXE);
    const std::string lignes = sortie([&] { sms.nouvelle_commande(c.texte); });
    EXPECT_EQ(sms.get_nombreActions(), c.enFile) << lignes;
    std::size_t position = 0;
    for (const std::string& ligne : c.lignes) {
        const std::size_t trouve = lignes.find(ligne, position);
        ASSERT_NE(trouve, std::string::npos) << ligne << "\n" << lignes;
        position = trouve + ligne.size();
    }
    EXPECT_EQ(test_sms::compter(lignes, "[    SMS]"), static_cast<int>(c.lignes.size())) << lignes;
}

const std::string R20 = "1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25";

// The lines of an accepted text: the text as logged, the code, the code's own line, then any
// further lines.
std::vector<std::string> lignesCode(const std::string& texteLog, const std::string& code,
                                    const std::string& ligneCode,
                                    std::vector<std::string> suite = {})
{
    std::vector<std::string> lignes{S("[   ]", "Nouvelle commande: " + texteLog),
                                    S("[   ]", "(" + code + ") => Truvek"),
                                    S("[   ]", "(" + code + ligneCode)};
    lignes.insert(lignes.end(), suite.begin(), suite.end());
    return lignes;
}

CasCommande accepte(const char* nom, const std::string& code, const std::string& arguments,
                    const std::string& ligneCode)
{
    const std::string texte = "SMSOPE" + code + ";" + arguments;
    return {nom, texte, 1, lignesCode(texte, code, ligneCode)};
}

CasCommande manqueArgument(const char* nom, const std::string& code, const std::string& arguments,
                           const std::string& ligneCode)
{
    const std::string texte = "SMSOPE" + code + ";" + arguments;
    return {nom, texte, 0,
            lignesCode(texte, code, ligneCode, {S("[ X ]", "(" + code + ") échec: manque argument ")})};
}

CasCommande refuse(const char* nom, const std::string& code, const std::string& arguments,
                   const std::string& texteLog, const std::string& ligneCode,
                   const std::string& echec = "argument refusé ")
{
    return {nom, "SMSOPE" + code + ";" + arguments, 0,
            lignesCode(texteLog, code, ligneCode, {S("[ X ]", "(" + code + ") échec: " + echec)})};
}

CasCommande nonGeree(const char* nom, const std::string& texte, const std::string& ligne)
{
    return {nom, texte, 0, {S("[   ]", "Nouvelle commande: " + texte), S("[ X ]", ligne)}};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Interpreteur,
    testing::Values(
        accepte("Test", "0", "", ") Test "),
        nonGeree("LettersAreNotACode", "SMSOPEabc;", "(SMSOPEabc) => non gérée (arguments: ;)"),
        nonGeree("PrefixNotAtTheStart", "xxSMSOPE0;1", "(xxSMSOPE0) => non gérée (arguments: 1;)"),
        nonGeree("OtherPrefix", "ABCDEF0;a;", "(ABCDEF0) => non gérée (arguments: a;)"),
        nonGeree("EmptyCodePart", ";0", "() => non gérée (arguments: 0;)"),
        nonGeree("PrefixAlone", "SMSOPE;", "(SMSOPE) => non gérée (arguments: ;)"),
        nonGeree("CodeBeyond32Bits", "SMSOPE4294967296;",
                 "(SMSOPE4294967296) => non gérée (arguments: ;)"),
        CasCommande{"NoSeparator", "SMSOPE0", 0,
                    {S("[   ]", "Nouvelle commande: SMSOPE0"), S("[   ]", "Mauvais format -> échec")}},
        manqueArgument("MissingArgument", "102", "", ") Configuration de l'ID OCPP"),
        manqueArgument("EmptyArgumentBetweenSeparators", "205", ";12", ") Commande d'arrêt d'une charge"),
        CasCommande{"RefusedCode", "SMSOPE101;8.8.8.8", 0,
                    lignesCode("SMSOPE101;8.8.8.8", "101", ") Configuration des adresses DNS",
                               {S("[ X ]", "(101) échec: commande non gérée ")})},
        CasCommande{"UnknownCode", "SMSOPE999;", 0,
                    {S("[   ]", "Nouvelle commande: SMSOPE999;"), S("[   ]", "(999) => Truvek"),
                     S("[ X ]", "(999) échec: commande non gérée ")}},
        CasCommande{"ApnWithThreeEmptyValues", "SMSOPE100;;;", 1,
                    lignesCode("SMSOPE100;;***;***", "100",
                               ") Configuration de l'APN, login et password de la carte SIM' ")},
        CasCommande{"ApnSecretsMasked", "SMSOPE100;apn.example;jean;s3cret", 1,
                    lignesCode("SMSOPE100;apn.example;***;***", "100",
                               ") Configuration de l'APN, login et password de la carte SIM' ")},
        CasCommande{"ApnSecretsMaskedWithoutPrefix", "XX100;apn.example;jean;s3cret", 0,
                    {S("[   ]", "Nouvelle commande: XX100;apn.example;***;***"),
                     S("[ X ]", "(XX100) => non gérée (arguments: apn.example;***;***;)")}},
        CasCommande{"UrlPasswordMasked", "SMSOPE103;https://cp:s3cret@cs.example/ocpp", 1,
                    lignesCode("SMSOPE103;https://cp:***@cs.example/ocpp", "103",
                               ") Configuration de l'URL OCPP")},
        // Fields beyond those of the command: a value held the separator, or the text is not
        // what it claims to be.
        refuse("TwentyFiveArguments", "0", R20, "SMSOPE0;" + R20, ") Test ",
               "trop d'arguments (25, au plus 0) "),
        refuse("TwentyFiveArgumentsFirstUsed", "205", R20, "SMSOPE205;" + R20,
               ") Commande d'arrêt d'une charge", "trop d'arguments (25, au plus 1) "),
        accepte("EmptyFieldsBeyondTheCommand", "205", "12;;;", ") Commande d'arrêt d'une charge"),
        accepte("Reservations", "206", "", ") Commande d'annulation des réservations"),
        accepte("StopAll", "207", "", ") Commande d'arrêt des transactions"),
        accepte("Modem", "300", "", ") Commande de réinitialisation de la connexion gsm"),
        accepte("ClearCache", "301", "", ") Commande OCPP: ClearCache"),
        accepte("DateTime", "104", DATE + ";", ") Configuration de l'heure/date du système"),
        accepte("DateAtTheStartOfTheBuildYear", "104", std::to_string(DEBUT_ANNEE_COMPILATION),
                ") Configuration de l'heure/date du système"),
        // A value holding the separator shifts the fields: the login would be the password.
        refuse("ApnHoldingTheSeparator", "100", "ap;n;jean;s3cret", "SMSOPE100;ap;***;***;***",
               ") Configuration de l'APN, login et password de la carte SIM' ",
               "trop d'arguments (4, au plus 3) "),
        refuse("PasswordHoldingTheSeparator", "100", "apn;jean;s3;cret", "SMSOPE100;apn;***;***;***",
               ") Configuration de l'APN, login et password de la carte SIM' ",
               "trop d'arguments (4, au plus 3) "),
        // The decoder writes the URL with two more fields, never one: a second field alone is
        // the rest of a URL cut at a ";".
        refuse("UrlHoldingTheSeparator", "103", "http://127.0.0.1:9/oc;pp;",
               "SMSOPE103;http://127.0.0.1:9/oc;pp;", ") Configuration de l'URL OCPP"),
        refuse("UrlPasswordHoldingTheSeparator", "103", "http://op:pw;Secret9@h/",
               "SMSOPE103;http://op:***@h/", ") Configuration de l'URL OCPP"),
        refuse("DecodedUrlHoldingTheSeparator", "103", "http://op:pw;Secret9@h/;1.6;x",
               "SMSOPE103;http://op:***@h/;1.6;x", ") Configuration de l'URL OCPP",
               "trop d'arguments (4, au plus 3) "),
        CasCommande{"DecodedUrlRecord", "SMSOPE103;https://cp:s3cret@cs.example/ocpp;1.6;x", 1,
                    lignesCode("SMSOPE103;https://cp:***@cs.example/ocpp;1.6;x", "103",
                               ") Configuration de l'URL OCPP")},
        accepte("PlainHttpUrl", "103", "http://127.0.0.1:9/ocpp", ") Configuration de l'URL OCPP"),
        // An address cut by a line end, glued to text before its scheme, without its host, or
        // of a scheme the station's SOAP client does not speak is refused: its password stays
        // hidden in every line.
        refuse("UrlCutByALineEnd", "103", "http://op:Pfx1\nTail1@127.0.0.1:9/ocpp",
               "SMSOPE103;http://op:***@127.0.0.1:9/ocpp", ") Configuration de l'URL OCPP"),
        refuse("UrlCutByACarriageReturn", "103", "http://op:Pfx1\rTail1@127.0.0.1:9/ocpp",
               "SMSOPE103;http://op:***@127.0.0.1:9/ocpp", ") Configuration de l'URL OCPP"),
        refuse("UrlEndingWithALineEnd", "103", "http://127.0.0.1:9/ocpp\n",
               "SMSOPE103;http://127.0.0.1:9/ocpp?", ") Configuration de l'URL OCPP"),
        refuse("UrlGluedToText", "103", "abchttp://op:Pfx1Tail1@127.0.0.1:9/ocpp",
               "SMSOPE103;abchttp://op:***@127.0.0.1:9/ocpp", ") Configuration de l'URL OCPP"),
        refuse("UrlWithoutHost", "103", "http://", "SMSOPE103;http://", ") Configuration de l'URL OCPP"),
        refuse("UrlWithoutScheme", "103", "127.0.0.1:9/ocpp", "SMSOPE103;127.0.0.1:9/ocpp",
               ") Configuration de l'URL OCPP"),
        refuse("UrlOfAnotherTransport", "103", "wss://cp:s3cret@cs.example/ocpp;1.6;x",
               "SMSOPE103;wss://cp:***@cs.example/ocpp;1.6;x", ") Configuration de l'URL OCPP"),
        CasCommande{"UrlPasswordMaskedWhateverTheCode", "SMSOPE103x;http://u:UrlPlain77@h/", 0,
                    {S("[   ]", "Nouvelle commande: SMSOPE103x;http://u:***@h/"),
                     S("[ X ]", "(SMSOPE103x) => non gérée (arguments: http://u:***@h/;)")}},
        CasCommande{"UrlInTheCodePartMasked", "http://u:UrlPlain77@h/", 0,
                    {S("[   ]", "Nouvelle commande: http://u:***@h/"),
                     S("[   ]", "Mauvais format -> échec")}},
        CasCommande{"ApnSecretsMaskedWhateverTheCode", "SMSOPE100x;apn.example;jean;s3cret", 0,
                    {S("[   ]", "Nouvelle commande: SMSOPE100x;apn.example;***;***"),
                     S("[ X ]", "(SMSOPE100x) => non gérée (arguments: apn.example;***;***;)")}},
        // A date that is not a number, or lies before the build's year, never sets the clock.
        refuse("DateNotANumber", "104", "abc", "SMSOPE104;abc", ") Configuration de l'heure/date du système"),
        refuse("DateBeyond32Bits", "104", "99999999999", "SMSOPE104;99999999999",
               ") Configuration de l'heure/date du système"),
        refuse("DateNegative", "104", "-2147483648", "SMSOPE104;-2147483648",
               ") Configuration de l'heure/date du système"),
        refuse("DateZero", "104", "0", "SMSOPE104;0", ") Configuration de l'heure/date du système"),
        refuse("DateBeforeTheBuildYear", "104", "1700000000", "SMSOPE104;1700000000",
               ") Configuration de l'heure/date du système"),
        refuse("DateJustBeforeTheBuildYear", "104", std::to_string(DEBUT_ANNEE_COMPILATION - 1),
               "SMSOPE104;" + std::to_string(DEBUT_ANNEE_COMPILATION - 1),
               ") Configuration de l'heure/date du système"),
        refuse("DateWithTextAfter", "104", DATE + "x", "SMSOPE104;" + DATE + "x",
               ") Configuration de l'heure/date du système"),
        manqueArgument("DateEmpty", "104", "", ") Configuration de l'heure/date du système"),
        accepte("SoftReboot", "200", "", ") Commande de reboot soft"),
        accepte("ForcedStart", "204", "12", ") Commande de démarrage d'une charge"),
        accepte("ReserveNow", "302", "11;3600;TAG;7", ") Commande OCPP: ReserveNow"),
        accepte("RemoteStart", "303", "TAG;12", ") Commande OCPP: RemoteStartTransaction"),
        accepte("Availability", "304", "2;1", ") Commande OCPP: ChangeAvailability"),
        accepte("RemoteStop", "305", "55", ") Commande OCPP: RemoteStopTransaction"),
        manqueArgument("RemoteStopWithoutItsArgument", "305", "", ") Commande OCPP: RemoteStopTransaction"),
        manqueArgument("ReserveNowWithoutItsReservationId", "302", "11;3600;TAG", ") Commande OCPP: ReserveNow"),
        CasCommande{"ControlCharactersShownAsQuestionMarks", "SMSOPE102;a\x1b[2J\nb", 1,
                    lignesCode("SMSOPE102;a?[2J?b", "102", ") Configuration de l'ID OCPP")},
        accepte("HardReboot", "201", "", ") Commande de reboot hard")),
    [](const testing::TestParamInfo<CasCommande>& i) { return std::string(i.param.nom); });

// Every command with one field more than it takes, as when a value holds the separator: the
// record is refused and nothing is queued; its lines show no password.
struct CasChamps {
    const char* nom;
    const char* code;
    std::size_t champs;
    const char* ligneCode;
    const char* echec;  // null: "trop d'arguments"
};

class ChampsEnTrop : public testing::TestWithParam<CasChamps> {};

TEST_P(ChampsEnTrop, RefusedAndNothingQueued)
{
    const CasChamps& c = GetParam();
    std::string arguments = "http://u:s3cret@h/";
    for (std::size_t i = 1; i <= c.champs; ++i)
        arguments += ";" + std::to_string(i + 1);
    const std::string nombre = std::to_string(c.champs + 1);
    GestionSMS sms(nullptr, PREFIXE);
    const std::string lignes = sortie([&] { sms.nouvelle_commande(PREFIXE + c.code + ";" + arguments); });
    EXPECT_EQ(sms.get_nombreActions(), 0u) << lignes;
    const std::string echec = c.echec != nullptr
                                  ? std::string(c.echec)
                                  : "trop d'arguments (" + nombre + ", au plus " +
                                        std::to_string(c.champs) + ") ";
    EXPECT_TRUE(contient(lignes, S("[   ]", std::string("(") + c.code + c.ligneCode))) << lignes;
    EXPECT_TRUE(contient(lignes, S("[ X ]", std::string("(") + c.code + ") échec: " + echec)))
        << lignes;
    EXPECT_FALSE(contient(lignes, "s3cret")) << lignes;
}

INSTANTIATE_TEST_SUITE_P(
    Commandes, ChampsEnTrop,
    testing::Values(
        CasChamps{"Test", "0", 0, ") Test ", nullptr},
        CasChamps{"Apn", "100", 3, ") Configuration de l'APN, login et password de la carte SIM' ",
                  nullptr},
        CasChamps{"Dns", "101", 2, ") Configuration des adresses DNS", "commande non gérée "},
        CasChamps{"Identity", "102", 1, ") Configuration de l'ID OCPP", nullptr},
        CasChamps{"Url", "103", 3, ") Configuration de l'URL OCPP", nullptr},
        CasChamps{"DateTime", "104", 1, ") Configuration de l'heure/date du système", nullptr},
        CasChamps{"SoftReboot", "200", 0, ") Commande de reboot soft", nullptr},
        CasChamps{"HardReboot", "201", 0, ") Commande de reboot hard", nullptr},
        CasChamps{"Unlock", "202", 1, ") Commande de déverrouillage", "commande non gérée "},
        CasChamps{"Lock", "203", 1, ") Commande de verrouillage", "commande non gérée "},
        CasChamps{"ForcedStart", "204", 1, ") Commande de démarrage d'une charge", nullptr},
        CasChamps{"ChargeStop", "205", 1, ") Commande d'arrêt d'une charge", nullptr},
        CasChamps{"Reservations", "206", 0, ") Commande d'annulation des réservations", nullptr},
        CasChamps{"StopAll", "207", 0, ") Commande d'arrêt des transactions", nullptr},
        CasChamps{"Modem", "300", 0, ") Commande de réinitialisation de la connexion gsm", nullptr},
        CasChamps{"ClearCache", "301", 0, ") Commande OCPP: ClearCache", nullptr},
        CasChamps{"ReserveNow", "302", 4, ") Commande OCPP: ReserveNow", nullptr},
        CasChamps{"RemoteStart", "303", 2, ") Commande OCPP: RemoteStartTransaction", nullptr},
        CasChamps{"Availability", "304", 2, ") Commande OCPP: ChangeAvailability", nullptr},
        CasChamps{"RemoteStop", "305", 1, ") Commande OCPP: RemoteStopTransaction", nullptr}),
    [](const testing::TestParamInfo<CasChamps>& i) { return std::string(i.param.nom); });

TEST(InterpreteurSms, SecretsReachNoLine)
{
    GestionSMS sms(nullptr, PREFIXE);
    const std::string lignes = sortie([&] {
        for (const char* texte :
             {"SMSOPE100;apn.example;jean;s3cret", "SMSOPE103;wss://cp:s3cret@cs.example/ocpp",
              "ZZ100;apn;jean;s3cret", "SMSOPE100x;apn;jean;s3cret", "SMSOPE103x;http://u:s3cret@h/",
              "SMSOPE103;http://op:pw;s3cret@h/", "http://u:s3cret@h/;0",
              "SMSOPE303;http://u:s3cret@h/;12"})
            sms.nouvelle_commande(texte);
    });
    EXPECT_FALSE(contient(lignes, "s3cret")) << lignes;
    EXPECT_FALSE(contient(lignes, "jean")) << lignes;
}

// ---------------------------------------------------------------------------------------------
// The commands, under a station root with the machine-command stubs.

class ActionsSms : public ContexteEssai {
protected:
    void SetUp() override
    {
        ContexteEssai::SetUp();
        installerCommandesSMS(racine);
    }
    // The commands' lines for these texts, run in one pass.
    std::string executer(const std::vector<std::string>& textes)
    {
        return sortie([&] {
            for (const std::string& t : textes)
                sms.nouvelle_commande(t);
            sms.executer_actions();
        });
    }
    std::string A(const std::string& texte, const char* marqueur = "[<  ]")
    {
        return ligneSMS(marqueur, "SMS", texte);
    }

    GestionSMS sms{nullptr, PREFIXE};
};

TEST_F(ActionsSms, TestIsOneLine)
{
    const std::string lignes = executer({"SMSOPE0;"});
    EXPECT_EQ(test_sms::compter(lignes, "[ACTION]"), 1);
    EXPECT_TRUE(contient(lignes, A("[ACTION][TEST]  - OK -"))) << lignes;
}

struct CasApn {
    const char* nom;
    std::string arguments;
    std::string script;  // the stand-in's record, empty when it must not run
    std::vector<std::string> lignes;
};

class Apn : public ActionsSms, public testing::WithParamInterface<CasApn> {};

TEST_P(Apn, ScriptRunWithTheGivenValuesAndNoSecretShown)
{
    const CasApn& c = GetParam();
    racine.ecrire("/sbin/pidof.sortie", "4242 4343\n");
    const std::string lignes = executer({"SMSOPE100;" + c.arguments});
    for (const std::string& ligne : c.lignes)
        EXPECT_TRUE(contient(lignes, A(ligne)))
            << ligne << "\n" << lignes;
    EXPECT_FALSE(contient(lignes, "s3cret")) << lignes;
    EXPECT_FALSE(contient(lignes, "jean")) << lignes;
    if (c.script.empty()) {
        EXPECT_FALSE(racine.existe("/home/root/connectivity.sh.log"));
        EXPECT_FALSE(racine.existe("/sbin/ifdown.log"));
        return;
    }
    EXPECT_EQ(racine.lire("/home/root/connectivity.sh.log"),
              "cwd: " + racine.chemin("/home/root") + "\n" + c.script + "--\n");
    EXPECT_EQ(racine.lire("/sbin/ifdown.log"), "wwan0\n");
    EXPECT_EQ(racine.lire("/sbin/pidof.log"), "modem\n");
    EXPECT_EQ(racine.lire("/sbin/kill.log"), "-9 4242\n-9 4343\n");
}

const std::string L64(64, 'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, Apn,
    testing::Values(
        CasApn{"AllThree", "apn.example;jean;s3cret",
               "-w\n--apn\napn.example\n--login\njean\n--password\ns3cret\n",
               {"[ACTION][SETAPNLOGINPASS] ", "[ACTION][SETAPNLOGINPASS]  APN: apn.example",
                "[ACTION][SETAPNLOGINPASS]  LOGIN: ***", "[ACTION][SETAPNLOGINPASS]  PASS: ***"}},
        CasApn{"LoginOnly", ";jean;", "-w\n--login\njean\n",
               {"[ACTION][SETAPNLOGINPASS]  LOGIN: ***"}},
        CasApn{"ValueWithBlanksStaysOneArgument", "my apn;;", "-w\n--apn\nmy apn\n",
               {"[ACTION][SETAPNLOGINPASS]  APN: my apn"}},
        CasApn{"NoValue", ";;", "",
               {"[ACTION][SETAPNLOGINPASS]  - pas d'arguments renseignés, arret"}},
        CasApn{"TooLong", ";" + L64 + ";s3cret", "", {}},
        CasApn{"ControlCharacter", "apn\x1b;jean;s3cret", "", {}},
        // The script would read these as its options.
        CasApn{"OptionLikeApn", "--help;jean;s3cret", "", {}},
        CasApn{"OptionLikePassword", "apn;jean;--s3cret", "", {}},
        CasApn{"ApnHoldingTheSeparator", "ap;n;jean;s3cret", "", {}}),
    [](const testing::TestParamInfo<CasApn>& i) { return std::string(i.param.nom); });

TEST_F(ActionsSms, RefusedValueIsSaidOnce)
{
    const std::string lignes = executer({"SMSOPE100;;" + L64 + ";"});
    EXPECT_TRUE(contient(lignes, A("[ACTION][SETAPNLOGINPASS]  - LOGIN refusé (au plus 63 "
                                   "caractères imprimables), arret",
                                   "[ X ]")))
        << lignes;
}

TEST_F(ActionsSms, IdentityAndAddressSavedAddressPasswordHidden)
{
    const std::string lignes = executer(
        {"SMSOPE102;ST-42", "SMSOPE103;https://cp:s3cret@cs.example/ocpp"});
    EXPECT_TRUE(contient(lignes, A("[ACTION][SETOCPPID] nouvel ID: ST-42"))) << lignes;
    EXPECT_TRUE(contient(lignes, A("[ACTION][SETOCPPURL] nouvelle URL: https://cp:***@cs.example/ocpp")))
        << lignes;
    EXPECT_FALSE(contient(lignes, "s3cret")) << lignes;
    EXPECT_EQ(infos.get_identity(), "ST-42");
    EXPECT_EQ(infos.get_url_OCPP(), "https://cp:s3cret@cs.example/ocpp");
    ChargePointInfos relue;
    relue.importer("BornePrincipale.txt", "/home/root/");
    EXPECT_EQ(relue.get_identity(), "ST-42");
    EXPECT_EQ(relue.get_url_OCPP(), "https://cp:s3cret@cs.example/ocpp");
}

// A line end in an identity or an address would cut it in the station information file: the
// command changes nothing, in memory or on disk, and no line shows a piece of the password.
TEST_F(ActionsSms, AValueCutByALineEndChangesNothing)
{
    infos.set_identity("ST-1", false);
    infos.set_url_OCPP("http://cs.example/ocpp", true);
    const std::string fichier = racine.lire("/home/root/BornePrincipale.txt");
    const std::string lignes = executer({"SMSOPE103;http://op:Pfx1\nTail1@127.0.0.1:9/ocpp",
                                         "SMSOPE103;http://op:Pfx1\rTail1@127.0.0.1:9/ocpp",
                                         "SMSOPE102;ST\n42"});
    EXPECT_EQ(infos.get_url_OCPP(), "http://cs.example/ocpp");
    EXPECT_EQ(infos.get_identity(), "ST-1");
    EXPECT_EQ(racine.lire("/home/root/BornePrincipale.txt"), fichier);
    EXPECT_FALSE(contient(lignes, "Pfx1")) << lignes;
    EXPECT_FALSE(contient(lignes, "Tail1")) << lignes;
    EXPECT_FALSE(contient(lignes, "[CPINFOS]")) << lignes;
}

// A URL cut at a ";" by the record's separator is refused: the address saved stays, and no
// line shows the password or its pieces.
TEST_F(ActionsSms, AnAddressCutAtTheSeparatorChangesNothing)
{
    infos.set_url_OCPP("http://cs.example/ocpp", false);
    const std::string lignes = executer({"SMSOPE103;http://127.0.0.1:9/oc;pp;",
                                         "SMSOPE103;http://op:pw;Secret9@cs.example/ocpp"});
    EXPECT_EQ(infos.get_url_OCPP(), "http://cs.example/ocpp");
    EXPECT_FALSE(contient(lignes, "[ACTION]")) << lignes;
    EXPECT_FALSE(contient(lignes, "Secret9")) << lignes;
    EXPECT_FALSE(contient(lignes, ":pw")) << lignes;
    EXPECT_EQ(test_sms::compter(lignes, "(103) échec: argument refusé"), 2) << lignes;
}

// The commands' own lines mask a URL's password wherever it stands in their details.
TEST_F(ActionsSms, ActionLinesMaskUrlPasswords)
{
    const std::string lignes = executer({"SMSOPE102;http://u:s3cret@h/"});
    EXPECT_TRUE(contient(lignes, A("[ACTION][SETOCPPID] nouvel ID: http://u:***@h/"))) << lignes;
    EXPECT_FALSE(contient(lignes, "s3cret")) << lignes;
}

TEST_F(ActionsSms, AnIdentityThatIsAPathOrMarkupIsRefused)
{
    infos.set_identity("ST-1", false);
    for (const std::string identite : {"../../../etc/x", "<b>x</b>", "a/b", "..", "a b"}) {
        const std::string lignes = executer({"SMSOPE102;" + identite});
        EXPECT_TRUE(contient(lignes, A("[ACTION][SETOCPPID] -> refusé (lettres, chiffres et "
                                       "\"-_.:\" seulement)",
                                       "[ X ]")))
            << lignes;
        EXPECT_EQ(infos.get_identity(), "ST-1");
    }
    EXPECT_FALSE(racine.existe("/etc/x"));
}

TEST_F(ActionsSms, DateAndTimeSetThroughTheStationClockThenTheHardwareClock)
{
    plateforme::ManualClock horloge;
    plateforme::installerHorloge(&horloge);
    const std::string lignes = executer({"SMSOPE104;" + DATE});
    EXPECT_EQ(std::chrono::system_clock::to_time_t(horloge.wall()), DATE_APRES_COMPILATION);
    EXPECT_TRUE(contient(lignes, A("[ACTION][SETDT] Réglage date/heure système:" +
                                   formaterDateLocale(DATE_APRES_COMPILATION, "%d/%m/%Y %H:%M:%S(%z)"))))
        << lignes;
    EXPECT_EQ(racine.lire("/sbin/hwclock.log"), "-l\n-w\n");
}

TEST_F(ActionsSms, RebootsRaiseTheResetRequestWithTheirType)
{
    for (const auto& [texte, type] : std::vector<std::pair<std::string, int>>{
             {"SMSOPE200;", 1}, {"SMSOPE201;", 2}}) {
        set_resetDemande(false);
        set_typeReset(0);
        const std::string lignes = executer({texte});
        EXPECT_TRUE(get_resetDemande());
        EXPECT_EQ(get_typeReset(), type);
        EXPECT_TRUE(contient(lignes, A(type == 1 ? "[ACTION][SOFTRESET] " : "[ACTION][HARDRESET] ")))
            << lignes;
    }
}

TEST_F(ActionsSms, ModemReconnectionBringsTheLinkDownAndKillsTheModem)
{
    racine.ecrire("/sbin/pidof.sortie", "77\n");
    const std::string lignes = executer({"SMSOPE300;"});
    EXPECT_TRUE(contient(lignes, A("[ACTION][DIS/RECONNECTION] "))) << lignes;
    EXPECT_EQ(racine.lire("/sbin/ifdown.log"), "wwan0\n");
    EXPECT_EQ(racine.lire("/sbin/kill.log"), "-9 77\n");
}

TEST_F(ActionsSms, CommandsOfOnePassRunInArrivalOrder)
{
    const std::string lignes = executer({"SMSOPE0;", "SMSOPE102;ST-9", "SMSOPE200;"});
    const std::size_t test = lignes.find("[ACTION][TEST]");
    const std::size_t id = lignes.find("[ACTION][SETOCPPID]");
    const std::size_t reboot = lignes.find("[ACTION][SOFTRESET]");
    ASSERT_NE(reboot, std::string::npos) << lignes;
    EXPECT_LT(test, id);
    EXPECT_LT(id, reboot);
    EXPECT_EQ(sms.get_nombreActions(), 0u);
}

// Started, the interpreter runs its commands on its own thread, in arrival order: queuing never
// waits for a command whose program is slow (the hardware clock, held here until released), and
// the next command runs once that one has ended.
TEST_F(ActionsSms, StartedTheCommandsRunOnTheirOwnThreadOneAfterTheOther)
{
    ConsoleFichier console;
    console.capturer(racine.chemin("/console.txt"));
    racine.ecrire("/sbin/hwclock.bloque", "");
    sms.lancer();
    sms.nouvelle_commande("SMSOPE104;" + DATE);
    sms.nouvelle_commande("SMSOPE0;");
    const bool tenue = attendreQue([&] { return racine.existe("/sbin/hwclock.log"); });
    const std::string pendant = console.lire();
    const std::size_t enFile = sms.get_nombreActions();
    std::filesystem::remove(racine.chemin("/sbin/hwclock.bloque"));
    const bool suivante = attendreQue([&] { return contient(console.lire(), "[ACTION][TEST]  - OK -"); });
    console.rendre();
    ASSERT_TRUE(tenue);
    EXPECT_FALSE(contient(pendant, "[ACTION][TEST]")) << pendant;
    EXPECT_EQ(enFile, 1u);
    EXPECT_TRUE(suivante) << console.lire();
    EXPECT_EQ(racine.lire("/sbin/hwclock.log"), "-l\n-w\n");
    EXPECT_EQ(sms.get_nombreActions(), 0u);
}

// ---------------------------------------------------------------------------------------------
// The commands of the OCPP family, carried out with the central system's logic on the
// two-charge-point model (BORNE-A: 10 with 11 and 12, BORNE-B: 20 with 21 and 22).

class ActionsOcppSms : public OcppEssai {
protected:
    void SetUp() override
    {
        OcppEssai::SetUp();
        gestion = std::make_unique<GestionOCPP>(nullptr, &infos);
        sms = std::make_unique<GestionSMS>(gestion.get(), PREFIXE);
    }
    void TearDown() override
    {
        sms.reset();
        for (VoieDeCharge* voie : listeVoies)
            delete voie;
        listeVoies.clear();
        gestion.reset();
        OcppEssai::TearDown();
    }
    // The lines the commands wrote, from that position of the console on.
    std::string executer(const std::string& texte)
    {
        const std::size_t debut = console.lire().size();
        sms->nouvelle_commande(texte);
        sms->executer_actions();
        return console.lire(debut);
    }
    std::string A(const std::string& texte, const char* marqueur = "[<  ]")
    {
        return ligneSMS(marqueur, "SMS", texte);
    }

    Connecteur* con(unsigned id) const { return modele.get_connecteur(id); }

    std::unique_ptr<GestionOCPP> gestion;
    std::unique_ptr<GestionSMS> sms;
};

TEST_F(ActionsOcppSms, ChangeAvailabilityOfAConnector)
{
    const struct {
        const char* arguments;
        const char* ligne;
        const char* resultat;
        const char* marqueur;
        bool operative;
    } cas[] = {
        {"11;0", "connectorId(11) type(Inoperative)", "-> Accepted", "[<  ]", false},
        {"11;1", "connectorId(11) type(Operative)", "-> Accepted", "[<  ]", true},
        {"11;x", "connectorId(11) type(Inoperative)", "-> Accepted", "[<  ]", false},
        {"2;1", "connectorId(2) type(Operative)", "-> Rejected", "[ X ]", false},
    };
    for (const auto& c : cas) {
        const std::string lignes = executer(std::string("SMSOPE304;") + c.arguments);
        EXPECT_TRUE(contient(lignes, A(std::string("[ACTION][CHANGEAVAILABILITY] ") + c.ligne)))
            << c.arguments << "\n" << lignes;
        EXPECT_TRUE(contient(lignes, A(std::string("[ACTION][CHANGEAVAILABILITY] ") + c.resultat,
                                       c.marqueur)))
            << c.arguments << "\n" << lignes;
        // The central system's logic logs with the command's tag and prefix.
        EXPECT_TRUE(contient(lignes, "[    SMS] [ACTION][CHANGEAVAILABILITY] ")) << lignes;
        if (std::string(c.arguments) != "2;1") {
            EXPECT_EQ(con(11)->get_etat()->get_disponibilite().estOperative(), c.operative)
                << c.arguments;
        }
    }
}

TEST_F(ActionsOcppSms, ReservationExpiresTheDurationAfterTheCommandRuns)
{
    sms->nouvelle_commande("SMSOPE302;11;3600;TAG1;7");
    horloge.advance(std::chrono::seconds(100));
    const std::size_t debut = console.lire().size();
    sms->executer_actions();
    const std::string lignes = console.lire(debut);
    EXPECT_TRUE(contient(lignes, A("[ACTION][RESERVENOW] id(7) connectorId(11) idTag(TAG1) duree(3600)")))
        << lignes;
    EXPECT_TRUE(contient(lignes, A("[ACTION][RESERVENOW] -> Accepted"))) << lignes;
    const Reservation* reservation = con(11)->get_reservationUnite()->get_reservation();
    ASSERT_NE(reservation, nullptr);
    EXPECT_EQ(reservation->get_expiration(), 1750000000 + 100 + 3600);
    EXPECT_EQ(reservation->get_idTag(), "TAG1");

    const std::string refus = executer("SMSOPE302;-1;3600;TAG2;8");
    EXPECT_TRUE(contient(refus, A("[ACTION][RESERVENOW] -> Rejected"))) << refus;
}

// The whole station (connector 0) is reserved and the operator is told so; a reservation
// refused on its unit leaves nothing behind, not even the station's.
TEST_F(ActionsOcppSms, TheWholeStationIsReservedAndARefusalLeavesNoReservation)
{
    std::string lignes = executer("SMSOPE302;0;3600;TAG1;7");
    EXPECT_TRUE(contient(lignes, A("[ACTION][RESERVENOW] connector 0 is now reserved"))) << lignes;
    EXPECT_TRUE(contient(lignes, A("[ACTION][RESERVENOW] -> Accepted"))) << lignes;
    const std::optional<Reservation> station = modele.copieReservation(0);
    ASSERT_TRUE(station);
    EXPECT_TRUE(station->a_id("7"));
    EXPECT_EQ(station->get_idTag(), "TAG1");

    // Connector 11 charges (paused by the vehicle): the same id moved there is refused.
    con(11)->set_enCharge(true);
    con(11)->set_chargeLancee(true);
    modele.actualiser();
    lignes = executer("SMSOPE302;11;3600;TAG1;7");
    EXPECT_TRUE(contient(lignes, A("[ACTION][RESERVENOW] -> Occupied"))) << lignes;
    modele.actualiser();
    for (unsigned unite : {0u, 11u, 12u, 21u, 22u})
        EXPECT_FALSE(modele.copieReservation(unite)) << unite;
    for (unsigned pdc : {10u, 20u})
        EXPECT_FALSE(modele.get_PDC(pdc)->get_reservationUnite()->estActive()) << pdc;
}

TEST_F(ActionsOcppSms, RemoteStartsRecordedForTheScreens)
{
    for (const auto& [texte, idTag] : std::vector<std::pair<std::string, std::string>>{
             {"SMSOPE303;TAG9;12", "TAG9"}, {"SMSOPE204;12", "FORCED"}}) {
        PDC_Infos_OCPP* ocpp = pdcA()->get_infosOCPP();
        ocpp->set_demarrage_distant(false);
        const std::string lignes = executer(texte);
        EXPECT_TRUE(contient(lignes, A("[ACTION][STARTTRANSACTION] id(" + idTag +
                                       ") connectorId(12)")))
            << lignes;
        EXPECT_TRUE(ocpp->get_demarrage_distant()) << lignes;
        EXPECT_EQ(ocpp->get_demarrage_distant_id(), idTag);
        EXPECT_EQ(ocpp->get_demarrage_distant_connecteur(), 12);
    }
}

// A start the OCPP logic refuses: its reason, then the command's refusal.
TEST_F(ActionsOcppSms, ARefusedStartSaysSoAfterItsReason)
{
    infos.set_SkipUserActionsOnRemoteStartTxRequests(true, false);
    const std::string lignes = executer("SMSOPE303;TAG9;10");
    const std::size_t raison = lignes.find(A(
        "[ACTION][STARTTRANSACTION] connectorId 10 is not allowed when RemoteStartTransaction is an order",
        "[ X ]"));
    const std::size_t refus = lignes.find(A("[ACTION][STARTTRANSACTION] -> Rejected", "[ X ]"));
    ASSERT_NE(raison, std::string::npos) << lignes;
    ASSERT_NE(refus, std::string::npos) << lignes;
    EXPECT_LT(raison, refus);
}

TEST_F(ActionsOcppSms, RemoteStopFindsTheTransactionOnEveryLane)
{
    for (unsigned id : {11u, 12u, 21u, 22u})
        listeVoies.push_back(new VoieDeCharge(0, id, true, nullptr, gestion.get(), &modele));
    listeVoies[2]->compterLancement();
    listeVoies[2]->get_infosTransaction()->set_transactionId(55);
    const std::string lignes = executer("SMSOPE305;55");
    EXPECT_TRUE(contient(lignes, A("[ACTION][STOPTRANSACTION] transactionId(55)"))) << lignes;
    PDC_Infos_OCPP* ocpp = pdcB()->get_infosOCPP();
    EXPECT_TRUE(ocpp->get_arret_distant()) << lignes;
    EXPECT_EQ(ocpp->get_arret_distant_voie(), 21);
    EXPECT_EQ(listeVoies[2]->get_etatCommande(), RAISON_REMOTE);
    EXPECT_FALSE(pdcA()->get_infosOCPP()->get_arret_distant());

    const std::string absente = executer("SMSOPE305;56");
    EXPECT_TRUE(contient(absente, "transactionId: 56 - no match found")) << absente;
}

TEST_F(ActionsOcppSms, ChargeStopsReachOnlyLaunchedCharges)
{
    for (unsigned id : {11u, 12u, 21u})
        listeVoies.push_back(new VoieDeCharge(0, id, true, nullptr, gestion.get(), &modele));
    for (int i : {0, 1}) {
        listeVoies[i]->compterLancement();
        listeVoies[i]->set_chargeLancee(true);
    }
    // One connector: only its lane; 21 has only a session, never a launched charge.
    std::string lignes = executer("SMSOPE205;12");
    EXPECT_TRUE(contient(lignes, A("[ACTION][STOPCHARGE] connectorId(12)"))) << lignes;
    EXPECT_EQ(listeVoies[0]->get_commande(), 0);
    EXPECT_EQ(listeVoies[1]->get_commande(), COMMANDE_ARRET);
    EXPECT_EQ(listeVoies[1]->get_etatCommande(), RAISON_REMOTE);
    // Every launched charge.
    lignes = executer("SMSOPE207;");
    EXPECT_EQ(listeVoies[0]->get_commande(), COMMANDE_ARRET);
    EXPECT_EQ(listeVoies[2]->get_commande(), 0);
}

TEST_F(ActionsOcppSms, ClearCacheEmptiesTheWhiteListOfEveryChargePoint)
{
    ListeUtilisateurs& liste = *gestion->get_liste_utilisateurs();
    ASSERT_TRUE(liste_utilisateurs_inscrire(liste, LISTE_BLANCHE, "B1", "", std::nullopt, 10));
    ASSERT_TRUE(liste_utilisateurs_inscrire(liste, LISTE_BLANCHE, "B2", "", std::nullopt, 20));
    ASSERT_TRUE(liste_utilisateurs_inscrire(liste, LISTE_NOIRE, "N1", "", std::nullopt, 20));
    const std::string lignes = executer("SMSOPE301;");
    EXPECT_TRUE(contient(lignes, A("[ACTION][CLEARCACHE] "))) << lignes;
    EXPECT_FALSE(liste_utilisateurs_valider(liste, LISTE_BLANCHE, "B1", 10));
    EXPECT_FALSE(liste_utilisateurs_valider(liste, LISTE_BLANCHE, "B2", 20));
    // Only the white lists: the black list stays.
    EXPECT_TRUE(liste_utilisateurs_refuse(liste, "N1", 20));
}

// ---------------------------------------------------------------------------------------------
// The identifier received by SMS.

struct CasIdentifiant {
    const char* nom;
    bool smsActif;
    const char* fichier;  // null: no file
    const char* remis;    // what the screens get ("": nothing)
    const char* apres;    // the file afterwards (null: absent)
    std::vector<std::string> lignes;  // lines expected
};

class IdentifiantSms : public ContexteEssai, public testing::WithParamInterface<CasIdentifiant> {};

TEST_P(IdentifiantSms, HandedOnceToTheScreens)
{
    const CasIdentifiant& c = GetParam();
    essai.preparerBoucle();
    infos.set_sms_enable(c.smsActif, false);
    if (c.fichier != nullptr)
        racine.ecrire("/home/root/reception_sms.txt", c.fichier);
    const std::string lignes = sortie([&] { contexte.lireIdentifiantSMS(); });
    EXPECT_EQ(contexte.get_meg()->sms_ID(), c.remis) << lignes;
    if (c.apres == nullptr) {
        EXPECT_FALSE(racine.existe("/home/root/reception_sms.txt"));
    } else {
        EXPECT_EQ(racine.lire("/home/root/reception_sms.txt"), c.apres);
    }
    for (const std::string& ligne : c.lignes)
        EXPECT_TRUE(contient(lignes, ligne)) << ligne << "\n" << lignes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdentifiantSms,
    testing::Values(
        CasIdentifiant{"LinesJoined", true, "abc\ndef\n", "abcdef", "",
                       {"[    CTX] le fichier reception_sms.txt contient abcdef (taille 6)\n"}},
        CasIdentifiant{"OnlyALineEnd", true, "\n", "", "\n", {}},
        CasIdentifiant{"Missing", true, nullptr, "", nullptr, {}},
        CasIdentifiant{"SmsOff", false, "abc\n", "", "abc\n", {}},
        CasIdentifiant{"TwentyCharacters", true, "12345678901234567890", "12345678901234567890", "",
                       {}},
        CasIdentifiant{"TooLong", true, "123456789012345678901", "", "",
                       {"[ X ][    CTX] identifiant reçu par SMS refusé"}},
        CasIdentifiant{"ControlCharacter", true, "ab\x1b[2Jc", "", "",
                       {"[    CTX] le fichier reception_sms.txt contient ab?[2Jc (taille 7)\n",
                        "[ X ][    CTX] identifiant reçu par SMS refusé"}},
        CasIdentifiant{"CrlfLineEnds", true, "abc\r\ndef\r\n", "abcdef", "",
                       {"[    CTX] le fichier reception_sms.txt contient abcdef (taille 6)\n"}},
        CasIdentifiant{"CarriageReturnInsideALine", true, "ab\rc\n", "", "",
                       {"[ X ][    CTX] identifiant reçu par SMS refusé"}}),
    [](const testing::TestParamInfo<CasIdentifiant>& i) { return std::string(i.param.nom); });

TEST_F(IdentifiantSms, ListFiles)
{
    racine.ecrire("/home/root/liste_1.txt", "A1\nB2\r\nC3");
    EXPECT_TRUE(test_ID_estEnListe("A1", "liste_1"));
    EXPECT_TRUE(test_ID_estEnListe("C3", "liste_1"));
    EXPECT_TRUE(test_ID_estEnListe("B2", "liste_1"));
    EXPECT_FALSE(test_ID_estEnListe("B2\r", "liste_1"));
    EXPECT_FALSE(test_ID_estEnListe("A", "liste_1"));
    std::string lignes = sortie([&] { EXPECT_FALSE(test_ID_estEnListe("A1", "absente")); });
    EXPECT_TRUE(contient(lignes, "[ X ][    CTX] [test_ID_estEnListe] Impossible d'ouvrir le "
                                 "fichier absente.txt en lecture"))
        << lignes;
    // Only letters, digits, "_" and "-" make a base name: no other folder is reached.
    racine.ecrire("/home/autre.txt", "A1\n");
    std::string contenu = "inchangé";
    for (const char* nom : {"../autre", "a/b", "", "a.b"}) {
        EXPECT_FALSE(test_ID_estEnListe("A1", nom)) << nom;
        EXPECT_FALSE(lireFichierTexte(nom, contenu)) << nom;
        viderFichierTexte(nom);
    }
    EXPECT_EQ(contenu, "inchangé");
    EXPECT_EQ(racine.lire("/home/autre.txt"), "A1\n");
}

// A file the step reads but cannot empty (a link in its place, which the truncation never
// follows): its identifier is handed once and the file is not read into the log again, while
// the step tries every 100 ms to empty it; the failure is logged when it starts, then a minute
// apart on the station clock with the count so far. A new text is a new SMS: handed, and once
// the file could be emptied, its next failure is logged at once.
TEST_F(IdentifiantSms, AFileThatCannotBeEmptiedIsHandedOnceAndItsFailuresLoggedAMinuteApart)
{
    plateforme::ManualClock horloge;
    plateforme::installerHorloge(&horloge);
    essai.preparerBoucle();
    infos.set_sms_enable(true, false);
    MEG& meg = *contexte.get_meg();
    const std::string fichier = racine.chemin("/home/root/reception_sms.txt");
    auto lier = [&](const std::string& texte) {
        racine.ecrire("/home/root/sms_recu.txt", texte);
        std::filesystem::remove(fichier);
        ASSERT_EQ(::symlink(racine.chemin("/home/root/sms_recu.txt").c_str(), fichier.c_str()), 0);
    };
    lier("ID-SMS\n");
    std::vector<std::string> remis;
    const std::string lignes = sortie([&] {
        for (int passe = 0; passe < 1300; ++passe) {
            contexte.lireIdentifiantSMS();
            if (!meg.sms_ID().empty())
                remis.push_back(meg.sms_ID());
            meg.raz_sms_ID();
            horloge.advance(std::chrono::milliseconds(100));
        }
    });
    EXPECT_EQ(remis, std::vector<std::string>{"ID-SMS"});
    EXPECT_EQ(racine.lire("/home/root/sms_recu.txt"), "ID-SMS\n");
    EXPECT_EQ(compter(lignes, "le fichier reception_sms.txt contient ID-SMS (taille 6)\n"), 1)
        << lignes;
    const std::string echec = "[ X ][    CTX] le fichier reception_sms.txt ne peut pas etre vidé - "
                              "ECHEC: " + std::string(std::strerror(ELOOP));
    EXPECT_EQ(compter(lignes, echec + "\n"), 1) << lignes;
    EXPECT_EQ(compter(lignes, echec + " (601 échecs)\n"), 1) << lignes;
    EXPECT_EQ(compter(lignes, echec + " (1201 échecs)\n"), 1) << lignes;
    EXPECT_EQ(compter(lignes, "\n"), 4) << lignes;

    // Another SMS in the linked file: handed; a file in place of the link: handed and emptied.
    remis.clear();
    std::string suite = sortie([&] {
        racine.ecrire("/home/root/sms_recu.txt", "ID-2\n");
        contexte.lireIdentifiantSMS();
        remis.push_back(meg.sms_ID());
        std::filesystem::remove(fichier);
        racine.ecrire("/home/root/reception_sms.txt", "ID-3\n");
        contexte.lireIdentifiantSMS();
        remis.push_back(meg.sms_ID());
    });
    EXPECT_EQ(remis, (std::vector<std::string>{"ID-2", "ID-3"}));
    EXPECT_EQ(racine.lire("/home/root/reception_sms.txt"), "");
    EXPECT_EQ(compter(suite, "ECHEC"), 0) << suite;
    lier("ID-4\n");
    suite = sortie([&] { contexte.lireIdentifiantSMS(); });
    EXPECT_EQ(meg.sms_ID(), "ID-4");
    EXPECT_EQ(compter(suite, echec + "\n"), 1) << suite;
    // The step's state left as a file emptied leaves it.
    std::filesystem::remove(fichier);
    racine.ecrire("/home/root/reception_sms.txt", "ID-5\n");
    sortie([&] { contexte.lireIdentifiantSMS(); });
    EXPECT_EQ(racine.lire("/home/root/reception_sms.txt"), "");
}

}  // namespace
