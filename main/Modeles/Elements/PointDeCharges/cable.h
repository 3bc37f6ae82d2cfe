#pragma once
// The two cables of a connector: the simulated one, which the charge sequences plug and unplug
// to reproduce a vehicle, and the physical (vehicle-side) one, set from the board.

#include <atomic>
#include <ctime>
#include <string>

class Cable {
public:
    explicit Cable(const std::string& nom);
    virtual ~Cable() = default;

    virtual std::string get_type() const { return ""; }

    void set_branche(bool branche);
    // The change alone, without its log line: true when it changed (tracerBranchement then says
    // so), for a caller that must not write to the console where it stands.
    bool changerBranchement(bool branche);
    void tracerBranchement(bool branche) const;
    bool estBranche() const { return branche; }
    // Seconds since the epoch when the cable was last plugged; 0 before.
    std::time_t get_heureBranchement() const { return heureBranchement; }

protected:
    void tracer(const std::string& texte) const;

private:
    const std::string nom;
    std::atomic<bool> branche{false};
    std::atomic<std::time_t> heureBranchement{0};
};

class CableSim : public Cable {
public:
    using Cable::Cable;
    std::string get_type() const override { return "simulated"; }
};

class CablePhy : public Cable {
public:
    using Cable::Cable;
    std::string get_type() const override { return "physical"; }

    void set_peutDetecterBranchement(bool peut);
    bool peutDetecterBranchement() const { return peutDetecter; }
    // A cable attached to the charger is fixed to the station; otherwise it is the user's
    // cable plugged into a socket.
    void set_attache(bool attache);
    bool estAttache() const { return attache; }

private:
    std::atomic<bool> peutDetecter{true};
    std::atomic<bool> attache{true};
};

class CablesConnecteur {
public:
    explicit CablesConnecteur(const std::string& nom);

    CableSim& get_cableSimule() { return simule; }
    CablePhy& get_cableVehicule() { return vehicule; }
    const CablePhy& get_cableVehicule() const { return vehicule; }
    // Either cable plugged.
    bool estBranche() const { return simule.estBranche() || vehicule.estBranche(); }

private:
    CableSim simule;
    CablePhy vehicule;
};
