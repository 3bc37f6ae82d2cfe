// The OCPP client's remote transfers against the scripted central system: the planners' reading
// of locations (what the tool is then given, what is refused and why, no password in the log,
// the clamps), the download check's failure table with the files it leaves, and the statuses
// the central system receives under the identity of the charge point that asked.

#include "Contexte/voiedecharge.h"
#include "Esclaves/esclave.h"
#include "client_soap_essai.h"
#include "disque_station.h"
#include "ocpp/gestion_ocpp.h"
#include "ocpp/message_ocpp.h"
#include "ocpp/file_messages_ocpp.h"
#include "ocpp/parseur_xml_ocpp.h"
#include "ocpp/requetes_persistantes_ocpp.h"
#include "ocpp/serveur_soap_ocpp.h"
#include "ocpp/transferts_ocpp.h"
#include "ocpp_essai.h"
#include "remote_management/firmware_updator.h"
#include "remote_management/gestion_transferts.h"
#include "transferts_essai.h"

#include <algorithm>
#include <functional>
#include <cctype>
#include <cstdio>
#include <optional>
#include <regex>

namespace {

// A firmware archive's content and its MD5 (md5sum of "firmware\n").
const char* const CONTENU = "firmware\n";
const char* const MD5 = "8f669f515cc39f1e5ffeb442adf07d08";

class TransfertsOcpp : public OcppEssai {
protected:
    void SetUp() override
    {
        OcppEssai::SetUp();
        horloge.setWall(std::chrono::system_clock::now());
        installerOutilFactice(racine);
        installer_outil_transfert({});
        copier(DIAGNOSTIC_ESSAI, "/home/root/diagnostic.sh");
        std::filesystem::create_directories(racine.chemin("/tarn/update"));
        infos.set_url_OCPP(centrale->url(), false);
        ocpp = std::make_unique<GestionOCPP>(nullptr, &infos);
        ocpp->set_firmwareUpdator(&updator);
        ocpp->demarrer();
        ASSERT_TRUE(attendreQue([&] {
            return pdcA()->get_infosOCPP()->get_drapeauOCPP() &&
                   pdcB()->get_infosOCPP()->get_drapeauOCPP();
        }));
    }
    void TearDown() override
    {
        ocpp.reset();
        OcppEssai::TearDown();
    }
    void copier(const std::string& source, const std::string& cheminStation)
    {
        std::filesystem::copy_file(source, racine.chemin(cheminStation),
                                   std::filesystem::copy_options::overwrite_existing);
        ::chmod(racine.chemin(cheminStation).c_str(), 0755);
    }
    void code(const std::string& c) { racine.ecrire("/outil.code", c); }

    // "identity status" of each notification of that action the central system received.
    std::vector<std::string> statuts(const std::string& action) const
    {
        static const std::regex motif("status>([A-Za-z]+)<");
        std::vector<std::string> resultat;
        for (const Json::Value& r : centrale->requetes(action)) {
            std::smatch m;
            const std::string enveloppe = r["envelope"].asString();
            if (std::regex_search(enveloppe, m, motif))
                resultat.push_back(r["identity"].asString() + " " + m[1].str());
        }
        return resultat;
    }
    bool attendreStatuts(const std::string& action, size_t n)
    {
        return attendreQue([&] { return statuts(action).size() >= n; });
    }
    std::string chemin(const std::string& cheminStation) const { return racine.chemin(cheminStation); }

