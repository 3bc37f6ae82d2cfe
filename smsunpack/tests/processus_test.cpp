// smsunpack run as a process: command line, outputs, the segment read
// back, a lock held by another process, and every exit status.

#include "outils_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

using namespace test_sms;

namespace {

// Exit statuses the tests expect. ARRET covers runs that stop before decoding: no input, version,
// or help.
constexpr int SUCCES = 0;
constexpr int ARRET = 1;
constexpr int ECHEC_DECODAGE = 2;
constexpr int ECHEC_INITIALISATION = 3;
constexpr int ECHEC_TIMEOUT = 4;
constexpr int ECHEC_EXPORT = 5;

// Each test runs under its own station root, so that the default output file is
// <root>/home/root/sms.txt.
class ProcessusSms : public ::testing::Test {
protected:
    // Tests expect the program's default file under this root, so that each test writes only
    // inside its own folders.
    void SetUp() override
    {
        ::setenv("STATION_ROOT", racine_.chemin().c_str(), 1);
        // The home/root folder is created here because the default-file tests expect the write to
        // succeed there.
        std::filesystem::create_directories(racine_ / "home/root");
    }
    void TearDown() override { ::unsetenv("STATION_ROOT"); }

    std::string fichier_par_defaut() const { return racine_ / "home/root/sms.txt"; }

    // Two separate folders keep the default file in racine_ apart from the explicit outputs and
    // locks in dossier_, so checks for the absence of the default file are not confused.
    DossierTemporaire racine_;
    DossierTemporaire dossier_;
};

// The seconds the program itself saw pass between its first line holding `depuis` and its first
// line holding `jusqua`, by the clock of its log headers ("[dd/mm/YYYY - HH:MM:SS] ..."): what it
// waited, without the time a loaded machine takes to start it. -1 when a line is missing.
long secondes_entre(const std::string& sortie, const std::string& depuis, const std::string& jusqua)
{
    // The first line holding the text and starting with '[' is used. The time is read from offset
    // 14, past "[dd/mm/yyyy - ", so "13:02:07" gives 3600*13 + 60*2 + 7 = 46927 seconds.
    const auto seconde = [&](const std::string& texte) {
        std::istringstream lignes(sortie);
        for (std::string l; std::getline(lignes, l);) {
            int h = 0, m = 0, sec = 0;
            if (l.find(texte) != std::string::npos && l.size() > 22 && l[0] == '[' &&
                std::sscanf(l.c_str() + 14, "%d:%d:%d", &h, &m, &sec) == 3)
                return 3600L * h + 60L * m + sec;
        }
        return -1L;
    };
    const long debut = seconde(depuis);
    const long fin = seconde(jusqua);
    if (debut < 0 || fin < 0)
        return -1;
    // Adding a day before the modulo handles a run that crosses midnight: from 23:59:58 to
    // 00:00:03, (3 - 86398 + 86400) % 86400 = 5.
    return (fin - debut + 86400) % 86400;
}

const std::string BANNIERE = "[KORVALEN] Décryptage des SMS";
const std::string VERSION = "[KORVALEN] Version: Z000352QH0";
const std::string AIDE_ENTREE =
    "[x] donner le message avec -i <280 caractères hexadécimaux> (-h: toutes les options)";

}  // namespace

TEST_F(ProcessusSms, SansArgument)
{
    const Execution e = executer({});
    EXPECT_EQ(e.statut, ARRET);
    // What to give follows what is missing.
    EXPECT_EQ(sans_entetes(e.sortie),
              BANNIERE + "\n" + VERSION + "\n[x] entrée: chaine manquante - arret\n" + AIDE_ENTREE +
                  "\n");
    // Every line but the bare ones carries the prefix.
    EXPECT_EQ(compter(e.sortie, "] [SMSUNPACK] "), 4);
    // Without input nothing is decoded, so no default file appears.
    EXPECT_FALSE(existe(fichier_par_defaut()));
}

TEST_F(ProcessusSms, VersionPartoutArrete)
{
    const std::string message = encoder(R"({"type":200})").hexa;
    // -v placed among other options still stops the run after the input line, which shows only the
    // first four characters; no output file is written.
    const Execution e = executer({"-i", message, "-v", "-o", dossier_ / "x"});
    EXPECT_EQ(e.statut, ARRET);
    EXPECT_EQ(sans_entetes(e.sortie),
              BANNIERE + "\n" + VERSION + "\n[-] entrée: chaine de caractère (002e...)\n");
    EXPECT_FALSE(existe(dossier_ / "x"));
    EXPECT_FALSE(existe(fichier_par_defaut()));
}

