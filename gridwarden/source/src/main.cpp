// gridwarden: shares the grid's maximum current among the charging sessions of the stations that
// share one grid connection, serves the session requests, and sends each session its set-points.

#include "chargeStation.h"
#include "emsLog.h"
#include "inputChecks.h"
#include "quenvarutils/quenvarutils.h"
#include "system/station_path.h"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace {

// The file of the grid parameters, under the station root.
std::string gridFile()
{
    return plateforme::stationPath("/etc/quenvarutils/grid.conf");
}

void printUsage()
{
    std::cout << "****** USAGE: " << std::endl
              << " ARGUMENTS :" << std::endl
              << "[ " << "--vnom" << " VOLTS ]" << std::endl
              << " DESCRIPTIONS :" << std::endl
              << "--vnom" << "=> provide the nominal voltage (V) of the grid: 1.." << kMaxNominalVoltage
              << ", 400 when not given" << std::endl
              << " The grid parameters are read from " << gridFile() << " (max_current=AMPERES)."
              << std::endl
              << " GRIDWARDEN_PORT names the requests' port (" << kEMSPort
              << "); DLT_LOCAL_PRINT_MODE=FORCE_ON prints the log lines." << std::endl;
}

// What stops the start-up also goes to the console, whatever the log's own output: the log
// reaches only the DLT daemon unless DLT_LOCAL_PRINT_MODE says otherwise.
void startUpFailure(const std::string& text)
{
    std::cerr << "gridwarden: " << text << std::endl;
}

// Reads an integer grid parameter within [low, high]. A parameter that is absent takes the
// fallback when there is one; otherwise, like a value out of range, it stops the start-up.
bool readGridParameter(const char* name, int low, int high, const int* fallback, int& value)
{
    int read = 0;
    if (QuenvarUtils_GetGridIntegerParameter(name, read) != 1) {
        if (!fallback) {
            EMS_LOG_ERROR(EMSMainCtx, "Grid parameter %s is missing !", name);
            startUpFailure(std::string("grid parameter ") + name + " is missing from " + gridFile() +
                           ": add a line " + name + "=" + std::to_string(low) + ".." +
                           std::to_string(high));
            return false;
        }
        EMS_LOG_WARN(EMSMainCtx, "Grid parameter %s is missing, %d is used !", name, *fallback);
        read = *fallback;
    }
    if (read < low || read > high) {
        EMS_LOG_ERROR(EMSMainCtx, "Grid parameter %s is out of range (%d..%d) : %d !", name, low, high, read);
        startUpFailure(std::string("grid parameter ") + name + " in " + gridFile() + " is " +
                       std::to_string(read) + ", out of its range " + std::to_string(low) + ".." +
                       std::to_string(high));
        return false;
    }
    value = read;
    return true;
}

