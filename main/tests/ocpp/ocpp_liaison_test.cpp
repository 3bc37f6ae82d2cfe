// The OCPP link against the scripted central system (tools/central_ocpp) on loopback: the
// BootNotification ladder to acceptance, heartbeats, an outage and the return, Authorize, the
// SOAP header, gzip, TLS, the send watchdog and the stopped service. The station clock is a
// manual one: the test moves it and wakes the link's threads.

#include "ocpp/adresses_locales.h"
#include "ocpp/file_messages_ocpp.h"
#include "ocpp/gestion_ocpp.h"
#include "ocpp/requetes_ocpp.h"
#include "ocpp_essai.h"
#include "system/command_runner.h"

#include <tinyxml2.h>

#include <functional>
#include <set>
#include <thread>

namespace {

// An Authorize's requester: what its callbacks were told.
struct Decision {
    std::atomic<int> ok{0};
    std::atomic<int> echec{0};
    std::atomic<int> statut{-1};  // -1: the answer had no status
    std::atomic<bool> locale{false};
    std::string parent;
};

void autorise(FileMessagesOCPP*, MessageOCPP* m)
{
    auto* a = static_cast<MessageOCPP_Authorize*>(m);
    auto* d = static_cast<Decision*>(a->get_demandeur());
    d->statut = a->get_reponse() ? a->get_reponse()->status : -1;
    if (a->get_reponse())
        d->parent = a->get_reponse()->parentIdTag.value_or("");
    ++d->ok;
}

void refuse(FileMessagesOCPP*, MessageOCPP* m)
{
    auto* d = static_cast<Decision*>(m->get_demandeur());
    d->locale = m->get_methode_alternative();
    ++d->echec;
}

// The text of the first header element of that local name, with the namespace its prefix names.
struct ElementEntete {
    bool present = false;
    std::string espace;
    std::string texte;
};

ElementEntete entete(const std::string& enveloppe, const std::string& nomLocal,
                     const std::string& espaceVoulu = {})
{
    tinyxml2::XMLDocument doc;
    doc.Parse(enveloppe.c_str());
    const tinyxml2::XMLElement* racine = doc.RootElement();
    auto espace = [&](const std::string& nomQualifie) {
        const auto deuxPoints = nomQualifie.find(':');
        const std::string prefixe = deuxPoints == std::string::npos ? "" : nomQualifie.substr(0, deuxPoints);
        const char* uri = racine->Attribute(("xmlns:" + prefixe).c_str());
        return std::string(uri ? uri : "");
    };
    for (const tinyxml2::XMLElement* e = racine->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const std::string nom = e->Name();
        if (nom.substr(nom.find(':') + 1) != "Header")
            continue;
        for (const tinyxml2::XMLElement* h = e->FirstChildElement(); h; h = h->NextSiblingElement()) {
            const std::string n = h->Name();
            if (n.substr(n.find(':') + 1) != nomLocal)
                continue;
            ElementEntete r{true, espace(n), h->GetText() ? h->GetText() : ""};
            if (nomLocal == "From" && h->FirstChildElement())
                r.texte = h->FirstChildElement()->GetText() ? h->FirstChildElement()->GetText() : "";
            if (espaceVoulu.empty() || r.espace == espaceVoulu)
                return r;
        }
    }
    return {};
}

class LiaisonOCPP : public OcppEssai {
protected:
    void SetUp() override
    {
        OcppEssai::SetUp();
        horloge.setWall(std::chrono::system_clock::now());
        installer_source_adresses([](const std::string& interface) {
            return interface == "lo" ? std::vector<std::string>{"127.0.0.1"} : std::vector<std::string>{};
        });
        pdcB()->get_infosOCPP()->raz();  // one charge point on the link unless a test says otherwise
    }
    void TearDown() override
    {
        ocpp.reset();
        installer_source_adresses({});
        OcppEssai::TearDown();
    }

