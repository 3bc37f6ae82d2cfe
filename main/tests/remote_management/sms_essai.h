#pragma once
// What the SMS command tests share: the station's log lines looked up without their date, the
// machine-command stubs and the connectivity script's stand-in installed under the station
// root, and the settings that switch the command path on.

#include "Configuration/chargepointinfos.h"
#include "commande_essai.h"
#include "racine_station.h"

#include <filesystem>
#include <string>

// The line's end as the console shows it after the date: level marker, tag, text, line end.
inline std::string ligneSMS(const char* marqueur, const char* tag, const std::string& texte)
{
    std::string t = tag;
    return std::string(marqueur) + "[" + std::string(t.size() < 7 ? 7 - t.size() : 0, ' ') + t +
           "] " + texte + "\n";
}

// The recording stubs of the machine commands under <root>/sbin, and the connectivity
// script's stand-in as <root>/home/root/connectivity.sh.
inline void installerCommandesSMS(const RacineStation& racine)
{
    for (const char* nom : {"ifdown", "pidof", "kill", "hwclock", "date", "reboot"})
        installerCommandeEssai(racine, nom);
    std::filesystem::copy_file(CONNECTIVITY_ESSAI, racine.chemin("/home/root/connectivity.sh"),
                               std::filesystem::copy_options::overwrite_existing);
}

// The command path switched on: the decoder's segment and lock file named.
inline void activerCommandesSMS(ChargePointInfos& infos, const std::string& segment,
                                const std::string& verrou)
{
    infos.set_sms_shm_name(segment, false);
    infos.set_sms_shm_lock(verrou, false);
}
