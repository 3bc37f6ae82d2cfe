#pragma once
// Reaches the composition steps of the context manager, so that a test builds only the parts it
// needs.

#include "gestion_contexte.h"

class GestionContexteEssai {
public:
    explicit GestionContexteEssai(GestionContexte& c) : contexte(c) {}
    void creerOCPP() { contexte.creerOCPP(); }
    // What every pass of the loop steps: the token, the collector, the model, the restarter
    // and the screen state machine.
    void preparerBoucle()
    {
        contexte.creerJetonEtCollecteur();
        contexte.creerModele();
        contexte.creerMEG();
    }
    void creerVoies() { contexte.creerVoies(); }
    void creerPuissance() { contexte.creerPuissance(); }
    void restaurerCharges() { contexte.restaurerCharges(); }
    void creerCartes() { contexte.creerCartes(); }
    void creerCapteursPresence() { contexte.creerCapteursPresence(); }
    void set_gestionCAN(GestionCAN* can) { contexte.gestionCAN = can; }
    GestionModbus* gestionModbus() { return contexte.gestionModbus; }

private:
    GestionContexte& contexte;
};
