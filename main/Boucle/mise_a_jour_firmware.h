#pragma once
// The firmware updater's share of the main loop: while the installer reports an installation in
// progress, the CAN socket manager may not restart the interface on reception silence; then the
// updater takes its step.

class FirmwareUpdator;
class GestionCAN;

void actualiserMiseAJourFirmware(FirmwareUpdator& updator, GestionCAN* gestionCAN);
