#pragma once
// The parking times a user can choose on the screens, as the screens write them ("5 min" to
// "2 h"). One table serves every reader: the screen state machine, the screen exchange buffer,
// the start command of a lane and the estimates of the delayed charges, so a time the screens
// offer is understood the same way everywhere.

#include <string>

// Minutes of a parking-time text; 0 for a text outside the table (the empty text included).
int minutesStationnement(const std::string& texte);
// The text of a number of minutes; empty when no text of the table has it.
std::string texteStationnement(int minutes);
