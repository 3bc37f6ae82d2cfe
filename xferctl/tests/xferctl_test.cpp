// xferctl as the station controller runs it: a process against real servers on loopback, judged
// by its exit status, its files and the key lines it prints.

#include "support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using essai::Dossier;
using essai::Resultat;
using testing::HasSubstr;
using testing::Not;

namespace {

const std::string motDePasse = "m0tDeP4sse-secret";

std::string urlFtp(int port, const std::string& chemin, const std::string& utilisateur = "anonymous")
{
    return "ftp://" + utilisateur + ":" + motDePasse + "@127.0.0.1:" + std::to_string(port) + "/" +
           chemin;
}

std::string urlHttp(int port, const std::string& chemin)
{
    return "http://127.0.0.1:" + std::to_string(port) + "/" + chemin;
}

// Every run: the password never shows, and a transfer that started announces its status.
Resultat lancer(const std::vector<std::string>& arguments, const essai::Lancement& l = {})
{
    Resultat r = essai::xferctl(arguments, l);
    EXPECT_THAT(r.sortie, Not(HasSubstr(motDePasse)));
    if (r.sortie.find("Timeout: ") != std::string::npos) {
        EXPECT_THAT(r.sortie, HasSubstr("Retour: " + std::to_string(r.statut) + "\n"));
    }
    return r;
}

int nombreDeLignes(const std::string& texte, const std::string& motif)
{
    int n = 0;
    for (auto p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + 1))
        ++n;
    return n;
}

// ------------------------------------------------------------------------------- command line

struct CasLigne {
    const char* nom;
    std::vector<std::string> arguments;
    int statut;
    bool aide;          // the usage text is printed
    bool delai;         // a "Timeout: " line is printed (a transfer starts)
};

void PrintTo(const CasLigne& c, std::ostream* os)
{
    *os << c.nom;
}

class LigneDeCommande : public testing::TestWithParam<CasLigne> {};

TEST_P(LigneDeCommande, StatutEtLignes)
{
    const CasLigne& c = GetParam();
    Dossier d;
    std::vector<std::string> arguments;
    for (const std::string& a : c.arguments)
        arguments.push_back(a == "FICHIER" ? d / "f" : a);
    const Resultat r = lancer(arguments);
    EXPECT_EQ(r.statut, c.statut) << r.sortie;
    EXPECT_THAT(r.sortie, HasSubstr("] [KORVALEN] Version: Z000363QH3\n"));
    EXPECT_EQ(nombreDeLignes(r.sortie, "Usage : xferctl [option] source destination"),
              c.aide ? 1 : 0);
    EXPECT_EQ(r.sortie.find("Timeout: ") != std::string::npos, c.delai) << r.sortie;
    EXPECT_THAT(r.sortie, Not(HasSubstr("Retour: ")));
    // Neither direction given: the line says which options to give.
    EXPECT_EQ(nombreDeLignes(r.sortie, "Neither -u nor -d: give -u <local file> <ftp:// URL> to "
                                       "upload, or -d <ftp:// or http:// URL> <local file or "
                                       "folder/> to download (-h: the help)\n"),
              c.statut == 232 ? 1 : 0)
        << r.sortie;
    EXPECT_FALSE(essai::existe(d / "f"));
}

INSTANTIATE_TEST_SUITE_P(
    Cas, LigneDeCommande,
    testing::Values(
        CasLigne{"SansArgument", {}, 1, true, false},
        CasLigne{"Version", {"-v"}, 1, false, false},
        CasLigne{"VersionApresUpload", {"-u", "FICHIER", "ftp://127.0.0.1:1/", "-v"}, 1, false, false},
        CasLigne{"AideApresDownload", {"-d", "ftp://127.0.0.1:1/f", "FICHIER", "--help"}, 1, true,
                 false},
        CasLigne{"BashSeul", {"-b"}, 232, false, false},
        CasLigne{"DelaiSeul", {"-t", "30"}, 232, false, false},
        CasLigne{"OptionInconnueSautee", {"-x", "-b"}, 232, false, false},
        CasLigne{"OperandesSansDirection", {"-b", "a", "b"}, 232, false, false},
        // An option without all its operands is refused with the usage text.
        CasLigne{"DownloadSansDestination", {"-b", "-d", "ftp://127.0.0.1:1/f"}, 1, true, false},
        CasLigne{"UploadSansUrl", {"-u", "FICHIER"}, 1, true, false},
        CasLigne{"DelaiSansValeur", {"-d", "ftp://127.0.0.1:1/f", "FICHIER", "-t"}, 1, true, false},
        CasLigne{"DelaiNonNumerique", {"-d", "ftp://127.0.0.1:1/f", "FICHIER", "-t", "abc"}, 1,
                 true, false}),
    [](const testing::TestParamInfo<CasLigne>& i) { return std::string(i.param.nom); });

