// The station's SOAP server on loopback, called by the npm `soap` caller of the charge point's
// service description: the identity and registration checks, the answer's header, connector
// resolution, the operations' answers and what they change in the model and the users file,
// parallel calls, the cap on connections, and the listener's lines when the port is taken.

#include "Configuration/etat_global.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "identification/liste_utilisateurs.h"
#include "ocpp/bornes_xml.h"
#include "ocpp/gestion_ocpp.h"
#include "ocpp/serveur_soap_ocpp.h"
#include "central_system.h"
#include "enveloppes_soap.h"
#include "requetes_morceaux.h"
#include "serveur_ocpp_essai.h"

#include <arpa/inet.h>
#include <linux/fs.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <utility>

namespace {

// A TCP socket bound on loopback (port 0: a free one) and listening.
int ecouteur(uint16_t port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_port = htons(port);
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0 || ::listen(s, 1) != 0)
        throw std::runtime_error("bind");
    return s;
}

uint16_t portDe(int s)
{
    sockaddr_in adresse{};
    socklen_t taille = sizeof adresse;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&adresse), &taille);
    return ntohs(adresse.sin_port);
}

int connecter(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_port = htons(static_cast<uint16_t>(port));
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0)
        throw std::runtime_error("connect");
    return s;
}

// Peers that open connections and send a request's first bytes, one byte every 200 ms, never
// ending it; a peer whose connection the server closes connects again.
class PairsLents {
public:
    PairsLents(int port, int nombre) : port(port), sockets(static_cast<size_t>(nombre), -1)
    {
        for (int& s : sockets)
            s = ouvrir();
        fil = std::thread([this] {
            while (!fin) {
                for (int& s : sockets) {
                    if (::send(s, "<", 1, MSG_NOSIGNAL) != 1) {
                        ::close(s);
                        ++fermees;
                        s = ouvrir();
                    }
                }
                std::unique_lock<std::mutex> verrou(mutex);
                reveil.wait_for(verrou, std::chrono::milliseconds(200), [this] { return fin.load(); });
            }
        });
    }
    ~PairsLents()
    {
        {
            std::lock_guard<std::mutex> verrou(mutex);
            fin = true;
        }
        reveil.notify_all();
        fil.join();
        for (int s : sockets)
            ::close(s);
    }
    // Connections the server has closed so far.
    int get_fermees() const { return fermees; }

private:
    int ouvrir()
    {
        const int s = connecter(port);
        const std::string debut = "POST / HTTP/1.1\r\nHost: station\r\nContent-Type: "
                                  "application/soap+xml\r\nContent-Length: 100000\r\n\r\n";
        ::send(s, debut.data(), debut.size(), MSG_NOSIGNAL);
        return s;
    }
    const int port;
    std::vector<int> sockets;
    std::atomic<int> fermees{0};
    std::atomic<bool> fin{false};
    std::mutex mutex;
    std::condition_variable reveil;
    std::thread fil;
};

// Sends that text on a new connection (the server may stop reading it) and reads until the server
// closes the connection or its answer is whole: what came ("" when the connection was reset),
// nothing when the server neither answered nor closed within a minute.
std::optional<std::string> echangerBrut(int port, const std::string& texte)
{
    const int s = connecter(port);
    const timeval borne{60, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &borne, sizeof borne);
    for (size_t envoye = 0; envoye < texte.size();) {
        const ssize_t n = ::send(s, texte.data() + envoye, texte.size() - envoye, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        envoye += static_cast<size_t>(n);
    }
    std::string lu;
    char bloc[4096];
    for (;;) {
        const size_t finEntetes = lu.find("\r\n\r\n");
        if (finEntetes != std::string::npos) {
            const size_t longueur = lu.find("Content-Length: ");
            if (longueur < finEntetes &&
                lu.size() >= finEntetes + 4 + std::stoul(lu.substr(longueur + 16)))
                break;
        }
        const ssize_t n = ::recv(s, bloc, sizeof bloc, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            ::close(s);
            return std::nullopt;
        }
        if (n <= 0)
            break;
        lu.append(bloc, static_cast<size_t>(n));
    }
    ::close(s);
    return lu;
}

// That envelope as the one request of an HTTP POST.
std::string requeteHttp(const std::string& enveloppe)
{
    return "POST / HTTP/1.1\r\nHost: station\r\nContent-Type: application/soap+xml\r\n"
           "Content-Length: " + std::to_string(enveloppe.size()) + "\r\n\r\n" + enveloppe;
}

// A GetLocalListVersion call to BORNE-A, padded with blanks after the envelope up to that size.
std::string appelVersionListe(size_t taille = 0)
{
    std::string enveloppe =
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:cp=\"urn://Ocpp/Cp/2015/10/\"><s:Header><cp:chargeBoxIdentity>BORNE-A"
        "</cp:chargeBoxIdentity></s:Header><s:Body><cp:getLocalListVersionRequest/></s:Body>"
        "</s:Envelope>";
    if (enveloppe.size() < taille)
        enveloppe.append(taille - enveloppe.size(), ' ');
    return enveloppe;
}

// What node's HTTP client gets when it posts that body to the url without a length, so in chunks,
// `morceau` bytes each (0: one chunk): {"status", "body"}, or {"error"} with no answer.
Json::Value posterEnMorceaux(const std::string& url, const std::string& dossier,
                             const std::string& corps, size_t morceau)
{
    const std::string fichier = dossier + "/corps-" + std::to_string(corps.size()) + ".xml";
    std::ofstream(fichier, std::ios::binary) << corps;
    return CentralSystem::PostInChunks(url, fichier, morceau);
}

}  // namespace


