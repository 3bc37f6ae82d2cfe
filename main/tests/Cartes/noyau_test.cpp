// The station services of the context thread: the linked list, the station-input collector and
// the power unit's command token. The collector's and the token's periods run on a hand-moved
// station clock.

#include "Outils/arret_travailleur.h"
#include "Cartes/collecteur_station.h"
#include "Cartes/gpu_token.h"
#include "Outils/liste_chainee.h"
#include "racine_station.h"

#include "system/clock.h"

#include <gtest/gtest.h>

#include <thread>
#include <tuple>
#include <vector>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using namespace std::chrono_literals;

namespace {

// An element that records its destruction.
struct Element {
    Element(int n_, std::vector<int>& detruits_) : n(n_), detruits(detruits_) {}
    ~Element() { detruits.push_back(n); }
    int n;
    std::vector<int>& detruits;
};

std::vector<int> contenu(const ListeChainee<Element>& tete)
{
    std::vector<int> v;
    for (const ListeChainee<Element>* n = &tete; n != nullptr; n = n->suivant)
        if (n->element != nullptr)
            v.push_back(n->element->n);
    return v;
}

int noeuds(const ListeChainee<Element>& tete)
{
    int n = 0;
    for (const ListeChainee<Element>* p = &tete; p != nullptr; p = p->suivant)
        ++n;
    return n;
}

}  // namespace

TEST(ListeChainee, AppendFillsTheHeadFirstThenOneNodePerElement)
{
    std::vector<int> detruits;
    ListeChainee<Element> tete;
    tete.ajouter(new Element(1, detruits));
    EXPECT_EQ(noeuds(tete), 1);
    tete.ajouter(new Element(2, detruits));
    tete.ajouter(nullptr);  // refused: no hole in the list
    tete.ajouter(new Element(3, detruits));
    EXPECT_EQ(noeuds(tete), 3);
    EXPECT_EQ(contenu(tete), (std::vector<int>{1, 2, 3}));

    tete.retirerPremier();
    EXPECT_EQ(contenu(tete), (std::vector<int>{2, 3}));
    EXPECT_EQ(noeuds(tete), 2);
    EXPECT_EQ(detruits, std::vector<int>{1});

    tete.vider();
    EXPECT_EQ(detruits, (std::vector<int>{1, 3, 2}));  // the last first, the head's last
    EXPECT_EQ(tete.element, nullptr);
    EXPECT_EQ(tete.suivant, nullptr);
    tete.vider();
    EXPECT_EQ(detruits.size(), 3u);
}

TEST(ListeChainee, RemovingTheOnlyElementLeavesAnEmptyHeadAndNodesNeverFreeTheirElement)
{
    std::vector<int> detruits;
    ListeChainee<Element> tete;
    tete.ajouter(new Element(7, detruits));
    tete.retirerPremier();
    EXPECT_EQ(tete.element, nullptr);
    EXPECT_EQ(tete.suivant, nullptr);
    EXPECT_EQ(detruits, std::vector<int>{7});

    Element e(8, detruits);
    { ListeChainee<Element> noeud(&e); }
    EXPECT_EQ(detruits, std::vector<int>{7});
}

namespace {

using Trame = std::tuple<u_int16_t, bool, bool, bool, bool, bool>;

class Collecteur : public testing::Test {
protected:
    void SetUp() override
    {
        plateforme::installerHorloge(&horloge);
        QObject::connect(&collecteur, &CollecteurStation::event_envoi_trame,
                         [this](u_int16_t id, bool a, bool p, bool d1, bool d7, bool s) {
                             envois.emplace_back(id, a, p, d1, d7, s);
                         });
    }
    void TearDown() override { plateforme::installerHorloge(nullptr); }
    std::string pas()
    {
        CaptureStdout();
        collecteur.actualiser();
        return GetCapturedStdout();
    }

    plateforme::ManualClock horloge;
    CollecteurStation collecteur;
    std::vector<Trame> envois;
};

}  // namespace

TEST_F(Collecteur, FirstStepAddsTheOwnStationAndSendsAtMostEvery500ms)
{
    collecteur.relancerMinuterie();
    const std::string sortie = pas();
    EXPECT_EQ(compter(sortie, "[ + ][STATION] rajout nouvel id reçu 1\n"), 1) << sortie;
    EXPECT_EQ(collecteur.get_idsConnus(), std::vector<u_int16_t>{1});
    EXPECT_TRUE(envois.empty());
    horloge.advance(499ms);
    pas();
    EXPECT_TRUE(envois.empty());
    horloge.advance(1ms);
    pas();
    pas();
    EXPECT_EQ(envois, (std::vector<Trame>{{1, false, false, false, false, false}}));
    EXPECT_EQ(compter(pas(), "rajout"), 0);
    EXPECT_EQ(collecteur.get_idsConnus(), std::vector<u_int16_t>{1});
}