TEST(LigneDeCommande, AideEnDouzeLignes)
{
    const Resultat r = lancer({"-h"});
    EXPECT_EQ(r.statut, 1);
    EXPECT_EQ(nombreDeLignes(r.sortie, "\n"), 2 + 12);
    EXPECT_THAT(r.sortie, HasSubstr("[   ][       ] Usage : xferctl [option] source destination" +
                                    std::string(36, ' ') + "\n"));
    EXPECT_THAT(r.sortie, HasSubstr("[       ]           xferctl -d ftp://user:password@"));
}

// --------------------------------------------------------------------------------- FTP, vsftpd

class Ftp : public testing::Test {
protected:
    essai::Vsftpd serveur;
    Dossier local;
};

TEST_F(Ftp, TelechargementDuControleurIdentiqueOctetParOctet)
{
    const std::string contenu = essai::octetsAleatoires(3 * 1024 * 1024 + 17);
    essai::ecrire(serveur.pub() + "/firmware.tar.gz", contenu);
    const std::string cible = local / "firmware.tar.gz";

    const Resultat r =
        lancer({"-b", "-d", urlFtp(serveur.port(), "pub/firmware.tar.gz"), cible});

    ASSERT_EQ(r.statut, 0) << r.sortie;
    EXPECT_TRUE(essai::lire(cible) == contenu);
    EXPECT_THAT(r.sortie, HasSubstr("Timeout: 600 sec\n"));
    EXPECT_THAT(r.sortie, HasSubstr("( ! )[  TR_DL] Chemin: Retrait du caract\u00e8re \"/\" en "
                                    "d\u00e9but de chaine\n"));
    EXPECT_THAT(r.sortie, HasSubstr("( ! )[  TR_DL] Chemin: pub/firmware.tar.gz\n"));
    EXPECT_THAT(r.sortie, HasSubstr("[ + ][  TR_DL] T\u00e9l\u00e9chargement: \n"));
    EXPECT_THAT(r.sortie, HasSubstr("Source:  [ ftp://anonymous:***@127.0.0.1:"));
    EXPECT_THAT(r.sortie, Not(HasSubstr("quit\n")));
    EXPECT_THAT(r.sortie, HasSubstr("[   ][  TR_DL] Transfert termin\u00e9\n"));
    EXPECT_THAT(r.sortie, Not(HasSubstr("\x1b[?25l")));  // no progress display with -b
    EXPECT_EQ(essai::entrees(local.chemin()), std::vector<std::string>{"firmware.tar.gz"});
}

TEST_F(Ftp, TeleversementDuControleurVersUnDossierGardeLeNom)
{
    const std::string contenu = essai::octetsAleatoires(2 * 1024 * 1024 + 5);
    const std::string source = local / "diagnostic.zip";
    essai::ecrire(source, contenu);

    const Resultat r = lancer({"-b", "-u", source, urlFtp(serveur.port(), "pub/")});

    ASSERT_EQ(r.statut, 0) << r.sortie;
    EXPECT_TRUE(essai::lire(serveur.pub() + "/diagnostic.zip") == contenu);
    EXPECT_THAT(r.sortie, HasSubstr("[ + ][  TR_UP] T\u00e9l\u00e9versement: \n"));
    EXPECT_THAT(r.sortie, HasSubstr("Cible:   [ ftp://anonymous:***@127.0.0.1:" +
                                    std::to_string(serveur.port()) + "/pub/diagnostic.zip ]\n"));
    EXPECT_THAT(r.sortie, Not(HasSubstr("\nquit\n")));
    EXPECT_TRUE(essai::lire(source) == contenu);
}