TEST_F(ProcessusSms, Aide)
{
    const std::string usage =
        "[ ***  Arguments:                                                          \n"
        "[  -v                            afficher version                          \n"
        "[  -i  (ou --input)              puis chaine (hex) à décoder               \n"
        "[ ***  Facultatif:                                                         \n"
        "[  -o  (ou --outputfile)         puis chemin vers fichier de sortie        \n"
        "[  -m  (ou --sharedmemory)       puis chemin vers mémoire partagée         \n"
        "[  -l  (ou --sharedmemorylock)   puis chemin vers lock de mémoire partagée \n";
    // Help wins over a given input, and the usage lines are compared exactly, padding spaces
    // included.
    for (const std::string option : {"-h", "--help"}) {
        const Execution e = executer({option, "-i", "abc"});
        EXPECT_EQ(e.statut, ARRET);
        EXPECT_EQ(sans_entetes(e.sortie), BANNIERE + "\n" + VERSION + "\n" + usage);
    }
    // "-h" as the value of an option is a value, not the option.
    const Execution valeur = executer({"-o", "-h"});
    // Here "-h" is the output file path, and the run stops for lack of input.
    EXPECT_TRUE(contient_ligne(valeur.sortie, "[-] sortie: fichier (-h)"));
    EXPECT_TRUE(contient_ligne(valeur.sortie, "[x] entrée: chaine manquante - arret"));
    EXPECT_TRUE(contient_ligne(valeur.sortie, AIDE_ENTREE));
    EXPECT_EQ(valeur.statut, ARRET);
}

TEST_F(ProcessusSms, EntreeCourteLongueEtDonneeDeuxFois)
{
    const auto m = encoder_tous({R"({"type":201})", R"({"type":202,"variables":["1"]})"});
    // A short input gets past the command line but fails decoding, giving status 2.
    Execution e = executer({"--input", "abc"});
    EXPECT_TRUE(contient_ligne(e.sortie, "[-] entrée: chaine de caractère (abc...)"));
    EXPECT_TRUE(contient_ligne(e.sortie, "[x] Décodage       - ECHEC"));
    EXPECT_EQ(e.statut, ECHEC_DECODAGE);

    // Given twice, the last -i is the one kept: the record is m[1]'s "202;1".
    e = executer({"-i", m[0].hexa, "-i", m[1].hexa, "-o", dossier_ / "sms.txt"});
    EXPECT_TRUE(contient_ligne(e.sortie, "[-] entrée: chaine de caractère (0036...)"));
    EXPECT_TRUE(contient_ligne(e.sortie, "[ ] Décodage       - OK (202;1)"));
    EXPECT_EQ(lire_fichier(dossier_ / "sms.txt"), "202;1");
    EXPECT_EQ(e.statut, SUCCES);

    // An option without its value at the end of the line is taken as absent.
    e = executer({"-i", m[0].hexa, "-o", dossier_ / "autre.txt", "-o"});
    // The trailing "-o" is ignored, and the earlier value autre.txt receives the record.
    EXPECT_EQ(e.statut, SUCCES);
    EXPECT_EQ(lire_fichier(dossier_ / "autre.txt"), "201;");
}

TEST_F(ProcessusSms, FichierParDefautSousLaRacine)
{
    // Without -o or -m, the record goes to the default file under the station root.
    const Execution e = executer({"-i", encoder(R"({"type":304,"variables":["2","Inoperative"]})").hexa});
    EXPECT_EQ(e.statut, SUCCES) << e.sortie;
    EXPECT_TRUE(contient_ligne(e.sortie, "[-] sortie: non précisée -> vers fichier par défaut (" +
                                             fichier_par_defaut() + ")"));
    EXPECT_TRUE(contient_ligne(e.sortie, "[ ] Initialisation"));
    EXPECT_TRUE(contient_ligne(e.sortie, "[ ] Décodage"));
    EXPECT_TRUE(contient_ligne(e.sortie, "[ ] Décodage       - OK (304;2;Inoperative)"));
    EXPECT_EQ(lire_fichier(fichier_par_defaut()), "304;2;Inoperative");
    EXPECT_EQ(mode_fichier(fichier_par_defaut()), 0600u);
}

