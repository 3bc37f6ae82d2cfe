#pragma once
// The state-machine templates of the controller: MachineEtats<T>, the machine one owner object
// holds, and FSM_Etat<T>, the base of the state classes of that owner type.
//
// A state class holds no data, so one instance serves every machine of its owner type: each
// state class exposes instance(), a function-local static (thread-safe creation, destroyed at
// exit). Machines point to those instances and never own them.
//
// A machine moves by at most one state per step: a state's executer may change the state, and
// the new state's executer runs at the next mettre_a_jour, never in the same one.

#include <cstdio>
#include <cstdlib>

template <typename obj_type>
class FSM_Etat {
public:
    virtual ~FSM_Etat() = default;
    virtual void entrer(obj_type*) {}
    virtual void executer(obj_type* proprietaire) = 0;
    virtual void sortir(obj_type*) {}
};

template <typename obj_type>
class MachineEtats {
public:
    explicit MachineEtats(obj_type* proprietaire_) : proprietaire(proprietaire_) {}
    virtual ~MachineEtats() = default;
    MachineEtats(const MachineEtats&) = delete;
    MachineEtats& operator=(const MachineEtats&) = delete;

    // The initial state, set without running any action.
    void set_etat_courant(FSM_Etat<obj_type>* etat) { etat_courant = etat; }
    void set_etat_global(FSM_Etat<obj_type>* etat) { etat_global = etat; }

    // Exit of the current state, then entry of the next one, even when it is the same.
    void changer_etat(FSM_Etat<obj_type>* suivant)
    {
        // Every caller passes a state instance: a null one is a programming error, caught in
        // every build type (not only with assertions on).
        if (suivant == nullptr) {
            std::fputs("[MachineEtats][ChangeState]: etat NULL\n", stderr);
            std::abort();
        }
        etat_precedent = etat_courant;
        if (etat_courant != nullptr)
            etat_courant->sortir(proprietaire);
        etat_courant = suivant;
        etat_courant->entrer(proprietaire);
    }

    void mettre_a_jour()
    {
        if (etat_global != nullptr)
            etat_global->executer(proprietaire);
        if (etat_courant != nullptr)
            etat_courant->executer(proprietaire);
    }

    FSM_Etat<obj_type>* get_etat_courant() const { return etat_courant; }
    FSM_Etat<obj_type>* get_etat_precedent() const { return etat_precedent; }
    FSM_Etat<obj_type>* get_etat_global() const { return etat_global; }
    // True when the current state is an instance of the state class E.
    template <typename E> bool estDansEtat() const { return etat_courant == E::instance(); }

private:
    obj_type* proprietaire;
    FSM_Etat<obj_type>* etat_courant = nullptr;
    FSM_Etat<obj_type>* etat_precedent = nullptr;
    FSM_Etat<obj_type>* etat_global = nullptr;
};