TEST_F(Ftp, TeleversementSousUnNomAvecProgression)
{
    const std::string contenu = essai::octetsAleatoires(1024 * 1024);
    essai::ecrire(local / "a.bin", contenu);

    const Resultat r = lancer({"-u", local / "a.bin", urlFtp(serveur.port(), "pub/b.bin")});

    ASSERT_EQ(r.statut, 0) << r.sortie;
    EXPECT_TRUE(essai::lire(serveur.pub() + "/b.bin") == contenu);
    EXPECT_THAT(r.sortie, HasSubstr("[" + std::string(70, '=') + "] 100 %\n"));
}

TEST_F(Ftp, TelechargementVersUnDossierPrendLeNomDeLUrl)
{
    essai::ecrire(serveur.pub() + "/maj.bin", "contenu");

    const Resultat r = lancer({"-d", urlFtp(serveur.port(), "pub/maj.bin"), local.chemin() + "/"});

    ASSERT_EQ(r.statut, 0) << r.sortie;
    EXPECT_EQ(essai::lire(local / "maj.bin"), "contenu");
    EXPECT_THAT(r.sortie, HasSubstr("[" + std::string(70, '=') + "] 100 %\n"));
}

TEST_F(Ftp, FichierAbsentLaisseLaDestinationIntacte)
{
    const std::string cible = local / "firmware.bin";
    essai::ecrire(cible, "version precedente");

    const Resultat r = lancer({"-b", "-d", urlFtp(serveur.port(), "pub/absent.bin"), cible});

    EXPECT_EQ(r.statut, 3) << r.sortie;
    EXPECT_EQ(essai::lire(cible), "version precedente");
    EXPECT_EQ(essai::entrees(local.chemin()), std::vector<std::string>{"firmware.bin"});
    EXPECT_THAT(r.sortie, HasSubstr("(code erreur: "));
    EXPECT_EQ(nombreDeLignes(r.sortie, "Suppression du fichier t\u00e9l\u00e9charg\u00e9"), 1);
}

TEST_F(Ftp, DisquePleinDonneCinqSansToucherLaDestination)
{
    essai::ecrire(serveur.pub() + "/gros.bin", essai::octetsAleatoires(1024 * 1024));
    const std::string cible = local / "gros.bin";
    essai::ecrire(cible, "ancien");

    essai::Lancement l;
    l.limiteTailleFichier = 64 * 1024;
    const Resultat r = lancer({"-b", "-d", urlFtp(serveur.port(), "pub/gros.bin"), cible}, l);

    EXPECT_EQ(r.statut, 5) << r.sortie;
    EXPECT_THAT(r.sortie, HasSubstr("[ X ][  TR_DL] Erreur \u00e9criture fichier " + cible));
    EXPECT_EQ(essai::lire(cible), "ancien");
    EXPECT_EQ(essai::entrees(local.chemin()), std::vector<std::string>{"gros.bin"});
}

// ------------------------------------------------------------------- local files and URL faults

TEST(FichierLocal, SourceAbsenteDonneCinq)
{
    Dossier d;
    const Resultat r = lancer({"-b", "-u", d / "absent.zip", urlFtp(essai::portLibre(), "pub/")});
    EXPECT_EQ(r.statut, 5);
    EXPECT_THAT(r.sortie, HasSubstr("[ X ][  TR_UP] Erreur ouverture fichier " + (d / "absent.zip") +
                                    " No such file or directory\n"));
}

