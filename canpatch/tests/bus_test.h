#pragma once
// A fresh simulated bus and station root for each test, and a peer endpoint on "can0" that
// plays the boards.

#include "can/can_bus.h"
#include "outils_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <thread>

class BusSimule : public ::testing::Test {
protected:
    void SetUp() override
    {
        applicationTest();
        racine_ = dossierTemporaire();
        bus_ = dossierTemporaire();
        ::setenv("STATION_ROOT", racine_.c_str(), 1);
        ::setenv("CAN_SIM_DIR", bus_.c_str(), 1);
        pair_ = plateforme::can::open("can0");
        ASSERT_TRUE(pair_);
    }
    void TearDown() override
    {
        pair_.reset();
        supprimerDossier(bus_);
        supprimerDossier(racine_);
    }

    void envoyer(uint32_t identifiant, std::initializer_list<uint8_t> octets)
    {
        can_frame frame{};
        frame.can_id = identifiant | CAN_EFF_FLAG;
        frame.can_dlc = static_cast<uint8_t>(octets.size());
        int i = 0;
        for (uint8_t o : octets)
            frame.data[i++] = o;
        ASSERT_EQ(pair_->write(frame), static_cast<int>(sizeof frame));
    }

    // Next data frame with the identifier that the check accepts (without a check, the next one
    // with the identifier); every other frame is passed over. False on time-out, a bound only a
    // hang reaches.
    bool recevoir(uint32_t identifiant, can_frame& frame,
                  const std::function<bool(const can_frame&)>& voulue = nullptr,
                  int delaiMs = 60000)
    {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(delaiMs);
        while (std::chrono::steady_clock::now() < fin) {
            if (pair_->read(frame, 50) == static_cast<int>(sizeof frame) &&
                frame.can_id == (identifiant | CAN_EFF_FLAG) && (!voulue || voulue(frame)))
                return true;
        }
        return false;
    }

    // True when the interface went down since the peer's last look (a restart).
    bool redemarrage_vu(int delaiMs)
    {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(delaiMs);
        can_frame frame{};
        do {
            if (pair_->read(frame, 20) < 0 && errno == ENETDOWN)
                return true;
        } while (std::chrono::steady_clock::now() < fin);
        return false;
    }

    // Waits (processing the test thread's events) until the condition holds; false on time-out.
    static bool attendre(const std::function<bool()>& condition, int delaiMs = 60000)
    {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(delaiMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= fin)
                return false;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::string racine_;
    std::string bus_;
    std::unique_ptr<plateforme::can::CanEndpoint> pair_;
};