    // delaiHorloge: the bound of the clock sets' programs.
    void demarrer(const std::string& url,
                  std::chrono::milliseconds delaiHorloge = plateforme::kMachineCommandTimeout)
    {
        infos.set_url_OCPP(url, false);
        ocpp = std::make_unique<GestionOCPP>(nullptr, &infos, delaiHorloge);
        ocpp->demarrer();
    }
    // Moves the station clock and wakes the link.
    void avancer(int secondes)
    {
        horloge.advance(std::chrono::seconds(secondes));
        ocpp->reveiller();
    }
    // Waits for n lines with that text written since that position of the console.
    bool lignes(const std::string& motif, int n, size_t depuis = 0)
    {
        return attendreQue([&] { return compter(console.lire(depuis), motif) >= n; });
    }
    bool accepte() { return attendreQue([&] { return pdcA()->get_infosOCPP()->get_drapeauOCPP(); }); }

    std::unique_ptr<CentraleOCPP> centrale = std::make_unique<CentraleOCPP>(racine.chemin());
    std::unique_ptr<GestionOCPP> ocpp;
};

}  // namespace

TEST_F(LiaisonOCPP, BootNotificationClimbsTheLadderToAcceptanceAndSetsTheClock)
{
    // As a real central system may, it answers a MessageID it knows from its record.
    centrale->regler("replay on");
    centrale->scripter(R"({"BootNotification": [{"status": "Pending", "interval": null},
        {"status": "Rejected", "interval": null}, {"status": "Accepted", "interval": 50,
        "currentTime": "2031-01-02T03:04:05Z"}], "Heartbeat": [{"currentTime": "2031-01-02T03:04:05Z"}]})");
    demarrer(centrale->url());
    ASSERT_TRUE(lignes("SERVEUR EN ATTENTE D'INFORMATIONS / NOUVELLE ATTENTE DE 10 s", 1));
    EXPECT_TRUE(pdcA()->get_infosOCPP()->get_boot_en_attente());
    avancer(9);
    avancer(1);
    ASSERT_TRUE(lignes("REJETE PAR SERVEUR / NOUVELLE ATTENTE DE 60 s", 1));
    avancer(60);
    ASSERT_TRUE(accepte());
    EXPECT_FALSE(pdcA()->get_infosOCPP()->get_boot_en_attente());
    EXPECT_EQ(pdcA()->get_infosOCPP()->get_heartbeat_interval(), 50);
    EXPECT_TRUE(lignes("[BootNotification] ->|   heartbeatInterval: 50", 1));
    // The clock was set to the answer, then written to the hardware clock.
    EXPECT_TRUE(attendreQue([&] {
        return std::chrono::system_clock::to_time_t(horloge.wall()) >= 1925089445;
    }));
    EXPECT_TRUE(attendreQue([&] {
        const std::string appels = appelsCommandeEssai(racine, "hwclock");
        return appels.find("-l\n") != std::string::npos && appels.find("-w\n") != std::string::npos;
    }));

    // Every attempt carries the same header; after each answer the next attempt is a new
    // message, with a MessageID of its own.
    const auto boots = centrale->requetes("BootNotification");
    ASSERT_EQ(boots.size(), 3u);
    std::set<std::string> ids;
    for (const Json::Value& b : boots) {
        const std::string e = b["envelope"].asString();
        EXPECT_EQ(entete(e, "MessageID").texte.size(), 36u);
        ids.insert(entete(e, "MessageID").texte);
        EXPECT_EQ(entete(e, "From").texte, "http://127.0.0.1:8080");
        EXPECT_EQ(entete(e, "To").texte, centrale->url());
        EXPECT_EQ(entete(e, "Action").texte, "/BootNotification");
        EXPECT_EQ(entete(e, "chargeBoxIdentity", "urn://Ocpp/Cs/2015/10/").texte, "BORNE-A");
        EXPECT_FALSE(entete(e, "chargeBoxIdentity", "urn://Ocpp/Cp/2015/10/").present);
        EXPECT_FALSE(entete(e, "RelatesTo").present);
        EXPECT_FALSE(entete(e, "ReplyTo").present);
        EXPECT_EQ(b["contentEncoding"].asString(), "");
    }
    EXPECT_EQ(ids.size(), 3u);
}

