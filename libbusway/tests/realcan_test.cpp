// The installed library on real SocketCAN (realcan tests, inside scripts/vm-can.sh): the consumer
// program, built against the installed package alone, on the kernel's can0, with candump
// watching what it sends and cansend and ip playing the rest of the bus.

#include "realcan_essai.h"

#include <gtest/gtest.h>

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
    // Installed alone, then the consumer built against that prefix.
    const std::string prefixe = dossier() + "/prefix";
    const std::string construction = dossier() + "/build";
    std::string sortie;
    ASSERT_EQ(realcan::executer({"cmake", "--install", BUILD_DIR, "--component", "busway", "--prefix", prefixe},
                                &sortie),
              0)
        << sortie;
    ASSERT_EQ(realcan::executer({"cmake", "-S", CONSUMER_SOURCE, "-B", construction, "-G", "Ninja",
                                 "-DCMAKE_CXX_COMPILER=" CXX_COMPILER, "-DCMAKE_CXX_FLAGS=" CONSUMER_FLAGS,
                                 "-DCMAKE_EXE_LINKER_FLAGS=" CONSUMER_FLAGS, "-DCMAKE_PREFIX_PATH=" + prefixe},
                                &sortie),
              0)
        << sortie;
    ASSERT_EQ(realcan::executer({"cmake", "--build", construction}, &sortie), 0) << sortie;

    realcan::Candump candump(dossier());
    ASSERT_TRUE(candump.pret());
    realcan::Programme consommateur({construction + "/busway_consumer", "--serve"}, dossier() + "/consumer.txt");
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
