#pragma once
// Queries over the station's lanes (the global lane list) that the screen state machine and the
// context's screen and delayed-charge steps share, and the start command that the screen
// exchange and the delayed charges give a lane.
//
// Shared lanes charge one at a time; independent lanes charge on their own. All run on the
// context thread; the lane flags they read are atomics written by the charge sequences. A DC
// launch that waits for the power unit counts as launched and running: a stop must reach it, and
// nothing else may start on its lane or, when it is shared, beside it.

#include <array>
#include <string>

class VoieDeCharge;

using TableVoies = std::array<bool, 90>;

// The lane with that id (the last of the list when several carry it); null when none.
VoieDeCharge* trouverVoie(unsigned id);
// The last shared lane whose charge is confirmed as launched, or whose launch waits; null when
// none.
VoieDeCharge* trouverVoiePartageeLancee();
bool existeChargePartageeLancee();
// The last independent lane whose charge is confirmed as launched, or whose launch waits; null
// when none.
VoieDeCharge* trouverVoieIndependanteLancee();
// The last independent lane with a launched (or waiting) charge of that user id or, when
// parentId is not empty, of that parent id; null when none.
VoieDeCharge* trouverVoieIndependanteDeLId(const std::string& id, const std::string& parentId);
// An independent lane whose sequence is not running and whose launch does not wait.
bool existeVoieIndependanteLibre();
// The lane's connector is free or reserved and no charge is launched on it or waits.
bool voieEstPermise(const VoieDeCharge& voie);
// Per lane id below 90, of the enabled lanes: the sequence runs (or its launch waits) / the
// connector is free or reserved.
TableVoies voiesEnCharge();
TableVoies voiesDisponibles();

// The start command: the user id, parent id ("NR" for none), parking time and desired power
// become the lane's, then the lane is commanded to start. True when the charge was started. A
// refused start leaves the lane's records as they were: a start on a lane whose sequence runs
// or whose launch waits touches nothing, any other refusal puts the previous values back.
bool lancerCharge(VoieDeCharge& voie, const std::string& id, const std::string& temps,
                  unsigned puissance, const std::string& parentId, bool force);

// The reset's stop of every lane with a charge on it (get_chargeLanceeOuEnAttente), with the
// reset's stop reason: a DC launch still letting the power unit stop is cancelled by it; a
// charge already in its end phase keeps its own reason (donnerRaisonArret) and is closed at once
// all the same (the lane is marked stopped for the reset, which its sequence's closing does not
// wait on the vehicle for); the CHAdeMO plug is released.
void arreterVoiesPourReset(int raison);