    std::unique_ptr<CentraleOCPP> centrale = std::make_unique<CentraleOCPP>(racine.chemin());
    FirmwareUpdator updator{nullptr};
    std::unique_ptr<GestionOCPP> ocpp;
};

TEST_F(TransfertsOcpp, GetDiagnosticsLocations)
{
    const struct {
        const char* location;
        const char* fichier;
        const char* url;    // what the tool is given; empty: nothing planned
        const char* ligne;  // a line of the planning
    } cas[] = {
        {"ftp://u:p@h/diag", "F", "ftp://u:p@h:21/diag/F", "- port indéterminé, 21 par défaut"},
        {"ftp://u:p@h:2121/diag/", "F", "ftp://u:p@h:2121/diag/F", "- port   :2121"},
        {"ftp://u:pa:ss@h/d/", "F", "ftp://u:pa%3Ass@h:21/d/F", "- user   :u"},
        {"ftp://u:p@ss@h/d/", "F", "ftp://u:p%40ss@h:21/d/F", "- host   :h\n"},
        {"ftp://up@h/d", "F", "", "- séparateur : de paire user/pass non trouvé"},
        // No user information: an anonymous login, an "@" of the path left in the path.
        {"ftp://h/diag", "F", "ftp://h:21/diag/F", "- identifiants absents: connexion anonyme"},
        {"ftp://h/d@x/", "F", "ftp://h:21/d%40x/F", "- host   :h"},
        // With a port, a ":" before the first "/" may also begin a password holding "/": the
        // one credentials rule reads up to the last "@", so nothing of a password is shown.
        {"ftp://h:2121/d@x/", "F", "ftp://h:2121%2Fd@x:21/F", "- host   :x"},
        {"ftp://u:p@h:2x/d", "F", "", "- port non numérique ou hors limites (2x)"},
        {"http://u:p@h/d", "F", "", "-> location type HTTP - non gérée (http://u:***@h/d)"},
        {"https://h/d", "F", "", "-> location type inconnu, non gérée (https://h/d)"},
        {"/home/root/d", "F", "", "-> location type LOCAL - non gérée (/home/root/d)"},
        {"ftp:/", "F", "", "-> location: syntaxe erronée, non gérée (ftp:/)"},
        {"ftp://u:p@h/d", "", "", "-> nom d'upload non renseigné"},
    };
    size_t appels = 0;
    for (const auto& c : cas) {
        const size_t depuis = console.lire().size();
        const bool planifie = ocpp->planifier_GetDiagnostics("OCPP", "[X] ", c.location, c.fichier,
                                                             1, 0, 0, 0, "BORNE-B");
        EXPECT_EQ(planifie, *c.url != '\0') << c.location;
        EXPECT_TRUE(attendreQue([&] { return console.lire(depuis).find(c.ligne) != std::string::npos; },
                                std::chrono::seconds(1)))
            << c.location << ": " << c.ligne;
        if (!planifie)
            continue;
        ++appels;
        ASSERT_TRUE(attendreQue([&] { return appelsOutil(racine).size() == appels; })) << c.location;
        EXPECT_EQ(appelsOutil(racine).back(),
                  (std::vector<std::string>{"-b", "-u", chemin(ARCHIVE_DIAGNOSTIC), c.url}));
    }
    const std::string console_ = console.lire();
    EXPECT_EQ(console_.find("- pass   :p\n"), std::string::npos);
    EXPECT_EQ(console_.find("pa:ss"), std::string::npos);
    EXPECT_NE(console_.find("- pass   :****"), std::string::npos);
}

TEST_F(TransfertsOcpp, NoPieceOfAPasswordReachesAPlanningLine)
{
    // Each password holds "Zq9", so that any piece of it on the console is found.
    const char* const motsDePasse[] = {"Zq9/x", "Zq9?x", "Zq9#x", "Zq9@x", "x:Zq9", "Zq9;x",
                                      "a@Zq9/b?c#d:e;f", "x@plainZq9"};
    const auto encoder = [](const std::string& texte) {
        std::string code;
        for (const unsigned char c : texte) {
            char octet[4];
            std::snprintf(octet, sizeof octet, "%%%02X", c);
            code += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(octet);
        }
        return code;
    };
    const std::string nom = std::string("pack-") + MD5 + ".zip";
    size_t appels = 0;
    for (const std::string motDePasse : motsDePasse) {
        const std::string serveur = "ftp://u:" + motDePasse + "@127.0.0.1:2121";
        const std::string outil = "ftp://u:" + encoder(motDePasse) + "@127.0.0.1:2121";
        ASSERT_TRUE(ocpp->planifier_GetDiagnostics("OCPP", "", serveur + "/d/", "F", 1, 0, 0, 0,
                                                   "BORNE-B"))
            << motDePasse;
        ASSERT_TRUE(attendreQue([&] { return appelsOutil(racine).size() == appels + 1; }));
        EXPECT_EQ(appelsOutil(racine).back().back(), outil + "/d/F");
        ocpp->planifier_UpdateFirmware(0, serveur + "/fw/" + nom, 3, 1, 0, "BORNE-B");
        ASSERT_TRUE(attendreQue([&] { return appelsOutil(racine).size() == appels + 2; }));
        EXPECT_EQ(appelsOutil(racine).back().at(2), outil + "/fw/" + nom);
        appels += 2;
        const size_t depuis = console.lire().size();
        ocpp->planifier_UpdateFirmware(0, serveur + ":abc/fw/" + nom, 3, 1, 0, "BORNE-B");
        EXPECT_TRUE(attendreQue([&] {
            return console.lire(depuis).find("- location illisible (ftp://u:***@127.0.0.1") !=
                   std::string::npos;
        }));
    }
    EXPECT_EQ(compter(console.lire(), "- host   :127.0.0.1\n"), 16);
    EXPECT_EQ(console.lire().find("Zq9"), std::string::npos) << console.lire();
}

TEST_F(TransfertsOcpp, AnUploadReportsUnderTheAskingIdentityAndCleansUp)
{
    ASSERT_TRUE(ocpp->planifier_GetDiagnostics("OCPP", "", "ftp://u:p@h/d/", "F", 1, 0, 0, 0,
                                               "BORNE-B"));
    ASSERT_TRUE(attendreStatuts("DiagnosticsStatusNotification", 2));
    EXPECT_EQ(statuts("DiagnosticsStatusNotification"),
              (std::vector<std::string>{"BORNE-B Uploading", "BORNE-B Uploaded"}));
    EXPECT_EQ(racine.lire("/home/root/diagnostic.sh.log"), "(none)\n--clean\n");
    EXPECT_FALSE(racine.existe("/home/root/diagnostic"));
    EXPECT_NE(console.lire().find("TENTATIVE(0) Fichier de diagnostique: nettoyage ok"),
              std::string::npos);
}

TEST_F(TransfertsOcpp, RetriesAreClampedAndEachFailedUploadIsReported)
{
    EXPECT_EQ(borner_tentatives(-3), 1u);
    EXPECT_EQ(borner_tentatives(50), 10u);
    EXPECT_EQ(borner_intervalle(-5), 0u);
    EXPECT_EQ(borner_intervalle(999999), 3600u);
    code("1");
    // A failing clean-up script: the handler removes the folder itself.
    racine.ecrire("/home/root/diagnostic.sh.statut", "3");
    ASSERT_TRUE(ocpp->planifier_GetDiagnostics("OCPP", "", "ftp://u:p@h/d/", "F", 50, -5, 0, 0,
                                               "BORNE-A"));
    ASSERT_TRUE(attendreStatuts("DiagnosticsStatusNotification", 20));
    const std::vector<std::string> s = statuts("DiagnosticsStatusNotification");
    for (size_t i = 0; i < s.size(); ++i)
        EXPECT_EQ(s[i], i % 2 == 0 ? "BORNE-A Uploading" : "BORNE-A UploadFailed") << i;
    EXPECT_EQ(appelsOutil(racine).size(), 0u) << "the archive never existed: no upload";
    EXPECT_NE(console.lire().find("TENTATIVE(10) - FINAL UPLOAD [ FAILED ]"), std::string::npos);
    EXPECT_NE(console.lire().find("Fichier de diagnostique: erreur au nettoyage"), std::string::npos);
    EXPECT_FALSE(racine.existe("/home/root/diagnostic"));
}

TEST_F(TransfertsOcpp, UpdateFirmwareLocationsAndNames)
{
    const std::string nom = std::string("pack-") + MD5 + ".zip";
    const struct {
        std::string location;
        std::string url;  // empty: nothing planned
        std::string ligne;
    } cas[] = {
        {"ftp://u:p:q@h/fw/" + nom, "ftp://u:p%3Aq@h:21/fw/" + nom, "- port   :21"},
        {"ftp://u:p@h:2100/" + nom, "ftp://u:p@h:2100/" + nom, "- chemin :/" + nom},
        {"ftp://u:p@h/fw/pack.zip", "", "- nom d'archive refusé (pack.zip)"},
        {"ftp://u:p@h/fw/.x-" + std::string(MD5) + ".zip", "", "- nom d'archive refusé"},
        {"ftp://u:p@h/fw/pack-" + std::string(32, 'A') + ".zip", "", "- nom d'archive refusé"},
        {"ftp://u:p@h:abc/" + nom, "", "- location illisible (ftp://u:***@h:abc/"},
        {"ftp://h/" + nom, "ftp://h:21/" + nom, "- identifiants absents: connexion anonyme"},
        {"sftp:/u:p@h/" + nom, "", "- balise ftp non trouvée"},
    };
    size_t appels = 0;
    for (const auto& c : cas) {
        const size_t depuis = console.lire().size();
        ocpp->planifier_UpdateFirmware(0, c.location, 3, 1, 0, "BORNE-B");
        EXPECT_TRUE(attendreQue([&] { return console.lire(depuis).find(c.ligne) != std::string::npos; },
                                std::chrono::seconds(1)))
            << c.location << ": " << c.ligne;
        if (c.url.empty())
            continue;
        ++appels;
        ASSERT_TRUE(attendreQue([&] { return appelsOutil(racine).size() == appels; })) << c.location;
        EXPECT_EQ(appelsOutil(racine).back(),
                  (std::vector<std::string>{"-b", "-d", c.url, chemin("/home/root/firmware/" + nom)}));
    }
    EXPECT_EQ(appelsOutil(racine).size(), 3u);
    EXPECT_EQ(console.lire().find("p:q"), std::string::npos);
}

TEST_F(TransfertsOcpp, AVerifiedDownloadIsHandedOverAndReportedUnderTheAskingIdentity)
{
    racine.ecrire("/outil.fichier", CONTENU);
    ocpp->planifier_UpdateFirmware(0, std::string("ftp://u:p@h/fw/fw-1.2-") + MD5 + ".zip", 3, 1, 0,
                                   "BORNE-B");
    ASSERT_TRUE(attendreStatuts("FirmwareStatusNotification", 2));
    EXPECT_EQ(statuts("FirmwareStatusNotification"),
              (std::vector<std::string>{"BORNE-B Downloading", "BORNE-B Downloaded"}));
    EXPECT_EQ(racine.lire("/tarn/update/fw-1.2.zip"), CONTENU);
    EXPECT_EQ(racine.lire("/tarn/update/fw-1.2.md5"), std::string(MD5) + "\n");
    EXPECT_EQ(updator.get_cheminArchive(), chemin("/tarn/update/fw-1.2.zip"));
    EXPECT_EQ(updator.get_cheminMd5(), chemin("/tarn/update/fw-1.2.md5"));
    EXPECT_EQ(updator.get_identite(), "BORNE-B");
    EXPECT_TRUE(updator.get_demandeInstallation());
    const std::string c = console.lire();
    EXPECT_NE(c.find("TENTATIVE(0) - DOWNLOAD [ IN PROGRESS ]"), std::string::npos);
    EXPECT_NE(c.find("TENTATIVE(0) - DOWNLOAD [ OK ]"), std::string::npos);
}

TEST_F(TransfertsOcpp, ThreeFailedDownloadsNumberTheirLinesAndReportEachFailure)
{
    code("4");
    ocpp->planifier_UpdateFirmware(0, std::string("ftp://u:p@h/fw/fw-") + MD5 + ".zip", 3, 3, 0,
                                   "BORNE-A");
    ASSERT_TRUE(attendreStatuts("FirmwareStatusNotification", 6));
    EXPECT_EQ(statuts("FirmwareStatusNotification"),
              (std::vector<std::string>{"BORNE-A Downloading", "BORNE-A DownloadFailed",
                                        "BORNE-A Downloading", "BORNE-A DownloadFailed",
                                        "BORNE-A Downloading", "BORNE-A DownloadFailed"}));
    const std::string c = console.lire();
    EXPECT_NE(c.find("TENTATIVE(1) - DOWNLOAD [ FAILED ]"), std::string::npos);
    EXPECT_NE(c.find("TENTATIVE(2) - DOWNLOAD [ FAILED ]"), std::string::npos);
    EXPECT_NE(c.find("TENTATIVE(3) - FINAL DOWNLOAD [ FAILED ]"), std::string::npos);
    EXPECT_NE(c.find("- download de /fw/fw-" + std::string(MD5) + ".zip erreur protocol"),
              std::string::npos);
}

TEST_F(TransfertsOcpp, ALocalArchiveUnderTheStationFolderIsCheckedAndHandedOver)
{
    racine.ecrire(std::string("/home/root/fw-") + MD5 + ".zip", CONTENU);
    ocpp->planifier_UpdateFirmware(0, std::string("/home/root/fw-") + MD5 + ".zip", 1, 1, 0,
                                   "BORNE-B");
    ocpp->planifier_UpdateFirmware(0, std::string("/home/root/../fw-") + MD5 + ".zip", 1, 1, 0,
                                   "BORNE-A");
    ocpp->planifier_UpdateFirmware(0, "/home/root/fw.zip", 1, 1, 0, "BORNE-A");
    ASSERT_TRUE(attendreStatuts("FirmwareStatusNotification", 3));
    std::vector<std::string> recus = statuts("FirmwareStatusNotification");
    std::sort(recus.begin(), recus.end());
    EXPECT_EQ(recus, (std::vector<std::string>{"BORNE-A DownloadFailed", "BORNE-A DownloadFailed",
                                               "BORNE-B Downloaded"}));
    EXPECT_EQ(racine.lire("/tarn/update/fw.zip"), CONTENU);
    EXPECT_FALSE(racine.existe(std::string("/home/root/fw-") + MD5 + ".zip"));
}

TEST_F(TransfertsOcpp, TheOneTimeCodePictureIsFetchedOnceItsKeyIsSet)
{
    infos.set_TOTP_Image_instructions_aTelecharge_url("https://w/otp.png", true);
    ocpp->reveiller_supervision();
    ASSERT_TRUE(attendreQue([&] { return infos.get_TOTP_Image_instructions_aTelecharge_url().empty(); }));
    infos.set_TOTP_Image_instructions_aTelecharge_url("http://w:8080/i/otp.png", true);
    ocpp->reveiller_supervision();
    ASSERT_TRUE(attendreQue([&] { return appelsOutil(racine).size() == 1; }));
    EXPECT_EQ(appelsOutil(racine)[0],
              (std::vector<std::string>{"-b", "-d", "http://w:8080/i/otp.png",
                                        chemin("/home/root/downloads/otp_instructions.png")}));
    EXPECT_TRUE(infos.get_TOTP_Image_instructions_aTelecharge_url().empty());
    EXPECT_NE(console.lire().find("[OTP] Nouvelle image instruction -> protocole inconnu - annulation"),
              std::string::npos);
    EXPECT_TRUE(attendreQue([&] {
        return console.lire().find("TRANSFERT IMAGE INSTRUCTIONS OTP - TENTATIVE(0) - DOWNLOAD [ OK ]") !=
               std::string::npos;
    }));
}

// The download check on its own: each failure and what it leaves behind.
TEST_F(TransfertsOcpp, TheDownloadCheckRemovesWhatItPutInPlace)
{
    const std::string bon = std::string("fw-") + MD5 + ".zip";
    const struct {
        std::string nom;         // the downloaded file's name
        bool present;            // the download left it
        std::string preparation; // "depot absent", "md5 bloqué", or empty
        std::string contenu;
        unsigned statut;
        std::string ligne;
        std::vector<std::string> restent;  // station paths still there afterwards
        std::vector<std::string> partis;   // and gone
    } cas[] = {
        {"fw.bin", true, "", CONTENU, FIRMWARE_DOWNLOAD_FAILED, "extension \".zip\" -> non trouvée",
         {"/home/root/firmware/fw.bin"}, {}},
        {bon, false, "", CONTENU, FIRMWARE_DOWNLOAD_FAILED, ") manquant", {}, {}},
        {"fwzip.zip", true, "", CONTENU, FIRMWARE_DOWNLOAD_FAILED, "partie MD5 manquante",
         {}, {"/home/root/firmware/fwzip.zip"}},
        {bon, true, "depot absent", CONTENU, FIRMWARE_DOWNLOAD_FAILED, "impossible de déplacer",
         {}, {"/home/root/firmware/" + bon}},
        {bon, true, "md5 bloqué", CONTENU, FIRMWARE_DOWNLOAD_FAILED, "impossible de créer le fichier",
         {}, {"/home/root/firmware/" + bon, "/tarn/update/fw.zip"}},
        {bon, true, "", "autre\n", FIRMWARE_DOWNLOAD_FAILED, "erreur d'intégrité", {},
         {"/home/root/firmware/" + bon, "/tarn/update/fw.zip", "/tarn/update/fw.md5"}},
        {"fw-8F669F515CC39F1E5FFEB442ADF07D08.zip", true, "", CONTENU, FIRMWARE_DOWNLOAD_FAILED,
         "erreur d'intégrité", {},
         {"/home/root/firmware/fw-8F669F515CC39F1E5FFEB442ADF07D08.zip", "/tarn/update/fw.zip",
          "/tarn/update/fw.md5"}},
        {bon, true, "", CONTENU, FIRMWARE_DOWNLOADED, "intégrité ok",
         {"/tarn/update/fw.zip", "/tarn/update/fw.md5"}, {"/home/root/firmware/" + bon}},
    };
    for (const auto& c : cas) {
        std::filesystem::remove_all(chemin("/home/root/firmware"));
        std::filesystem::remove_all(chemin("/tarn/update"));
        std::filesystem::create_directories(chemin("/home/root/firmware"));
        if (c.preparation != "depot absent")
            std::filesystem::create_directories(chemin("/tarn/update"));
        if (c.preparation == "md5 bloqué")
            std::filesystem::create_directories(chemin("/tarn/update/fw.md5/x"));
        if (c.present)
            racine.ecrire("/home/root/firmware/" + c.nom, c.contenu);
        const TR_FirmwareUpdate t("/fw/" + c.nom, chemin("/home/root/firmware/"), c.nom, 0,
                                  std::make_unique<TR_InfosConnexion>(TR_InfosConnexion::LOCAL), 1,
                                  0, {});
        const size_t depuis = console.lire().size();
        EXPECT_EQ(verifier_firmware(t, nullptr, "BORNE-A"), c.statut) << c.nom << c.preparation;
        EXPECT_NE(console.lire(depuis).find(c.ligne), std::string::npos) << c.nom << c.preparation;
        for (const std::string& p : c.restent)
            EXPECT_TRUE(racine.existe(p)) << c.nom << c.preparation << ": " << p;
        for (const std::string& p : c.partis)
            EXPECT_FALSE(racine.existe(p)) << c.nom << c.preparation << ": " << p;
    }
}

// The firmware updater, stepped as the main loop does, with the installer's result file.
class Updater : public TransfertsOcpp {
protected:
    void SetUp() override
    {
        TransfertsOcpp::SetUp();
        set_gestionOCPP(ocpp.get());
    }
    void TearDown() override
    {
        set_gestionOCPP(nullptr);
        TransfertsOcpp::TearDown();
    }
    // One main-loop pass: the model's update (the forcing reaches the charge points), then
    // the updater.
    void pas(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            modele.actualiser();
            updator.executer();
        }
    }
    // Passes until the condition holds, at most n; whether it held.
    bool pasJusqua(const std::function<bool()>& condition, int n = 5)
    {
        for (int i = 0; i < n && !condition(); ++i)
            pas();
        return condition();
    }
    void resultat(const std::string& texte) { racine.ecrire("/tarn/update/install_result", texte); }
    std::vector<std::string> firmware() const { return statuts("FirmwareStatusNotification"); }
    bool stationForcee() const { return modele.get_etat()->get_disponibilite().estForcee(); }
    void demander()
    {
        racine.ecrire("/home/root/firmware/fw-x.zip", "t");
        racine.ecrire("/tarn/update/fw.zip", "a");
        racine.ecrire("/tarn/update/fw.md5", "m");
        updator.demander_installation(chemin("/home/root/firmware/fw-x.zip"),
                                      chemin("/tarn/update/fw.zip"), chemin("/tarn/update/fw.md5"),
                                      "BORNE-B");
    }
};

