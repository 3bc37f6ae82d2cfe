#pragma once
// What the lane, power-manager and AC-sequence tests share: a station root with the sample
// set-up file, the test model (EF 11 and mode 3 12 on charge point 10, CHAdeMO 21 and Combo 22
// on charge point 20), an AC board and a DC board, the four lanes in the global lane list, the
// power manager, and a manual station clock. The console output is captured for the whole test.

#include "Configuration/etat_global.h"
#include "Contexte/puissance.h"
#include "Contexte/voiedecharge.h"
#include "Esclaves/esclave.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "console_fichier.h"
#include "modele_essai.h"
#include "system/clock.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

// Pumps the test thread's events until the condition holds; false after 20 s. The condition is
// looked at once more at the limit: on a machine that held the process still past it, the
// outcome may have come between the last look and the look at the time.
inline bool attendre(const std::function<bool()>& condition)
{
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limite)
            return condition();
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return true;
}

class VoiesEssai : public testing::Test {
protected:
    void SetUp() override
    {
        assurerAppliQt();
        plateforme::installerHorloge(&horloge);
        razEtatGlobal();
        installerSetupEssai(racine);
        capturerSortie();
        modele.construireModele();
        // As the program does once the model is composed: the OCPP queue finds the charge
        // point of a request through it.
        set_model(&modele);
        ac = std::make_unique<EsclaveAC>("ac0", 1, 200, 1, "Borne", "1", nullptr, nullptr);
        dc = std::make_unique<EsclaveDC>("dc0", 2, 0, 1, "Borne", "1", nullptr, nullptr);
        voieEF = std::make_unique<VoieDeCharge>(0, 11, false, ac.get(), nullptr, &modele);
        voieMD3 = std::make_unique<VoieDeCharge>(1, 12, false, ac.get(), nullptr, &modele);
        voieDC = std::make_unique<VoieDeCharge>(0, 21, false, dc.get(), nullptr, &modele);
        listeVoies = {voieEF.get(), voieMD3.get(), voieDC.get()};
        puissance = std::make_unique<Puissance>(nullptr, nullptr, nullptr);
        for (VoieDeCharge* v : listeVoies)
            v->set_puissance(puissance.get());
    }

    void TearDown() override
    {
        listeVoies.clear();
        set_model(nullptr);
        plateforme::installerHorloge(nullptr);
        rendreSortie();
        if (HasFailure())
            std::cout << "--- console of the test ---\n" << lireFichierSortie(0) << std::flush;
    }

    // The console output since the start of the test or the last reprendreCapture().
    std::string sortie() { return lireFichierSortie(debut); }
    // Forgets the output so far.
    void reprendreCapture() { debut = console.taille(); }
    // Every line since the start of the test: for lines written by another thread (the meter
    // worker) whose moment is not tied to the step that the test is driving.
    std::string sortieComplete() { return lireFichierSortie(0); }

    // Runs `action` on the test thread while another thread moves the station clock in 5 s
    // steps, for the simulated unplug that holds a closing sequence's thread. With `depuis`,
    // the clock moves only once that line is on the console, so the sequence's own steps
    // before it (on real-time timers) run in their order however slow either thread is.
    void avecHorlogeQuiAvance(const std::function<void()>& action, const std::string& depuis = {})
    {
        const std::size_t position = console.taille();
        std::atomic<bool> fini{false};
        std::thread temps([&] {
            while (!fini && !depuis.empty() &&
                   lireFichierSortie(position).find(depuis) == std::string::npos)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            while (!fini) {
                horloge.advance(std::chrono::seconds(5));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        action();
        fini = true;
        temps.join();
    }

    Connecteur* connecteur(unsigned id) const { return modele.get_connecteur(id); }
    void statut(unsigned id, int valeur) { connecteur(id)->get_etat()->changerStatut(valeur); }
    int registreB(int groupe, int registre) const { return ac->B().lire(groupe, registre); }
    void registreC(int groupe, int registre, int valeur) { ac->C().recevoir(groupe, registre, valeur); }
    // The board values the lane update hands to the connector.
    void lireCarte(unsigned id, int groupe) { connecteur(id)->actualiserDepuisCarte(*ac, groupe); }

    RacineStation racine;
    plateforme::ManualClock horloge{std::chrono::system_clock::time_point{} +
                                    std::chrono::hours(24 * 365 * 50)};
    ModeleOcppEssai modele;
    std::unique_ptr<EsclaveAC> ac;
    std::unique_ptr<EsclaveDC> dc;
    std::unique_ptr<VoieDeCharge> voieEF;
    std::unique_ptr<VoieDeCharge> voieMD3;
    std::unique_ptr<VoieDeCharge> voieDC;
    std::unique_ptr<Puissance> puissance;

private:
    // Standard output goes to a file for the whole test, without a gap in which a line of the
    // meter worker's thread could escape.
    void capturerSortie() { console.capturer(racine.chemin("/console.txt")); }
    void rendreSortie() { console.rendre(); }
    std::string lireFichierSortie(std::size_t depuis) { return console.lire(depuis); }

    ConsoleFichier console;
    std::size_t debut = 0;
};