TEST_F(ServeurOcpp, AnIdentityThatNamesNoChargePointExactlyIsRefused)
{
    struct Cas {
        const char* identite;
        const char* entete;
    };
    const Cas cas[] = {{"BORNE-X", "cp"}, {"borne-b", "cp"}, {"BORNE-B", "cs"}, {"", "none"}};
    for (const Cas& c : cas) {
        const Json::Value r = client->appeler("Reset", objet({{"type", "Soft"}}), c.identite, c.entete);
        EXPECT_EQ(r["fault"]["subcode"].asString(), "IdentityMismatch") << c.identite << c.entete;
        EXPECT_NE(r["fault"]["code"].asString().find("Sender"), std::string::npos);
        EXPECT_EQ(r["fault"]["reason"].asString(), "Sender sent the wrong identity value.");
    }
    EXPECT_FALSE(get_resetDemande());
    EXPECT_EQ(console.lire().find("[INCOMING][Reset]"), std::string::npos);
}

TEST_F(ServeurOcpp, BeforeRegistrationSecurityErrorAndPendingIsServed)
{
    PDC_Infos_OCPP* b = pdcB()->get_infosOCPP();
    b->set_boot_accepte(false);
    EXPECT_EQ(appeler("Reset", objet({{"type", "Hard"}})), "fault:SecurityError");
    EXPECT_FALSE(get_resetDemande());
    b->set_boot_en_attente(true);
    EXPECT_EQ(appeler("Reset", objet({{"type", "Hard"}})), "Accepted");
    EXPECT_EQ(get_typeReset(), 2);
    EXPECT_TRUE(get_resetDemande());
}

TEST_F(ServeurOcpp, TheAnswerRelatesToTheRequestWithItsOwnHeader)
{
    Json::Value appel;
    appel["action"] = "Reset";
    appel["args"] = objet({{"type", "Soft"}});
    appel["identity"] = "BORNE-A";
    appel["messageId"] = "M-42";
    const Json::Value r = client->attendre(client->envoyer(appel));
    EXPECT_EQ(r["result"]["status"].asString(), "Accepted");
    const Json::Value& h = r["header"];
    EXPECT_EQ(h["relatesTo"].asString(), "M-42");
    EXPECT_EQ(h["messageId"].asString().size(), 36u);
    EXPECT_EQ(h["action"].asString(), "/ResetResponse");
    EXPECT_EQ(h["to"].asString(), CENTRALE);
    EXPECT_EQ(h["from"].asString(), gestion->get_url_locale());
    EXPECT_EQ(h["identity"].asString(), "BORNE-A");
    EXPECT_EQ(get_typeReset(), 1);
    EXPECT_TRUE(get_resetDemande());
    EXPECT_NE(console.lire().find("[INCOMING][Reset] BORNE-A"), std::string::npos);
}

TEST_F(ServeurOcpp, ConnectorIdsResolveOnTheAddressedChargePoint)
{
    struct Cas {
        int connectorId;
        bool cle;        // SkipConnectorIdOnChangeAvailabilityRequests
        const char* statut;
        unsigned force;  // the unit forced, 0 when none
        const char* ligne;
    };
    const Cas cas[] = {
        {2, false, "Accepted", 12, "[INCOMING][ChangeAvailability] connectorId: 12"},
        {0, false, "Accepted", 10, "connectorId -> becomes 10"},
        {3, false, "Rejected", 0, "connectorId incorrect"},
        {9, false, "Rejected", 0, "connectorId incorrect"},
        {-1, false, "Rejected", 0, "connectorId incorrect"},
        {2, true, "Accepted", 10,
         "SkipConnectorIdOnChangeAvailabilityRequests enabled -> connectorId becomes 0"},
    };
    for (const Cas& c : cas) {
        infos.set_SkipConnectorIdOnChangeAvailabilityRequests(c.cle, false);
        const size_t debut = console.lire().size();
        EXPECT_EQ(appeler("ChangeAvailability",
                          objet({{"connectorId", c.connectorId}, {"type", "Inoperative"}}),
                          "BORNE-A"),
                  c.statut)
            << c.connectorId;
        EXPECT_NE(console.lire(debut).find(c.ligne), std::string::npos) << c.connectorId;
        EXPECT_EQ(forcee(pdcA()), c.force == 10) << c.connectorId;
        EXPECT_EQ(forcee(con(12)), c.force == 12) << c.connectorId;
        EXPECT_FALSE(forcee(con(11)));
        bool refus = false;
        modele.forcerIndisponibilite(c.force, false, refus, false);
    }
}