TEST(FichierLocal, DestinationsRefuseesDonnentCinqSansRienCreer)
{
    Dossier d;
    essai::ecrire(d / "vrai", "garde");
    ::symlink((d / "vrai").c_str(), (d / "lien").c_str());
    const int port = essai::portLibre();
    const std::vector<std::vector<std::string>> cas = {
        {urlFtp(port, "pub/f.bin"), d / "dossier-absent/f.bin"},
        {urlFtp(port, "pub/"), d.chemin() + "/"},  // no file name in the URL
        {urlFtp(port, "pub/.."), d.chemin() + "/"},
        {urlFtp(port, "pub/f.bin"), d / "lien"},  // never written through a link
        {urlFtp(port, "pub/f.bin"), d.chemin()},  // a folder
    };
    for (const auto& c : cas) {
        const Resultat r = lancer({"-b", "-d", c[0], c[1]});
        EXPECT_EQ(r.statut, 5) << c[1] << "\n" << r.sortie;
        EXPECT_THAT(r.sortie, HasSubstr("Erreur ouverture fichier "));
    }
    EXPECT_EQ(essai::entrees(d.chemin()).size(), 2u);
    EXPECT_EQ(essai::lire(d / "vrai"), "garde");
}

// A URL not written "scheme://host/...", which libcurl would complete by itself ("htp:/bad" read
// as "htp://bad/"), is invalid as well: status 3 in both directions, nothing created or sent.
TEST(FichierLocal, UrlIncompleteDonneTrois)
{
    Dossier d;
    essai::ecrire(d / "envoi.bin", "a envoyer");
    for (const std::string url : {"htp:/bad", "http:/127.0.0.1/f", "ftp:/127.0.0.1/f", "http:///f",
                                  "ftp://:21/f", "bad"}) {
        const Resultat dl = lancer({"-b", "-d", url, d / "f"});
        EXPECT_EQ(dl.statut, 3) << url << "\n" << dl.sortie;
        EXPECT_THAT(dl.sortie, HasSubstr("[ X ][  TR_DL] Erreur de formulation de l'URL\n")) << url;
        const Resultat up = lancer({"-b", "-u", d / "envoi.bin", url});
        EXPECT_EQ(up.statut, 3) << url << "\n" << up.sortie;
        EXPECT_THAT(up.sortie, HasSubstr("[ X ][  TR_UP] Erreur de formulation de l'URL\n")) << url;
    }
    EXPECT_EQ(essai::entrees(d.chemin()), std::vector<std::string>{"envoi.bin"});
}

// A folder URL without its host ("http://", "ftp://") is refused before the file's name is added
// to it: the name would become the host, so a file named like an address would be sent there.
TEST(FichierLocal, UrlDeDossierSansHoteDonneTroisSansRienEnvoyer)
{
    Dossier d;
    // A listener the upload would reach if the file's name were taken for the host.
    const int ecoute = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(ecoute, 0);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t taille = sizeof adresse;
    ASSERT_EQ(::bind(ecoute, reinterpret_cast<sockaddr*>(&adresse), taille), 0);
    ASSERT_EQ(::listen(ecoute, 4), 0);
    ASSERT_EQ(::getsockname(ecoute, reinterpret_cast<sockaddr*>(&adresse), &taille), 0);
    const std::string nomAdresse = "127.0.0.1:" + std::to_string(ntohs(adresse.sin_port));
    essai::ecrire(d / "envoi.bin", "a envoyer");
    essai::ecrire(d / nomAdresse, "a envoyer");
    for (const std::string& url :
         std::vector<std::string>{"http://", "ftp://", "ftp://user:" + motDePasse + "@"}) {
        for (const std::string& fichier : std::vector<std::string>{"envoi.bin", nomAdresse}) {
            const Resultat r = lancer({"-b", "-t", "3", "-u", d / fichier, url});
            EXPECT_EQ(r.statut, 3) << url << " " << fichier << "\n" << r.sortie;
            EXPECT_THAT(r.sortie, HasSubstr("[ X ][  TR_UP] Erreur de formulation de l'URL\n"))
                << url << " " << fichier;
            EXPECT_THAT(r.sortie, Not(HasSubstr("Cible:"))) << url << " " << fichier;
        }
    }
    EXPECT_LT(::accept(ecoute, nullptr, nullptr), 0) << "the upload reached " << nomAdresse;
    ::close(ecoute);
    EXPECT_EQ(essai::lire(d / nomAdresse), "a envoyer");
}

