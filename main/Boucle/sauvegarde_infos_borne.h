#pragma once
// The main loop's step that saves the station information the CAN thread took in memory (the AC
// board's firmware version, ChargePointInfos::noter_ACBoardFirmwareVersion). The CAN thread
// never waits for the disk, nor for the station information file's lock, which the SMS commands
// and the central system's ChangeConfiguration hold through their own write and sync; the main
// loop may.

// Writes the station information file when a value waits to be saved, once per change; the
// configuration locked for a reset is not written. Without a station information record,
// nothing.
void sauverInfosBorneEnAttente();