// Only a retry after a transport failure keeps the MessageID: the central system processed the
// request but its answer was lost, and answers the retry from its record of that MessageID.
TEST_F(LiaisonOCPP, ARetryAfterALostAnswerKeepsItsMessageIdAndAnAnsweredOneTakesANewOne)
{
    centrale->regler("replay on");
    centrale->scripter(R"({"BootNotification": [{"status": "Pending", "interval": 10},
        {"behaviour": "lost", "status": "Rejected", "interval": 20}, {"status": "Accepted"}]})");
    demarrer(centrale->url());
    ASSERT_TRUE(lignes("SERVEUR EN ATTENTE D'INFORMATIONS / NOUVELLE ATTENTE DE 10 s", 1));
    avancer(10);
    ASSERT_TRUE(lignes("ERREUR DANS TRANSPORT ( ", 1));
    avancer(10);
    ASSERT_TRUE(lignes("REJETE PAR SERVEUR / NOUVELLE ATTENTE DE 20 s", 1));
    avancer(20);
    ASSERT_TRUE(accepte());
    const auto boots = centrale->requetes("BootNotification");
    ASSERT_EQ(boots.size(), 4u);
    auto id = [&](size_t i) { return boots[i]["messageId"].asString(); };
    EXPECT_NE(id(1), id(0));
    EXPECT_EQ(id(2), id(1));
    EXPECT_TRUE(boots[2]["replay"].asBool());
    EXPECT_NE(id(3), id(2));
    EXPECT_NE(id(3), id(0));
}

// An answer sent in chunks of a few bytes (as the central system's HTTP stack may write it) is
// read whole: the boot interval it carries is the one taken.
TEST_F(LiaisonOCPP, AnAnswerInSmallChunksIsReadWhole)
{
    centrale->scripter(R"({"BootNotification": [{"behaviour": "chunks", "status": "Pending", "interval": 45},
        {"behaviour": "chunks", "status": "Accepted"}]})");
    demarrer(centrale->url());
    ASSERT_TRUE(lignes("SERVEUR EN ATTENTE D'INFORMATIONS / NOUVELLE ATTENTE DE 45 s", 1));
    avancer(45);
    ASSERT_TRUE(accepte());
    const auto boots = centrale->requetes("BootNotification");
    ASSERT_EQ(boots.size(), 2u);
    EXPECT_EQ(boots[1]["behaviour"].asString(), "chunks");
}

// However the next attempt fails (refused before the request leaves, closed once it has left,
// a SOAP fault), the interval the central system answered earlier stays the wait.
TEST_F(LiaisonOCPP, TransportErrorAfterPendingKeepsTheAnsweredInterval)
{
    struct Cas {
        const char* nom;
        const char* suite;  // the second BootNotification entry; none: connections refused
    };
    for (const Cas& c : {Cas{"refused", nullptr}, Cas{"closed after reading", R"({"behaviour": "close"})"},
                         Cas{"fault", R"({"behaviour": "fault"})"}}) {
        SCOPED_TRACE(c.nom);
        ocpp.reset();
        centrale = std::make_unique<CentraleOCPP>(racine.chemin());
        const size_t debut = console.lire().size();
        centrale->scripter(std::string(R"({"BootNotification": [{"status": "Pending", "interval": 90})") +
                           (c.suite != nullptr ? std::string(", ") + c.suite : std::string()) + "]}");
        demarrer(centrale->url());
        ASSERT_TRUE(lignes("NOUVELLE ATTENTE DE 90 s", 1, debut));
        if (c.suite == nullptr)
            centrale->couper();
        avancer(90);
        EXPECT_TRUE(lignes("ERREUR DANS TRANSPORT ( ", 1, debut));
        EXPECT_TRUE(lignes(" ) / NOUVELLE ATTENTE DE 90 s", 1, debut));
    }
}