TEST(FichierLocal, UrlInvalideDonneTroisSansCreerDeFichier)
{
    Dossier d;
    const Resultat r =
        lancer({"-b", "-d", "ftp://station:" + motDePasse + "@h\xf4te invalide:21/f", d / "f"});
    EXPECT_EQ(r.statut, 3) << r.sortie;
    EXPECT_THAT(r.sortie, HasSubstr("[ X ][  TR_DL] Erreur de formulation de l'URL\n"));
    EXPECT_THAT(r.sortie, HasSubstr("] -> Username: station\n"));
    EXPECT_THAT(r.sortie, HasSubstr("] -> Pass:     ***\n"));
    EXPECT_THAT(r.sortie, HasSubstr("] -> Port:     21\n"));
    EXPECT_THAT(r.sortie, HasSubstr("] -> Path:     /f\n"));
    EXPECT_TRUE(essai::entrees(d.chemin()).empty());
}

TEST(Reseau, StatutsSansServeurQuiReponde)
{
    Dossier d;
    const int ferme = essai::portLibre();
    struct Cas {
        std::string url;
        int statut;
    };
    for (const Cas& c : {Cas{urlFtp(ferme, "pub/f"), 1},  // connection refused
                         Cas{urlHttp(ferme, "f"), 1},
                         Cas{"gopher://127.0.0.1:" + std::to_string(ferme) + "/f", 4}}) {
        const Resultat r = lancer({"-b", "-d", c.url, d / "f"});
        EXPECT_EQ(r.statut, c.statut) << c.url << "\n" << r.sortie;
    }
    EXPECT_TRUE(essai::entrees(d.chemin()).empty());
}

// ------------------------------------------------------------- scripted FTP faults (pyftpdlib)

TEST(FtpFautes, IdentifiantsRefusesDonnentTrois)
{
    Dossier servi;
    Dossier local;
    essai::ecrire(servi / "f.bin", "donnees");
    essai::ecrire(local / "envoi.bin", "a envoyer");
    essai::Serveur serveur = essai::serveurFtpFautes(servi.chemin(), "station", "autre");

    const Resultat dl = lancer({"-b", "-d", urlFtp(serveur.port(), "f.bin", "station"),
                                local / "f.bin"});
    EXPECT_EQ(dl.statut, 3) << dl.sortie;
    EXPECT_FALSE(essai::existe(local / "f.bin"));

    const Resultat up = lancer({"-b", "-u", local / "envoi.bin",
                                urlFtp(serveur.port(), "", "station")});
    EXPECT_EQ(up.statut, 3) << up.sortie;
    EXPECT_EQ(essai::lire(local / "envoi.bin"), "a envoyer");  // an upload keeps its source
}

TEST(FtpFautes, UtilisateurAvecMotDePasse)
{
    Dossier servi;
    Dossier local;
    const std::string contenu = essai::octetsAleatoires(300000);
    essai::ecrire(servi / "f.bin", contenu);
    essai::Serveur serveur = essai::serveurFtpFautes(servi.chemin(), "station", motDePasse);

    const Resultat r = lancer({"-b", "-d", urlFtp(serveur.port(), "f.bin", "station"),
                               local / "f.bin"});
    EXPECT_EQ(r.statut, 0) << r.sortie;
    EXPECT_TRUE(essai::lire(local / "f.bin") == contenu);
}

// The data stop in the middle of the file, or once all of it has arrived while the server never
// ends the transfer: either way the idle time-out ends it, and the previous file stays.
class FtpBloque : public testing::TestWithParam<long> {};

TEST_P(FtpBloque, DelaiInactiviteDonneSix)
{
    Dossier servi;
    Dossier local;
    essai::ecrire(servi / "f.bin", essai::octetsAleatoires(200000));
    essai::ecrire(local / "f.bin", "ancien");
    essai::Serveur serveur =
        essai::serveurFtpFautes(servi.chemin(), "station", motDePasse,
                                std::to_string(GetParam()));

    const Resultat r = lancer({"-d", urlFtp(serveur.port(), "f.bin", "station"), local / "f.bin",
                               "-t", "2", "-b"});

    EXPECT_EQ(r.statut, 6) << r.sortie;
    EXPECT_THAT(r.sortie, HasSubstr("Timeout: 2 sec\n"));
    EXPECT_THAT(r.sortie, HasSubstr("[ X ][  TR_DL] Timeout\n"));
    EXPECT_EQ(nombreDeLignes(r.sortie, "Suppression du fichier t\u00e9l\u00e9charg\u00e9"), 1);
    EXPECT_EQ(essai::lire(local / "f.bin"), "ancien");
    EXPECT_EQ(essai::entrees(local.chemin()), std::vector<std::string>{"f.bin"});
}