TEST_F(Updater, TheResultFileIsFollowedLineByLine)
{
    pas();
    EXPECT_TRUE(racine.existe("/tarn/update/install_result")) << "created empty";
    resultat("inProgress\n");
    pas(5);
    resultat("x\ninProgress\nsucceed\n");
    pas();
    EXPECT_EQ(racine.lire("/tarn/update/install_result"), "");
    resultat("inProgress\n");
    pas();
    resultat("failed");
    pas();
    // Neither a trailing blank, nor a capital, nor an empty last line counts.
    for (const char* texte : {"succeed \n", "Succeed\n", "succeed\n\n"}) {
        resultat(texte);
        pas();
        EXPECT_EQ(racine.lire("/tarn/update/install_result"), texte);
    }
    ASSERT_TRUE(attendreStatuts("FirmwareStatusNotification", 4));
    EXPECT_EQ(firmware(), (std::vector<std::string>{"BORNE-A Installing", "BORNE-A Installed",
                                                    "BORNE-A Installing",
                                                    "BORNE-A InstallationFailed"}))
        << "no request in this run: the first charge point's identity";
    const std::string c = console.lire();
    EXPECT_EQ(compter(c, "The installation process is in progress"), 2);
    EXPECT_EQ(compter(c, "The installation process is finished"), 2);
}