TEST_F(LiaisonOCPP, HeartbeatsWhileSilentOneLinePerOfflineAndOnlineChange)
{
    int decalage = 0;
    auto script = [&] {
        centrale->scripter(R"({"BootNotification": [{"status": "Accepted", "interval": 15, "offset": )" +
                           std::to_string(decalage) + R"(}], "Heartbeat": [{"offset": )" +
                           std::to_string(decalage) + "}]}");
    };
    auto passer = [&](int s) {
        decalage += s;
        script();
        avancer(s);
    };
    script();
    demarrer(centrale->url());
    ASSERT_TRUE(accepte());
    // The supervision's first count may already ask for one: from here, one every 15 s.
    attendreQue([&] { return !centrale->requetes("Heartbeat").empty(); }, std::chrono::seconds(1));
    const size_t avant = centrale->requetes("Heartbeat").size();
    passer(15);
    ASSERT_TRUE(attendreQue([&] { return centrale->requetes("Heartbeat").size() == avant + 1; }));
    EXPECT_TRUE(lignes("[Heartbeat] - OK  - ", 1));

    // At start every charge point counted as online, so the first cycle reported them offline
    // before the BootNotification was answered: the outage is counted from here.
    const size_t debut = console.lire().size();
    centrale->couper();
    passer(15);
    ASSERT_TRUE(lignes("[Heartbeat] - X  -", 1));
    ASSERT_TRUE(lignes("[PDC 1][Messagerie] Serveur - X  -, heartbeat /10sec", 1));
    passer(10);
    passer(10);
    // Offline: heartbeats every 10 s, no line for their failures, the offline line once.
    centrale->reprendre();
    passer(10);
    ASSERT_TRUE(lignes("[PDC 1][Messagerie] Serveur - OK -, heartbeat /15sec", 1, debut));
    const std::string tout = console.lire(debut);
    EXPECT_EQ(compter(tout, "Serveur - X  -"), 1);
    EXPECT_EQ(compter(tout, "Serveur - OK -"), 1);
    EXPECT_EQ(compter(tout, "[Heartbeat] - X  -"), 1);
    EXPECT_TRUE(get_connexionOCPP());
}

// The central system's clock is in 2040 and its answers set the station's: the supervision's
// tick keeps the time, and a clock set back is still seen as such.
TEST_F(LiaisonOCPP, TheSupervisionKeepsTheTimePast2038)
{
    const long decalage = 2208988800L - static_cast<long>(std::time(nullptr));
    centrale->scripter(R"({"BootNotification": [{"status": "Accepted", "interval": 15, "offset": )" +
                       std::to_string(decalage) + R"(}], "Heartbeat": [{"offset": )" +
                       std::to_string(decalage) + "}]}");
    demarrer(centrale->url());
    ASSERT_TRUE(accepte());
    auto passe2038 = [](std::time_t t) { return t > 2208988000; };
    ASSERT_TRUE(attendreQue([&] { return passe2038(std::chrono::system_clock::to_time_t(horloge.wall())); }));
    avancer(5);
    EXPECT_TRUE(attendreQue([&] { return passe2038(pdcA()->get_infosOCPP()->get_dernier_tic()); }));
    const size_t debut = console.lire().size();
    horloge.setWall(horloge.wall() - std::chrono::seconds(100));
    avancer(1);
    EXPECT_TRUE(lignes("[Messagerie] set du système à une date antérieure à précédente détecté", 1, debut));
}

