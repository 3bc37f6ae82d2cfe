#pragma once
// Every fixed absolute path of the station (/home/root/..., /opt/..., /tarn/update/, /data/db/,
// /etc/db/, /etc/ocpp/, /dev/watchdog, /dev/ttyS0, /dev/ttyS1) goes through stationPath(), so that
// tests, the demo and the benchmarks run the programs under a temporary root named by the
// environment variable STATION_ROOT. Paths given on a command line or in a configuration value
// are used as given, never passed through here.

#include <string>

namespace plateforme {

// Value of STATION_ROOT without a trailing slash; empty when unset (the real paths).
std::string stationRoot();

// The fixed path under the station root: "/home/root/x" becomes "<root>/home/root/x".
// A relative path is returned unchanged.
std::string stationPath(const std::string& absolutePath);

}  // namespace plateforme