TEST_F(Updater, AnInstallationForcesTheStationSignalsTheInstallerAndReleasesTheStation)
{
    pas();
    demander();
    pas();  // to CONDITIONNEMENT: the station is forced
    EXPECT_TRUE(stationForcee());
    // Once the forcing has reached every charge point: INSTALLATION, then install_ready.
    ASSERT_TRUE(pasJusqua([&] { return racine.existe("/tarn/update/install_ready"); }));
    EXPECT_EQ(racine.lire("/tarn/update/install_ready"), "1\n");
    EXPECT_FALSE(updator.get_demandeInstallation());
    resultat("inProgress\n");
    pas();
    EXPECT_TRUE(updator.get_installationEnCours());
    EXPECT_TRUE(stationForcee());
    resultat("succeed\n");
    pas();
    EXPECT_FALSE(stationForcee()) << "released after Installed";
    ASSERT_TRUE(attendreStatuts("FirmwareStatusNotification", 2));
    EXPECT_EQ(firmware(), (std::vector<std::string>{"BORNE-B Installing", "BORNE-B Installed"}));
}

// The installer restarts the controller between Installing and Installed: the new updater
// still releases the station it had put out of service, and reports under the same identity.
TEST_F(Updater, AnInstallationThatRestartsTheControllerStillReleasesTheStation)
{
    pas();
    demander();
    ASSERT_TRUE(pasJusqua([&] { return racine.existe("/tarn/update/install_ready"); }));
    resultat("inProgress\n");
    pas();
    ASSERT_TRUE(attendreStatuts("FirmwareStatusNotification", 1));

    // The restart: the model takes its forcing back from its file, a new updater starts.
    modele.restaurerMaintenance();
    ASSERT_TRUE(stationForcee());
    FirmwareUpdator apres{nullptr};
    resultat("succeed\n");
    for (int i = 0; i < 2; ++i) {
        modele.actualiser();
        apres.executer();
    }
    EXPECT_FALSE(stationForcee()) << "released after Installed";
    EXPECT_FALSE(racine.existe("/home/root/firmware_forcage.txt"));
    ASSERT_TRUE(attendreStatuts("FirmwareStatusNotification", 2));
    EXPECT_EQ(firmware(), (std::vector<std::string>{"BORNE-B Installing", "BORNE-B Installed"}))
        << "every status of the update under the identity that asked for it";
    // The next start finds nothing to release.
    modele.restaurerMaintenance();
    EXPECT_FALSE(stationForcee());
}

