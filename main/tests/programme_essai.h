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
    for (const auto& fichier : std::filesystem::directory_iterator(qmlDir))
        if (fichier.path().extension() == ".qml")
            std::filesystem::copy_file(fichier.path(), racine.chemin(qml + "/" + fichier.path().filename().string()));
    // The station's logo: a one-pixel picture.
    racine.ecrire("/home/root/logo.png",
                  std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4"
                              "\x89\0\0\0\nIDATx\x9c\x63\0\x01\0\0\x05\0\x01\r\n-\xb4\0\0\0\0IEND\xae"
                              "B`\x82",
                              67));
    racine.ecrire("/dev/watchdog", "");
}