TEST_F(ProcessusSms, FichierDonneSansFinDeLigneEtEnMode0600)
{
    const std::string fichier = dossier_ / "sortie.txt";
    // The old content is longer and has mode 0644, so the result shows the file was fully replaced
    // and set to mode 0600.
    ecrire_fichier(fichier, "ancien contenu plus long", 0644);
    const Execution e = executer(
        {"--outputfile", fichier, "-i", encoder(R"({"type":305,"variables":["17"]})").hexa});
    EXPECT_EQ(e.statut, SUCCES) << e.sortie;
    EXPECT_TRUE(contient_ligne(e.sortie, "[-] sortie: fichier (" + fichier + ")"));
    EXPECT_FALSE(contient(e.sortie, "fichier par défaut"));
    EXPECT_EQ(lire_fichier(fichier), "305;17");
    EXPECT_EQ(mode_fichier(fichier), 0600u);
    EXPECT_FALSE(existe(fichier_par_defaut()));
    // Written atomically: no temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dossier_.chemin()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(ProcessusSms, MessageRefuseNeVidePasLeFichier)
{
    const std::string fichier = dossier_ / "sms.txt";
    ecrire_fichier(fichier, "204;pas encore lu", 0600);
    const Execution e = executer(
        {"-o", fichier, "-i", encoder(R"({"type":204,"variables":["1"],"crc_xor":1})").hexa});
    EXPECT_EQ(e.statut, ECHEC_DECODAGE);
    EXPECT_TRUE(contient_ligne(e.sortie, "[x] Décodage       - ECHEC"));
    EXPECT_TRUE(contient(e.sortie, "[x] [MessageSMS] Erreur: [CRC32 dans enveloppe != CRC32 calculé]"));
    EXPECT_EQ(lire_fichier(fichier), "204;pas encore lu");
}

TEST_F(ProcessusSms, VariableContenantLeSeparateurRefusee)
{
    // Joined by ";", such a variable would shift the fields after it (the login read as the
    // password).
    const std::string fichier = dossier_ / "sms.txt";
    // The separator appears in the first variable, in the last one, and in a type 103 address.
    // Each must be refused before any file is created.
    for (const std::string variables : {R"(["ap;n","login","pass"])", R"(["apn","login","pa;ss"])",
                                        R"(["ws://cs/o;cpp","1.6","x"])"}) {
        const std::string type = variables.find("ws:") != std::string::npos ? "103" : "100";
        const Execution e = executer(
            {"-o", fichier, "-i",
             encoder(R"({"type":)" + type + R"(,"variables":)" + variables + "}").hexa});
        EXPECT_EQ(e.statut, ECHEC_DECODAGE) << e.sortie;
        EXPECT_TRUE(contient(e.sortie, "Erreur: [Variable contenant le séparateur ;]")) << e.sortie;
        EXPECT_FALSE(existe(fichier));
    }
}

TEST_F(ProcessusSms, FichierImpossibleAEcrire)
{
    const std::string fichier = dossier_ / "absent/sms.txt";
    const Execution e = executer(
        {"-o", fichier, "-i", encoder(R"({"type":100,"variables":["apn","lg","Secr3tPw"]})").hexa});
    EXPECT_EQ(e.statut, ECHEC_EXPORT);
    EXPECT_TRUE(contient_ligne(e.sortie, "[x] [DECODEUR][EXPORT][FILE] erreur durant l'export du "
                                         "message: 100;apn;***;***"));
    EXPECT_FALSE(contient(e.sortie, "Secr3tPw"));
}

TEST_F(ProcessusSms, SegmentSansLockNiFichier)
{
    NomSegment nom;
    // -m without -l cannot open the segment, and a segment given on the command line still
    // excludes the default file.
    const Execution e = executer({"-i", encoder(R"({"type":206})").hexa, "-m", nom.nom()});
    EXPECT_TRUE(contient_ligne(e.sortie, "[-] sortie: mémoire partagée (" + nom.nom() + ")"));
    EXPECT_TRUE(contient_ligne(e.sortie, "[-] sortie: mémoire partagée -> informations manquantes"));
    EXPECT_FALSE(contient(e.sortie, "fichier par défaut"));
    // Decoding still runs; the record reaches no output at all.
    EXPECT_TRUE(contient_ligne(e.sortie, "[ ] Décodage       - OK (206;)"));
    EXPECT_TRUE(contient_ligne(e.sortie, "[x] Export -> aucune sortie renseignée"));
    EXPECT_FALSE(existe(fichier_par_defaut()));
    // An empty read shows the segment was never created.
    EXPECT_EQ(lire_segment(nom.nom()), "");
    // Nothing to wait for: the export ends at once, never by its time-out.
    EXPECT_EQ(e.statut, ECHEC_EXPORT);
    EXPECT_FALSE(contient(e.sortie, "timeout")) << e.sortie;
}

TEST_F(ProcessusSms, LockSansSegment)
{
    const std::string lock = dossier_ / "lock";
    // -l without -m is reported but ignored: no lock line and no lock file, and the record goes to
    // the default file.
    const Execution e = executer({"-l", lock, "-i", encoder(R"({"type":207})").hexa});
    EXPECT_TRUE(contient_ligne(e.sortie, "[-] sortie: mémoire partagée - lock (" + lock + ")"));
    EXPECT_TRUE(contient_ligne(e.sortie, "[-] sortie: non précisée -> vers fichier par défaut (" +
                                             fichier_par_defaut() + ")"));
    EXPECT_TRUE(contient_ligne(e.sortie, "[-] sortie: mémoire partagée -> informations manquantes"));
    EXPECT_FALSE(contient(e.sortie, "[LOCK]"));
    EXPECT_FALSE(existe(lock));
    EXPECT_EQ(lire_fichier(fichier_par_defaut()), "207;");
    EXPECT_EQ(e.statut, SUCCES);
}

// Two runs share one segment and one lock: the first creates both and writes a long record; the
// second writes a shorter record over it.
TEST_F(ProcessusSms, SegmentRelu)
{
    NomSegment nom;
    const std::string lock = dossier_ / "lock";
    const std::string fichier = dossier_ / "sms.txt";
    const auto m = encoder_tous({R"({"type":302,"variables":["1","2","idTag-0123456789-ABCDEF","7"]})",
                            R"({"type":303,"variables":["1","TAG"]})"});

    Execution e = executer({"--sharedmemory", nom.nom(), "--sharedmemorylock", lock, "-i",
                            m[0].hexa, "-o", fichier});
    EXPECT_EQ(e.statut, SUCCES) << e.sortie;
    const std::string premier = "302;1;2;idTag-0123456789-ABCDEF;7";
    EXPECT_TRUE(contient_ligne(e.sortie, "Mémoire partagée: " + nom.nom()));
    EXPECT_TRUE(contient_ligne(e.sortie, "Mémoire partagée: segment alloué (501 octets)"));
    EXPECT_TRUE(contient_ligne(e.sortie, "[LOCK] open (" + lock + ")"));
    EXPECT_TRUE(contient_ligne(e.sortie, "[LOCK] new file: " + lock));
    EXPECT_TRUE(contient_ligne(e.sortie, "[ ] Report en mémoire partagée - OK"));
    mode_t mode = 0;
    std::string contenu = lire_segment(nom.nom(), &mode);
    ASSERT_EQ(contenu.size(), 501u);
    EXPECT_EQ(contenu.substr(0, premier.size() + 1), premier + '\0');
    // From the record's length to the end, the segment holds only zeros, the terminator included.
    EXPECT_EQ(contenu.substr(premier.size()), std::string(501 - premier.size(), '\0'));
    EXPECT_EQ(mode, 0600u);
    EXPECT_EQ(mode_fichier(lock), 0600u);
    EXPECT_EQ(lire_fichier(fichier), premier);

    // A shorter record: the new characters, a 0 byte, then the tail of the old record.
    e = executer({"-m", nom.nom(), "-l", lock, "-i", m[1].hexa});
    EXPECT_EQ(e.statut, SUCCES) << e.sortie;
    // The second run finds the lock file already there, so no "new file" line appears.
    EXPECT_FALSE(contient(e.sortie, "[LOCK] new file"));
    EXPECT_FALSE(existe(fichier_par_defaut()));  // a segment was given: no default file
    contenu = lire_segment(nom.nom());
    // Trace: premier is 33 characters long. "303;1;TAG" fills offsets 0 to 8, and its 0 sits at
    // offset 9. Offsets 10 to 32 keep premier.substr(10), and offset 33 keeps the old 0.
    EXPECT_EQ(contenu.substr(0, premier.size() + 1),
              std::string("303;1;TAG") + '\0' + premier.substr(10) + '\0');
}

TEST_F(ProcessusSms, CaractereDeCodeZero)
{
    NomSegment nom;
    const std::string fichier = dossier_ / "sms.txt";
    const Execution e = executer({"-m", nom.nom(), "-l", dossier_ / "lock", "-o", fichier, "-i",
                                  encoder(R"({"type":303,"tailles":[8,7],"variables":["X9","Z"]})").hexa});
    EXPECT_EQ(e.statut, SUCCES) << e.sortie;
    // The file receives every byte; the segment's copy ends at the character of code 0.
    EXPECT_EQ(lire_fichier(fichier), std::string("303;X\0;Z", 8));
    // The segment gets "303;X" and its 0 at offset 5; offset 6 is still 0 from the new segment.
    EXPECT_EQ(lire_segment(nom.nom()).substr(0, 7), std::string("303;X\0\0", 7));
}

TEST_F(ProcessusSms, MessageRefuseNeTouchePasLeSegment)
{
    NomSegment nom;
    remplir_segment(nom.nom(), std::string("101;non lu") + '\0', 501);
    const Execution e = executer({"-m", nom.nom(), "-l", dossier_ / "lock", "-i",
                                  encoder(R"({"type":101,"type_entete":102})").hexa});
    EXPECT_EQ(e.statut, ECHEC_DECODAGE);
    EXPECT_TRUE(contient(e.sortie, "[Type dans enveloppe != type dans données-entete]"));
    EXPECT_FALSE(contient(e.sortie, "Report en mémoire partagée"));
    EXPECT_EQ(lire_segment(nom.nom()).substr(0, 11), std::string("101;non lu") + '\0');
}

TEST_F(ProcessusSms, SegmentImpossibleAOuvrir)
{
    const std::string fichier = dossier_ / "sms.txt";
    ecrire_fichier(fichier, "inchangé", 0600);
    const Execution e = executer({"-m", "/mauvais/nom", "-l", dossier_ / "lock", "-o", fichier,
                                  "-i", encoder(R"({"type":200})").hexa});
    EXPECT_EQ(e.statut, ECHEC_INITIALISATION);
    EXPECT_TRUE(contient(e.sortie, "Mémoire partagée: open -> échec: "));
    EXPECT_TRUE(contient_ligne(e.sortie, "[x] Initialisation - ECHEC"));
    EXPECT_FALSE(contient(e.sortie, "[ ] Décodage"));
    EXPECT_FALSE(contient(e.sortie, "[LOCK]"));
    EXPECT_EQ(lire_fichier(fichier), "inchangé");
}

TEST_F(ProcessusSms, LienALaPlaceDuLockRefuse)
{
    const std::string lock = dossier_ / "lock";
    const std::string cible = dossier_ / "cible";
    for (const bool cible_existe : {true, false}) {
        NomSegment nom;
        std::filesystem::remove(lock);
        std::filesystem::remove(cible);
        if (cible_existe)
            ecrire_fichier(cible, "contenu", 0644);
        std::filesystem::create_symlink(cible, lock);
        // A link at the lock path fails initialisation, and the link and its target stay as they
        // were. The segment already exists with 501 zero bytes.
        const Execution e =
            executer({"-m", nom.nom(), "-l", lock, "-i", encoder(R"({"type":200})").hexa});
        EXPECT_EQ(e.statut, ECHEC_INITIALISATION) << e.sortie;
        EXPECT_TRUE(contient_ligne(e.sortie, "[LOCK] [x] (" + lock + ") lien symbolique refusé"));
        EXPECT_TRUE(contient_ligne(e.sortie, "[x] Initialisation - ECHEC"));
        EXPECT_FALSE(contient(e.sortie, "[LOCK] new file"));
        EXPECT_EQ(lire_segment(nom.nom()), std::string(501, '\0'));
        // The link and its target are left as they were.
        EXPECT_TRUE(std::filesystem::is_symlink(lock));
        EXPECT_EQ(existe(cible), cible_existe);
        if (cible_existe) {
            EXPECT_EQ(lire_fichier(cible), "contenu");
            EXPECT_EQ(mode_fichier(cible), 0644u);
        }
    }
}

TEST_F(ProcessusSms, VerrouTenuDeuxSecondes)
{
    NomSegment nom;
    const std::string lock = dossier_ / "lock";
    const std::string message = encoder(R"({"type":203,"variables":["2"]})").hexa;
    // The holder keeps the lock for 2 s. The program must wait, then write with status 0; the 1900
    // ms floor allows for timer granularity.
    DetenteurVerrou detenteur(lock, std::chrono::seconds(2));
    const Execution e = executer({"-m", nom.nom(), "-l", lock, "-i", message});
    EXPECT_EQ(e.statut, SUCCES) << e.sortie;
    EXPECT_GE(e.duree, std::chrono::milliseconds(1900));
    // Written once the lock was free, before the 5 s wait was over, by the program's own clock
    // (to the second).
    EXPECT_LE(secondes_entre(e.sortie, "[ ] Décodage       - OK", "Report en mémoire partagée - OK"),
              5)
        << e.sortie;
    EXPECT_TRUE(contient_ligne(e.sortie, "[ ] Report en mémoire partagée - OK"));
    EXPECT_FALSE(contient(e.sortie, "timeout"));
    EXPECT_EQ(lire_segment(nom.nom()).substr(0, 6), std::string("203;2") + '\0');
}

TEST_F(ProcessusSms, VerrouTenuPourToujours)
{
    NomSegment nom;
    const std::string lock = dossier_ / "lock";
    const std::string fichier = dossier_ / "sms.txt";
    DetenteurVerrou detenteur(lock, std::chrono::milliseconds(0));
    const Execution e = executer({"-m", nom.nom(), "-l", lock, "-o", fichier, "-i",
                                  encoder(R"({"type":301})").hexa});
    // A lock held for good ends the run with status 4 and the timeout line. By the program's log
    // clock, 6 to 9 seconds pass between the decoding line and the timeout.
    EXPECT_EQ(e.statut, ECHEC_TIMEOUT) << e.sortie;
    EXPECT_TRUE(contient_ligne(e.sortie, "[x] Export -> échec, timeout"));
    EXPECT_FALSE(contient(e.sortie, "Report en mémoire partagée - OK"));
    // More than 5 whole seconds by the one-second clock: 6 whole seconds after the export began,
    // by the program's own clock (to the second), with room for the wake-ups a loaded machine
    // delays; the start of the process is not counted.
    EXPECT_GE(e.duree, std::chrono::seconds(5));
    const long attente =
        secondes_entre(e.sortie, "[ ] Décodage       - OK", "[x] Export -> échec, timeout");
    EXPECT_GE(attente, 6) << e.sortie;
    EXPECT_LE(attente, 9) << e.sortie;
    // The segment was not written; the file was (it needs no lock).
    EXPECT_EQ(lire_segment(nom.nom()), std::string(501, '\0'));
    // Writing the file needs no lock, so the file gets the record while the segment stays all
    // zeros.
    EXPECT_EQ(lire_fichier(fichier), "301;");
}

TEST_F(ProcessusSms, SecretsAbsentsDeLaConsole)
{
    NomSegment nom;
    const std::string fichier = dossier_ / "sms.txt";
    const MessageOracle m =
        encoder(R"({"type":100,"variables":["m2m.operateur","identifiant7","MotDePasse!42"]})");
    const Execution e = executer({"-i", m.hexa, "-o", fichier, "-m", nom.nom(), "-l", dossier_ / "lock"});
    EXPECT_EQ(e.statut, SUCCES) << e.sortie;
    EXPECT_TRUE(contient_ligne(e.sortie, "[ ] Décodage       - OK (100;m2m.operateur;***;***)"));
    EXPECT_FALSE(contient(e.sortie, "identifiant7"));
    EXPECT_FALSE(contient(e.sortie, "MotDePasse!42"));
    EXPECT_FALSE(contient(e.sortie, m.hexa.substr(88)));
    const std::string record = "100;m2m.operateur;identifiant7;MotDePasse!42";
    EXPECT_EQ(lire_fichier(fichier), record);
    EXPECT_EQ(mode_fichier(fichier), 0600u);
    EXPECT_EQ(lire_segment(nom.nom()).substr(0, record.size() + 1), record + '\0');
}