// The installer restarts the controller: install_ready waits while the disk is behind memory
// (it refused a saved request, the central system away), and goes once it holds what memory
// does, or once the bound has run out, the log then naming what is lost: the request memory
// alone holds, not the one the disk took before it filled.
class UpdaterDisquePlein : public Updater {
protected:
    void SetUp() override
    {
        Updater::SetUp();
        if (!disque.estMonte())
            GTEST_SKIP() << "no tmpfs can be mounted here: " << disque.raison();
        centrale->couper();
        pas();
        demander();
        ASSERT_EQ(ajouterStatut(1, surDisque), FileMessagesOCPP::Ajout::pris);
        disque.remplir();
        // Larger than the file: only a whole write could take it, never the journal's room.
        ASSERT_EQ(ajouterStatut(2, seulEnMemoire, std::string(4000, 'i')),
                  FileMessagesOCPP::Ajout::enMemoire);
        ASSERT_EQ(enMemoire().size(), 1u);
        ASSERT_TRUE(pasJusqua([&] { return console.lire().find(attente) != std::string::npos; },
                              10));
        pas(5);
        EXPECT_FALSE(racine.existe("/tarn/update/install_ready"));
    }
    // A StatusNotification of that connector handed to the queue (its uuid kept): how it went.
    FileMessagesOCPP::Ajout ajouterStatut(int connecteur, std::string& uuid,
                                          const std::string& info = {})
    {
        const long maintenant = static_cast<long>(std::chrono::system_clock::to_time_t(
            plateforme::horloge().wall()));
        auto statut = std::make_unique<MessageOCPP_StatusNotification>(
            "BORNE-A", centrale->url(), nullptr, ocpp.get(), connecteur, 0, 6, info, maintenant,
            "", "", false);
        uuid = statut->get_uuid();
        return ocpp->get_file_messages()->ajouter(std::move(statut));
    }
    std::vector<std::string> enMemoire() const
    {
        return ocpp->get_file_messages()->get_sauvegarde()->en_memoire_seulement().requetes;
    }
    bool installReady()
    {
        pas();
        return racine.existe("/tarn/update/install_ready");
    }

