/*
 * Keeps buses and boards in two registries keyed by uuid and drives the tool's life. configurer
 * builds one CAN bus with two boards on it, starts the bus, then installs the boards. executer
 * then loops forever on Qt events, board liveness checks and the Guardian. A duplicate uuid is
 * refused and the caller deletes the object. The destructor deletes the boards before it releases
 * and ends the buses.
 */
#include "environnement.h"

#include "can/can_bus.h"
#include "carte_dc.h"
#include "carte_gpu.h"
#include "common/log.h"
#include "console.h"
#include "messagerie_can.h"

#include <QCoreApplication>

#include <cstdlib>
#include <thread>

namespace {

const char* const BUS_CAN = "can0";

// Refuses and logs an object whose uuid estEgal-matches one already held. The refused object is
// not stored, so the caller must delete it.
template <typename Objet>
bool enregistrer(std::vector<Objet*>& registre, Objet* objet, const std::string& tag)
{
    for (const Objet* present : registre) {
        if (estEgal(present->uuid(), objet->uuid())) {
            ecrireConsole(tag, CONSOLE_ERREUR, "uuid " + objet->uuid() + " déjà utilisé");
            return false;
        }
    }
    registre.push_back(objet);
    return true;
}

// Linear search where the first match wins; since enregistrer refuses duplicates, at most one can
// match.
template <typename Objet>
Objet* trouver(const std::vector<Objet*>& registre, const std::string& uuid)
{
    for (Objet* objet : registre)
        if (estEgal(objet->uuid(), uuid))
            return objet;
    return nullptr;
}

}  // namespace

Environnement::Environnement() : guardian_(this)
{
    setObjectName(QString::fromStdString(nom_));
}

// Boards go first, while their bus still runs. Every bus is released before any is ended.
Environnement::~Environnement()
{
    for (Carte* carte : cartes_)
        delete carte;
    cartes_.clear();
    for (BusCom* bus : bus_)
        bus->liberer();
    for (BusCom* bus : bus_)
        bus->terminer();
    bus_.clear();
}

bool Environnement::enregistrer_messagerie(BusCom* bus)
{
    return enregistrer(bus_, bus, nom_);
}

bool Environnement::enregistrer_carte(Carte* carte)
{
    return enregistrer(cartes_, carte, nom_);
}

BusCom* Environnement::trouver_bus(const std::string& uuid) const
{
    return trouver(bus_, uuid);
}

Carte* Environnement::trouver_carte(const std::string& uuid) const
{
    return trouver(cartes_, uuid);
}

bool Environnement::ajouter_bus(const std::string& uuid, const std::string& interface,
                                const std::string& debit)
{
    auto* bus = new MessagerieCAN(uuid, interface, debit, this, std::string());
    // On a duplicate uuid the new bus is deleted here and false is returned.
    if (enregistrer_messagerie(bus))
        return true;
    delete bus;
    return false;
}

template <typename CarteCAN>
bool Environnement::ajouter_carte(const std::string& uuid, BusCom* bus, uint8_t adresse,
                                  uint32_t limite, const std::string& description)
{
    // The cast presumes a MessagerieCAN, which holds for every bus built by ajouter_bus.
    auto* carte = new CarteCAN(uuid, static_cast<MessagerieCAN*>(bus), adresse, this);
    if (!enregistrer_carte(carte)) {
        delete carte;
        return false;
    }
    // An empty description leaves set_description uncalled.
    if (!estVide(description))
        carte->set_description(description);
    carte->set_limite_vie(limite);
    // initialiser runs last, after registration and the liveness limit; installer waits until the
    // buses are started.
    carte->initialiser();
    return true;
}

bool Environnement::ajouter_carte_dc(const std::string& uuid, BusCom* bus, uint8_t adresse,
                                     uint32_t limite, const std::string& description)
{
    return ajouter_carte<CarteDC>(uuid, bus, adresse, limite, description);
}

bool Environnement::ajouter_carte_gpu(const std::string& uuid, BusCom* bus, uint8_t adresse,
                                      uint32_t limite, const std::string& description)
{
    return ajouter_carte<CarteGPU>(uuid, bus, adresse, limite, description);
}

bool Environnement::configurer()
{
    // installer_cartes returns nothing, so the comma yields true. It runs only if the hardware
    // set-up and the bus start both succeed.
    return configurer_materiel() && demarrer_bus() && (installer_cartes(), true);
}

bool Environnement::configurer_materiel()
{
    // The interface name is also the bus uuid, and the bit rate is passed as text.
    if (!ajouter_bus(BUS_CAN, BUS_CAN, "500000"))
        return false;
    BusCom* bus = trouver_bus(BUS_CAN);
    if (!bus) {
        ecrireConsole(nom_, CONSOLE_ATTENTION, std::string("bus requis inconnu (") + BUS_CAN + ")");
        return false;
    }
    // Both boards sit at address 0 on the same bus with a liveness limit of 500.
    if (!ajouter_carte_dc("dc0", bus, 0, 500, std::string()))
        return false;
    return ajouter_carte_gpu("gpu0", bus, 0, 500, std::string());
}

bool Environnement::demarrer_bus()
{
    if (bus_.empty())
        return false;
    for (BusCom* bus : bus_) {
        bool resultat = false;
        // A bus without a start function ends the start with false and no message.
        if (!bus->demarreur())
            return false;
        // The start function reports through resultat, which stays false unless the function sets
        // it.
        bus->demarreur()(resultat, this, bus);
        if (!resultat) {
            const char* dossier = std::getenv("CAN_SIM_DIR");
            ecrireConsole(nom_, CONSOLE_ERREUR,
                          plateforme::can::simulationActive()
                              ? std::string("bus not open: CAN_SIM_DIR=") + dossier +
                                    " must be a folder for the simulated bus"
                              : std::string("bus not open: on the station, check the CAN "
                                            "interface (-r restarts it); without CAN hardware, set "
                                            "CAN_SIM_DIR to a folder for the simulated bus"));
            // The first bus that fails stops the loop, and the buses after it are not started.
            return false;
        }
    }
    return true;
}

void Environnement::installer_cartes()
{
    for (Carte* carte : cartes_)
        carte->installer();
}

void Environnement::appliquer_raz_can(bool raz)
{
    auto* bus = static_cast<MessagerieCAN*>(trouver_bus(BUS_CAN));
    if (!bus) {
        ecrireConsole(nom_, CONSOLE_ATTENTION,
                      std::string("bus requis inconnu (") + BUS_CAN + "), configuration annulée");
        return;
    }
    bus->gerer_raz_interface(raz);
}

void Environnement::cycle()
{
    // The liveness checks of every board come before the Guardian's turn.
    for (Carte* carte : cartes_)
        carte->verifier_communication();
    guardian_.cycle();
}

void Environnement::executer(std::chrono::milliseconds periode)
{
    for (;;) {
        // Pending Qt events are handled on the loop's thread before each cycle. A turn lasts the
        // period plus the events and cycle time, so 100 ms is only a lower bound.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        cycle();
        std::this_thread::sleep_for(periode);
    }
}
