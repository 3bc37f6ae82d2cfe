#pragma once
// A private simulated CAN bus for one test (CAN_SIM_DIR), a Qt application for the socket
// notifiers, and a station clock the test moves by hand.

#include "can/can_bus.h"
#include "system/clock.h"

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

inline void applicationQt()
{
    static int argc = 1;
    static char nom[] = "tests";
    static char* argv[] = {nom, nullptr};
    static QCoreApplication application(argc, argv);
}

class BusCanSimule {
public:
    BusCanSimule() : horloge(std::chrono::system_clock::from_time_t(1700000000))
    {
        applicationQt();
        char modele[] = "/tmp/can-sim-XXXXXX";
        if (::mkdtemp(modele) == nullptr)
            throw std::runtime_error("mkdtemp");
        dossier = modele;
        ::setenv("CAN_SIM_DIR", dossier.c_str(), 1);
        plateforme::installerHorloge(&horloge);
    }
    ~BusCanSimule()
    {
        plateforme::installerHorloge(nullptr);
        ::unsetenv("CAN_SIM_DIR");
        std::error_code ignore;
        std::filesystem::remove_all(dossier, ignore);
    }
    BusCanSimule(const BusCanSimule&) = delete;
    BusCanSimule& operator=(const BusCanSimule&) = delete;

    plateforme::ManualClock horloge;

private:
    std::string dossier;
};

inline can_frame trameEtendue(canid_t id, std::vector<uint8_t> octets = {})
{
    can_frame f{};
    f.can_id = id | CAN_EFF_FLAG;
    f.can_dlc = 8;
    for (std::size_t i = 0; i < octets.size() && i < 8; ++i)
        f.data[i] = octets[i];
    return f;
}

// Every frame already waiting on the endpoint, as "1E00000#0200000000000001".
inline std::vector<std::string> tramesRecues(plateforme::can::CanEndpoint& e)
{
    std::vector<std::string> textes;
    can_frame f{};
    while (e.read(f, 0) > 0)
        textes.push_back(plateforme::can::formatFrame(f));
    return textes;
}
