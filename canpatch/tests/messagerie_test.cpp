// The messaging worker on its own thread, with the station clock driven by the test: the
// generic frame and its life counter, the restart on silence, a clock set back, the start limit.

#include "bus_test.h"
#include "horloge_lue.h"
#include "messagerie_can.h"

#include <fstream>

namespace {

using namespace std::chrono;

class Messagerie : public BusSimule {
protected:
    void SetUp() override
    {
        BusSimule::SetUp();
        plateforme::installerHorloge(&horloge_);
    }
    void TearDown() override
    {
        if (messagerie_)
            messagerie_->terminer();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        plateforme::installerHorloge(nullptr);
        MessagerieCAN::set_attente_max_demarrage(milliseconds(3000));
        BusSimule::TearDown();
    }
    bool demarrer()
    {
        messagerie_ = new MessagerieCAN("can0", "can0", "500000", nullptr, "");
        bool resultat = false;
        MessagerieCAN::demarrer(resultat, nullptr, messagerie_);
        return resultat;
    }
    // The generic frame of the next second of the station clock.
    can_frame seconde_suivante()
    {
        horloge_.advance(seconds(1));
        can_frame frame{};
        EXPECT_TRUE(recevoir(MessagerieCAN::BASE_TRAME_GENERIQUE, frame));
        return frame;
    }

    HorlogeLue horloge_{system_clock::from_time_t(1'700'000'000)};
    MessagerieCAN* messagerie_ = nullptr;
};

TEST_F(Messagerie, GenericFrameEverySecondWithItsLifeCounter)
{
    CaptureConsole console;
    ASSERT_TRUE(demarrer());
    for (unsigned seconde = 1; seconde <= 257; ++seconde) {
        const can_frame frame = seconde_suivante();
        ASSERT_EQ(frame.can_dlc, 8);
        EXPECT_EQ(frame.data[0], 0);
        ASSERT_EQ(frame.data[7], seconde % 256) << seconde;  // 255 wraps to 0
    }
    // The emergency-stop state and a reset of every board go out at once, in byte 0.
    messagerie_->positionner_aru(1);
    can_frame frame{};
    ASSERT_TRUE(recevoir(MessagerieCAN::BASE_TRAME_GENERIQUE, frame));
    EXPECT_EQ(frame.data[0], 2);
    emit messagerie_->event_reset();
    ASSERT_TRUE(recevoir(MessagerieCAN::BASE_TRAME_GENERIQUE, frame));
    EXPECT_EQ(frame.data[0], 3);
    EXPECT_FALSE(console.contient("timeout"));
}

TEST_F(Messagerie, SilentBusIsRestartedOnlyWhenAsked)
{
    CaptureConsole console;
    ASSERT_TRUE(demarrer());
    horloge_.advance(seconds(7));
    EXPECT_FALSE(redemarrage_vu(100));

    messagerie_->gerer_raz_interface(true);
    EXPECT_TRUE(redemarrage_vu(3000));
    EXPECT_TRUE(attendre([] { return plateforme::can::interfaceUp("can0"); }));
    EXPECT_FALSE(redemarrage_vu(100));  // the next attempt waits for more silence
    horloge_.advance(seconds(6));
    EXPECT_TRUE(redemarrage_vu(3000));
    can_frame frame{};
    ASSERT_TRUE(recevoir(MessagerieCAN::BASE_TRAME_GENERIQUE, frame));  // that turn is over

    // Clock set back: neither the silence watch nor the life counter fires until it moves on.
    // The worker looks at the clock once a turn: twice, and it has seen the set-back and dealt
    // with it before the clock moves on.
    horloge_.compterLesAutresFils();
    const unsigned vie = messagerie_->compteur_vie();
    horloge_.setWall(horloge_.wall() - seconds(100));
    ASSERT_TRUE(horloge_.attendreLectures(2, HorlogeLue::Lecture::murale));
    EXPECT_FALSE(redemarrage_vu(0));
    EXPECT_EQ(messagerie_->compteur_vie(), vie);
    horloge_.advance(seconds(6));
    EXPECT_TRUE(redemarrage_vu(3000));
    ASSERT_TRUE(recevoir(MessagerieCAN::BASE_TRAME_GENERIQUE, frame));
    EXPECT_EQ(frame.data[7], static_cast<uint8_t>(vie + 1));

    EXPECT_TRUE(console.contient("( ! )[   can0] raz interface gérée\n"));
    EXPECT_TRUE(console.contient("( ! )[   can0] timeout: réceptions\n"));
}

TEST_F(Messagerie, FramesThatCannotBeSentWaitAndGoOutOldestFirst)
{
    CaptureConsole console;
    ASSERT_TRUE(demarrer());
    ASSERT_TRUE(plateforme::can::setInterfaceUp("can0", false));
    // Each second is seen by the worker (its life counter moves on, its frame queued) before the
    // next one comes.
    for (unsigned seconde = 1; seconde <= 3; ++seconde) {
        horloge_.advance(seconds(1));
        ASSERT_TRUE(attendre([&] { return messagerie_->compteur_vie() == seconde; }));
    }
    ASSERT_TRUE(plateforme::can::setInterfaceUp("can0", true));
    can_frame frame{};
    for (int attendu = 1; attendu <= 3; ++attendu) {
        ASSERT_TRUE(recevoir(MessagerieCAN::BASE_TRAME_GENERIQUE, frame));
        EXPECT_EQ(frame.data[7], attendu);
    }
}

TEST_F(Messagerie, ABusThatNeverOpensFailsTheStart)
{
    const std::string fichier = racine_ + "/pas-un-dossier";
    std::ofstream(fichier) << "x";
    ::setenv("CAN_SIM_DIR", fichier.c_str(), 1);
    MessagerieCAN::set_attente_max_demarrage(milliseconds(300));
    CaptureConsole console;
    EXPECT_FALSE(demarrer());
    EXPECT_TRUE(console.contient("[ X ][   can0] can0: error while opening socket - simulated bus " +
                                 fichier + "/can0: Not a directory\n"));
}

}  // namespace
