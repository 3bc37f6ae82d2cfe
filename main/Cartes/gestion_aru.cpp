#include "Cartes/gestion_aru.h"

#include "Configuration/etat_global.h"
#include "Contexte/puissance.h"
#include "Contexte/voiedecharge.h"
#include "Esclaves/esclave.h"
#include "Cartes/collecteur_station.h"
#include "common/log.h"
#include "system/clock.h"

#include <QCoreApplication>
#include <QDebug>
#include <QString>


namespace {

// Registers of the station's DC board, group 0.
constexpr int DC_RETOUR_CPI = 5;  // table C: 1 invalid, 0 valid
constexpr int DC_BOBINE = 3;      // table B: 1 coil commanded
constexpr int GROUPE = 0;

}  // namespace

GestionARU::GestionARU(std::deque<VoieDeCharge*> voies_, Puissance* puissance_)
    : voies(std::move(voies_)), puissance(puissance_), carteDC(carteDeLaBorne(Esclave::TYPE_DC))
{
}

std::string GestionARU::entete()
{
    return enteteLog("ARU", NIVEAU_ARU);
}

void GestionARU::log(const std::string& texte) const
{
    qDebug().noquote() << QString::fromStdString(entete()) << QString::fromStdString(texte);
}

void GestionARU::process()
{
    for (const VoieDeCharge* voie : voies) {
        if (voie->get_carte() != nullptr && voie->get_carte()->estDC())
            journaliser(tag, NIVEAU_ARU, "Surveillance: voie " + std::to_string(voie->get_id()) +
                                             " -> mémorisée par la gestion de l'aru ");
    }
    if (arret.dormirJusqua(plateforme::horloge().monotonic() + DELAI_DEMARRAGE, PERIODE)) {
        do {
            // The fault manager's queued coil requests are taken here: only the calls posted to
            // this thread are delivered, without polling the system for anything else.
            QCoreApplication::sendPostedEvents();
            repetable();
        } while (arret.dormir(PERIODE));
    }
    emit finished();
}

void GestionARU::bobineAMinima()
{
    log("COMMANDE BOBINE A MINIMA");
    bobineDemandee = true;
}

void GestionARU::commanderGPU(int valeur)
{
    Esclave* gpu = puissance != nullptr ? puissance->get_carteGPU() : nullptr;
    if (gpu != nullptr)
        gpu->B().ecrire(0, 0, valeur);
}

void GestionARU::arreterVoies()
{
    for (VoieDeCharge* voie : voies) {
        voie->set_situationARU(true);
        voie->executerCommande(COMMANDE_ARRET_RESET, false);
        if (voie->prendreCommandeACDemandee())
            emit commandeAC(voie->get_datagroup());
    }
}

void GestionARU::repetable()
{
    if (carteDC == nullptr)
        return;
    const CollecteurStation* collecteur = get_collecteurStation();
    const bool aru = collecteur != nullptr && collecteur->get_aru();
    const bool porte = collecteur != nullptr && collecteur->get_porte();
    const bool d1 = collecteur != nullptr && collecteur->get_d1();

    // Resettable button: the flag on every pass, the line and the signal on a change.
    set_aruResetable(aru);
    if (aru && !aruResetableActif) {
        // The lanes are stopped before the line: a console held by another thread must not hold
        // the stop.
        arreterVoies();
        log("BOUTON ARRET D'URGENCE - resetable -> activé");
        emit sigARU_resetable_detecte();
        aruResetableActif = true;
    } else if (!aru && aruResetableActif) {
        log("BOUTON ARRET D'URGENCE - resetable -> annulé");
        for (VoieDeCharge* voie : voies)
            voie->set_situationARU(false);
        emit sigARU_resetable_annule();
        aruResetableActif = false;
    }

    // Doors.
    if (porte && !get_porteOuverte()) {
        set_porteOuverte(true);
        log("PORTE(s) OUVERTE(s)");
    } else if (!porte && get_porteOuverte()) {
        set_porteOuverte(false);
        log("PORTE(s) FERMEE(s)");
    }

    // Breaker D1: the power unit is held while it is down.
    if (!d1Abaisse && d1) {
        log("D1 abaissé");
        d1Abaisse = true;
        set_d1Abaisse(true);
    } else if (d1Abaisse && !d1) {
        log("D1 levé ");
        d1Abaisse = false;
        set_d1Abaisse(false);
    }

    // Insulation monitor's feedback: the power unit is held while it is invalid; a value other
    // than 0 or 1 leaves the state as it is.
    const int retourCPI = carteDC->C().lire(GROUPE, DC_RETOUR_CPI);
    if (!retourCPIInvalide && retourCPI == 1) {
        log("Retour TOR CPI - invalide");
        retourCPIInvalide = true;
    } else if (retourCPIInvalide && retourCPI == 0) {
        log("Retour TOR CPI - valide");
        retourCPIInvalide = false;
    }

    // Under-voltage release coil.
    if (!bobineCommandee && bobineDemandee) {
        log("Commande Bobine a minima - demandée");
        carteDC->B().ecrire(GROUPE, DC_BOBINE, 1);
        bobineCommandee = true;
    }

    // The power unit's command, written once at the end of the pass: the lanes read it from the
    // context's thread at any time, and a hold that this very pass releases (the first pass,
    // which finds the feedback valid) must never show them a power unit in emergency stop.
    commanderGPU(d1Abaisse || retourCPIInvalide ? 1 : 0);
    emit modeARU(get_aruResetable() || get_d1Abaisse() || get_porteOuverte());
}
