// A session's set-point server as a real loopback server: the request/reply table byte for byte
// (and the same bytes as the fake charger the service's tests use), the service's own client,
// foreign peers, broken exchanges and a prompt stop.

#include "Sessions/evse.h"
#include "Sessions/evse_request.h"
#include "baycall/evse_client.h"
#include "fake_charger.h"
#include "messway/ipc_entity.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <syslog.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A started server on a free loopback port, serving the peer at adresseEMS, session "S1".
struct Serveur {
    // Port 0 lets the system pick a free loopback port, read back with get_port once demarrer
    // returns, so the tests never clash over a fixed port. The session reference and the sample
    // configuration are set before the start, so the first request already sees session S1.
    explicit Serveur(const std::string& adresseEMS = "127.0.0.1")
        : record(AdresseEVSE{"127.0.0.1", 0})
    {
        record.set_configuration(fakecharger::SampleAcSession());
        record.set_session_ref("S1");
        EXPECT_TRUE(record.demarrer(adresseEMS));
        // Listening, on the free port it took, once the start returns.
        EXPECT_TRUE(record.estEnEcoute());
        EXPECT_NE(record.get_port(), 0);
    }
    ServeurEVSE record;
};

// One row of the table: the bytes sent as they are, and the exact reply expected, trailing newline
// included.
struct Echange {
    const char* requete;
    const char* reponse;
};

// The status reply for S1 before any set-point is accepted: both set-points 0. It is compared byte
// for byte, so member order and spacing matter.
const std::string kStatutInitial =
    "{\"charge_mode\":2,\"cmd_id\":2,\"ev_current\":0,\"ev_voltage\":0,\"max_current\":32,"
    "\"max_current_setpoint\":0,\"max_power_setpoint\":0,\"min_charging_time\":60,"
    "\"min_current\":6,\"phase_id\":3,\"status\":1,\"user_parking_time\":3600}\n";
// Same status after the last accepted cmd_id 1 of the table: max_current_setpoint 16 and
// max_power_setpoint 11000; the other members are unchanged.
const std::string kStatutApres =
    "{\"charge_mode\":2,\"cmd_id\":2,\"ev_current\":0,\"ev_voltage\":0,\"max_current\":32,"
    "\"max_current_setpoint\":16,\"max_power_setpoint\":11000,\"min_charging_time\":60,"
    "\"min_current\":6,\"phase_id\":3,\"status\":1,\"user_parking_time\":3600}\n";

TEST(ServeurEVSE, RequestReplyTableByteForByteOnOneConnection)
{
    Serveur s;
    // Three thousand nested brackets get the same reply as text that is no JSON: cmd_id 0,
    // error_code 0, status 5.
    const std::string profond(3000, '[');
    // Rows run in order on one connection, and the record's state carries from row to row. A wrong
    // shape or an unknown cmd_id such as 3 gives error_code 1. A missing max_power, or a
    // max_current of 3000000000, gives error_code 2 with status 5. Another session's reference, or
    // null, gives error_code 1 with status 4.
    const Echange table[] = {
        {"pas du JSON", "{\"cmd_id\":0,\"error_code\":0,\"status\":5}\n"},
        {profond.c_str(), "{\"cmd_id\":0,\"error_code\":0,\"status\":5}\n"},
        {"{}", "{\"cmd_id\":0,\"error_code\":1,\"status\":5}\n"},
        {"[1,2]", "{\"cmd_id\":0,\"error_code\":1,\"status\":5}\n"},
        {"{\"cmd_id\":\"1\"}", "{\"cmd_id\":0,\"error_code\":1,\"status\":5}\n"},
        {"{\"cmd_id\":[1]}", "{\"cmd_id\":0,\"error_code\":1,\"status\":5}\n"},
        {"{\"cmd_id\":3}", "{\"cmd_id\":0,\"error_code\":1,\"status\":5}\n"},
        {"{\"cmd_id\":1,\"max_current\":16,\"session_ref\":\"S1\"}",
         "{\"cmd_id\":1,\"error_code\":2,\"status\":5}\n"},
        {"{\"cmd_id\":1,\"max_current\":3000000000,\"max_power\":1,\"session_ref\":\"S1\"}",
         "{\"cmd_id\":1,\"error_code\":2,\"status\":5}\n"},
        {"{\"cmd_id\":1,\"max_current\":16,\"max_power\":1,\"session_ref\":{}}",
         "{\"cmd_id\":1,\"error_code\":2,\"status\":5}\n"},
        {"{\"cmd_id\":1,\"max_current\":16,\"max_power\":11000,\"session_ref\":\"S2\"}",
         "{\"cmd_id\":1,\"error_code\":1,\"status\":4}\n"},
        {"{\"cmd_id\":1,\"max_current\":16,\"max_power\":11000,\"session_ref\":null}",
         "{\"cmd_id\":1,\"error_code\":1,\"status\":4}\n"},
        {"{\"cmd_id\":2}", "{\"cmd_id\":2,\"error_code\":2,\"status\":5}\n"},
        {"{\"cmd_id\":2,\"session_ref\":\"autre\"}", "{\"cmd_id\":2,\"error_code\":1,\"status\":4}\n"},
        // Nothing above changed the record.
        {"/* status */ {\"cmd_id\":2, // comment\n \"session_ref\":\"S1\"}", kStatutInitial.c_str()},
        // Fraction truncated, boolean as 1, null as 0; other members ignored.
        {"{\"cmd_id\":1.9,\"max_current\":7.8,\"max_power\":true,\"session_ref\":\"S1\",\"x\":[]}",
         "{\"cmd_id\":1,\"status\":1}\n"},
        {"{\"cmd_id\":true,\"max_current\":null,\"max_power\":false,\"session_ref\":\"S1\"}",
         "{\"cmd_id\":1,\"status\":1}\n"},
        {"{\"cmd_id\":1,\"max_current\":16,\"max_power\":11000,\"session_ref\":\"S1\"}",
         "{\"cmd_id\":1,\"status\":1}\n"},
        {"{\"cmd_id\":2,\"session_ref\":\"S1\"}", kStatutApres.c_str()},
    };
    // A single connection for the whole table, so the server must keep it open across bad
    // requests; 1 is the success value of Connect, Send and Receive.
    IpcEntity lien;
    ASSERT_EQ(lien.Connect("127.0.0.1", s.record.get_port(), 5), 1);
    // The fake charger of the service's tests answers the same bytes from the same state.
    fakecharger::SessionRecord temoin;
    temoin.session_ref = "S1";
    temoin.configuration = fakecharger::SampleAcSession();
    // Each reply is checked against both the table and the witness, so the server drifting from
    // either shows up.
    for (const auto& e : table) {
        SCOPED_TRACE(std::string(e.requete).substr(0, 80));
        std::string reponse;
        ASSERT_EQ(lien.Send(e.requete, 5), 1);
        ASSERT_EQ(lien.Receive(reponse, 5), 1);
        EXPECT_EQ(reponse, e.reponse);
        std::string reponseTemoin;
        fakecharger::Process(temoin, e.requete, reponseTemoin);
        EXPECT_EQ(reponse, reponseTemoin);
    }
    // Only the last accepted set-point remains once the table has run.
    EXPECT_EQ(s.record.get_max_current_setpoint(), 16);
    EXPECT_EQ(s.record.get_max_power_setpoint(), 11000);
}

