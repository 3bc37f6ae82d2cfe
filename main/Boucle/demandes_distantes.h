#pragma once
// The main-loop step that hands the remote start and stop requests the central system left on
// each charge point to the screen state machine, which then leads the user through them.

class MEG;
class SysModel;

// For every charge point in model order: its remote start (unless the station starts remote
// charges without the screens) and its remote stop go to the machine, then are cleared on the
// charge point (a stop keeps its idTag).
void transmettreDemandesDistantes(const SysModel& modele, MEG& meg);
