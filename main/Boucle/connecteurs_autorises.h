#pragma once
// The main-loop step that decides, every pass, which connectors may be offered for a new charge:
// the flag the screens read to show a free connector green or grey (Connecteur::get_autorise).

#include <deque>

class ChargePointInfos;
class SysModel;
class VoieDeCharge;

// For the connector of each lane (lanes without one are skipped and count for nothing). A
// connector is in use when its session is open or its in-charge flag is set.
// - With delayed charges enabled every connector is allowed.
// - Otherwise, once the connectors in use reach the station's limit of simultaneous charges,
//   only those in use stay allowed; and whatever the limit, a connector whose status group
//   reports itself busy is allowed only when it is in use itself or when no connector of that
//   group has an open session (a plugged cable without a session keeps its group choosable).
// No station information: no limit applies.
void autoriserConnecteurs(SysModel& modele, const std::deque<VoieDeCharge*>& voies,
                          const ChargePointInfos* infos);
