// The session's client of the energy-management service against the real gridwarden on loopback.

#include "fake_charger.h"
#include "gridwarden_essai.h"
#include "loadpilot/ems_client.h"
#include "messway/ipc_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Port 0 makes this a configuration gridwarden refuses as malformed, with status 5, as the first
// test checks.
EVSESessionConf configuration(int port)
{
    EVSESessionConf c = fakecharger::SampleAcSession();
    c.ipAddr = "127.0.0.1";
    c.port = port;
    return c;
}

TEST(EMSClient, TalksToGridwardenThroughASessionsLife)
{
    GridwardenEssai service;
    ::setenv("GRIDWARDEN_PORT", std::to_string(service.port()).c_str(), 1);
    // The client reads GRIDWARDEN_PORT when it is built, so the variable is set first, and the
    // unset at the end changes nothing for this client.
    EMSClient client;
    ASSERT_EQ(client.GetPort(), service.port());

    EMSStatus etat;
    ASSERT_EQ(client.GetEMSStatus(etat, "127.0.0.1"), 1);
    EXPECT_TRUE(etat.enabled);

    std::string ref;
    ASSERT_EQ(client.StartSession("127.0.0.1", ref, configuration(4301)), 1) << service.sortie();
    EXPECT_EQ(ref.size(), 36u);
    EXPECT_TRUE(service.attendre("Session reference is " + ref));

    EVData mesure;
    mesure.ev_current = 16;
    mesure.ev_voltage = 230;
    mesure.phase_id = 3;
    EXPECT_EQ(client.UpdateSession("127.0.0.1", ref, mesure), 1);
    EXPECT_EQ(client.StopSession("127.0.0.1", ref), 1);
    EXPECT_EQ(client.GetActionReport().status, 1);

    // The service no longer knows the session: refused, not worth retrying.
    EXPECT_EQ(client.StopSession("127.0.0.1", ref), 4);
    EXPECT_EQ(client.GetActionReport().error_code, 1);
    // A malformed configuration is refused as such.
    std::string autre;
    EXPECT_EQ(client.StartSession("127.0.0.1", autre, configuration(0)), 5);
    EXPECT_EQ(autre, "");
    ::unsetenv("GRIDWARDEN_PORT");
}

TEST(EMSClient, AnUnreachableServiceIsReportedAsWorthRetrying)
{
    // A port that was just free: nothing listens there.
    int port = 0;
    {
        // The server is destroyed at the end of this block, so its port is free and nothing
        // listens there when the client tries it.
        IpcServer libre;
        ASSERT_EQ(libre.Init(0, "127.0.0.1"), 1);
        port = libre.GetPort();
    }
    ::setenv("GRIDWARDEN_PORT", std::to_string(port).c_str(), 1);
    // The port is taken here, so unsetting the variable on the next line leaves this client
    // pointed at the dead port.
    EMSClient client;
    ::unsetenv("GRIDWARDEN_PORT");
    EXPECT_EQ(client.StopSession("127.0.0.1", "ref"), 6);
    EXPECT_EQ(client.GetActionReport().status, 6);
    // A start that fails leaves the reference as it was.
    std::string ref = "inchangée";
    EXPECT_EQ(client.StartSession("", ref, configuration(4301)), 6);
    EXPECT_EQ(ref, "inchangée");
    EMSStatus etat;
    EXPECT_EQ(client.GetEMSStatus(etat, "127.0.0.1"), 6);
}

TEST(EMSClient, ThePortDefaultsTo4300)
{
    ::unsetenv("GRIDWARDEN_PORT");
    EXPECT_EQ(EMSClient().GetPort(), 4300);
    ::setenv("GRIDWARDEN_PORT", "70000", 1);
    // 70000 is above the highest TCP port, 65535, so the client falls back to the default just as
    // with no variable.
    EXPECT_EQ(EMSClient().GetPort(), 4300);
    ::unsetenv("GRIDWARDEN_PORT");
}

}  // namespace