// Process is called directly, without a socket: it returns -1 for an error request and 1 for a
// served one.
TEST(ServeurEVSE, ProcessReportsServedAndErrorRequestsAndNotesEveryServedSetpoint)
{
    ServeurEVSE record(AdresseEVSE{"127.0.0.1", 0});
    record.set_session_ref("S1");
    std::string reponse;
    // An error request notes no set-point.
    EXPECT_EQ(EVSERequest::Process(&record, "{}", reponse), -1);
    EXPECT_FALSE(record.prendreConsigneDemandee());
    EXPECT_EQ(EVSERequest::Process(&record, "{\"cmd_id\":1,\"max_current\":0,\"max_power\":0,\"session_ref\":\"S1\"}",
                                   reponse), 1);
    // A set-point of 0 is an answer of the service too.
    EXPECT_TRUE(record.prendreConsigneDemandee());
    // Taking the noted set-point clears it, so a second call gives false.
    EXPECT_FALSE(record.prendreConsigneDemandee());
    // reinitialiser empties the session reference, so a later request for S1 is refused and the
    // set-point stays 0.
    record.reinitialiser();
    EXPECT_EQ(record.get_session_ref(), "");
    EXPECT_EQ(EVSERequest::Process(&record, "{\"cmd_id\":1,\"max_current\":9,\"max_power\":0,\"session_ref\":\"S1\"}",
                                   reponse), -1);
    EXPECT_EQ(record.get_max_current_setpoint(), 0);
}

// ev_current and ev_voltage set on the record come back in the status the client reads.
// user_parking_time 3600 comes from the sample configuration.
TEST(ServeurEVSE, TheServicesOwnClientGetsTheSetpointsAndTheFigures)
{
    Serveur s;
    s.record.set_ev_current(13);
    s.record.set_ev_voltage(230);
    EVSEClient client;
    EVSEMaxSetpoints consignes{16, 11000};
    ASSERT_EQ(client.SetMaxSetpoints(consignes, "S1", s.record.get_port(), "127.0.0.1"), 1);
    EVSESessionStatus statut;
    ASSERT_EQ(client.GetSessionsStatus(statut, "S1", s.record.get_port(), "127.0.0.1"), 1);
    EXPECT_EQ(statut.max_current_setpoint, 16);
    EXPECT_EQ(statut.max_power_setpoint, 11000);
    EXPECT_EQ(statut.ev_current, 13);
    EXPECT_EQ(statut.ev_voltage, 230);
    EXPECT_EQ(statut.user_parking_time, 3600);
    // The status 4 the table shows for another session's reference comes back from the client, and
    // the action report carries that reply's error_code 1.
    EXPECT_EQ(client.SetMaxSetpoints(consignes, "S0", s.record.get_port(), "127.0.0.1"), 4);
    EXPECT_EQ(client.GetActionReport().error_code, 1);
}

