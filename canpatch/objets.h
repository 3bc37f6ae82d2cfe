#pragma once
// Roots of the tool's object tree: the identity of every bus and board (IDObject), a
// communication bus (BusCom) and a board (Carte). The Environnement registers them by uuid,
// starts the buses, installs the boards and runs each board's liveness check every cycle.

#include <QObject>

#include <atomic>
#include <cstdint>
#include <string>

class Environnement;

class IDObject {
public:
    IDObject(Environnement* proprietaire, std::string uuid, std::string description = {});
    virtual ~IDObject();
    // Called by the Environnement on each bus when it is destroyed; nothing to do by default.
    virtual void liberer() {}

    Environnement* proprietaire() const { return proprietaire_; }
    const std::string& uuid() const { return uuid_; }
    const std::string& description() const { return description_; }
    void set_description(const std::string& description) { description_ = description; }

private:
    Environnement* proprietaire_;
    std::string uuid_;
    std::string description_;
};

class BusCom : public QObject, public IDObject {
    Q_OBJECT
public:
    // Start hook: writes true into its flag (cleared by the caller) once the bus is running.
    using Demarreur = void (*)(bool& resultat, Environnement* environnement, BusCom* bus);

    BusCom(Environnement* proprietaire, const std::string& uuid, const std::string& description);

    Demarreur demarreur() const { return demarreur_; }
    bool arret_demande() const { return arret_.load(); }
    // Ends the bus and frees it: its worker loop leaves at its next turn and the object is
    // gone when this returns.
    virtual void terminer()
    {
        arret_.store(true);
        delete this;
    }
    // The emergency-stop state of the bus; a plain bus ignores it.
    virtual void positionner_aru(uint8_t) {}

signals:
    void event_maj_aru();

protected:
    Demarreur demarreur_ = nullptr;
    std::atomic<bool> arret_{false};
};

class Carte : public QObject, public IDObject {
    Q_OBJECT
public:
    Carte(Environnement* proprietaire, const std::string& uuid);

    bool communicante() const { return communicante_; }
    uint32_t limite_vie() const { return limite_vie_; }
    void set_limite_vie(uint32_t limite) { limite_vie_ = limite; }

    virtual void commander_aru(bool commande) = 0;
    virtual void envoyer_commande() = 0;
    virtual void verifier_communication() = 0;
    virtual void installer() = 0;
    virtual void initialiser() = 0;

signals:
    void event_bouton_aru(bool detecte, std::string entete);
    void event_porte(bool ouverte, std::string entete);
    void event_d1(bool descendu, std::string entete);

protected:
    bool communicante_ = true;
    uint32_t limite_vie_ = 100;
};
