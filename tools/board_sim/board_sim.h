#pragma once
// The boards of one station, played on a CAN bus: the AC board (two sides, each with an EF
// socket and a mode-3 socket, and the badge reader), the DC board (CHAdeMO and CCS Combo) and
// the power unit. This is an independent implementation of the boards' frame layouts, written
// from the layouts alone: it shares no code with the station controller, so running one
// against the other checks both.
//
// The simulator does no I/O of its own: frames go out through the sender given at
// construction, and what happens is told through the event sink. The program around it
// (main.cpp) owns the bus, the clock, the command input and the recording.

#include <linux/can.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace boardsim {

using Clock = std::chrono::steady_clock;

struct Frame {
    uint32_t id = 0;  // 29-bit identifier
    std::array<uint8_t, 8> data{};
};

// One side of the AC board (group 0 or 1).
struct AcSide {
    bool efPlugged = false;
    bool md3Plugged = false;
    int command = 0;       // last start/stop command: 0 none, 1 stop, 3 start mode 3, 4 start EF
    int maxCurrent = 0;    // A, commanded
    int demand = 32;       // A the vehicle would draw
    int md3Fault = 0;      // mode-3 fault code
    int efFault = 0;       // EF fault code
    bool breakerOpen = false;
    bool mono = false;
    int hatch = 0;         // last hatch command: 0 close, 1 open
    int led = 0;           // last LED wire colour
};

// One side of the DC board (group 0 CHAdeMO, 1 Combo).
struct DcSide {
    bool plugged = false;
    int command = 0;   // 1 launch, 0 none, 2 end of charge, 4 stop and reset
    int phase = 5;     // 0 preparation, 1 charging, 2-4 end, 5 available
    int endCondition = 0;  // CHAdeMO end condition: 3 the charger pauses for low power
    bool locked = false;   // CHAdeMO plug lock as commanded
    Clock::time_point phaseSince{};
};

class Simulator {
public:
    using Sender = std::function<void(const Frame&)>;
    using Sink = std::function<void(const std::string&)>;

    // variant: the product variant whose AC layouts are played (0 to 3).
    Simulator(Sender send, Sink event, int variant = 0);

    // A frame seen on the bus.
    void receive(const Frame& frame, Clock::time_point now);
    // Sends what is due; call at least every 10 ms.
    void tick(Clock::time_point now);
    // One command line; false with a reason in error when it is not understood.
    bool command(const std::string& line, Clock::time_point now, std::string& error);
    // A summary of the boards' states, one line.
    std::string status() const;

private:
    void sendAc(Clock::time_point now);
    void sendDc(Clock::time_point now);
    void sendGpu(Clock::time_point now);
    void sendStation(uint16_t id, bool aru, bool door, bool d1, bool d7, bool dcSession);
    void send(uint32_t id, std::array<uint8_t, 8> data);

    void onAcCommand(const Frame& f);
    void onDcCommand(const Frame& f, Clock::time_point now);
    void onGpuCommand(const Frame& f);

    int acSocketState(const AcSide& s) const;
    int acCurrent(const AcSide& s) const;
    void updateDc(Clock::time_point now);
    bool dcCharging() const;
    int gpuCurrent() const;
    void setDcPhase(int side, int phase, Clock::time_point now);
    // The CHAdeMO charger pauses a charge for its under-power limit (end condition 3, phase 2),
    // or resumes it.
    void pauseUnderPower(bool on, Clock::time_point now);

    bool plug(int connector, bool plugged, Clock::time_point now, std::string& error);

    Sender sender;
    Sink sink;
    int variant;

    // Silence per board.
    bool acSilent = false, dcSilent = false, gpuSilent = false;

    // AC board.
    std::array<AcSide, 2> ac{};
    uint8_t acLife = 0;
    bool doorOpen = false;
    int firmwareVersion = 12, firmwareRevision = 0xA3;
    bool readerOn = false;
    int coil = 0;
    Clock::time_point nextAc{}, nextDoor{}, nextFirmware{};

    // DC board.
    std::array<DcSide, 2> dc{};
    uint8_t dcLife = 0;
    int dcError = 0;  // board error state (0 normal)
    bool externalStop = false;
    Clock::time_point nextDc{};

    // Power unit.
    uint8_t gpuLife = 0;
    int gpuPower = 0;      // W commanded
    bool gpuRun = false;   // run request of the last command frame
    int gpuServed = 0;     // DC board address served
    int voltage = 400;     // V on the DC output while charging
    int dcDemand = 125;    // A the DC vehicle would draw
    std::array<uint8_t, 8> gpuStatus{};  // the 63 status bits as sent
    double energyWh = 0;
    Clock::time_point nextGpu{}, lastEnergy{};

    // Another station of the installation (emergency stop broadcast).
    uint16_t peerStation = 2;
    bool peerStop = false;
    Clock::time_point nextPeer{};
};

}  // namespace boardsim