// The port of the request server: kEMSPort, unless the environment variable GRIDWARDEN_PORT
// names another (0: any free port, as the tests use).
bool serverPort(int& port)
{
    const char* text = std::getenv("GRIDWARDEN_PORT");
    long long value = kEMSPort;
    if (text && !ParseBoundedInteger(text, 0, 65535, value)) {
        EMS_LOG_ERROR(EMSMainCtx, "Invalid GRIDWARDEN_PORT: %s", text);
        startUpFailure(std::string("GRIDWARDEN_PORT=") + text + " is no port: give 0..65535");
        return false;
    }
    port = static_cast<int>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // Lines reach a pipe or a journal as they are written.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::cout << std::endl << "[Quenvar] Energy Management System module " << std::endl;
    int nominalVoltage = 400;
    EmsLogRegister(argv[0]);

    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "-h" || word == "--help") {
            printUsage();
            EmsLogUnregister();
            return 1;
        }
        if (word == "--vnom") {
            long long value = 0;
            if (i + 1 >= argc || !ParseBoundedInteger(argv[i + 1], 1, kMaxNominalVoltage, value)) {
                EMS_LOG_ERROR(EMSMainCtx, "Invalid nominal voltage, expected 1 to %d V", kMaxNominalVoltage);
                startUpFailure("--vnom takes the nominal voltage of the grid, 1.." +
                               std::to_string(kMaxNominalVoltage) + " V");
                printUsage();
                EmsLogUnregister();
                return 1;
            }
            nominalVoltage = static_cast<int>(value);
            EMS_LOG_INFO(EMSMainCtx, "Nominal Voltage of the grid has been configured : %d %s",
                         nominalVoltage, "V");
            ++i;
        }
    }

    int maxCurrent = 0;
    EMSStrategy strategy = 1;
    int auxiliary[3] = {0, 0, 0};
    const int defaultStrategy = 1;
    const int noAuxiliary = 0;
    if (!readGridParameter("max_current", 1, kMaxAmperes, nullptr, maxCurrent)) {
        EmsLogUnregister();
        return -1;
    }
    EMS_LOG_INFO(EMSMainCtx, "Maximum current of the grid has been configured : %d %s", maxCurrent, "A");
    // An unknown strategy is reported at every pass and treated as strategy 1.
    if (!readGridParameter("ems_strategy", INT32_MIN, INT32_MAX, &defaultStrategy, strategy)) {
        EmsLogUnregister();
        return -1;
    }
    EMS_LOG_INFO(EMSMainCtx, "EMS strategy has been configured : strategy %d", strategy);
    for (int phase = 0; phase < 3; ++phase) {
        const std::string name = "auxiliary_consumption_phase" + std::to_string(phase + 1);
        if (!readGridParameter(name.c_str(), 0, maxCurrent, &noAuxiliary, auxiliary[phase])) {
            EmsLogUnregister();
            return -1;
        }
        EMS_LOG_INFO(EMSMainCtx, "Auxiliary current consumption for phase %d has been configured : %d %s",
                     phase + 1, auxiliary[phase], "A");
    }
    int port = kEMSPort;
    if (!serverPort(port)) {
        EmsLogUnregister();
        return -1;
    }

    auto station = std::make_unique<ChargeStation>(strategy, nominalVoltage, maxCurrent, auxiliary);
    const bool ready = station->Init();
    if (!ready || !station->Timers().Start()) {
        EMS_LOG_ERROR(EMSMainCtx, "Charge station initialization failed!");
        startUpFailure(ready ? "the timer thread could not be started: start the service again"
                             : station->SetupProblem());
        return -1;
    }

    std::string emsAddress;
    std::string ethAddress;
    QuenvarUtils_GetIPAddressFromConnectivity("ems", emsAddress);
    EMS_LOG_INFO(EMSMainCtx, "EMS ip address is %s", emsAddress.c_str());
    QuenvarUtils_GetIPAddressFromConnectivity("eth", ethAddress);
    EMS_LOG_INFO(EMSMainCtx, "Charger ip address is %s", ethAddress.c_str());
    // This station is the energy manager when its "ems" address is its own Ethernet address.
    const bool enabled = !emsAddress.empty() && emsAddress == ethAddress;
    station->SetEMSEnabledFlag(enabled);
    // Enabled, the server listens on the "ems" address (then the station's own). Disabled, it
    // listens on the station's own address, where its own program asks for the service's state.
    const std::string listenAddress = enabled ? emsAddress : (ethAddress.empty() ? "127.0.0.1" : ethAddress);
    station->SetServerEndpoint(listenAddress, port);
    // A port that another program holds stays held: rather than wait for it and serve nothing,
    // the service stops and says so. Other failures (an address not up yet) are tried again by
    // the server thread.
    if (station->GetEMSServer().Init(port, listenAddress) != 1 && errno == EADDRINUSE) {
        EMS_LOG_ERROR(EMSMainCtx, "Cannot init IPC server !");
        EMS_LOG_ERROR(EMSMainCtx, "Port %d of %s is already in use", port, listenAddress.c_str());
        startUpFailure("port " + std::to_string(port) + " of " + listenAddress +
                       " is already in use: stop the program that listens there, or give the service "
                       "another port with GRIDWARDEN_PORT (" + std::to_string(kEMSPort) + " when unset)");
        station.reset();
        EmsLogUnregister();
        return -1;
    }
    if (enabled)
        station->HandleActiveSessionsAtBoot();

    pthread_t server;
    if (pthread_create(&server, nullptr, ChargeStation::EMSServerProcess, station.get()) != 0) {
        EMS_LOG_ERROR(EMSMainCtx, "Cannot launch EMS server thread !");
        station.reset();
        EmsLogUnregister();
        return -1;
    }
    EMS_LOG_INFO(EMSMainCtx, "EMS Server thread is running !");
    station->Run();
}
