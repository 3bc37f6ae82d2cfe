#pragma once
// Identifiers written by programs outside the station as small text files in /home/root/
// (<base name>.txt): the SMS identifier step of the main loop hands the one received by SMS
// (reception_sms.txt) once to the screen state machine, and a list file holding one
// identifier per line can be searched.
//
// A base name is made of letters, digits, "_" and "-" only, so no name reaches another
// folder. The files are read only when regular and small (plateforme::readFile).

#include <cstddef>
#include <string>

class MEG;

// The file read as one identifier: its lines joined without separator. True (and contenu set,
// with a log line) when that text is not empty; false, contenu unchanged, for a missing,
// unreadable or empty file.
bool lireFichierTexte(const std::string& nom, std::string& contenu);
// Empties the file by truncation, in place (a missing file stays missing). True once it is empty
// or missing; false when it cannot be emptied, which is logged at the error level when it starts,
// then at most once a minute with the count of failures in a row.
bool viderFichierTexte(const std::string& nom);
// True when a line of the file equals the identifier exactly; false, with a log line, when
// the file cannot be read.
bool test_ID_estEnListe(const std::string& id, const std::string& nom);

// Longest identifier handed to the screens.
constexpr std::size_t LONGUEUR_MAX_ID_SMS = 20;

// The main loop's SMS identifier step: with the key sms_enable, the identifier of
// reception_sms.txt, the file emptied once read, goes to the machine (MEG::set_sms_ID). An
// identifier over 20 characters or holding a control character is refused with a log line. A
// file that cannot be emptied is handed once: while it keeps the same text, each pass only
// tries again to empty it, without reading it into the log or handing it again.
void lireIdentifiantSMS(MEG& meg);
