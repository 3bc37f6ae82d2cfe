#pragma once
// What the interface tests share: one Qt application for the translators, and the files of a
// language (compiled translation, flag picture) installed under a station root.

#include "racine_station.h"

#include <QCoreApplication>

#include <filesystem>
#include <string>

inline QCoreApplication& applicationEssai()
{
    static int argc = 1;
    static char nom[] = "essai";
    static char* argv[] = {nom, nullptr};
    static auto* application = new QCoreApplication(argc, argv);
    return *application;
}

inline void installerLangue(const RacineStation& racine, const std::string& code)
{
    const std::string qm = "/home/root/langues/translate_" + code + ".qm";
    std::filesystem::create_directories(racine.chemin("/home/root/langues/flag"));
    std::filesystem::copy_file(std::string(LANGUES_DIR) + "/translate_" + code + ".qm",
                               racine.chemin(qm), std::filesystem::copy_options::overwrite_existing);
    racine.ecrire("/home/root/langues/flag/" + code + ".png", "png");
}