TEST_F(ServeurOcpp, ChangeAvailabilityRefusesFaultsSchedulesChargesAndKeepsAStateInPlace)
{
    auto changer = [&](int connectorId, const char* type) {
        return appeler("ChangeAvailability", objet({{"connectorId", connectorId}, {"type", type}}));
    };
    EXPECT_EQ(changer(1, "Inoperative"), "Accepted");
    EXPECT_EQ(changer(1, "Inoperative"), "Accepted");  // already in place
    EXPECT_TRUE(forcee(con(21)));
    EXPECT_EQ(changer(1, "Operative"), "Accepted");
    EXPECT_FALSE(forcee(con(21)));

    con(22)->set_enCharge(true);
    EXPECT_EQ(changer(2, "Inoperative"), "Scheduled");
    EXPECT_TRUE(forcee(con(22)));
    con(22)->set_enCharge(false);

    con(21)->get_etat()->get_statut().affecterStatut(STATUT_EN_DEFAUT);
    EXPECT_EQ(changer(1, "Inoperative"), "Rejected");
    EXPECT_FALSE(forcee(con(21)));

    // A release refused by the model: the charge point itself is forced.
    con(21)->get_etat()->get_statut().affecterStatut(STATUT_DISPONIBLE);
    EXPECT_EQ(changer(0, "Inoperative"), "Accepted");
    modele.actualiser();
    EXPECT_EQ(changer(1, "Operative"), "Rejected");
}

TEST_F(ServeurOcpp, ReserveNowPlacesMovesAndCancelsOnItsChargePointOnly)
{
    const long maintenant = static_cast<long>(secondes_station());
    auto date = [](long t) {
        char texte[32];
        const time_t tt = t;
        std::strftime(texte, sizeof texte, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&tt));
        return std::string(texte);
    };
    auto reserver = [&](const char* identite, int connectorId, int id, long expiration) {
        return appeler("ReserveNow",
                       objet({{"connectorId", connectorId}, {"expiryDate", date(expiration)},
                              {"idTag", "BADGE"}, {"reservationId", id}}),
                       identite);
    };
    auto unite = [&](unsigned connecteur) {
        const std::optional<Reservation> r = modele.copieReservation(connecteur);
        return r ? r->get_connecteur() : 0u;
    };
    infos.set_ReserveConnectorZeroSupported(false, false);
    EXPECT_EQ(reserver("BORNE-A", 1, 5, maintenant), "Rejected");  // expiry is now
    EXPECT_EQ(reserver("BORNE-A", 0, 5, maintenant + 600), "Rejected");
    EXPECT_EQ(unite(11), 0u);
    EXPECT_EQ(reserver("BORNE-A", 1, -5, maintenant + 600), "Accepted");
    EXPECT_EQ(con(11)->get_etat()->get_statut().get_valeur(), STATUT_RESERVE);
    EXPECT_EQ(unite(11), 11u);
    // The same id moves.
    EXPECT_EQ(reserver("BORNE-A", 2, -5, maintenant + 600), "Accepted");
    EXPECT_EQ(unite(12), 12u);
    EXPECT_NE(console.lire().find("est déjà utilisé"), std::string::npos);

    // A refused reservation holds nothing afterwards: the DC connectors are faulted here.
    modele.actualiser();
    ASSERT_TRUE(con(21)->get_etat()->get_statut().estEnDefaut());
    EXPECT_NE(reserver("BORNE-B", 1, 8, maintenant + 600), "Accepted");
    modele.actualiser();
    EXPECT_EQ(unite(21), 0u);

    // Another charge point's identity cancels nothing of this one.
    EXPECT_EQ(appeler("CancelReservation", objet({{"reservationId", -5}}), "BORNE-B"), "Rejected");
    EXPECT_EQ(unite(12), 12u);
    EXPECT_EQ(appeler("CancelReservation", objet({{"reservationId", -5}}), "BORNE-A"), "Accepted");
    EXPECT_EQ(appeler("CancelReservation", objet({{"reservationId", -5}}), "BORNE-A"), "Rejected");
    modele.actualiser();
    EXPECT_EQ(unite(11), 0u);
    EXPECT_EQ(unite(12), 0u);
}

TEST_F(ServeurOcpp, ReserveNowKeysChooseTheUnit)
{
    struct Cas {
        bool saut;  // SkipConnectorIdOnReserveNowRequests
        bool zero;  // ReserveConnectorZeroSupported
        int connectorId;
        const char* statut;
        unsigned unite;  // the unit holding the reservation, 0 when none
    };
    const Cas cas[] = {
        {true, false, 1, "Rejected", 0},
        {true, true, 2, "Accepted", 10},
        {false, true, 0, "Accepted", 10},
        {false, false, 1, "Accepted", 11},
    };
    char date[32];
    const time_t expiration = secondes_station() + 600;
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&expiration));
    int id = 100;
    for (const Cas& c : cas) {
        infos.set_SkipConnectorIdOnReserveNowRequests(c.saut, false);
        infos.set_ReserveConnectorZeroSupported(c.zero, false);
        EXPECT_EQ(appeler("ReserveNow",
                          objet({{"connectorId", c.connectorId}, {"expiryDate", date},
                                 {"idTag", "BADGE"}, {"reservationId", ++id}}),
                          "BORNE-A"),
                  c.statut)
            << c.connectorId;
        const std::optional<Reservation> r = modele.copieReservation(11);
        EXPECT_EQ(r ? r->get_connecteur() : 0u, c.unite) << c.connectorId;
        modele.annulerToutesReservations();
        modele.actualiser();
    }
}

