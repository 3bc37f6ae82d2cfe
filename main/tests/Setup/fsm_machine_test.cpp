// The state-machine templates with a small owner whose states record what runs.

#include "Setup/FSM/fsm_machine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each state appends its actions to trace. avancer decides the moves, and the machine is built
// with this robot as its owner.
struct Robot {
    std::string trace;
    bool avancer = false;
    MachineEtats<Robot> machine{this};
};

// Each state is a function-local static, so every machine shares one instance. The state keeps
// nothing per robot and works only on the owner it is handed.
class FSM_Robot__MAIN__ARRET : public FSM_Etat<Robot> {
public:
    static FSM_Robot__MAIN__ARRET* instance()
    {
        static FSM_Robot__MAIN__ARRET etat;
        return &etat;
    }
    // "+" marks entry, "-" marks exit, and a bare name marks a step.
    void entrer(Robot* r) override { r->trace += "+arret "; }
    void executer(Robot* r) override;
    void sortir(Robot* r) override { r->trace += "-arret "; }
};

class FSM_Robot__MAIN__MARCHE : public FSM_Etat<Robot> {
public:
    static FSM_Robot__MAIN__MARCHE* instance()
    {
        static FSM_Robot__MAIN__MARCHE etat;
        return &etat;
    }
    void entrer(Robot* r) override { r->trace += "+marche "; }
    // MARCHE has no exit action of its own; the traces show that leaving it adds nothing.
    void executer(Robot* r) override
    {
        r->trace += "marche ";
        if (!r->avancer)
            r->machine.changer_etat(FSM_Robot__MAIN__ARRET::instance());
    }
};

// Defined after MARCHE because it needs MARCHE::instance.
void FSM_Robot__MAIN__ARRET::executer(Robot* r)
{
    r->trace += "arret ";
    if (r->avancer)
        r->machine.changer_etat(FSM_Robot__MAIN__MARCHE::instance());
}

// Runs at every step before the current state.
class FSM_Robot__MAIN__GLOBAL : public FSM_Etat<Robot> {
public:
    static FSM_Robot__MAIN__GLOBAL* instance()
    {
        static FSM_Robot__MAIN__GLOBAL etat;
        return &etat;
    }
    void executer(Robot* r) override { r->trace += "global "; }
};

// With no current state, a step does nothing. Setting the first state runs no entry action and
// leaves no previous state.
TEST(MachineEtats, InitialStateRunsNoActionAndAnEmptyMachineStepsNothing)
{
    Robot r;
    r.machine.mettre_a_jour();
    EXPECT_EQ(r.trace, "");
    r.machine.set_etat_courant(FSM_Robot__MAIN__ARRET::instance());
    EXPECT_EQ(r.trace, "");
    EXPECT_TRUE(r.machine.estDansEtat<FSM_Robot__MAIN__ARRET>());
    EXPECT_EQ(r.machine.get_etat_precedent(), nullptr);
}

TEST(MachineEtats, ChangeRunsExitThenEntryAndRemembersThePreviousState)
{
    Robot r;
    r.machine.set_etat_courant(FSM_Robot__MAIN__ARRET::instance());
    r.machine.changer_etat(FSM_Robot__MAIN__MARCHE::instance());
    EXPECT_EQ(r.trace, "-arret +marche ");
    EXPECT_EQ(r.machine.get_etat_precedent(), FSM_Robot__MAIN__ARRET::instance());
    EXPECT_EQ(r.machine.get_etat_courant(), FSM_Robot__MAIN__MARCHE::instance());

    // The same state again runs its exit and entry again.
    r.trace.clear();
    // Leaving MARCHE adds only "+arret ". Changing to ARRET again then runs its exit and entry
    // once more.
    r.machine.changer_etat(FSM_Robot__MAIN__ARRET::instance());
    r.machine.changer_etat(FSM_Robot__MAIN__ARRET::instance());
    EXPECT_EQ(r.trace, "+arret -arret +arret ");
}

TEST(MachineEtats, MovesAtMostOneStatePerStepWithTheGlobalStateFirst)
{
    Robot r;
    r.machine.set_etat_courant(FSM_Robot__MAIN__ARRET::instance());
    r.machine.set_etat_global(FSM_Robot__MAIN__GLOBAL::instance());
    r.avancer = true;
    // The global state runs before the current one. A change made inside executer runs the exit
    // and entry in the same step, but the new state's own step waits for the next update.
    r.machine.mettre_a_jour();
    EXPECT_EQ(r.trace, "global arret -arret +marche ");
    r.trace.clear();
    r.avancer = false;
    r.machine.mettre_a_jour();
    EXPECT_EQ(r.trace, "global marche +arret ");
    EXPECT_TRUE(r.machine.estDansEtat<FSM_Robot__MAIN__ARRET>());
}

TEST(MachineEtats, StateInstancesAreSharedByEveryMachine)
{
    Robot a;
    Robot b;
    a.machine.set_etat_courant(FSM_Robot__MAIN__ARRET::instance());
    b.machine.set_etat_courant(FSM_Robot__MAIN__ARRET::instance());
    EXPECT_EQ(a.machine.get_etat_courant(), b.machine.get_etat_courant());
}

TEST(MachineEtatsDeathTest, ANullNextStateEndsTheProgramWithItsText)
{
    Robot r;
    r.machine.set_etat_courant(FSM_Robot__MAIN__ARRET::instance());
    // A null next state ends the process with the ChangeState message.
    EXPECT_DEATH(r.machine.changer_etat(nullptr), "\\[MachineEtats\\]\\[ChangeState\\]: etat NULL");
}

}  // namespace