TEST_F(LiaisonOCPP, AuthorizeAcceptedAndBlockedAndDecidedLocallyBeforeAcceptance)
{
    centrale->scripter(R"({"BootNotification": [{"status": "Pending", "interval": 10}, {"status": "Accepted"}],
        "Authorize": [{"status": "Accepted"}, {"status": "Blocked", "parentIdTag": "PARENT"}]})");
    demarrer(centrale->url());
    ASSERT_TRUE(lignes("SERVEUR EN ATTENTE", 1));
    auto avantBoot = std::make_shared<Decision>();
    ocpp->envoyer_Authorize(avantBoot, &autorise, &refuse, "BADGE1", false, "BORNE-A");
    EXPECT_EQ(avantBoot->echec, 1);
    EXPECT_TRUE(avantBoot->locale);
    EXPECT_TRUE(lignes("[Authorize] idTag(BADGE1) - attente du BootNotification -> methode alternative", 1));

    avancer(10);
    ASSERT_TRUE(accepte());
    for (int attendu : {AUTORISATION_ACCEPTED, AUTORISATION_BLOCKED}) {
        auto d = std::make_shared<Decision>();
        ocpp->envoyer_Authorize(d, &autorise, &refuse, "BADGE1", false, "BORNE-A");
        ASSERT_TRUE(attendreQue([&] { return d->ok + d->echec == 1; }));
        EXPECT_EQ(d->ok, 1);
        EXPECT_EQ(d->statut, attendu);
    }
    const auto autorisations = centrale->requetes("Authorize");
    ASSERT_EQ(autorisations.size(), 2u);
    EXPECT_NE(autorisations[0]["envelope"].asString().find(">BADGE1<"), std::string::npos);
    EXPECT_NE(entete(autorisations[0]["envelope"].asString(), "MessageID").texte,
              entete(autorisations[1]["envelope"].asString(), "MessageID").texte);

    // Local method configured: decided at once, never sent.
    auto locale = std::make_shared<Decision>();
    ocpp->envoyer_Authorize(locale, &autorise, &refuse, "BADGE2", true, "BORNE-A");
    EXPECT_EQ(locale->echec, 1);
    EXPECT_TRUE(locale->locale);
    EXPECT_EQ(centrale->requetes("Authorize").size(), 2u);
}

// An answer without a status is read as such, never as the schema's first status (Accepted).
TEST_F(LiaisonOCPP, AuthorizeAnswersWithoutStatusAreAnswersWithoutStatus)
{
    centrale->scripter(R"({"Authorize": [{"status": null, "parentIdTag": "GRP"}, {"idTagInfo": null},
        {"status": "Accepted", "parentIdTag": "GRP M:1"}]})");
    demarrer(centrale->url());
    ASSERT_TRUE(accepte());
    for (int attendu : {-1, -1, static_cast<int>(AUTORISATION_ACCEPTED)}) {
        auto d = std::make_shared<Decision>();
        ocpp->envoyer_Authorize(d, &autorise, &refuse, "BADGE", false, "BORNE-A");
        ASSERT_TRUE(attendreQue([&] { return d->ok + d->echec == 1; }));
        EXPECT_EQ(d->ok, 1) << attendu;
        EXPECT_EQ(d->statut, attendu);
        EXPECT_EQ(d->parent, attendu == -1 ? "" : "GRP M:1");
    }
    EXPECT_TRUE(pdcA()->get_infosOCPP()->get_serveur_joignable());
}

// A requester that counts the callbacks it was given.
struct Temoin {
    std::atomic<int>& appels;
};

void noter(FileMessagesOCPP*, MessageOCPP* m)
{
    ++static_cast<Temoin*>(m->get_demandeur())->appels;
}

// The request holds its requester while it exists, whoever else let go of it, and lets go of it
// once decided, sent or not.
TEST_F(LiaisonOCPP, AuthorizeHoldsItsRequesterUntilDecided)
{
    centrale->scripter(R"({"Authorize": [{"behaviour": "stall"}]})");
    demarrer(centrale->url());
    std::atomic<int> appels{0};
    std::weak_ptr<Temoin> tenu;
    auto envoyer = [&](bool local) {
        auto temoin = std::make_shared<Temoin>(Temoin{appels});
        tenu = temoin;
        ocpp->envoyer_Authorize(std::move(temoin), &noter, &noter, "BADGE", local, "BORNE-A");
    };
    envoyer(true);
    EXPECT_EQ(appels, 1);
    EXPECT_TRUE(tenu.expired());

    ASSERT_TRUE(accepte());
    envoyer(false);
    ASSERT_TRUE(attendreQue([&] { return centrale->requetes("Authorize").size() == 1; }));
    EXPECT_FALSE(tenu.expired());
    EXPECT_EQ(appels, 1);
    // The watchdog cuts the hung exchange: the failure callback still finds its requester.
    avancer(61);
    ASSERT_TRUE(attendreQue([&] { return appels == 2 && tenu.expired(); }));
}

