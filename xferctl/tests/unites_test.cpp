// The transfer tool's own logic: the exit-status table, the command line, the texts it prints
// and the idle count.

#include "ftp_transfert.h"
#include "options.h"
#include "proxy.h"
#include "statut.h"
#include "texte.h"

#include "common/log.h"
#include "common/url.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

namespace {

using namespace xferctl;

TEST(Statut, ResultatsDeLibcurlVersLesStatutsDuControleur)
{
    struct Cas {
        CURLcode code;
        long http;
        int statut;
        bool viaProxy = false;
    };
    const Cas cas[] = {
        {CURLE_OK, 0, 0},
        {CURLE_COULDNT_CONNECT, 0, 1},
        {CURLE_COULDNT_RESOLVE_HOST, 0, 1},
        {CURLE_RECV_ERROR, 0, 1},
        {CURLE_ABORTED_BY_CALLBACK, 0, 1},
        {CURLE_OPERATION_TIMEDOUT, 0, 6},
        {CURLE_COULDNT_CONNECT, 0, 2, true},
        {CURLE_RECV_ERROR, 0, 1, true},
        {CURLE_COULDNT_RESOLVE_PROXY, 0, 2},
        {CURLE_PROXY, 0, 2},
        {CURLE_LOGIN_DENIED, 0, 3},
        {CURLE_REMOTE_ACCESS_DENIED, 0, 3},
        {CURLE_REMOTE_FILE_NOT_FOUND, 0, 3},
        {CURLE_UPLOAD_FAILED, 0, 3},
        {CURLE_HTTP_RETURNED_ERROR, 404, 3},
        {CURLE_HTTP_RETURNED_ERROR, 401, 3},
        {CURLE_HTTP_RETURNED_ERROR, 302, 4},
        {CURLE_HTTP_RETURNED_ERROR, 500, 7},
        {CURLE_HTTP_RETURNED_ERROR, 503, 7},
        {CURLE_UNSUPPORTED_PROTOCOL, 0, 4},
        {CURLE_WEIRD_SERVER_REPLY, 0, 4},
        {CURLE_TOO_MANY_REDIRECTS, 0, 4},
        {CURLE_WRITE_ERROR, 0, 5},
        {CURLE_READ_ERROR, 0, 5},
        {CURLE_OUT_OF_MEMORY, 0, 7},
        {CURLE_SSL_CACERT_BADFILE, 0, 7},
    };
    for (const Cas& c : cas)
        EXPECT_EQ(statutTransfert(c.code, c.http, c.viaProxy), c.statut)
            << c.code << " " << c.http << " " << c.viaProxy;
}

TEST(Proxy, ListeDesHotesSansProxy)
{
    const struct {
        const char* hote;
        const char* liste;
        bool exclu;
    } cas[] = {
        {"depot.example.com", "*", true},
        {"depot.example.com", "example.com", true},
        {"depot.example.com", ".example.com", true},
        {"DEPOT.Example.COM.", "example.com.", true},
        {"example.com", "example.com", true},
        {"nonexample.com", "example.com", false},
        {"example.com", "depot.example.com", false},
        {"depot.example.com", "autre.org,  example.com", true},
        {"depot.example.com", "autre.org example.com", true},
        {"depot.example.com", "", false},
        {"depot.example.com", ",,", false},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.0/8", true},
        {"128.0.0.1", "127.0.0.0/8", false},
        {"10.1.2.3", "10.1.0.0/15", true},
        {"10.2.2.3", "10.1.0.0/15", false},
        {"10.1.2.3", "10.1.2.3/33", false},
        {"10.1.2.3", "0.0.0.0/0", true},
        {"127.0.0.1", "localhost", false},
        {"[::1]", "::1", true},
        {"[2001:db8::5]", "2001:db8::/32", true},
        {"[2001:db9::5]", "2001:db8::/32", false},
        {"[::1]", "127.0.0.1", false},
    };
    for (const auto& c : cas)
        EXPECT_EQ(hoteExclu(c.hote, c.liste), c.exclu) << c.hote << " / " << c.liste;
}

TEST(Proxy, ChoixDansLEnvironnement)
{
    using Env = std::map<std::string, std::string>;
    const auto choix = [](const std::string& url, const Env& env) {
        return proxyPourUrl(url, [&env](const char* nom) -> const char* {
            const auto it = env.find(nom);
            return it == env.end() ? nullptr : it->second.c_str();
        });
    };
    EXPECT_EQ(choix("http://h/f", {}), "");
    EXPECT_EQ(choix("http://h/f", {{"http_proxy", "p:1"}, {"all_proxy", "q:2"}}), "p:1");
    EXPECT_EQ(choix("http://h/f", {{"HTTP_PROXY", "p:1"}}), "");
    EXPECT_EQ(choix("http://h/f", {{"HTTP_PROXY", "p:1"}, {"ALL_PROXY", "q:2"}}), "q:2");
    EXPECT_EQ(choix("FTP://h/f", {{"FTP_PROXY", "p:1"}}), "p:1");
    EXPECT_EQ(choix("ftp://h/f", {{"ftp_proxy", ""}, {"all_proxy", "q:2"}}), "q:2");
    EXPECT_EQ(choix("https://h/f", {{"http_proxy", "p:1"}}), "");
    EXPECT_EQ(choix("ftp://u:pw@h.example:21/f", {{"all_proxy", "q:2"}, {"no_proxy", "example"}}),
              "");
    EXPECT_EQ(choix("ftp://h.example/f", {{"all_proxy", "q:2"}, {"NO_PROXY", "h.example"}}), "");
    EXPECT_EQ(choix("ftp://h.example/f",
                    {{"all_proxy", "q:2"}, {"no_proxy", "autre"}, {"NO_PROXY", "h.example"}}),
              "q:2");
    EXPECT_EQ(choix("h.example/f", {{"http_proxy", "p:1"}}), "p:1");  // scheme guessed
    EXPECT_EQ(choix("ftp://[::1]:21/f", {{"all_proxy", "q:2"}, {"no_proxy", "::1"}}), "");
    EXPECT_EQ(choix("pas une url", {{"all_proxy", "q:2"}}), "");
}

TEST(Options, LectureDesMots)
{
    const auto lire = [](std::vector<std::string> mots) {
        mots.insert(mots.begin(), "xferctl");
        return lireOptions(mots);
    };
    Options o = lire({"-d", "ftp://h/f", "/tmp/f", "-t", "45", "-b"});
    EXPECT_EQ(o.action, Options::Action::Transferer);
    EXPECT_TRUE(o.download);
    EXPECT_FALSE(o.upload);
    EXPECT_EQ(o.source, "ftp://h/f");
    EXPECT_EQ(o.destination, "/tmp/f");
    EXPECT_EQ(o.limiteInactivite, 45u);
    EXPECT_TRUE(o.modeBash);

    EXPECT_EQ(lire({"-u", "a", "b"}).limiteInactivite, 600u);
    EXPECT_EQ(lire({"-u", "a", "b", "-t", " 12abc"}).limiteInactivite, 12u);
    EXPECT_EQ(lire({"-u", "a", "b", "-t", "99999999999"}).limiteInactivite,
              std::numeric_limits<std::uint32_t>::max());

    // The last direction wins; the operands of each occurrence are appended.
    o = lire({"-u", "a", "b", "--download", "c", "d"});
    EXPECT_TRUE(o.download);
    EXPECT_FALSE(o.upload);
    EXPECT_EQ(o.source, "ac");
    EXPECT_EQ(o.destination, "bd");

    // Operands are taken as they come, even when they look like options.
    o = lire({"-d", "-b", "-x"});
    EXPECT_EQ(o.source, "-b");
    EXPECT_FALSE(o.modeBash);

    EXPECT_EQ(lire({}).action, Options::Action::Aide);
    EXPECT_EQ(lire({"-b", "-x"}).action, Options::Action::SansDirection);
    EXPECT_EQ(lire({"-u", "a", "b", "--version", "-h"}).action, Options::Action::Version);
    EXPECT_EQ(lire({"-t", "-5", "-u", "a", "b"}).action, Options::Action::Aide);
    EXPECT_EQ(lire({"-u", "a", "b", "-d", "c"}).action, Options::Action::Aide);
}

TEST(Progression, BarreDeSoixanteDixCellules)
{
    const std::string cacher = "\x1b[?25l";
    const std::string montrer = "\x1b[?25h";
    EXPECT_EQ(texteProgression(50, 100),
              cacher + "[" + std::string(35, '=') + ">" + std::string(34, ' ') + "] 50 %\r" +
                  montrer);
    EXPECT_EQ(texteProgression(100, 100),
              cacher + "[" + std::string(70, '=') + "] 100 %\n" + montrer);
    EXPECT_EQ(texteProgression(0, 7), cacher + "[>" + std::string(69, ' ') + "] 0 %\r" + montrer);
    EXPECT_EQ(texteProgressionInconnue(12345), cacher + "[    12345...    ]\r" + montrer);
}

TEST(Url, DecoupageEtMasque)
{
    PartiesUrl p = decouperUrl("ftp://user:pa:ss@host.example:2121/dir/file.bin?x#y");
    EXPECT_EQ(p.schema, "ftp");
    EXPECT_EQ(p.utilisateur, "user");
    EXPECT_EQ(p.motDePasse, "pa:ss");
    EXPECT_EQ(p.hote, "host.example");
    EXPECT_EQ(p.port, 2121);
    EXPECT_EQ(p.chemin, "/dir/file.bin");

    p = decouperUrl("http://[::1]/f");
    EXPECT_EQ(p.hote, "[::1]");
    EXPECT_EQ(p.port, -1);
    EXPECT_EQ(decouperUrl("sans-schema/f").chemin, "sans-schema/f");
    EXPECT_EQ(decouperUrl("ftp://h").chemin, "");

    const struct {
        const char* url;
        const char* masque;
    } cas[] = {
        {"ftp://user:secret@host/f", "ftp://user:***@host/f"},
        {"ftp://us@er:se@cret@host/f", "ftp://us@er:***@host/f"},
        {"ftp://user@host/f", "ftp://user@host/f"},
        {"ftp://host/a:b@c", "ftp://host/a:b@c"},
        {"pas une url", "pas une url"},
    };
    for (const auto& c : cas)
        EXPECT_EQ(masquer_mot_de_passe_url(c.url), c.masque);
}

TEST(Url, NomDeFichierPrisDeLUrl)
{
    EXPECT_EQ(derniereSection("ftp://h/a/b.bin"), "b.bin");
    EXPECT_EQ(derniereSection("fichier"), "fichier");
    EXPECT_TRUE(nomFichierAcceptable("b.bin"));
    for (const char* nom : {"", ".", "..", "a/b"})
        EXPECT_FALSE(nomFichierAcceptable(nom)) << nom;
}

// The idle count, driven tick by tick without a server or an event loop.
class Inactivite : public testing::Test {
protected:
    int declenchements = 0;
    std::unique_ptr<FTP_download> transfert;

