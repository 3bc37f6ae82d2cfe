// The tests' scripted central system away for long, as the power-cut tests keep it while their
// stations restart: its port stays its own meanwhile, so that it serves on it again and no other
// test's station, running beside it, reaches it there.

#include "centrale_ocpp.h"
#include "racine_station.h"

#include <gtest/gtest.h>

#include <sys/file.h>

namespace {

TEST(CentraleOCPPEssai, DownForLongItKeepsItsPortFromEveryoneAndServesOnItAgain)
{
    RacineStation racine;
    CentraleOCPP centrale(racine.chemin());
    const int port = centrale.portEcoute();
    centrale.couper();
    // Not a port the kernel hands out on its own: a connection's source port, a server on port 0.
    EXPECT_LT(port, port_libre_detail::debutEphemeres());
    // Nor one another test may be given: its lock is held.
    const std::string verrou = port_libre_detail::dossierVerrous() + "/" + std::to_string(port);
    const int fd = ::open(verrou.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << verrou;
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the lock of port " << port << " is free";
    ::close(fd);
    EXPECT_NO_THROW(centrale.reprendre());
    EXPECT_EQ(centrale.portEcoute(), port);
}

// A peer that can no longer serve fails the test at once, instead of leaving it to wait for
// requests that never come.
TEST(CentraleOCPPEssai, AComebackOnATakenPortFailsAtOnce)
{
    RacineStation racine;
    CentraleOCPP centrale(racine.chemin());
    centrale.couper();
    const int autre = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(autre, 0);
    // Taken as a real second server takes a port: the peer's own side of the connections "down"
    // just cut may hold the port in TIME-WAIT for a minute, and only a live listener must stop
    // the bind.
    const int oui = 1;
    ASSERT_EQ(::setsockopt(autre, SOL_SOCKET, SO_REUSEADDR, &oui, sizeof oui), 0);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_port = htons(static_cast<uint16_t>(centrale.portEcoute()));
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(autre, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse), 0);
    ASSERT_EQ(::listen(autre, 1), 0);
    std::string erreur = "none";
    try {
        centrale.reprendre();
    } catch (const std::runtime_error& e) {
        erreur = e.what();
    }
    EXPECT_NE(erreur.find("(it ended)"), std::string::npos) << "error: " << erreur;
    ::close(autre);
}

}  // namespace
