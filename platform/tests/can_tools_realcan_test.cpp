// The simulated-bus tools on real SocketCAN against can-utils, on the same frames: what
// simcansend writes, candump prints as the text it was given, what cansend writes, simcandump
// prints as candump does (its interface and frame columns, the time stamp aside).
#include "realcan_essai.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

namespace {

class OutilsCan : public realcan::Test {};

// simcandump's lines ("  can0  123#DEADBEEF") in candump's columns ("can0 123#DEADBEEF").
std::vector<std::string> colonnes(const std::string& texte)
{
    std::istringstream lignes(texte);
    std::vector<std::string> frames;
    for (std::string ligne; std::getline(lignes, ligne);) {
        std::istringstream mots(ligne);
        std::string interface, frame;
        if (ligne.rfind("  ", 0) == 0 && mots >> interface >> frame)
            frames.push_back(interface + " " + frame);
    }
    return frames;
}

size_t compter(const std::string& texte, const std::string& morceau)
{
    size_t nombre = 0;
    for (size_t at = texte.find(morceau); at != std::string::npos; at = texte.find(morceau, at + 1))
        ++nombre;
    return nombre;
}

bool attendre(const std::function<bool()>& condition)
{
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= fin)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

TEST_F(OutilsCan, SimcandumpPrintsWhatCandumpPrintsForTheSameFrames)
{
    struct Cas {
        const char* ecrit;
        const char* lu;
    };
    const Cas cas[] = {
        {"123#DEADBEEF", "123#DEADBEEF"},
        {"000#", "000#"},
        {"7FF#0102030405060708", "7FF#0102030405060708"},
        {"12345678#01", "12345678#01"},
        {"1FFFFFFF#", "1FFFFFFF#"},
        {"00000123#AA", "00000123#AA"},  // eight digits: extended, however small
        {"5a1#de.ad.be.ef", "5A1#DEADBEEF"},
        {"123#R", "123#R"},
        {"1ABCDEF0#R", "1ABCDEF0#R"},
        {"20000004#0010000000000000", "20000004#0010000000000000"},  // an error frame
    };
    realcan::Candump candump(dossier());
    ASSERT_TRUE(candump.pret());
    realcan::Programme simcandump({SIMCANDUMP, "can0", "-e", "1FFFFFFF"}, dossier() + "/simcandump.txt");
    ASSERT_TRUE(simcandump.attendreTexte("simcandump: listening on can0"));

    std::vector<std::string> attendu;
    for (const Cas& c : cas) {
        ASSERT_EQ(realcan::executer({"cansend", "can0", c.ecrit}), 0) << c.ecrit;
        ASSERT_EQ(realcan::executer({SIMCANSEND, "can0", c.ecrit}), 0) << c.ecrit;
        attendu.push_back(std::string("can0 ") + c.lu);
        attendu.push_back(std::string("can0 ") + c.lu);
    }
    ASSERT_TRUE(candump.attendreLignes(attendu.size()));
    EXPECT_EQ(candump.lignes(), attendu);
    ASSERT_TRUE(simcandump.attendreTexte(std::string("  can0  ") + cas[std::size(cas) - 1].lu + "\n" +
                                         "  can0  " + cas[std::size(cas) - 1].lu + "\n"));
    EXPECT_EQ(colonnes(simcandump.texte()), attendu);
}

TEST_F(OutilsCan, SimcandumpFiltersAsCandumpDoes)
{
    const std::vector<std::string> envoyes = {"123#01", "124#02", "00000123#03", "1ABCDE23#04", "123#R", "7FF#06"};
    // The same filters, in each tool's syntax: an 8-digit identifier is extended, '~' inverts.
    // Each set also takes the last frame sent, 7FF#06, which ends a round.
    const std::vector<std::pair<std::string, std::vector<std::string>>> filtres = {
        {"123:7FF", {"123:7FF"}},
        {"123:C00007FF", {"123:C00007FF"}},
        {"00000123:1FFFFFFF", {"00000123:1FFFFFFF"}},
        {"123~7FF", {"123~7FF"}},
        {"120:7F0", {"120:7F0"}},
    };
    for (const auto& [candumpFiltre, simFiltres] : filtres) {
        SCOPED_TRACE(candumpFiltre);
        const std::string nom = dossier() + "/" + std::to_string(&candumpFiltre - &filtres[0].first);
        realcan::Programme candump({"candump", "-L", "can0," + candumpFiltre + ",7FF:C00007FF"}, nom + ".candump");
        std::vector<std::string> argv = {SIMCANDUMP, "can0"};
        argv.insert(argv.end(), simFiltres.begin(), simFiltres.end());
        argv.push_back("7FF:C00007FF");
        realcan::Programme simcandump(argv, nom + ".simcandump");
        ASSERT_TRUE(simcandump.attendreTexte("simcandump: listening on can0"));
        const auto tour = [&] {
            for (const std::string& f : envoyes)
                ASSERT_EQ(realcan::executer({"cansend", "can0", f}), 0);
        };
        // candump says nothing once it listens: rounds are sent until one reaches it, then one
        // more that both tools see whole.
        int tours = 0;
        do {
            tour();
            ++tours;
        } while (tours < 50 && !candump.attendreTexte("can0 7FF#06", 200));
        const size_t vus = compter(candump.texte(), "can0 7FF#06\n");
        ASSERT_GT(vus, 0u);
        tour();
        ++tours;
        ASSERT_TRUE(attendre([&] {
            return compter(candump.texte(), "can0 7FF#06\n") == vus + 1 &&
                   compter(simcandump.texte(), "  can0  7FF#06\n") == static_cast<size_t>(tours);
        }));
        candump.interrompre();
        simcandump.interrompre();
        // The frames of the last round, as candump printed them.
        std::vector<std::string> candumpLignes;
        std::istringstream texte(candump.texte());
        for (std::string ligne; std::getline(texte, ligne);)
            if (ligne.find(") ") != std::string::npos)
                candumpLignes.push_back(ligne.substr(ligne.find(") ") + 2));
        std::vector<std::string> simLignes = colonnes(simcandump.texte());
        ASSERT_FALSE(candumpLignes.empty());
        // The last round, as each tool printed it.
        const auto dernier = [](const std::vector<std::string>& lignes) {
            std::vector<std::string> tour;
            for (auto it = lignes.rbegin(); it != lignes.rend(); ++it) {
                if (!tour.empty() && *it == "can0 7FF#06")
                    break;
                tour.insert(tour.begin(), *it);
            }
            return tour;
        };
        EXPECT_GT(dernier(candumpLignes).size(), 1u);  // each filter takes more than the marker
        EXPECT_EQ(dernier(simLignes), dernier(candumpLignes));
    }
}
