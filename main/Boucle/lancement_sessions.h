#pragma once
// The main-loop step that starts the charge of every session ready for it: a session confirmed
// for its connector (by the screens, a remote start or the charge restart) whose energy-
// management set-point is not zero and whose launch was not yet notified. The service thus
// decides when such a charge really starts.

class SysModel;

// For each connector in model order: a ready session is marked as notified, then its lane (the
// lane with the connector's id) is given the start command with the session's user, the parking
// time the user picked on the screens (none picked: 8 h on an independent lane, 23:59 on a shared
// one) and the session's forced-start flag. A start the lane refuses, whatever its reason, asks
// the session to close: the next model update stops it on the service and frees the connector
// for the next charge. A connector without a lane is only marked.
void lancerSessionsConfirmees(const SysModel& modele);