TEST_F(Collecteur, ImmediateSendCarriesTheOrOfAllSources)
{
    MAP_Local& image = collecteur.get_mapDev();
    CaptureStdout();
    image.set_porte(true, 1);
    image.set_porte(true, 3);
    image.set_porte(false, 1);
    const std::string sortie = GetCapturedStdout();
    EXPECT_NE(sortie.find("[ LOCDEV] id 1 -> porte[3] passe à 1\n"), std::string::npos);
    // Two changes sent at once; the one that cleared source 1 still says open (source 3).
    EXPECT_EQ(envois, (std::vector<Trame>{{1, false, true, false, false, false},
                                          {1, false, true, false, false, false},
                                          {1, false, true, false, false, false}}));
    envois.clear();
    CaptureStdout();
    image.set_porte(true, 3);  // unchanged
    image.set_aru(true, 5);    // no such source
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_TRUE(envois.empty());
    EXPECT_FALSE(image.get_aru());
}

// The installation-wide bits follow a local input or another station's frame at once, on the
// thread that brings it (the CAN thread), without any step of the main loop: the emergency-stop
// supervision reads them while the main loop may be held.
TEST_F(Collecteur, InputsReachTheInstallationBitsAtOnceOnTheirOwnThread)
{
    CaptureStdout();
    std::thread([this] { collecteur.get_mapDev().set_aru(true, 1); }).join();
    EXPECT_TRUE(collecteur.get_aru());
    std::thread([this] { collecteur.get_mapDev().set_porte(true, 1); }).join();
    EXPECT_TRUE(collecteur.get_porte());
    std::thread([this] { collecteur.get_mapDev().set_aru(false, 1); }).join();
    EXPECT_FALSE(collecteur.get_aru());
    std::thread([this] {
        collecteur.slot_reception_trame_station(5, false, false, true, false, false);
    }).join();
    EXPECT_TRUE(collecteur.get_d1());
    EXPECT_TRUE(collecteur.get_porte());
    std::thread([this] {
        collecteur.slot_reception_trame_station(5, false, false, false, false, false);
    }).join();
    EXPECT_FALSE(collecteur.get_d1());
    GetCapturedStdout();
    // The main loop's step finds them as they are.
    pas();
    EXPECT_FALSE(collecteur.get_aru());
    EXPECT_TRUE(collecteur.get_porte());
    EXPECT_EQ(collecteur.get_idsConnus(), (std::vector<u_int16_t>{1, 5}));
}

TEST_F(Collecteur, AnotherStationsEmergencyStopIsInstallationWide)
{
    CaptureStdout();
    collecteur.slot_reception_trame_station(5, true, false, false, false, false);
    const std::string sortie = GetCapturedStdout();
    EXPECT_NE(sortie.find("[    DEV] id 5 -> aru / true\n"), std::string::npos) << sortie;
    pas();
    EXPECT_TRUE(collecteur.get_aru());
    EXPECT_FALSE(collecteur.get_porte());
    EXPECT_FALSE(collecteur.get_mapDev().get_aru());
    EXPECT_EQ(collecteur.get_idsConnus(), (std::vector<u_int16_t>{5, 1}));

    // A frame that claims our own id neither clears nor sets anything.
    collecteur.get_mapDev().set_d1(true, 1);
    CaptureStdout();
    collecteur.slot_reception_trame_station(1, false, true, false, false, false);
    collecteur.slot_reception_trame_station(1, false, true, false, false, false);
    EXPECT_EQ(compter(GetCapturedStdout(), "id de cette station (1) -> ignorée"), 1);
    pas();
    EXPECT_TRUE(collecteur.get_d1());
    EXPECT_FALSE(collecteur.get_porte());

    CaptureStdout();
    collecteur.slot_reception_trame_station(5, false, false, false, false, false);
    GetCapturedStdout();
    pas();
    EXPECT_FALSE(collecteur.get_aru());
}

TEST_F(Collecteur, SessionDcOfTheLocalImage)
{
    CaptureStdout();
    collecteur.get_mapDev().set_session_dc(true, 1);
    EXPECT_NE(GetCapturedStdout().find("id 1 -> session dc[1] passe à 1"), std::string::npos);
    pas();
    EXPECT_TRUE(collecteur.get_sessionDC());
    EXPECT_FALSE(collecteur.get_d7());
}

