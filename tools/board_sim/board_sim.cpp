/*
 * Plays the AC board, the DC board and the power unit as state held in one Simulator. Frames
 * handed to receive are routed by identifier to a per-board handler, which updates the side states
 * and reports each change through the sink. tick calls sendAc, sendDc and sendGpu; each sends only
 * when its next-due time has passed and then re-arms it one period later. command parses operator
 * lines that change the simulated plant (plugs, faults, silence, set values) and may send frames
 * at once. Socket state and currents are recomputed from side state at each use, while DC phases
 * are stored and moved by updateDc.
 */
#include "board_sim.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

namespace boardsim {
namespace {

// Period of each board's status frames; every next-due time starts at the default time point, so
// each board sends at its first tick.
constexpr auto PERIOD = std::chrono::milliseconds(100);
constexpr auto DOOR_PERIOD = std::chrono::milliseconds(500);
constexpr auto FIRMWARE_PERIOD = std::chrono::seconds(10);
constexpr auto PEER_PERIOD = std::chrono::milliseconds(500);
// How long a DC side stays in a phase before updateDc takes its timed step.
constexpr auto DC_STEP = std::chrono::seconds(1);
constexpr uint8_t NO_CODE = 0xFF;

// hi and lo split the low 16 bits big-endian, e.g. 400 gives 0x01 then 0x90 (256 + 144).
uint8_t hi(int v) { return static_cast<uint8_t>((v >> 8) & 0xFF); }
uint8_t lo(int v) { return static_cast<uint8_t>(v & 0xFF); }
uint8_t flag(bool b, int bitNo) { return static_cast<uint8_t>((b ? 1 : 0) << bitNo); }

// Base 0 accepts "0x1F" and "017" (octal) as well as decimal; the whole text must be consumed, so
// "12a" fails. Empty text or a number too large for long throws and is caught; value is left
// untouched on any failure.
bool parseInt(const std::string& text, int& value, int min, int max)
{
    try {
        std::size_t used = 0;
        const long v = std::stol(text, &used, 0);
        if (used != text.size() || v < min || v > max)
            return false;
        value = static_cast<int>(v);
        return true;
    } catch (...) {
        return false;
    }
}

// Only these four spellings are accepted, case-sensitive.
bool parseOnOff(const std::string& text, bool& value)
{
    if (text == "on" || text == "1") {
        value = true;
        return true;
    }
    if (text == "off" || text == "0") {
        value = false;
        return true;
    }
    return false;
}

// Command 2 has no text here and is reported as "unknown".
const char* acCommandText(int c)
{
    switch (c) {
    case 0: return "none";
    case 1: return "stop";
    case 3: return "start mode 3";
    case 4: return "start EF";
    default: return "unknown";
    }
}

}  // namespace

// Both callbacks are called synchronously from within the methods that send or report.
Simulator::Simulator(Sender send_, Sink event, int variant_)
    : sender(std::move(send_)), sink(std::move(event)), variant(variant_)
{
}

void Simulator::send(uint32_t id, std::array<uint8_t, 8> data)
{
    sender(Frame{id, data});
}

// ---- AC board ---------------------------------------------------------------------------

int Simulator::acSocketState(const AcSide& s) const
{
    // A fault code on either socket marks the whole side faulted, whatever the command: command 4
    // with efFault 5 gives 3.
    if (s.md3Fault != 0 || s.efFault != 0)
        return 3;  // fault
    // Start mode 3 without a vehicle reports 1 (waiting); with md3Plugged it reports 2.
    if (s.command == 3)
        return s.md3Plugged ? 2 : 1;  // charging, or waiting for the vehicle
    // Start EF reports charging whether or not the EF plug is in; acCurrent then gives 0 for an
    // empty socket.
    if (s.command == 4)
        return 2;
    return 0;  // available
}

// The vehicle's demand is capped by the commanded maximum: maxCurrent 16 and demand 32 give 16.
// maxCurrent starts at 0, so no current flows until a max-current frame arrives.
int Simulator::acCurrent(const AcSide& s) const
{
    if (acSocketState(s) != 2)
        return 0;
    if (s.command == 4 && !s.efPlugged)
        return 0;
    return std::min(s.maxCurrent, s.demand);
}

void Simulator::sendAc(Clock::time_point now)
{
    // The firmware and door frames keep their own timers, which are re-armed even while the board
    // is silent, so ending a silence sends no burst.
    if (now >= nextFirmware) {
        nextFirmware = now + FIRMWARE_PERIOD;
        if (!acSilent)
            send(0xE001C8, {hi(firmwareVersion), lo(firmwareVersion), hi(firmwareRevision),
                            lo(firmwareRevision), 0, 0, 0, 0});
    }
    if (now >= nextDoor) {
        nextDoor = now + DOOR_PERIOD;
        if (!acSilent)
            send(0xE006C8, {flag(doorOpen, 0), 0, 0, 0, 0, 0, 0, 0});
    }
    // The remaining frames share the PERIOD timer.
    if (now < nextAc)
        return;
    nextAc = now + PERIOD;
    // Silence is checked after re-arming, and acLife stops while silent, so the counter resumes
    // where it stopped.
    if (acSilent)
        return;
    ++acLife;
    // Board status: the life counter sits in byte 2 on variant 0, in byte 7 otherwise.
    std::array<uint8_t, 8> status{};
    status[variant == 0 ? 2 : 7] = acLife;
    send(0xE000C8, status);
    for (int g = 0; g < 2; ++g) {
        const AcSide& s = ac[static_cast<std::size_t>(g)];
        // Side 0 uses 0xE00000 and side 1 uses 0xF00000, OR'd with the low part, e.g. 0xE002C8 and
        // 0xF002C8.
        const uint32_t base = g == 0 ? 0xE00000 : 0xF00000;
        const int state = acSocketState(s);
        const int current = acCurrent(s);
        // Bytes 0 and 1 carry 230 big-endian, byte 4 the socket state and byte 5 the current,
        // truncated to 8 bits by lo.
        send(base | 0x2C8, {hi(230), lo(230), 0, 0, lo(state), lo(current), 0, 0});
        // Mode-3 plug state: 1 no vehicle, 2 vehicle connected, 3 charging; cable state: 1
        // while a cable sits in the socket.
        const int plugState = !s.md3Plugged ? 1 : (state == 2 && s.command == 3 ? 3 : 2);
        send(base | 0x3C8, {0, 0, lo(s.md3Fault), 0, lo(plugState), s.md3Plugged ? uint8_t{1} : uint8_t{0},
                            0, 0});
        send(base | 0x4C8, {0, lo(s.efFault), 0, 0, 0, 0, 0, 0});
        // Inputs: bit 0 single-phase sensor, bit 1 no EF plug, bit 6 breaker closed.
        send(base | 0x5C8, {static_cast<uint8_t>(flag(s.mono, 0) | flag(!s.efPlugged, 1) |
                                                 flag(!s.breakerOpen, 6)),
                            0, 0, 0, 0, 0, 0, 0});
    }
}

// Only changes are reported; a frame repeating the current value produces no event.
void Simulator::onAcCommand(const Frame& f)
{
    const auto& d = f.data;
    if (f.id == 0x4003C8) {
        // The side is read before the type, so a reset request (type 7) is accepted for any side
        // byte.
        const int side = d[7];
        if (d[0] == 7) {
            sink("ac: processor reset requested");
            return;
        }
        // The side is an unsigned byte, so only the upper bound needs checking.
        if (side > 1) {
            sink("ac: frame for side " + std::to_string(side) + " ignored");
            return;
        }
        AcSide& s = ac[static_cast<std::size_t>(side)];
        switch (d[0]) {
        case 3:
            // A command of 0 is ignored, so s.command keeps the last nonzero command.
            if (d[1] != 0 && d[1] != s.command) {
                s.command = d[1];
                sink("ac: side " + std::to_string(side) + " command " + std::to_string(d[1]) +
                     " (" + acCommandText(d[1]) + ")");
            }
            break;
        case 2:
            if (d[1] != s.maxCurrent) {
                s.maxCurrent = d[1];
                sink("ac: side " + std::to_string(side) + " max current " +
                     std::to_string(d[1]) + " A");
            }
            break;
        case 0x0A:
            if (d[1] != s.led) {
                s.led = d[1];
                sink("ac: side " + std::to_string(side) + " led " + std::to_string(d[1]));
            }
            break;
        case 0x04:
            if (d[1] != s.hatch) {
                s.hatch = d[1];
                sink("ac: side " + std::to_string(side) + " hatch " +
                     (d[1] == 1 ? "open" : "close"));
            }
            break;
        default:
            sink("ac: unknown message type " + std::to_string(d[0]));
        }
    } else if (f.id == 0x4004C8) {
        // LED frame of the other product variants: side in byte 1, colour in byte 2.
        if (d[1] <= 1 && d[2] != ac[d[1]].led) {
            ac[d[1]].led = d[2];
            sink("ac: side " + std::to_string(d[1]) + " led " + std::to_string(d[2]));
        }
    } else if (f.id == 0x4005C8) {
        if (d[0] != coil) {
            coil = d[0];
            sink("ac: coil " + std::to_string(coil));
        }
    } else if (f.id == 0x4010C8) {
        // This pair is reported as start reading without changing readerOn.
        if (d[0] == 1 && d[1] == 0x66) {
            sink("reader: start reading");
        } else if ((d[0] == 1) != readerOn) {
            readerOn = d[0] == 1;
            sink(std::string("reader: ") + (readerOn ? "on" : "off"));
        }
    }
}

// ---- DC board ---------------------------------------------------------------------------

void Simulator::setDcPhase(int side, int phase, Clock::time_point now)
{
    // phaseSince is reset only on a real change, so timed steps count from entry into the phase.
    DcSide& s = dc[static_cast<std::size_t>(side)];
    if (s.phase == phase)
        return;
    s.phase = phase;
    s.phaseSince = now;
    sink("dc: side " + std::to_string(side) + " phase " + std::to_string(phase));
}

// Runs at every tick through sendDc and right after a DC command or plug change, so untimed moves
// take effect at once. Example: with command 1 and a plug in phase 5, the side goes to phase 0 at
// t and to phase 1 at t + 1 s.
void Simulator::updateDc(Clock::time_point now)
{
    for (int side = 0; side < 2; ++side) {
        DcSide& s = dc[static_cast<std::size_t>(side)];
        const bool settled = now - s.phaseSince >= DC_STEP;
        switch (s.command) {
        case 1:  // launch: preparation once plugged, charging a second later
            // A launch without a plug leaves the side in phase 5.
            if (s.phase == 5 && s.plugged)
                setDcPhase(side, 0, now);
            else if (s.phase == 0 && settled)
                setDcPhase(side, 1, now);
            break;
        case 2:  // end of charge: stopping, available a second later
            // Preparation and charging go to stopping (3); a second later stopping goes to
            // available (5).
            if (s.phase <= 1)
                setDcPhase(side, 3, now);
            else if (s.phase == 3 && settled)
                setDcPhase(side, 5, now);
            break;
        case 4:
            // Stop and reset makes the side available at once, with no delay.
            setDcPhase(side, 5, now);
            break;
        default:
            // Any other command, 0 included, only completes a stop already under way.
            if (s.phase == 3 && settled)
                setDcPhase(side, 5, now);
            break;
        }
    }
}

// Feeds gpuCurrent: the power unit delivers only while some DC side is in phase 1.
bool Simulator::dcCharging() const
{
    return dc[0].phase == 1 || dc[1].phase == 1;
}

void Simulator::sendDc(Clock::time_point now)
{
    // updateDc runs on every tick, not only when frames are due, so phase timing has tick
    // resolution.
    updateDc(now);
    if (now < nextDc)
        return;
    nextDc = now + PERIOD;
    // As with the AC board, the timer keeps running and dcLife stays frozen while silent.
    if (dcSilent)
        return;
    ++dcLife;
    // Bytes 5 to 7 of each side: the during-charge, end-of-charge and end-of-lock codes, 0xFF
    // while there is none (0 is a time-out code).
    send(0x1400000, {0, 0, 0, 0, 0, NO_CODE, NO_CODE, NO_CODE});
    // Side 0: phase in byte 0, end condition in byte 2.
    send(0x1400100, {lo(dc[0].phase), 0, lo(dc[0].endCondition), 0, 0, 0, 0, 0});
    // Combo plug state: 0 nothing, 2 plugged.
    send(0x1400200,
         {0, 0, dc[1].plugged ? uint8_t{2} : uint8_t{0}, 0, 0, NO_CODE, NO_CODE, NO_CODE});
    send(0x1400300, {lo(dc[1].phase), 0, 0, 0, 0, 0, 0, 0});
    send(0x1400500, {0, 0, 0, 0, 0, 0, 0, 0});
    // Byte 0 carries the error state, byte 1 the life counter and byte 2 bit 4 the external stop.
    send(0x1400700, {lo(dcError), dcLife, flag(externalStop, 4), 0, 0, 0, 0, 0});
}

void Simulator::onDcCommand(const Frame& f, Clock::time_point now)
{
    // Bytes 1 and 2 carry the commands for sides 0 and 1; an unchanged command is skipped and
    // causes no event.
    for (int side = 0; side < 2; ++side) {
        DcSide& s = dc[static_cast<std::size_t>(side)];
        const int c = f.data[static_cast<std::size_t>(1 + side)];
        if (c == s.command)
            continue;
        s.command = c;
        sink("dc: side " + std::to_string(side) + " command " + std::to_string(c));
        // Applied immediately, so a stop and reset or a launch on a plugged side does not wait for
        // the next tick.
        updateDc(now);
    }
    // Byte 3 carries the CHAdeMO plug lock in its bit 1.
    DcSide& chademo = dc[0];
    // Only bit 1 is read; the other bits of byte 3 are ignored.
    const bool locked = (f.data[3] & 0x02) != 0;
    if (locked != chademo.locked) {
        chademo.locked = locked;
        sink(std::string("dc: side 0 lock ") + (locked ? "on" : "off"));
    }
}

// A pause applies only in charging (phase 1). A resume clears end condition 3 in any case but
// returns to phase 1 only if the side is still in phase 2.
void Simulator::pauseUnderPower(bool on, Clock::time_point now)
{
    DcSide& s = dc[0];
    if (on && s.phase == 1) {
        s.endCondition = 3;
        setDcPhase(0, 2, now);
    } else if (!on && s.endCondition == 3) {
        s.endCondition = 0;
        if (s.phase == 2)
            setDcPhase(0, 1, now);
    }
}

// ---- Power unit -------------------------------------------------------------------------

int Simulator::gpuCurrent() const
{
    // The zero-voltage guard keeps the division safe. Example: 50000 W at 400 V gives 125 A,
    // capped by dcDemand (125 by default); integer division truncates.
    if (!gpuRun || gpuPower <= 0 || !dcCharging() || voltage <= 0)
        return 0;
    return std::min(gpuPower / voltage, dcDemand);
}

void Simulator::sendGpu(Clock::time_point now)
{
    const int current = gpuCurrent();
    // The default lastEnergy means there is no earlier sample, so the first call only starts the
    // integration.
    if (lastEnergy != Clock::time_point{}) {
        const double hours = std::chrono::duration<double>(now - lastEnergy).count() / 3600.0;
        // Integrated on every tick, not only when frames are due: 400 V × 125 A over 10 ms adds
        // about 0.139 Wh.
        energyWh += voltage * current * hours;
    }
    lastEnergy = now;
    if (now < nextGpu)
        return;
    nextGpu = now + PERIOD;
    if (gpuSilent)
        return;
    ++gpuLife;
    // A copy, so the external stop and door bits are OR'd into each frame without changing the
    // bits set by "fault gpu".
    std::array<uint8_t, 8> status = gpuStatus;
    status[3] = static_cast<uint8_t>(status[3] | flag(externalStop, 0));
    status[4] = static_cast<uint8_t>(status[4] | flag(doorOpen, 7));
    send(0x1800000, status);
    // The output voltage is reported only while current flows.
    const int v = current > 0 ? voltage : 0;
    send(0x1800300, {0, 0, 0, 0, hi(v), lo(v), 0, 0});
    send(0x1800400, {hi(current), lo(current), 0, 0, 0, 0, 0, 0});
    // Reports running (3) whenever run is requested with power, even if no DC side is charging.
    const int state = gpuRun && gpuPower > 0 ? 3 : 0;
    send(0x1800A00, {gpuLife, lo(state), 0, 0, 0, 0, 0, 0});
    // The fraction is dropped; bytes 4 to 7 carry the count as a big-endian 32-bit value.
    const auto wh = static_cast<uint32_t>(energyWh);
    send(0x1800B00, {0, 0, 0, 0, static_cast<uint8_t>(wh >> 24), static_cast<uint8_t>(wh >> 16),
                     static_cast<uint8_t>(wh >> 8), static_cast<uint8_t>(wh)});
}

void Simulator::onGpuCommand(const Frame& f)
{
    const auto& d = f.data;
    // Power is big-endian in bytes 1 and 2: 0xC3 0x50 gives 195 × 256 + 80 = 50000 W.
    const int power = d[1] * 256 + d[2];
    const bool run = d[5] == 1;
    // An event is reported only when power, run or the served board changes.
    if (power != gpuPower || run != gpuRun || d[6] != gpuServed) {
        gpuPower = power;
        gpuRun = run;
        gpuServed = d[6];
        sink("gpu: " + std::string(run ? "run" : "stop") + " " + std::to_string(power) +
             " W for board " + std::to_string(gpuServed));
    }
}

// ---- Station inputs ---------------------------------------------------------------------

void Simulator::sendStation(uint16_t id, bool aru, bool door, bool d1, bool d7, bool dcSession)
{
    // The station id is big-endian in bytes 0 and 1, the four inputs sit in bits 0 to 3 of byte 2,
    // and the DC session in bit 0 of byte 3.
    send(0x1C00100, {hi(id), lo(id),
                     static_cast<uint8_t>(flag(aru, 0) | flag(door, 1) | flag(d1, 2) | flag(d7, 3)),
                     flag(dcSession, 0), 0, 0, 0, 0});
}

// ---- Bus and clock ----------------------------------------------------------------------

void Simulator::receive(const Frame& f, Clock::time_point now)
{
    // Routing is by exact identifier; every other frame on the bus is ignored.
    switch (f.id) {
    case 0x4003C8:
    case 0x4004C8:
    case 0x4005C8:
    case 0x4010C8:
        onAcCommand(f);
        break;
    case 0x1600100:
        onDcCommand(f, now);
        break;
    case 0x2000000:
        onGpuCommand(f);
        break;
    default:
        break;
    }
}

// DC runs before the power unit, so gpuCurrent sees the phase updateDc set during this same tick.
void Simulator::tick(Clock::time_point now)
{
    sendAc(now);
    sendDc(now);
    sendGpu(now);
    // Peer frames start with the first estop command, which sets nextPeer. Because nextPeer then
    // stays set, sending continues after "estop off", carrying the release.
    if (peerStop || nextPeer != Clock::time_point{}) {
        if (now >= nextPeer) {
            nextPeer = now + PEER_PERIOD;
            sendStation(peerStation, peerStop, false, false, false, false);
        }
    }
}

// ---- Commands ---------------------------------------------------------------------------

bool Simulator::plug(int connector, bool plugged, Clock::time_point now, std::string& error)
{
    // 12 selects AC side 0 mode-3, 21 AC side 1 EF, 31 DC side 0 and 32 DC side 1; the checks
    // allow only points 1 to 3 with sockets 1 or 2.
    const int point = connector / 10;
    const int socket = connector % 10;
    if (connector < 11 || connector > 32 || socket < 1 || socket > 2) {
        error = "no connector " + std::to_string(connector) + " (11, 12, 21, 22, 31, 32)";
        return false;
    }
    if (point <= 2) {
        AcSide& s = ac[static_cast<std::size_t>(point - 1)];
        if (socket == 1) {
            // Plugging or unplugging EF leaves the command alone; acCurrent and the inputs frame
            // follow the plug.
            s.efPlugged = plugged;
        } else {
            s.md3Plugged = plugged;
            if (!plugged && s.command == 3)
                s.command = 0;  // the vehicle left: the charge is over
        }
    } else {
        // For DC the socket digit selects the side; an unplug forces command 0 and phase 5 before
        // updateDc runs.
        DcSide& s = dc[static_cast<std::size_t>(socket - 1)];
        s.plugged = plugged;
        if (!plugged) {
            s.command = 0;
            setDcPhase(socket - 1, 5, now);
        }
        // Plugging during a pending launch moves the side to preparation at once.
        updateDc(now);
    }
    sink("connector " + std::to_string(connector) + (plugged ? " plugged" : " unplugged"));
    return true;
}

bool Simulator::command(const std::string& line, Clock::time_point now, std::string& error)
{
    // Words are split on any whitespace; a blank line or one whose first word starts with '#'
    // counts as accepted.
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;)
        w.push_back(word);
    if (w.empty() || w[0][0] == '#')
        return true;
    const std::string& c = w[0];
    // need requires an exact word count, including the command word, hence n - 1 in the message.
    auto need = [&](std::size_t n) {
        if (w.size() == n)
            return true;
        error = "'" + c + "' takes " + std::to_string(n - 1) + " argument(s)";
        return false;
    };
    // Scratch values shared by the branches below.
    int n = 0, m = 0;
    bool b = false;