TEST_F(ServeurOcpp, AReservationThatLeavesItsConnectorNotReservedIsCancelledBeforeTheAnswer)
{
    con(11)->set_enCharge(true);
    con(11)->set_chargeLancee(true);
    modele.actualiser();
    // Charging with no current drawn: paused by the vehicle.
    ASSERT_EQ(con(11)->get_etat()->get_statut().get_valeur(), STATUT_PAUSE_EV);
    char date[32];
    const time_t expiration = secondes_station() + 600;
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&expiration));
    EXPECT_EQ(appeler("ReserveNow",
                      objet({{"connectorId", 1}, {"expiryDate", date}, {"idTag", "BADGE"},
                             {"reservationId", 9}}),
                      "BORNE-A"),
              "Occupied");
    EXPECT_NE(console.lire().find("connector 11 is paused by EV"), std::string::npos);
    EXPECT_FALSE(modele.copieReservation(11));
    EXPECT_FALSE(modele.copieReservation(12));
    EXPECT_FALSE(modele.get_PDC(10)->get_reservationUnite()->estActive());
}

TEST_F(ServeurOcpp, DataTransferIsRejectedWithEmptyData)
{
    const Json::Value r = client->appeler(
        "DataTransfer", objet({{"vendorId", "V"}, {"messageId", "M"}, {"data", "D"}}), "BORNE-A");
    EXPECT_EQ(r["result"]["status"].asString(), "Rejected");
    EXPECT_EQ(r["result"]["data"].asString(), "");
    EXPECT_EQ(appeler("DataTransfer", objet({{"vendorId", "V"}}), "BORNE-A"), "Rejected");
    EXPECT_NE(console.lire().find("[INCOMING][DataTransfer] messageID manquant"), std::string::npos);
}

TEST_F(ServeurOcpp, LocalListVersionsUpdatesAndClearing)
{
    auto version = [&]() {
        return client->appeler("GetLocalListVersion", Json::Value(Json::objectValue), "BORNE-B")
            ["result"]["listVersion"].asInt();
    };
    auto entree = [](const char* id, const char* statut) {
        Json::Value e = objet({{"idTag", id}});
        if (statut != nullptr)
            e["idTagInfo"] = objet({{"status", statut}});
        return e;
    };
    auto envoyer = [&](const char* type, int v, Json::Value liste) {
        Json::Value args = objet({{"listVersion", v}, {"updateType", type}});
        if (!liste.empty())
            args["localAuthorizationList"] = liste;
        return appeler("SendLocalList", args);
    };
    EXPECT_EQ(version(), 0);
    Json::Value liste(Json::arrayValue);
    liste.append(entree("OK1", "Accepted"));
    liste.append(entree("BLOQUE", "Blocked"));
    liste.append(entree("SANS-INFO", nullptr));
    liste.append(entree("OK2", "Accepted"));
    EXPECT_EQ(envoyer("Full", 7, liste), "Accepted");
    EXPECT_EQ(version(), 7);
    EXPECT_TRUE(dansListe("OK1", 20));
    EXPECT_TRUE(dansListe("OK2", 20));
    EXPECT_FALSE(dansListe("BLOQUE", 20));
    EXPECT_FALSE(dansListe("SANS-INFO", 20));
    EXPECT_FALSE(dansListe("OK1", 10));

    Json::Value une(Json::arrayValue);
    une.append(entree("NOUVEAU", "Accepted"));
    EXPECT_EQ(envoyer("Differential", 6, une), "VersionMismatch");
    EXPECT_EQ(envoyer("Differential", 7, une), "Failed");
    EXPECT_EQ(envoyer("Differential", 3, Json::Value(Json::arrayValue)), "Accepted");
    EXPECT_FALSE(dansListe("NOUVEAU", 20));
    EXPECT_EQ(version(), 7);

    EXPECT_EQ(envoyer("Full", 3, Json::Value(Json::arrayValue)), "Accepted");
    EXPECT_EQ(version(), 3);
    EXPECT_FALSE(dansListe("OK1", 20));
    EXPECT_EQ(envoyer("Full", -1, une), "Accepted");
    EXPECT_EQ(version(), -1);
    EXPECT_EQ(appeler("ClearCache", Json::Value(Json::objectValue)), "Accepted");
    EXPECT_EQ(version(), 0);
    EXPECT_FALSE(dansListe("NOUVEAU", 20));

    // An identity that names no charge point (as other callers than the server may pass)
    // changes nothing.
    EXPECT_EQ(envoyer("Full", 5, une), "Accepted");
    const std::string fichier = racine.lire("/home/root/users.xml");
    int32_t v = 0;
    EXPECT_FALSE(gestion->traiter_ClearCache("INCONNUE"));
    EXPECT_EQ(gestion->traiter_SendLocalList("OCPP", "", 1, 9, {}, "", "INCONNUE"), 1);
    EXPECT_TRUE(gestion->traiter_GetLocalListVersion("OCPP", "", v, "INCONNUE"));
    EXPECT_EQ(v, -1);
    EXPECT_EQ(racine.lire("/home/root/users.xml"), fichier);
}