// LOG_PERROR copies each syslog message to stderr, where CaptureStderr can read the server's log
// lines.
TEST(ServeurEVSE, ServesNoPeerButTheServiceAndListensOnItsOwnAddressOnly)
{
    ::openlog("serveur_evse_test", LOG_PERROR, LOG_USER);
    testing::internal::CaptureStderr();
    {
        Serveur s("127.0.0.2");
        IpcEntity etranger;
        ASSERT_EQ(etranger.Connect("127.0.0.1", s.record.get_port(), 5), 1);
        etranger.Send("{\"cmd_id\":1,\"max_current\":32,\"max_power\":1,\"session_ref\":\"S1\"}", 5);
        std::string reponse;
        EXPECT_LE(etranger.Receive(reponse, 5), 0);
        EXPECT_EQ(s.record.get_max_current_setpoint(), 0);
        // Bound to 127.0.0.1: another loopback address has no server.
        IpcEntity ailleurs;
        EXPECT_EQ(ailleurs.Connect("127.0.0.2", s.record.get_port(), 5), -1);
    }
    // The capture ends after the block, so the server has already been stopped and destroyed when
    // its log is read.
    const std::string journal = testing::internal::GetCapturedStderr();
    ::closelog();
    EXPECT_NE(journal.find("[EVSE | EVSEServerProcess()]  <LOG_ERR>  Connection refused from 127.0.0.1"),
              std::string::npos) << journal;
    EXPECT_NE(journal.find("[EVSE | EVSEServerProcess()]  <LOG_INFO>  IPC server initialized"),
              std::string::npos);
}

// A client sends the first six bytes of an exchange and closes. The next client must still be
// served, and its set-point applied.
TEST(ServeurEVSE, KeepsServingAfterAClientLeavesInTheMiddleOfAnExchange)
{
    Serveur s;
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(s.record.get_port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        const char moitie[] = {0, 0, 0, 50, '{', '"'};
        ASSERT_EQ(::send(fd, moitie, sizeof moitie, 0), static_cast<ssize_t>(sizeof moitie));
        ::close(fd);
    }
    EVSEClient client;
    EVSEMaxSetpoints consignes{10, 2300};
    EXPECT_EQ(client.SetMaxSetpoints(consignes, "S1", s.record.get_port(), "127.0.0.1"), 1);
    EXPECT_EQ(s.record.get_max_current_setpoint(), 10);
}

// The idle connection holds an open exchange while the server is destroyed.
TEST(ServeurEVSE, StopsPromptlyEvenWithAnIdleClientConnected)
{
    auto s = std::make_unique<Serveur>();
    IpcEntity inactif;
    ASSERT_EQ(inactif.Connect("127.0.0.1", s->record.get_port(), 5), 1);
    std::this_thread::sleep_for(20ms);
    s.reset();  // would wait out the 30 s receive time-out if the exchange were not woken
    std::string rien;
    // The stop also closes the idle client's connection, so its Receive gets nothing.
    EXPECT_LE(inactif.Receive(rien, 5), 0);
}

// occupe takes a free port first, and the EVSE server is given that same port, so its first listen
// fails with EADDRINUSE.
TEST(ServeurEVSE, APortInUseIsRetriedAndTheStopEndsTheWait)
{
    IpcServer occupe;
    ASSERT_EQ(occupe.Init(0, "127.0.0.1"), 1);
    ServeurEVSE record(AdresseEVSE{"127.0.0.1", occupe.GetPort()});
    // demarrer still returns true: the server keeps retrying instead of failing the start.
    ASSERT_TRUE(record.demarrer("127.0.0.1"));
    // Known when the start returns: the first attempt failed.
    EXPECT_FALSE(record.estEnEcoute());
    EXPECT_EQ(record.get_erreurEcoute(), EADDRINUSE);
    std::this_thread::sleep_for(20ms);
    record.arreter();  // ends the 5 s wait between two attempts at once
    // After arreter the server no longer counts as started, even though it never listened.
    EXPECT_FALSE(record.estDemarre());
}

// The port is the base plus the connector id. With no variable set the base is 4300, so connector
// 11 gets 4311. A base of 20000 gives 20011, and a base of 0 gives 0 rather than 11.
TEST(ServeurEVSE, PortOfAConnector)
{
    ::unsetenv("STATION_EVSE_PORT_BASE");
    EXPECT_EQ(portServeurEVSE(11), 4311);
    ::setenv("STATION_EVSE_PORT_BASE", "20000", 1);
    EXPECT_EQ(portServeurEVSE(11), 20011);
    ::setenv("STATION_EVSE_PORT_BASE", "0", 1);
    // Unset again so that later tests see the default base.
    EXPECT_EQ(portServeurEVSE(11), 0);
    ::unsetenv("STATION_EVSE_PORT_BASE");
}

}  // namespace
