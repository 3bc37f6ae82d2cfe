#pragma once
// What the transfer tests share: a scripted fake transfer tool installed as the station's
// xferctl, and the reading of what it was given.
//
// The fake tool appends its arguments, one a line, then "--", to <root>/outil.log, and ends as
// <root>/outil.code says: a number (0 by default), "signal" (killed by SIGKILL) or "dort" (it
// sleeps 30 s). A download ("-d") that ends with 0 copies <root>/outil.fichier, when present, to
// the local file it was given.

#include "racine_station.h"

#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

inline void installerOutilFactice(const RacineStation& racine)
{
    racine.ecrire("/home/root/xferctl",
                  "#!/bin/sh\n"
                  "for a in \"$@\"; do echo \"$a\" >> \"$STATION_ROOT/outil.log\"; done\n"
                  "echo -- >> \"$STATION_ROOT/outil.log\"\n"
                  "code=$(cat \"$STATION_ROOT/outil.code\" 2>/dev/null || echo 0)\n"
                  "[ \"$code\" = signal ] && kill -9 $$\n"
                  "[ \"$code\" = dort ] && exec sleep 30\n"
                  "if [ \"$code\" = 0 ] && [ \"$2\" = -d ] && [ -f \"$STATION_ROOT/outil.fichier\" ]; then\n"
                  "    cp \"$STATION_ROOT/outil.fichier\" \"$4\" || exit 5\n"
                  "fi\n"
                  "exit \"$code\"\n");
    ::chmod(racine.chemin("/home/root/xferctl").c_str(), 0755);
}

// The arguments of each run of the fake tool, oldest first.
inline std::vector<std::vector<std::string>> appelsOutil(const RacineStation& racine)
{
    std::vector<std::vector<std::string>> resultat(1);
    std::istringstream flux(racine.lire("/outil.log"));
    for (std::string ligne; std::getline(flux, ligne);) {
        if (ligne == "--")
            resultat.emplace_back();
        else
            resultat.back().push_back(ligne);
    }
    resultat.pop_back();
    return resultat;
}