    void creer(std::uint32_t limite)
    {
        transfert = std::make_unique<FTP_download>("ftp://127.0.0.1/f", "/nulle-part", limite,
                                                   nullptr);
        transfert->set_mode_bash(true);
        QObject::connect(transfert.get(), &FTP_transfert::event_timeout_final,
                         [this] { ++declenchements; });
    }
    void tics(int n)
    {
        for (int i = 0; i < n; ++i)
            transfert->tr_timeout_shot();
    }
};

TEST_F(Inactivite, LaProgressionRemetLeCompteAZero)
{
    creer(3);
    tics(2);
    transfert->tr_en_cours(10, 100);
    tics(2);
    EXPECT_EQ(declenchements, 0);
    tics(1);
    EXPECT_EQ(declenchements, 1);
    tics(2);  // the count starts again after a time-out
    EXPECT_EQ(declenchements, 1);
}

TEST_F(Inactivite, RapportsSansNouveauxOctets)
{
    creer(3);
    tics(2);
    transfert->tr_en_cours(0, 0);    // ignored
    transfert->tr_en_cours(0, 100);  // a first report of 0 bytes is no progress
    tics(1);
    EXPECT_EQ(declenchements, 1);

    // All bytes reported, twice: a stall after that still times out.
    transfert->tr_en_cours(100, 100);
    transfert->tr_en_cours(100, 100);
    tics(3);
    EXPECT_EQ(declenchements, 2);
}

TEST_F(Inactivite, QuatreGioEtPlusComptentToujours)
{
    creer(2);
    const qint64 quatreGio = qint64(1) << 32;
    transfert->tr_en_cours(quatreGio, -1);
    tics(1);
    transfert->tr_en_cours(quatreGio, -1);  // same low 32 bits as 0, still progress
    tics(1);
    EXPECT_EQ(declenchements, 0);
}

TEST_F(Inactivite, LimiteZeroOuUnAuPremierTic)
{
    for (std::uint32_t limite : {0u, 1u}) {
        declenchements = 0;
        creer(limite);
        transfert->tr_en_cours(5, 10);
        tics(1);
        EXPECT_EQ(declenchements, 1) << limite;
    }
}

}  // namespace