    const std::string attente =
        "[ FIRMWR] Installation -> 1 requête(s) OCPP gardée(s) en mémoire seulement";
    DisqueDeStation disque{racine.chemin("/home/root"), "1m", true};
    std::string surDisque;
    std::string seulEnMemoire;
};

TEST_F(UpdaterDisquePlein, InstallReadyWaitsUntilTheRequestsAreOnDisk)
{
    disque.liberer();
    horloge.advance(ParseurXML_OCPP::DELAI_RATTRAPAGE);
    ASSERT_TRUE(attendreQue([&] { return installReady(); }));
    EXPECT_TRUE(enMemoire().empty());
    const std::string lignes = console.lire();
    EXPECT_NE(lignes.find("Installation -> requêtes OCPP sur disque ou répondues"),
              std::string::npos)
        << lignes;
    EXPECT_EQ(lignes.find("perdue au redémarrage"), std::string::npos) << lignes;
}

TEST_F(UpdaterDisquePlein, InstallReadyGoesAfterTheBoundAndNamesWhatIsLost)
{
    horloge.advance(AvantRedemarrage::ATTENTE_MAX - std::chrono::seconds(1));
    pas(3);
    EXPECT_FALSE(racine.existe("/tarn/update/install_ready"));
    horloge.advance(std::chrono::seconds(1));
    ASSERT_TRUE(pasJusqua([&] { return racine.existe("/tarn/update/install_ready"); }, 2));
    const std::string lignes = console.lire();
    EXPECT_EQ(compter(lignes, "Installation -> perdue au redémarrage: [StatusNotification] uuid("),
              1)
        << lignes;
    EXPECT_EQ(compter(lignes, "Installation -> perdue au redémarrage: [StatusNotification] uuid(" +
                                  seulEnMemoire + ") connectorId(2)"),
              1)
        << lignes;
    EXPECT_EQ(lignes.find(surDisque), std::string::npos) << lignes;
}