INSTANTIATE_TEST_SUITE_P(Cas, FtpBloque, testing::Values(50000L, -1L),
                         [](const testing::TestParamInfo<long>& i) {
                             return std::string(i.param < 0 ? "ApresToutLeFichier" : "EnCours");
                         });

// The whole file goes through and the data connection closes, but the server never sends the
// reply that confirms the transfer: the wait for it is bounded by the idle limit too.
class FtpSansConfirmation : public testing::TestWithParam<bool> {};

TEST_P(FtpSansConfirmation, DelaiInactiviteDonneSixAuBoutDuDelai)
{
    const bool telechargement = GetParam();
    Dossier servi;
    Dossier local;
    const std::string contenu = essai::octetsAleatoires(200000);
    essai::ecrire(servi / "f.bin", contenu);
    essai::ecrire(local / "f.bin", telechargement ? "ancien" : contenu);
    essai::Serveur serveur =
        essai::serveurFtpFautes(servi.chemin(), "station", motDePasse, "sans-fin");
    const std::string url =
        urlFtp(serveur.port(), telechargement ? "f.bin" : "recu.bin", "station");

    const Resultat r = lancer({"-b", "-t", "2", telechargement ? "-d" : "-u",
                               telechargement ? url : local / "f.bin",
                               telechargement ? local / "f.bin" : url});

    EXPECT_EQ(r.statut, 6) << r.sortie;
    EXPECT_LT(r.secondes, 8.0) << r.sortie;  // ended by the idle limit, nothing longer
    EXPECT_THAT(r.sortie, HasSubstr("] Timeout\n"));
    EXPECT_EQ(essai::entrees(local.chemin()), std::vector<std::string>{"f.bin"});
    if (telechargement) {
        EXPECT_EQ(essai::lire(local / "f.bin"), "ancien");
    } else {
        EXPECT_TRUE(essai::lire(local / "f.bin") == contenu);
        EXPECT_TRUE(essai::lire(servi / "recu.bin") == contenu);
    }
}

INSTANTIATE_TEST_SUITE_P(Cas, FtpSansConfirmation, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "Telechargement" : "Televersement");
                         });

// The name of the partial file beside the destination once it holds that many bytes; empty when
// it does not come to that within 5 s.
std::string fichierPartiel(const Dossier& dossier, const std::string& destination,
                           std::size_t octets)
{
    for (int i = 0; i < 500; ++i) {
        for (const std::string& nom : essai::entrees(dossier.chemin())) {
            if (nom != destination && essai::lire(dossier / nom).size() == octets)
                return nom;
        }
        ::usleep(10000);
    }
    return "";
}

// A download stopped by a signal, while its data arrive or while it waits for the server's last
// reply (the wait that holds the program), leaves no partial file and the destination as it was.
struct CasSignal {
    const char* nom;
    int signal;
    const char* mode;     // of the FTP peer
    std::size_t arrives;  // bytes in the partial file when the signal is sent
};

void PrintTo(const CasSignal& c, std::ostream* os)
{
    *os << c.nom;
}

class SignalPendantLeTransfert : public testing::TestWithParam<CasSignal> {};

TEST_P(SignalPendantLeTransfert, PasDeFichierPartielEtDestinationIntacte)
{
    const CasSignal& c = GetParam();
    Dossier servi;
    Dossier local;
    essai::ecrire(servi / "f.bin", essai::octetsAleatoires(200000));
    essai::ecrire(local / "f.bin", "ancien");
    essai::Serveur serveur =
        essai::serveurFtpFautes(servi.chemin(), "station", motDePasse, c.mode);
    essai::Execution x({"-b", "-t", "30", "-d", urlFtp(serveur.port(), "f.bin", "station"),
                        local / "f.bin"});

    ASSERT_NE(fichierPartiel(local, "f.bin", c.arrives), "");
    ::kill(x.pid(), c.signal);
    const Resultat r = x.attendre();

    EXPECT_EQ(r.signal, c.signal) << r.sortie;
    EXPECT_LT(r.secondes, 10.0);
    EXPECT_EQ(essai::entrees(local.chemin()), std::vector<std::string>{"f.bin"});
    EXPECT_EQ(essai::lire(local / "f.bin"), "ancien");
}

