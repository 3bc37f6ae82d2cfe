#pragma once
// How the station controller reads its configuration and save files: every one goes through
// plateforme::readFile, which takes in only a regular file under the size cap. A file that is
// there but refused (a link to a device, a FIFO, a folder, a file over the cap) gets one error
// line naming the path opened and the reason, and is left as it is: its reader falls back as
// for a missing or invalid file, without rewriting it.

#include "system/atomic_file.h"

#include <string>

// Reads the file whole into contenu. With modifiable, a file that cannot also be opened for
// writing counts as not read (status failed), as the station rewrites those files in place.
plateforme::ReadResult lireFichierStation(const std::string& tag, const std::string& chemin,
                                          std::string& contenu, bool modifiable = false);

// A file that is there but was refused: its reader leaves it untouched.
bool estFichierRefuse(const plateforme::ReadResult& lecture);