TEST_F(Updater, AnInstallReadyThatCannotBeWrittenFailsOnceAndCleansUp)
{
    pas();
    demander();
    pas();
    // The drop folder turns into a file: install_ready cannot be written.
    std::filesystem::remove_all(chemin("/tarn/update"));
    racine.ecrire("/tarn/update", "");
    ASSERT_TRUE(pasJusqua([&] { return !updator.get_demandeInstallation(); }));
    ASSERT_TRUE(attendreStatuts("FirmwareStatusNotification", 1));
    EXPECT_EQ(firmware(), (std::vector<std::string>{"BORNE-B InstallationFailed"}));
    EXPECT_FALSE(racine.existe("/home/root/firmware/fw-x.zip"));
    EXPECT_FALSE(stationForcee()) << "released after the cancel";
    EXPECT_NE(console.lire().find("Notification: install ready -> erreur"), std::string::npos);
}

TEST_F(Updater, AConditioningRefusedOrTooLongEndsAsInstallationFailed)
{
    pas();
    // Refused: the station is faulted.
    modele.get_etat()->changerStatut(STATUT_EN_DEFAUT);
    demander();
    pas(2);
    EXPECT_FALSE(stationForcee());
    EXPECT_FALSE(racine.existe("/tarn/update/fw.zip"));
    EXPECT_FALSE(racine.existe("/tarn/update/install_ready"));
    modele.get_etat()->changerStatut(STATUT_DISPONIBLE);
    // Too long: a charge point stays Operative beyond the limit.
    updator.set_dureeConditionnementMax(std::chrono::hours(1));
    demander();
    pas();
    ASSERT_TRUE(stationForcee());
    pdcA()->get_etat()->set_disponibilite(DISPONIBILITE_OPERATIVE);
    horloge.advance(std::chrono::minutes(59));
    pas();
    EXPECT_TRUE(stationForcee()) << "still waiting";
    horloge.advance(std::chrono::minutes(2));
    pas();
    EXPECT_FALSE(stationForcee());
    EXPECT_FALSE(racine.existe("/tarn/update/install_ready"));
    ASSERT_TRUE(attendreStatuts("FirmwareStatusNotification", 2));
    EXPECT_EQ(firmware(), (std::vector<std::string>{"BORNE-B InstallationFailed",
                                                    "BORNE-B InstallationFailed"}));
}

// The transfer operations through the station's SOAP server, called by the npm soap caller:
// TriggerMessage (each of the six messages, what is arranged and the answer), and the locations
// UpdateFirmware and GetDiagnostics refuse.
class Declenchement : public TransfertsOcpp {
protected:
    void SetUp() override
    {
        TransfertsOcpp::SetUp();
        ac = std::make_unique<EsclaveAC>("ac0", 1, 200, 1, "Borne", "1", nullptr, nullptr);
        voie11 = std::make_unique<VoieDeCharge>(0, 11, false, ac.get(), nullptr, &modele);
        voie12 = std::make_unique<VoieDeCharge>(1, 12, false, ac.get(), nullptr, &modele);
        listeVoies = {voie11.get(), voie12.get()};
        ecoute = std::make_unique<EcouteOCPP>(ocpp.get(), 0, "127.0.0.1", 4);
        ecoute->demarrer();
        ASSERT_TRUE(attendreQue([&] { return ecoute->get_port_lie() != 0; }));
        client = std::make_unique<ClientSoapEssai>("http://127.0.0.1:" +
                                                   std::to_string(ecoute->get_port_lie()) + "/");
    }
    void TearDown() override
    {
        client.reset();
        ecoute.reset();
        listeVoies.clear();
        TransfertsOcpp::TearDown();
    }
    std::string declencher(const char* message, std::optional<int> connecteur)
    {
        Json::Value args(Json::objectValue);
        args["requestedMessage"] = message;
        if (connecteur)
            args["connectorId"] = *connecteur;
        return client->appeler("TriggerMessage", args, "BORNE-A")["result"]["status"].asString();
    }

    std::unique_ptr<EsclaveAC> ac;
    std::unique_ptr<VoieDeCharge> voie11;
    std::unique_ptr<VoieDeCharge> voie12;
    std::unique_ptr<EcouteOCPP> ecoute;
    std::unique_ptr<ClientSoapEssai> client;
};

TEST_F(Declenchement, EachOfTheSixMessages)
{
    // Lane 12 charges; the installer reports an installation in progress.
    modele.get_connecteur(12)->get_etat()->changerStatut(STATUT_EN_CHARGE);
    racine.ecrire("/tarn/update/install_result", "inProgress\n");
    const size_t boots = centrale->requetes("BootNotification").size();
    const struct {
        const char* message;
        std::optional<int> connecteur;
        const char* statut;
        const char* ligne;
    } cas[] = {
        {"DiagnosticsStatusNotification", 0, "Accepted", "message DiagnosticsStatusNotification"},
        {"FirmwareStatusNotification", 0, "Accepted", "message FirmwareStatusNotification"},
        {"Heartbeat", 0, "Accepted", "message Heartbeat -> status: Accepted"},
        {"MeterValues", 1, "Rejected", "message MeterValues (pas de voie en charge) -> status: Rejected"},
        {"MeterValues", 2, "Accepted", "message MeterValues -> status: Accepted"},
        {"MeterValues", std::nullopt, "Accepted", "message MeterValues -> status: Accepted"},
        {"StatusNotification", 0, "Accepted", "message StatusNotification -> status: Accepted"},
        {"StatusNotification", 3, "Rejected", "connectorId: 3 - no match found"},
        // Last: a new BootNotification clears the acceptance, so a request that follows it
        // before the answer is refused by the common checks.
        {"BootNotification", std::nullopt, "Accepted", "message BootNotification -> status: Accepted"},
    };
    for (const auto& c : cas) {
        const size_t depuis = console.lire().size();
        EXPECT_EQ(declencher(c.message, c.connecteur), c.statut) << c.message;
        EXPECT_NE(console.lire(depuis).find(c.ligne), std::string::npos) << c.message << ": " << c.ligne;
    }
    ASSERT_TRUE(attendreStatuts("DiagnosticsStatusNotification", 1));
    ASSERT_TRUE(attendreStatuts("FirmwareStatusNotification", 1));
    EXPECT_EQ(statuts("DiagnosticsStatusNotification"), (std::vector<std::string>{"BORNE-A Idle"}));
    EXPECT_EQ(statuts("FirmwareStatusNotification"), (std::vector<std::string>{"BORNE-A Installing"}));
    EXPECT_TRUE(attendreQue([&] { return centrale->requetes("BootNotification").size() == boots + 1; }));
    // The Heartbeat is queued only while no request is being sent: not looked for here.
    EXPECT_EQ(racine.lire("/tarn/update/install_result"), "inProgress\n") << "read, never changed";
}