INSTANTIATE_TEST_SUITE_P(
    Cas, SignalPendantLeTransfert,
    testing::Values(CasSignal{"Term", SIGTERM, "50000", 50000},
                    CasSignal{"Int", SIGINT, "50000", 50000},
                    CasSignal{"Hup", SIGHUP, "50000", 50000},
                    CasSignal{"TermEnAttenteDeLaFin", SIGTERM, "sans-fin", 200000}),
    [](const testing::TestParamInfo<CasSignal>& i) { return std::string(i.param.nom); });

// The partial file turns into something that cannot be removed (a folder) while the download is
// held: the end reports the failed removal and never claims a removal.
TEST(FtpFautes, SuppressionImpossibleSignaleeSansLaPretendre)
{
    Dossier servi;
    Dossier local;
    essai::ecrire(servi / "f.bin", essai::octetsAleatoires(200000));
    essai::ecrire(local / "f.bin", "ancien");
    essai::Serveur serveur =
        essai::serveurFtpFautes(servi.chemin(), "station", motDePasse, "50000");
    essai::Execution x({"-b", "-t", "2", "-d", urlFtp(serveur.port(), "f.bin", "station"),
                        local / "f.bin"});
    const std::string partiel = fichierPartiel(local, "f.bin", 50000);
    ASSERT_NE(partiel, "");
    ASSERT_EQ(::unlink((local / partiel).c_str()), 0);
    ASSERT_EQ(::mkdir((local / partiel).c_str(), 0755), 0);

    const Resultat r = x.attendre();

    EXPECT_EQ(r.statut, 6) << r.sortie;
    EXPECT_THAT(r.sortie, HasSubstr("[ X ][  TR_DL] Erreur suppression fichier " +
                                    (local / partiel) + " Is a directory\n"));
    EXPECT_THAT(r.sortie, Not(HasSubstr("Suppression du fichier")));
    EXPECT_EQ(essai::lire(local / "f.bin"), "ancien");
}

TEST(FtpFautes, TeleversementSansReponseDonneSixEtGardeLaSource)
{
    Dossier local;
    essai::ecrire(local / "diag.zip", "diagnostic");
    essai::Serveur muet = essai::serveurFautes("silence");

    const Resultat r = lancer({"-b", "-t", "1", "-u", local / "diag.zip",
                               urlFtp(muet.port(), "pub/")});

    EXPECT_EQ(r.statut, 6) << r.sortie;
    EXPECT_THAT(r.sortie, Not(HasSubstr("Suppression")));
    EXPECT_EQ(essai::lire(local / "diag.zip"), "diagnostic");
}

// ---------------------------------------------------------------------------------------- HTTP

TEST(Http, TelechargementEtRedirection)
{
    Dossier servi;
    Dossier local;
    const std::string contenu = essai::octetsAleatoires(1500000);
    essai::ecrire(servi / "firmware.bin", contenu);
    essai::Serveur http = essai::serveurHttp(servi.chemin());
    essai::Serveur fautes = essai::serveurFautes("http");

    const Resultat direct = lancer({"-b", "-d", urlHttp(http.port(), "firmware.bin"),
                                    local / "direct.bin"});
    ASSERT_EQ(direct.statut, 0) << direct.sortie;
    EXPECT_TRUE(essai::lire(local / "direct.bin") == contenu);
    EXPECT_THAT(direct.sortie, Not(HasSubstr("Chemin")));  // an HTTP path is left whole

    const Resultat redirige = lancer(
        {"-b", "-d", urlHttp(fautes.port(), "redirige?vers=" + urlHttp(http.port(), "firmware.bin")),
         local / "redirige.bin"});
    ASSERT_EQ(redirige.statut, 0) << redirige.sortie;
    EXPECT_TRUE(essai::lire(local / "redirige.bin") == contenu);
}