    if (c == "plug" || c == "unplug") {
        if (!need(2))
            return false;
        // parseInt only bounds the number; plug itself checks that it names a connector.
        if (!parseInt(w[1], n, 0, 99)) {
            error = "bad connector " + w[1];
            return false;
        }
        return plug(n, c == "plug", now, error);
    }
    if (c == "badge") {
        if (w.size() != 2 && w.size() != 3) {
            error = "badge <hex uid> [type]";
            return false;
        }
        const std::string& hex = w[1];
        // An even count of up to 16 hex digits gives 1 to 8 bytes.
        if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 16 ||
            hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            error = "badge uid: 1 to 8 bytes in hexadecimal";
            return false;
        }
        int type = 0;
        if (w.size() == 3 && !parseInt(w[2], type, 0, 255)) {
            error = "bad badge type " + w[2];
            return false;
        }
        std::array<uint8_t, 8> uid{};
        // Each pair of digits becomes one byte: "04A1" gives uid {0x04, 0xA1, 0, ...}, with the
        // unused bytes left at zero.
        for (std::size_t i = 0; i < hex.size() / 2; ++i)
            uid[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
        // A silent AC board sends nothing, but the event is still reported.
        if (!acSilent) {
            send(0xE011C8, uid);
            // Byte 1 carries the uid length in bytes and byte 2 the badge type.
            send(0xE012C8, {1, static_cast<uint8_t>(hex.size() / 2), lo(type), 0, 0, 0, 0, 0});
        }
        sink("badge " + hex + " presented");
        return true;
    }
    if (c == "fault") {
        if (w.size() >= 2 && w[1] == "ac") {
            if (w.size() != 5 || !parseInt(w[2], n, 0, 1)) {
                error = "fault ac <side 0|1> md3|ef <code> | breaker on|off";
                return false;
            }
            AcSide& s = ac[static_cast<std::size_t>(n)];
            // "breaker on" means the breaker is open, which clears bit 6 of the inputs frame.
            if (w[3] == "breaker" && parseOnOff(w[4], b)) {
                s.breakerOpen = b;
            } else if ((w[3] == "md3" || w[3] == "ef") && parseInt(w[4], m, 0, 255)) {
                (w[3] == "md3" ? s.md3Fault : s.efFault) = m;
            } else {
                error = "fault ac <side 0|1> md3|ef <code> | breaker on|off";
                return false;
            }
            return true;
        }
        // Sets the error byte of the DC board's frame 0x1400700.
        if (w.size() == 3 && w[1] == "dc" && parseInt(w[2], n, 0, 255)) {
            dcError = n;
            return true;
        }
        if (w.size() == 4 && w[1] == "gpu" && parseInt(w[2], n, 0, 104) && parseOnOff(w[3], b)) {
            // Status register of the power unit -> byte and bit of its status frame.
            static const int registers[8][8] = {
                {0, 1, 2, 3, 4, 5, 6, 7},         {8, 9, 10, 11, 12, 13, 14, 15},
                {16, 17, 61, 62, 63, 86, 87, 88}, {18, 19, 20, 21, 22, 23, 24, 25},
                {26, 27, 28, 29, 64, 65, 66, 78}, {79, 89, 90, 91, 92, 93, 94, 95},
                {30, 31, 32, 96, 97, 98, 99, 100}, {33, 34, 35, 101, 102, 103, 104, -1}};
            // Searches the table for the register number; the position where it is found gives the
            // byte and bit of gpuStatus to set or clear. The -1 entry never matches because n is
            // at least 0, and numbers from 0 to 104 that are absent from the table fall through to
            // the error.
            for (int o = 0; o < 8; ++o) {
                for (int bitNo = 0; bitNo < 8; ++bitNo) {
                    if (registers[o][bitNo] != n)
                        continue;
                    uint8_t& byte = gpuStatus[static_cast<std::size_t>(o)];
                    byte = static_cast<uint8_t>(b ? byte | (1 << bitNo) : byte & ~(1 << bitNo));
                    return true;
                }
            }
            error = "the power unit has no status register " + w[2];
            return false;
        }
        error = "fault ac|dc|gpu ...";
        return false;
    }
    if (c == "estop" || c == "door") {
        if (!need(2) || !parseOnOff(w[1], b)) {
            error = c + " on|off";
            return false;
        }
        if (c == "door") {
            doorOpen = b;
        } else {
            // Another station's button, the DC board's and the power unit's external stop.
            peerStop = b;
            externalStop = b;
            // Setting nextPeer to now makes the next tick send the peer frame at once and arms its
            // periodic sending.
            nextPeer = now;
        }
        sink(c + (b ? " on" : " off"));
        return true;
    }
    if (c == "silence") {
        if (!need(3) || !parseOnOff(w[2], b)) {
            error = "silence ac|dc|gpu|all on|off";
            return false;
        }
        // With a name that is not recognized, none of the flags change, and the check below
        // reports the error.
        if (w[1] == "ac" || w[1] == "all")
            acSilent = b;
        if (w[1] == "dc" || w[1] == "all")
            dcSilent = b;
        if (w[1] == "gpu" || w[1] == "all")
            gpuSilent = b;
        if (w[1] != "ac" && w[1] != "dc" && w[1] != "gpu" && w[1] != "all") {
            error = "silence ac|dc|gpu|all on|off";
            return false;
        }
        sink("silence " + w[1] + (b ? " on" : " off"));
        return true;
    }
    if (c == "set") {
        // Each form that does not match falls through to the usage error at the end.
        if (w.size() == 5 && w[1] == "ac" && parseInt(w[2], n, 0, 1)) {
            AcSide& s = ac[static_cast<std::size_t>(n)];
            if (w[3] == "demand" && parseInt(w[4], m, 0, 255)) {
                s.demand = m;
                return true;
            }
            if (w[3] == "mono" && parseOnOff(w[4], b)) {
                s.mono = b;
                return true;
            }
        }
        if (w.size() == 4 && w[1] == "dc" && parseInt(w[3], m, 0, 65535)) {
            if (w[2] == "voltage") {
                voltage = m;
                return true;
            }
            if (w[2] == "demand") {
                dcDemand = m;
                return true;
            }
        }
        if (w.size() == 4 && w[1] == "dc" && w[2] == "underpower" && parseOnOff(w[3], b)) {
            pauseUnderPower(b, now);
            return true;
        }
        if (w.size() == 3 && w[1] == "peer" && parseInt(w[2], m, 0, 65535)) {
            peerStation = static_cast<uint16_t>(m);
            return true;
        }
        error = "set ac <side> demand <A> | set ac <side> mono on|off | set dc voltage|demand "
                "<n> | set dc underpower on|off | set peer <station id>";
        return false;
    }
    if (c == "version") {
        if (!need(3) || !parseInt(w[1], n, 0, 65535) || !parseInt(w[2], m, 0, 65535)) {
            error = "version <number> <revision>";
            return false;
        }
        firmwareVersion = n;
        firmwareRevision = m;
        // The next tick sends the new firmware frame without waiting out FIRMWARE_PERIOD.
        nextFirmware = now;
        return true;
    }
    if (c == "station") {
        int bits[5] = {};
        if (w.size() != 7 || !parseInt(w[1], n, 0, 65535)) {
            error = "station <id> <aru> <door> <d1> <d7> <dc session> (0 or 1 each)";
            return false;
        }
        for (int i = 0; i < 5; ++i) {
            if (!parseInt(w[static_cast<std::size_t>(2 + i)], bits[i], 0, 1)) {
                error = "station <id> <aru> <door> <d1> <d7> <dc session> (0 or 1 each)";
                return false;
            }
        }
        // Sent once, at once, even while the AC board is silent; station frames are not repeated.
        sendStation(static_cast<uint16_t>(n), bits[0], bits[1], bits[2], bits[3], bits[4]);
        return true;
    }
    error = "unknown command '" + c + "'";
    return false;
}

// Booleans print as 0 or 1, and the energy is shown truncated to whole Wh.
std::string Simulator::status() const
{
    std::ostringstream s;
    for (int g = 0; g < 2; ++g) {
        const AcSide& a = ac[static_cast<std::size_t>(g)];
        s << "ac" << g << "{command " << a.command << " state " << acSocketState(a) << " current "
          << acCurrent(a) << "A max " << a.maxCurrent << "A ef " << a.efPlugged << " md3 "
          << a.md3Plugged << " led " << a.led << " hatch " << a.hatch << "} ";
    }
    for (int g = 0; g < 2; ++g) {
        const DcSide& d = dc[static_cast<std::size_t>(g)];
        s << "dc" << g << "{command " << d.command << " phase " << d.phase << " plugged "
          << d.plugged << (g == 0 ? (d.locked ? " locked" : " unlocked") : "") << "} ";
    }
    s << "gpu{" << (gpuRun ? "run " : "stop ") << gpuPower << "W " << gpuCurrent() << "A "
      << static_cast<long>(energyWh) << "Wh}";
    return s.str();
}

}  // namespace boardsim