TEST_F(Declenchement, TransferStatusesComeFromTheFirstTransferOfTheirKind)
{
    // A firmware download waiting for its date, a diagnostics upload failing behind it.
    code("1");
    ocpp->planifier_UpdateFirmware(secondes_station() + 3600,
                                   std::string("ftp://u:p@h/fw-") + MD5 + ".zip", 3, 1, 0, "BORNE-A");
    ASSERT_TRUE(ocpp->planifier_GetDiagnostics("OCPP", "", "ftp://u:p@h/d/", "F", 2, 3600, 0, 0,
                                               "BORNE-A"));
    ASSERT_TRUE(attendreStatuts("DiagnosticsStatusNotification", 2));
    EXPECT_EQ(declencher("DiagnosticsStatusNotification", 0), "Accepted");
    EXPECT_EQ(declencher("FirmwareStatusNotification", 0), "Accepted");
    ASSERT_TRUE(attendreStatuts("DiagnosticsStatusNotification", 3));
    ASSERT_TRUE(attendreStatuts("FirmwareStatusNotification", 1));
    EXPECT_EQ(statuts("DiagnosticsStatusNotification").back(), "BORNE-A Idle")
        << "the failed upload waits for its retry: state 0";
    EXPECT_EQ(statuts("FirmwareStatusNotification"), (std::vector<std::string>{"BORNE-A Idle"}));
    EXPECT_FALSE(racine.existe("/tarn/update/install_result")) << "never created by a read";
}

// Each location the station refuses (scheme, syntax, port, user information, archive name,
// local path, download folder) is answered as usual and reported as a failed transfer; nothing
// runs the tool.
TEST_F(Declenchement, EveryRefusedLocationIsReportedAsAFailedTransfer)
{
    const std::string nom = std::string("pack-") + MD5 + ".zip";
    const std::vector<std::string> firmwares = {
        "http://h/" + nom,           "https://h/" + nom,     "ftp:",
        "ftp://u:p@h:abc/" + nom,    "ftp://u:p@h/pack.zip", "ftp://up@h/" + nom,
        "/home/root/../fw-" + nom,   "FTP://u:p@h/" + nom,
        // Last: the download folder cannot be made (a file stands in its way).
        "ftp://u:p@h/" + nom,
    };
    size_t recus = 0;
    for (const std::string& location : firmwares) {
        if (&location == &firmwares.back())
            racine.ecrire("/home/root/firmware", "");
        const Json::Value r = client->appeler(
            "UpdateFirmware", objet({{"location", location}, {"retrieveDate", "2020-01-01T00:00:00Z"}}),
            "BORNE-A");
        EXPECT_FALSE(r.isMember("fault")) << location << r.toStyledString();
        ASSERT_TRUE(attendreStatuts("FirmwareStatusNotification", ++recus)) << location;
        EXPECT_EQ(statuts("FirmwareStatusNotification").back(), "BORNE-A DownloadFailed") << location;
    }
    recus = 0;
    for (const char* location : {"http://h/d/", "/home/root/d/", "ftp:/", "sftp://u:p@h/d/",
                                 "ftp://u:p@h:2x/d/", "ftp://u:p@h:70000/d/", "ftp://up@h/d/"}) {
        const Json::Value r =
            client->appeler("GetDiagnostics", objet({{"location", location}}), "BORNE-A");
        EXPECT_FALSE(r["result"].isMember("fileName")) << location << r.toStyledString();
        ASSERT_TRUE(attendreStatuts("DiagnosticsStatusNotification", ++recus)) << location;
        EXPECT_EQ(statuts("DiagnosticsStatusNotification").back(), "BORNE-A UploadFailed")
            << location;
    }
    EXPECT_TRUE(appelsOutil(racine).empty());
    EXPECT_EQ(statuts("FirmwareStatusNotification").size(), firmwares.size());
}

TEST_F(Declenchement, BootNotificationWhilePendingOnlyRaisesTheFlag)
{
    pdcA()->get_infosOCPP()->set_boot_en_attente(true);
    const size_t boots = centrale->requetes("BootNotification").size();
    EXPECT_EQ(declencher("BootNotification", std::nullopt), "Accepted");
    EXPECT_TRUE(pdcA()->get_infosOCPP()->get_boot_demande());
    EXPECT_EQ(centrale->requetes("BootNotification").size(), boots);
}

}  // namespace
