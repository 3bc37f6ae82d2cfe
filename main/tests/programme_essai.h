#pragma once
// What the station controller needs under a station root to start as a process: a valid
// set-up with its interface configuration, the screens and a watchdog file.

#include "racine_station.h"

#include <filesystem>
#include <string>

inline const char* const setupValide = R"(<?xml version="1.0" encoding="UTF-8"?>
<borne>
    <PDC numero="1"/>
    <ihm>
        <identification>
            <badge>
                <enable>true</enable>
                <validation><serveur>true</serveur><locale>false</locale><tout>false</tout></validation>
            </badge>
        </identification>
        <traduction><enable>false</enable><veille>false</veille></traduction>
        <connectivite>
            <OCPP>
                <portEcoute>8080</portEcoute><urlServeur/><version>1.6</version>
                <protocole>SOAP</protocole><compression>false</compression><securite>false</securite>
            </OCPP>
        </connectivite>
    </ihm>
</borne>
)";

// The set-up, the screens from the source tree (qmlDir) and an empty watchdog file.
inline void installerProgramme(const RacineStation& racine, const std::string& qmlDir)
{
    racine.ecrire("/home/root/setup.xml", setupValide);
    const std::string qml = "/opt/Orvanta-v2-2-Kelmo-a2/qml/Orvanta-v2-2-Kelmo-a2";
    std::filesystem::create_directories(racine.chemin(qml));
    std::filesystem::copy_file(qmlDir + "/panel.qml", racine.chemin(qml + "/panel.qml"));
    racine.ecrire("/dev/watchdog", "");
}
