// The installed library on real SocketCAN (realcan tests, inside scripts/vm-can.sh): the consumer
// program, built against the installed package alone (by the build, on the host: the emulated
// machine compiles far too slowly), on the kernel's can0, with candump watching what it sends and
// cansend and ip playing the rest of the bus.

#include "realcan_essai.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

class BuswayReel : public realcan::Test {};

std::vector<std::string> rappels(const std::string& texte)
{
    std::istringstream lignes(texte);
    std::vector<std::string> vus;
    for (std::string ligne; std::getline(lignes, ligne);)
        if (ligne.rfind("callback ", 0) == 0)
            vus.push_back(ligne);
    return vus;
}

}  // namespace

TEST_F(BuswayReel, TheConsumerProgramSendsAndReceivesThroughItsFilters)
{
    // The consumer, built by the build against the library installed alone into a prefix beside
    // it; the library it loads is that prefix's, not the build tree's.
    ASSERT_TRUE(std::filesystem::is_regular_file(CONSUMER_PROGRAM)) << CONSUMER_PROGRAM;
    const std::string prefixe =
        std::filesystem::path(CONSUMER_PROGRAM).parent_path().parent_path().string() + "/prefix/";
    std::string liens;
    ASSERT_EQ(realcan::executer({"ldd", CONSUMER_PROGRAM}, &liens), 0) << liens;
    EXPECT_NE(liens.find("libbusway.so.1 => " + prefixe), std::string::npos) << liens;

    realcan::Candump candump(dossier());
    ASSERT_TRUE(candump.pret());
    realcan::Programme consommateur({CONSUMER_PROGRAM, "--serve"}, dossier() + "/consumer.txt");
    ASSERT_TRUE(consommateur.attendreTexte("busway consumer: ready\n")) << consommateur.texte();
    // Exactly what it sent: identifier, extended flag (8 digits), data.
    ASSERT_TRUE(candump.attendreLignes(2));
    EXPECT_EQ(candump.lignes(), (std::vector<std::string>{"can0 01A70005#010203", "can0 01B01002#AABB"}));

    for (const char* trame : {"01A70005#0A",     // board 0x1A, id 5, message 0x700: called back
                              "01B70005#0B",     // another board type: filtered out
                              "01A70006#0C",     // another board id: filtered out
                              "705#0D",          // a standard identifier: filtered out
                              "01A70005#R"}) {   // a remote request: no data frame
        ASSERT_EQ(realcan::executer({"cansend", "can0", trame}), 0) << trame;
    }
    ASSERT_TRUE(consommateur.attendreTexte("callback 700 0A\n")) << consommateur.texte();
    // The interface goes down and up under it; its reception goes on. The library takes the
    // interface back on its own time (slow in an emulated machine): the last frame is sent again
    // until the program has it and ends.
    ASSERT_EQ(realcan::executer({"ip", "link", "set", "can0", "down"}), 0);
    ASSERT_EQ(realcan::executer({"ip", "link", "set", "can0", "up"}), 0);
    int fin = -1;
    for (int envoi = 0; envoi < 120 && fin < 0; ++envoi) {
        ASSERT_EQ(realcan::executer({"cansend", "can0", "01A70105#EE"}), 0);
        fin = consommateur.attendreFin(1000);
    }
    EXPECT_EQ(fin, 0) << consommateur.texte();
    EXPECT_EQ(rappels(consommateur.texte()),
              (std::vector<std::string>{"callback 700 01 02 03", "callback 700 0A", "callback 701 EE"}));
}
