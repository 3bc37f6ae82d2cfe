#pragma once
// Stand-in for the station's grid utility library: grid parameters shared by the station
// controller and the energy-management service, the grid phase of each side, and the IPv4
// address of a connectivity ("ems", "eth").
//
// Storage (under the station root):
//   /etc/quenvarutils/grid.conf          "name=value" lines, one integer parameter each;
//                                         the phases of the sides are "phase_side_1" and
//                                         "phase_side_2".
//   /etc/quenvarutils/connectivity.conf  "connectivity=interface" lines (default when absent:
//                                         ems=ems, eth=eth0); the address is the interface's
//                                         first IPv4 address (getifaddrs).
// Every call returns 1 on success and 0 otherwise. Writes replace the file atomically and are
// serialised between processes by a lock on the file's folder.

#include <string>

using PhaseId = int;

// side: 1 for side 1, 0 for side 2. On 1, phase holds the grid phase of that side.
int QuenvarUtils_GetGridPhaseId(PhaseId side, PhaseId& phase);

// On 1 the parameter exists and value holds it; on 0 value is untouched.
int QuenvarUtils_GetGridIntegerParameter(const char* name, int& value);

// Stores the parameter (kept for the next start and for the other programs); 1 when stored.
int QuenvarUtils_SetGridIntegerParameter(const char* name, int value);

// The IPv4 address text of the connectivity; on 0 the address is empty.
int QuenvarUtils_GetIPAddressFromConnectivity(const std::string& connectivity, std::string& address);