TEST_F(LiaisonOCPP, ExchangesThatFailAreGivenUpAfterTheirAttempt)
{
    // A SOAP fault, a connection closed after the request, and an exchange that hangs until the
    // watchdog cuts it 60 s after it began.
    centrale->scripter(R"({"BootNotification": [{"status": "Accepted"}],
        "Authorize": [{"behaviour": "fault"}, {"behaviour": "close"}, {"behaviour": "stall"}]})");
    demarrer(centrale->url());
    ASSERT_TRUE(accepte());
    for (int i = 0; i < 3; ++i) {
        auto d = std::make_shared<Decision>();
        ocpp->envoyer_Authorize(d, &autorise, &refuse, "BADGE", false, "BORNE-A");
        if (i == 2) {
            ASSERT_TRUE(attendreQue([&] { return centrale->requetes("Authorize").size() == 3; }));
            avancer(30);
            EXPECT_EQ(d->echec, 0);
            avancer(31);
            EXPECT_TRUE(lignes("[Messagerie] -> timeout sur envoie", 1));
        }
        ASSERT_TRUE(attendreQue([&] { return d->echec == 1; })) << i;
        EXPECT_FALSE(d->locale);
        EXPECT_FALSE(pdcA()->get_infosOCPP()->get_serveur_joignable());
    }
}

// The send watchdog counts the 60 s of an exchange on the monotonic clock: a clock set while it
// is out (the central system's time, taken from another charge point's answer) moves neither
// its cut closer nor away. Set a year back, the hung exchange is still cut 60 s after it began.
TEST_F(LiaisonOCPP, AClockSetDuringAnExchangeDoesNotMoveItsWatchdog)
{
    centrale->scripter(R"({"BootNotification": [{"status": "Accepted"}],
        "Authorize": [{"behaviour": "stall"}]})");
    demarrer(centrale->url());
    ASSERT_TRUE(accepte());
    auto d = std::make_shared<Decision>();
    ocpp->envoyer_Authorize(d, &autorise, &refuse, "BADGE", false, "BORNE-A");
    ASSERT_TRUE(attendreQue([&] { return centrale->requetes("Authorize").size() == 1; }));
    horloge.setWall(horloge.wall() - std::chrono::hours(24 * 365));
    ocpp->reveiller();
    ASSERT_TRUE(lignes("set du système à une date antérieure à précédente détecté", 1));
    EXPECT_EQ(d->echec, 0);
    avancer(61);
    EXPECT_TRUE(lignes("[Messagerie] -> timeout sur envoie", 1));
    EXPECT_TRUE(attendreQue([&] { return d->echec == 1; }));
}

TEST_F(LiaisonOCPP, GzipWhenConfigured)
{
    config.set_compression(true);
    demarrer(centrale->url());
    ASSERT_TRUE(accepte());
    const auto boots = centrale->requetes("BootNotification");
    ASSERT_FALSE(boots.empty());
    EXPECT_EQ(boots[0]["contentEncoding"].asString(), "gzip");
}

TEST_F(LiaisonOCPP, StoppedServiceSuspendsThePump)
{
    demarrer(centrale->url());
    ASSERT_TRUE(accepte());
    EXPECT_FALSE(ocpp->get_pompeSuspendue());
    ocpp->tracer_etat_service(0);
    EXPECT_TRUE(lignes("[   ][   OCPP] OCPP messaging service is now stopped\n", 1));
    EXPECT_TRUE(attendreQue([&] { return ocpp->get_pompeSuspendue(); }));
    const size_t avant = centrale->requetes().size();
    avancer(600);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(centrale->requetes().size(), avant);
}