TEST(Http, EchecsDonnentLeurStatutEtGardentLaDestination)
{
    Dossier local;
    essai::Serveur fautes = essai::serveurFautes("http");
    const std::string cible = local / "firmware.bin";
    essai::ecrire(cible, "ancien");
    struct Cas {
        std::string chemin;
        int statut;
    };
    for (const Cas& c : {Cas{"404", 3}, Cas{"500", 7}, Cas{"sans-location", 4}, Cas{"boucle", 4},
                         Cas{"redirige?vers=/404", 3}}) {
        const Resultat r = lancer({"-b", "-d", urlHttp(fautes.port(), c.chemin), cible});
        EXPECT_EQ(r.statut, c.statut) << c.chemin << "\n" << r.sortie;
        EXPECT_EQ(essai::lire(cible), "ancien");
        EXPECT_EQ(essai::entrees(local.chemin()), std::vector<std::string>{"firmware.bin"});
    }
}

TEST(Http, BlocageEnCoursDeCorpsDonneSix)
{
    Dossier local;
    essai::Serveur fautes = essai::serveurFautes("http");

    const Resultat r = lancer({"-t", "2", "-d", urlHttp(fautes.port(), "bloque"), local / "f"});

    EXPECT_EQ(r.statut, 6) << r.sortie;
    EXPECT_THAT(r.sortie, HasSubstr("] 40 %\r"));  // the progress drawn before the stall
    EXPECT_TRUE(essai::entrees(local.chemin()).empty());
}

// A proxy named by the environment that refuses the connection is the proxy's failure; a host
// that no_proxy leaves out connects directly, and its refusal is the network's.
TEST(Reseau, ProxyQuiRefuseLaConnexionDonneDeux)
{
    Dossier local;
    const std::string ferme = "127.0.0.1:" + std::to_string(essai::portLibre());
    const int cible = essai::portLibre();
    struct Cas {
        std::string url;
        std::vector<std::string> environnement;
        int statut;
    };
    for (const Cas& c : {
             Cas{urlHttp(cible, "f"), {"http_proxy=http://" + ferme}, 2},
             Cas{urlFtp(cible, "f"), {"ftp_proxy=http://" + ferme}, 2},
             Cas{urlFtp(cible, "f"), {"FTP_PROXY=" + ferme}, 2},
             Cas{urlFtp(cible, "f"), {"all_proxy=socks5://" + ferme}, 2},
             Cas{urlHttp(cible, "f"), {"ALL_PROXY=http://" + ferme}, 2},
             // A web server may fill HTTP_PROXY from a request's header: it is never read.
             Cas{urlHttp(cible, "f"), {"HTTP_PROXY=http://" + ferme}, 1},
             Cas{urlHttp(cible, "f"),
                 {"http_proxy=http://" + ferme, "no_proxy=localhost, 127.0.0.0/8"},
                 1},
             Cas{urlFtp(cible, "f"), {"all_proxy=http://" + ferme, "NO_PROXY=*"}, 1},
         }) {
        essai::Lancement l;
        l.environnement = c.environnement;
        const Resultat r = lancer({"-b", "-t", "5", "-d", c.url, local / "f"}, l);
        EXPECT_EQ(r.statut, c.statut) << c.environnement[0] << "\n" << r.sortie;
    }
    EXPECT_TRUE(essai::entrees(local.chemin()).empty());
}

TEST(Http, ProxyQuiRefuseDonneDeux)
{
    Dossier local;
    essai::Serveur proxy = essai::serveurFautes("socks-refus");
    essai::Lancement l;
    l.environnement = {"http_proxy=socks5://127.0.0.1:" + std::to_string(proxy.port())};

    const Resultat r = lancer({"-b", "-d", urlHttp(essai::portLibre(), "f"), local / "f"}, l);

    EXPECT_EQ(r.statut, 2) << r.sortie;
    EXPECT_TRUE(essai::entrees(local.chemin()).empty());
}

}  // namespace
