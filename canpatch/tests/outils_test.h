#pragma once
// Helpers shared by the tool's tests: a Qt application for the threads and queued signals,
// capture of the console, a temporary folder, and a recorder of the boards' fault signals.

#include <QCoreApplication>
#include <QMetaMethod>
#include <QObject>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// The one application object of a test program (queued signals and threads need it).
inline QCoreApplication& applicationTest()
{
    static int argc = 1;
    static char nom[] = "canpatch_tests";
    static char* argv[] = {nom, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

// Console lines written while it lives.
class CaptureConsole {
public:
    CaptureConsole() { ::testing::internal::CaptureStdout(); }
    ~CaptureConsole()
    {
        if (!lu_)
            texte();
    }
    const std::string& texte()
    {
        if (!lu_) {
            texte_ = ::testing::internal::GetCapturedStdout();
            lu_ = true;
            // Failures reported while capturing went into the capture: show them.
            if (::testing::Test::HasFailure())
                std::fputs(texte_.c_str(), stderr);
        }
        return texte_;
    }
    bool contient(const std::string& morceau) { return texte().find(morceau) != std::string::npos; }

private:
    std::string texte_;
    bool lu_ = false;
};

// A fresh folder under the temporary directory, removed at the end.
std::string dossierTemporaire();
void supprimerDossier(const std::string& chemin);

// Records every emission of the object's signals whose name starts with the prefix and whose
// parameters are (bool, std::string): "name(true,dc0)".
class EnregistreurSignaux : public QObject {
    Q_OBJECT
public:
    EnregistreurSignaux(QObject* source, const std::string& prefixe);
    std::vector<std::string> emissions;

public slots:
    void recevoir(bool actif, std::string source);
};