TEST_F(LiaisonOCPP, BothChargePointsRegister)
{
    // A model whose two charge points have OCPP enabled.
    ModeleOcppEssai deux;
    deux.construireModele();
    set_model(&deux);
    deux.get_PDCs().at(0)->get_infosOCPP()->set_identity("BORNE-A", false);
    deux.get_PDCs().at(1)->get_infosOCPP()->set_identity("BORNE-B", false);
    centrale->scripter(R"({"BootNotification": [{"status": "Pending", "interval": 10}, {"status": "Accepted"}]})");
    demarrer(centrale->url());
    ASSERT_TRUE(lignes("SERVEUR EN ATTENTE D'INFORMATIONS", 2));
    avancer(10);
    EXPECT_TRUE(attendreQue([&] {
        return deux.get_PDCs().at(0)->get_infosOCPP()->get_drapeauOCPP() &&
               deux.get_PDCs().at(1)->get_infosOCPP()->get_drapeauOCPP();
    }));
    ocpp.reset();
    set_model(&modele);
}

// The clock set from a BootNotification answer runs its outside programs off the messaging:
// while the hardware clock's program hangs, the other charge point still registers, and an
// answer that comes meanwhile asks for a set that waits for the running one. The link's end,
// begun while the first set is still held, lets it end and the waiting set run: two sets, and
// each answer is logged as before.
TEST_F(LiaisonOCPP, AHangingHardwareClockHoldsNeitherTheMessagingNorTheOtherRegistration)
{
    ModeleOcppEssai deux;
    deux.construireModele();
    set_model(&deux);
    deux.get_PDCs().at(0)->get_infosOCPP()->set_identity("BORNE-A", false);
    deux.get_PDCs().at(1)->get_infosOCPP()->set_identity("BORNE-B", false);
    const std::string bloque = racine.chemin("/sbin/hwclock.bloque");
    racine.ecrire("/sbin/hwclock.bloque", "");
    // Whatever happens below, the program is let go, then the link ends before its model goes.
    struct Fin {
        std::function<void()> faire;
        ~Fin() { faire(); }
    } fin{[&] {
        std::filesystem::remove(bloque);
        ocpp.reset();
        set_model(&modele);
    }};
    centrale->scripter(R"({"BootNotification": [{"status": "Accepted", "currentTime": "2031-01-02T03:04:05Z"}],
        "Heartbeat": [{"currentTime": "2031-01-02T03:04:05Z"}]})");
    // BORNE-A's first BootNotification fails, so that BORNE-B's answer asks for the first set and
    // BORNE-A's, sent again once the test moves the clock, for the second while the first runs.
    // The station clock already shows the answered time: the first set does not move it, as a
    // jump forward would end BORNE-A's wait at once.
    centrale->regler("behaviour http503 1");
    horloge.setWall(std::chrono::system_clock::from_time_t(1925089445));
    // The program hangs until the test lets it go, however long a slow machine takes to get
    // there: the clock worker's bound (on the real clock) is one the test never reaches.
    demarrer(centrale->url(), std::chrono::hours(24));
    auto enregistre = [&](int pdc) { return deux.get_PDCs().at(pdc)->get_infosOCPP()->get_drapeauOCPP(); };

    ASSERT_TRUE(lignes("[BootNotification] - X  - -> ERREUR DANS TRANSPORT ( ", 1));
    ASSERT_TRUE(attendreQue([&] { return appelsCommandeEssai(racine, "hwclock") == "-l\n"; }));
    EXPECT_TRUE(attendreQue([&] { return enregistre(1); }));
    avancer(30);
    EXPECT_TRUE(attendreQue([&] { return enregistre(0); }));
    EXPECT_TRUE(lignes("[BootNotification] ->|   currentTime: 1925089445", 2));
    EXPECT_EQ(centrale->requetes("BootNotification").size(), 3u);
    EXPECT_EQ(appelsCommandeEssai(racine, "hwclock"), "-l\n");

    // The program is let go once the manager has withdrawn itself, its threads joined: its clock
    // worker's end comes next, with the first set still held and the second waiting.
    std::thread liberation([&] {
        attendreQue([] { return get_gestionOCPP() == nullptr; });
        std::filesystem::remove(bloque);
    });
    ocpp.reset();
    liberation.join();
    EXPECT_EQ(appelsCommandeEssai(racine, "hwclock"), "-l\n-w\n-l\n-w\n");
    // The second set was asked after the clock moved: it sets the answered time as it is.
    EXPECT_EQ(std::chrono::system_clock::to_time_t(horloge.wall()), 1925089445);
}