TEST_F(Collecteur, ConcurrentFramesAndStepsKeepOneImagePerStation)
{
    // The CAN thread adds images while the context steps: no image is lost or doubled.
    CaptureStdout();
    std::thread can([this] {
        for (u_int16_t id = 2; id < 200; ++id)
            collecteur.slot_reception_trame_station(id, id % 2 == 0, false, false, false, false);
    });
    for (int i = 0; i < 200; ++i)
        collecteur.actualiser();
    can.join();
    collecteur.actualiser();
    GetCapturedStdout();
    EXPECT_EQ(collecteur.get_idsConnus().size(), 199u);
    EXPECT_TRUE(collecteur.get_aru());
}

namespace {

class Jeton : public testing::Test {
protected:
    void SetUp() override
    {
        plateforme::installerHorloge(&horloge);
        QObject::connect(&jeton, &GPU_Token::event_requete_commande, [this] { ++commandes; });
        QObject::connect(&jeton, &GPU_Token::event_requete_commande_stop, [this] { ++arrets; });
    }
    void TearDown() override { plateforme::installerHorloge(nullptr); }

    plateforme::ManualClock horloge;
    GPU_Token jeton;
    int commandes = 0;
    int arrets = 0;
};

}  // namespace

TEST_F(Jeton, AtMostOneRequestPer50msWhileOn)
{
    jeton.actualiser();
    EXPECT_EQ(commandes, 0);  // off: nothing
    jeton.set_actif(21, true);
    jeton.actualiser();
    EXPECT_EQ(commandes, 0);  // the 50 ms have not run out
    horloge.advance(50ms);
    jeton.actualiser();
    jeton.actualiser();
    EXPECT_EQ(commandes, 1);
    horloge.advance(49ms);
    jeton.actualiser();
    EXPECT_EQ(commandes, 1);
    horloge.advance(1ms);
    jeton.actualiser();
    EXPECT_EQ(commandes, 2);
    EXPECT_EQ(arrets, 0);
}

TEST_F(Jeton, ExactlyOneStopPerSwitchOff)
{
    jeton.set_actif(21, true);
    jeton.set_actif(21, true);
    EXPECT_EQ(arrets, 0);
    jeton.set_actif(21, false);
    jeton.set_actif(21, false);
    EXPECT_EQ(arrets, 1);
    horloge.advance(1s);
    jeton.actualiser();
    EXPECT_EQ(commandes, 0);
    jeton.set_actif(21, true);
    jeton.set_actif(21, false);
    EXPECT_EQ(arrets, 2);
}

// Two DC lanes share the token: it is on while either holds it. One lane's hold given back, or
// given back again, or given back by a lane that never took it, neither stops it nor restarts its
// pace; the last hold given back stops it once.
TEST_F(Jeton, OnWhileAnyLaneHoldsIt)
{
    jeton.set_actif(21, true);
    horloge.advance(30ms);
    jeton.set_actif(22, true);
    horloge.advance(20ms);
    jeton.actualiser();
    EXPECT_EQ(commandes, 1);  // paced from the first hold, not restarted by the second
    jeton.set_actif(21, false);
    jeton.set_actif(21, false);
    jeton.set_actif(23, false);
    EXPECT_EQ(arrets, 0);
    EXPECT_TRUE(jeton.get_actif());
    horloge.advance(50ms);
    jeton.actualiser();
    EXPECT_EQ(commandes, 2);
    jeton.set_actif(22, false);
    EXPECT_EQ(arrets, 1);
    EXPECT_FALSE(jeton.get_actif());
    horloge.advance(50ms);
    jeton.actualiser();
    EXPECT_EQ(commandes, 2);
}

TEST_F(Jeton, SwitchedFromAnotherThreadWhileStepped)
{
    std::thread sequence([this] {
        for (int i = 0; i < 500; ++i)
            jeton.set_actif(21, i % 2 == 0);
    });
    for (int i = 0; i < 500; ++i) {
        horloge.advance(50ms);
        jeton.actualiser();
    }
    sequence.join();
    EXPECT_EQ(arrets, 250);
    EXPECT_FALSE(jeton.get_actif());
}

// A stopped worker leaves its sleep and may destroy its stop at once (the station's workers are
// deleted by their own thread as soon as they end): arreter() must be done with it by then. The
// thread sanitizer sees a wake-up still running on a destroyed condition.
TEST(ArretTravailleur, AWorkerMayDestroyItsStopAsSoonAsItIsWoken)
{
    for (int essai = 0; essai < 10; ++essai) {
        auto* arret = new ArretTravailleur;
        std::thread travailleur([arret] {
            while (arret->dormir(1h)) {
            }
            delete arret;
        });
        arret->arreter();
        travailleur.join();
    }
}