TEST_F(ServeurOcpp, AListThatCannotBeWrittenIsFailedAndTheOldOneStays)
{
    Json::Value une(Json::arrayValue);
    une.append(objet({{"idTag", "ANCIEN"}, {"idTagInfo", objet({{"status", "Accepted"}})}}));
    ASSERT_EQ(appeler("SendLocalList",
                      objet({{"listVersion", 4}, {"updateType", "Full"}, {"localAuthorizationList", une}})),
              "Accepted");
    // The users file's folder refuses new files, even to the superuser.
    const std::string dossier = racine.chemin("/home/root");
    const int fd = ::open(dossier.c_str(), O_RDONLY | O_DIRECTORY);
    int drapeaux = 0;
    const bool immuable = ::ioctl(fd, FS_IOC_GETFLAGS, &drapeaux) == 0 &&
                          (drapeaux |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &drapeaux) == 0);
    if (!immuable && ::geteuid() != 0)
        ::chmod(dossier.c_str(), 0555);
    else if (!immuable) {
        ::close(fd);
        GTEST_SKIP() << "no way to make the folder unwritable here";
    }
    une[0]["idTag"] = "NOUVEAU";
    EXPECT_EQ(appeler("SendLocalList",
                      objet({{"listVersion", 9}, {"updateType", "Full"}, {"localAuthorizationList", une}})),
              "Failed");
    EXPECT_EQ(appeler("ClearCache", Json::Value(Json::objectValue)), "Rejected");
    if (immuable) {
        drapeaux &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &drapeaux);
    } else {
        ::chmod(dossier.c_str(), 0755);
    }
    ::close(fd);
    EXPECT_EQ(versionListe(20), 4);
    EXPECT_TRUE(dansListe("ANCIEN", 20));
    EXPECT_FALSE(dansListe("NOUVEAU", 20));
}

// Every operation is now offered: the last one that answered a Receiver fault is served.
TEST_F(ServeurOcpp, TheLastOperationNotOfferedBeforeIsServed)
{
    const Json::Value r = client->appeler(
        "TriggerMessage", objet({{"requestedMessage", "Heartbeat"}}), "BORNE-A");
    EXPECT_FALSE(r.isMember("fault"));
    EXPECT_EQ(r["result"]["status"].asString(), "Accepted");
}

TEST_F(ServeurOcpp, UnlockWithoutHatchFailsAndTwoCallsRunInParallel)
{
    // No hatch group takes the request: the unlock waits its bound on the station clock,
    // meanwhile another call is served.
    Json::Value appel;
    appel["action"] = "UnlockConnector";
    appel["args"] = objet({{"connectorId", 1}});
    appel["identity"] = "BORNE-A";
    const int deverrouillage = client->envoyer(appel);
    ASSERT_TRUE(attendreQue([&] { return console.lire().find("currently set to") != std::string::npos; }));
    EXPECT_EQ(appeler("GetLocalListVersion", Json::Value(Json::objectValue)), "");
    EXPECT_TRUE(client->attendre(deverrouillage, std::chrono::milliseconds(10)).isNull());
    EXPECT_EQ(attendreEnAvancant(deverrouillage)["result"]["status"].asString(), "UnlockFailed");
    EXPECT_FALSE(con(11)->get_demandeOuverture());
    EXPECT_EQ(appeler("UnlockConnector", objet({{"connectorId", 7}}), "BORNE-A"), "UnlockFailed");
    EXPECT_NE(console.lire().find("connectorId incorrect"), std::string::npos);
}

TEST_F(ServeurOcpp, AFloodStaysWithinTheCapAndWaitsInTheBacklog)
{
    demarrerServeur(0, 2);
    std::vector<int> muettes;
    for (int i = 0; i < 20; ++i)
        muettes.push_back(connecter(ecoute->get_port_lie()));
    ASSERT_TRUE(attendreQue([&] { return ecoute->get_connexions() == 2; }));
    Json::Value appel;
    appel["action"] = "GetLocalListVersion";
    appel["args"] = Json::Value(Json::objectValue);
    appel["identity"] = "BORNE-A";
    const int id = client->envoyer(appel);
    EXPECT_TRUE(client->attendre(id, std::chrono::milliseconds(500)).isNull());
    EXPECT_LE(ecoute->get_connexions(), 2u);
    for (int s : muettes)
        ::close(s);
    EXPECT_EQ(client->attendre(id)["result"]["listVersion"].asInt(), 0);
    EXPECT_LE(ecoute->get_connexions(), 2u);
}