namespace {

// A CA and a server certificate for that name, made with openssl into the folder.
void certificats(const std::string& dossier, const std::string& nom)
{
    auto lancer = [](std::vector<std::string> argv) {
        plateforme::CommandOptions o;
        o.captureOutput = true;
        o.mergeStderr = true;
        const auto r = plateforme::runCommand(argv, o);
        ASSERT_TRUE(r.succeeded()) << r.output;
    };
    const std::string d = dossier + "/";
    lancer({OPENSSL, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
            "/CN=Essai CA", "-keyout", d + "ca.key", "-out", d + "ca.pem"});
    lancer({OPENSSL, "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + nom, "-keyout",
            d + "serveur.key", "-out", d + "serveur.csr"});
    std::ofstream(d + "ext.cnf") << "subjectAltName=DNS:" << nom << "\n";
    lancer({OPENSSL, "x509", "-req", "-in", d + "serveur.csr", "-CA", d + "ca.pem", "-CAkey",
            d + "ca.key", "-CAcreateserial", "-days", "2", "-extfile", d + "ext.cnf", "-out",
            d + "serveur.pem"});
}

}  // namespace

TEST_F(LiaisonOCPP, TlsChecksTheChainAndTheHostName)
{
    certificats(racine.chemin(), "localhost");
    racine.ecrire("/home/root/cacert.pem", racine.lire("/ca.pem"));
    centrale = std::make_unique<CentraleOCPP>(racine.chemin(), racine.chemin() + "/serveur.pem",
                                              racine.chemin() + "/serveur.key");
    config.set_securite(true, false);
    demarrer(centrale->url("https", "localhost"));
    ASSERT_TRUE(accepte());
    EXPECT_EQ(centrale->requetes("BootNotification").size(), 1u);
}

TEST_F(LiaisonOCPP, TlsRefusesAWrongHostName)
{
    certificats(racine.chemin(), "centrale.essai");
    racine.ecrire("/home/root/cacert.pem", racine.lire("/ca.pem"));
    centrale = std::make_unique<CentraleOCPP>(racine.chemin(), racine.chemin() + "/serveur.pem",
                                              racine.chemin() + "/serveur.key");
    config.set_securite(true, false);
    demarrer(centrale->url("https", "localhost"));
    EXPECT_TRUE(lignes("ERREUR DANS TRANSPORT", 1));
    EXPECT_FALSE(pdcA()->get_infosOCPP()->get_drapeauOCPP());
    EXPECT_TRUE(centrale->requetes().empty());
}

TEST_F(LiaisonOCPP, TlsContextThatCannotBeSetEndsTheProgram)
{
    // The fixture's threads run already: the child is a fresh run of this test, never a fork
    // that would start threads of its own (which the thread sanitizer refuses). The child stops
    // the central system its own run made, which its exit would leave running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    config.set_securite(true, false);
    const std::string url = centrale->url("https", "localhost");
    EXPECT_EXIT(
        {
            centrale.reset();
            demarrer(url);
        },
        testing::ExitedWithCode(1), "");
}