TEST_F(ServeurOcpp, APortHeldElsewhereIsLoggedOnceThenTakenWhenFreed)
{
    const int occupant = ecouteur(0);
    const uint16_t port = portDe(occupant);
    const size_t debut = console.lire().size();
    auto autre = std::make_unique<EcouteOCPP>(gestion.get(), port, "127.0.0.1", 4);
    autre->demarrer();
    ASSERT_TRUE(attendreQue([&] { return console.lire(debut).find("inactive") != std::string::npos; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::close(occupant);
    ASSERT_TRUE(attendreQue([&] { return autre->get_port_lie() == port; }));
    const std::string lignes = console.lire(debut);
    EXPECT_EQ(compter(lignes, "[Ecoute] - erreur:" + std::to_string(EADDRINUSE) + " - port " +
                                  std::to_string(port) +
                                  " already in use: stop what listens there or set another port "
                                  "in portEcoute of /home/root/setup.xml\n"),
              1);
    EXPECT_EQ(compter(lignes, "[Ecoute] - inactive -"), 1);
    EXPECT_EQ(compter(lignes, "[Ecoute] - active -"), 1);
    ClientSoapEssai autreClient("http://127.0.0.1:" + std::to_string(port) + "/");
    EXPECT_EQ(autreClient.appeler("Reset", objet({{"type", "Soft"}}), "BORNE-A")["result"]["status"]
                  .asString(),
              "Accepted");
}

TEST_F(ServeurOcpp, SlowPeersHoldingEveryPlaceDoNotHoldOffAValidCaller)
{
    const int port = ecoute->get_port_lie();
    PairsLents lents(port, static_cast<int>(EcouteOCPP::CONNEXIONS_MAX_DEFAUT));
    ASSERT_TRUE(attendreQue([&] { return ecoute->get_connexions() == EcouteOCPP::CONNEXIONS_MAX_DEFAUT; }));
    Json::Value appel;
    appel["action"] = "Reset";
    appel["args"] = objet({{"type", "Soft"}});
    appel["identity"] = "BORNE-A";
    const int id = client->envoyer(appel);
    EXPECT_EQ(client->attendre(id, std::chrono::seconds(60))["result"]["status"].asString(),
              "Accepted");
    EXPECT_LE(ecoute->get_connexions(), EcouteOCPP::CONNEXIONS_MAX_DEFAUT);
}

TEST_F(ServeurOcpp, ARequestNotWholeWithinItsLimitIsDropped)
{
    // Alone, the slow peer keeps its place only as long as one request may take.
    PairsLents lent(ecoute->get_port_lie(), 1);
    EXPECT_TRUE(attendreQue([&] { return lent.get_fermees() > 0; }, std::chrono::seconds(60),
                            std::chrono::milliseconds(50)));
}

TEST_F(ServeurOcpp, ABodyOverOneMebibyteIsRefusedBeforeItIsRead)
{
    const std::string entetes =
        "POST / HTTP/1.1\r\nHost: station\r\nContent-Type: application/soap+xml\r\n"
        "Content-Length: 2097152\r\n\r\n";
    const std::optional<std::string> reponse = echangerBrut(ecoute->get_port_lie(), entetes);
    ASSERT_TRUE(reponse.has_value());
    EXPECT_EQ(reponse->substr(0, 12), "HTTP/1.1 413") << *reponse;
    // A peer that writes its whole body before it reads (curl without "Expect:") gets the
    // refusal too, every time: the connection is not reset under it, neither while it writes
    // nor before it reads.
    const std::string requete = entetes + std::string(8 * 1024 * 1024, 'x');
    for (int essai = 0; essai < 5; ++essai) {
        SCOPED_TRACE(essai);
        const int s = connecter(ecoute->get_port_lie());
        const timeval borne{60, 0};
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &borne, sizeof borne);
        size_t envoye = 0;
        for (ssize_t n = 0; envoye < requete.size(); envoye += static_cast<size_t>(n)) {
            n = ::send(s, requete.data() + envoye, requete.size() - envoye, MSG_NOSIGNAL);
            if (n <= 0)
                break;
        }
        EXPECT_EQ(envoye, requete.size()) << std::strerror(errno);
        char debut[12];
        size_t lu = 0;
        for (ssize_t n = 0; lu < sizeof debut; lu += static_cast<size_t>(n)) {
            n = ::recv(s, debut + lu, sizeof debut - lu, 0);
            if (n <= 0)
                break;
        }
        ::close(s);
        EXPECT_EQ(std::string(debut, lu), "HTTP/1.1 413");
    }
    EXPECT_EQ(appeler("GetLocalListVersion", Json::Value(Json::objectValue)), "");
}

TEST_F(ServeurOcpp, AnElementOfCountlessAttributesIsRefusedAtOnce)
{
    std::string attributs;
    for (int i = 0; attributs.size() < 1000000; ++i)
        attributs += " a" + std::to_string(i) + "=''";
    const std::string enveloppe =
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\">"
        "<s:Body><x" + attributs + "/></s:Body></s:Envelope>";
    ASSERT_LE(enveloppe.size(), EcouteOCPP::TAILLE_CORPS_MAX);
    const std::optional<std::string> reponse =
        echangerBrut(ecoute->get_port_lie(), requeteHttp(enveloppe));
    ASSERT_TRUE(reponse.has_value());
    // An answer, the refusal: a parse left to the request's time limit closes with none.
    EXPECT_EQ(reponse->substr(0, 9), "HTTP/1.1 ") << reponse->substr(0, 200);
    EXPECT_NE(reponse->substr(0, 12), "HTTP/1.1 200") << reponse->substr(0, 200);
    // Served at once: the next caller is answered.
    EXPECT_EQ(appeler("GetLocalListVersion", Json::Value(Json::objectValue)), "");
}

// Envelopes of at most 1 MiB shaped to make the XML engine work or wait for bytes that never
// come. Each gets an answer (a fault or a refusal), never the close of a request out of time,
// which answers nothing, and the next caller is served.
TEST_F(ServeurOcpp, HostileEnvelopesOfOneMebibyteAreAnsweredNotLeftToTheirTimeLimit)
{
    const std::string& debut = DEBUT_DATATRANSFER;
    const std::string& fin = FIN_DATATRANSFER;
    std::string ouvertes;
    std::string fermetures;
    while (ouvertes.size() < 440000) {
        ouvertes += "<a>";
        fermetures += "</a>";
    }
    const std::pair<const char*, std::string> cas[] = {
        {"an envelope cut short", debut},
        {"nesting never closed in the operation", debut + ouvertes + fin},
        {"nesting closed in the operation", debut + ouvertes + fermetures + fin},
        {"nesting never closed at the top", ouvertes},
    };
    for (const auto& [nom, enveloppe] : cas) {
        SCOPED_TRACE(nom);
        ASSERT_LE(enveloppe.size(), EcouteOCPP::TAILLE_CORPS_MAX);
        const std::optional<std::string> reponse =
            echangerBrut(ecoute->get_port_lie(), requeteHttp(enveloppe));
        ASSERT_TRUE(reponse.has_value());
        EXPECT_EQ(reponse->substr(0, 9), "HTTP/1.1 ") << reponse->substr(0, 200);
        EXPECT_NE(reponse->substr(0, 12), "HTTP/1.1 200") << reponse->substr(0, 200);
        EXPECT_EQ(appeler("GetLocalListVersion", Json::Value(Json::objectValue)), "");
    }
}

// The depth bound counts the elements open around each tag: closed and self-closing elements
// leave it, and what only looks like a tag (in a comment, a CDATA section or a quoted value)
// does not count. Read in pieces of every size, the answer is the same.
TEST(BornesXml, TheDepthCountsOpenElementsOnly)
{
    auto ouvertes = [](int n) {
        std::string texte;
        for (int i = 0; i < n; ++i)
            texte += "<a>";
        return texte;
    };
    const struct {
        const char* nom;
        std::string texte;
        bool accepte;
    } cas[] = {
        {"4 deep", ouvertes(4), true},
        {"5 deep", ouvertes(5), false},
        {"closed before the next", "<a><b></b><b></b><b><c/><c/></b></a>" + ouvertes(3), true},
        {"self-closing at the bound", ouvertes(3) + "<x/><x a='1'/><x/>", true},
        {"self-closing past the bound", ouvertes(4) + "<x/>", false},
        {"a slash in a value does not close", ouvertes(3) + "<x a='/'>" + "<y>", false},
        {"comments, sections and instructions",
         ouvertes(3) + "<!-- <a><a> --><![CDATA[<a><a>]]><?p <a><a>?><x/>", true},
    };
    for (const auto& c : cas) {
        for (size_t piece : {size_t{1}, size_t{2}, size_t{7}, c.texte.size()}) {
            BornesXml bornes(32, 4);
            bool accepte = true;
            for (size_t i = 0; i < c.texte.size(); i += piece) {
                const size_t taille = std::min(piece, c.texte.size() - i);
                accepte = bornes.lire(c.texte.data() + i, taille) && accepte;
            }
            EXPECT_EQ(accepte, c.accepte) << c.nom << ", pieces of " << piece;
        }
    }
}

TEST_F(ServeurOcpp, AFieldHoldingLineEndsStaysOnItsLine)
{
    const size_t debut = console.lire().size();
    appeler("DataTransfer",
            objet({{"vendorId", "V\r\nFORGED LINE"}, {"messageId", "M\nFORGED LINE"}, {"data", "D"}}),
            "BORNE-A");
    const std::string lignes = console.lire(debut);
    EXPECT_EQ(lignes.find("\nFORGED LINE"), std::string::npos) << lignes;
    EXPECT_NE(lignes.find("vendorId:  V?"), std::string::npos) << lignes;
}

// Two requests in one write (pipelined, as HTTP/1.1 allows): the engine would drop the second
// with its buffer and leave the peer waiting for an answer until the request's time limit. The
// first is answered and the connection closes, so the peer knows to send the second again.
TEST_F(ServeurOcpp, ARequestSentBeforeTheAnswerToThePreviousOneIsRefusedByClosing)
{
    const std::string enveloppe =
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:cp=\"urn://Ocpp/Cp/2015/10/\"><s:Header><cp:chargeBoxIdentity>BORNE-A"
        "</cp:chargeBoxIdentity></s:Header><s:Body><cp:getLocalListVersionRequest/></s:Body>"
        "</s:Envelope>";
    const std::string requete = requeteHttp(enveloppe);
    const std::optional<std::string> reponse =
        echangerBrut(ecoute->get_port_lie(), requete + requete);
    ASSERT_TRUE(reponse.has_value());
    const std::string entetes = reponse->substr(0, reponse->find("\r\n\r\n"));
    EXPECT_EQ(entetes.substr(0, 12), "HTTP/1.1 200") << entetes;
    EXPECT_NE(entetes.find("Connection: close"), std::string::npos) << entetes;
    EXPECT_EQ(appeler("GetLocalListVersion", Json::Value(Json::objectValue)), "");
}

// A request whose body comes in chunks (HTTP/1.1 clients send larger requests so) is served as
// one of announced length, however its chunks are cut.
TEST_F(ServeurOcpp, AChunkedRequestIsServedWhateverItsChunks)
{
    for (const DecoupeMorceaux& c : decoupesServies(EcouteOCPP::TAILLE_CORPS_MAX)) {
        SCOPED_TRACE(c.nom);
        const Json::Value reponse =
            posterEnMorceaux(url(), racine.chemin(), appelVersionListe(c.taille), c.morceau);
        EXPECT_EQ(reponse["status"].asInt(), 200) << reponse;
        EXPECT_NE(reponse["body"].asString().find("listVersion>"), std::string::npos) << reponse;
    }
}

// The bound holds on the body as it grows, chunk after chunk: past 1 MiB it is refused with 413
// (the peer still reading it), and the next caller is served.
TEST_F(ServeurOcpp, AChunkedBodyGrowingPastOneMebibyteIsRefusedAndTheNextCallerServed)
{
    for (const size_t morceau : {size_t{65536}, size_t{0}}) {
        SCOPED_TRACE(morceau);
        const Json::Value reponse = posterEnMorceaux(
            url(), racine.chemin(), appelVersionListe(EcouteOCPP::TAILLE_CORPS_MAX + 1), morceau);
        EXPECT_EQ(reponse["status"].asInt(), 413) << reponse;
        EXPECT_EQ(appeler("GetLocalListVersion", Json::Value(Json::objectValue)), "");
    }
}

// Chunked framing as it may come: extensions and trailer fields are taken, a malformed framing
// is refused with 400, a size past the bound with 413 however many digits it has, and a length
// beside the chunks with 400; the server stays up for the next caller.
TEST_F(ServeurOcpp, ChunkedFramingIsTakenOrRefusedWithItsStatus)
{
    const std::vector<RequeteMorceaux> cas = requetesMorceaux(
        "POST / HTTP/1.1\r\nHost: station\r\nContent-Type: application/soap+xml\r\n", appelVersionListe());
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        const std::optional<std::string> reponse = echangerBrut(ecoute->get_port_lie(), c.requete);
        ASSERT_TRUE(reponse.has_value());
        EXPECT_EQ(reponse->substr(0, 12), std::string("HTTP/1.1 ") + c.statut) << reponse->substr(0, 300);
        EXPECT_EQ(appeler("GetLocalListVersion", Json::Value(Json::objectValue)), "");
    }
}

// A chunked request leaves its connection ready for the next one, whatever the engine did not
// need of its body; one sent before its answer closes the connection after that answer.
TEST_F(ServeurOcpp, AChunkedRequestKeepsItsConnectionForTheNext)
{
    const std::string enveloppe = appelVersionListe();
    char taille[16];
    std::snprintf(taille, sizeof taille, "%zx", enveloppe.size());
    const std::string requete = "POST / HTTP/1.1\r\nHost: station\r\nContent-Type: application/soap+xml\r\n"
                                "Transfer-Encoding: chunked\r\n\r\n" + std::string(taille) + "\r\n" +
                                enveloppe + "\r\n5\r\n     \r\n0\r\n\r\n";
    const int s = connecter(ecoute->get_port_lie());
    const timeval borne{60, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &borne, sizeof borne);
    for (int fois = 0; fois < 2; ++fois) {
        SCOPED_TRACE(fois);
        ASSERT_EQ(::send(s, requete.data(), requete.size(), MSG_NOSIGNAL), static_cast<ssize_t>(requete.size()));
        std::string lu;
        char bloc[4096];
        while (lu.find("Envelope>") == std::string::npos) {
            const ssize_t n = ::recv(s, bloc, sizeof bloc, 0);
            if (n <= 0)
                break;
            lu.append(bloc, static_cast<size_t>(n));
        }
        EXPECT_EQ(lu.substr(0, 12), "HTTP/1.1 200") << lu;
        EXPECT_EQ(lu.find("Connection: close"), std::string::npos) << lu;
    }
    ::close(s);
    const std::optional<std::string> reponse = echangerBrut(ecoute->get_port_lie(), requete + requete);
    ASSERT_TRUE(reponse.has_value());
    const std::string entetes = reponse->substr(0, reponse->find("\r\n\r\n"));
    EXPECT_EQ(entetes.substr(0, 12), "HTTP/1.1 200") << entetes;
    EXPECT_NE(entetes.find("Connection: close"), std::string::npos) << entetes;
}
