#pragma once
// The main-loop step that stops a board left delivering power that no charge drives. After a
// restart the AC board keeps the last start command of the process before (the new process's
// frames carry "no new command") and a DC board keeps its charge phase; nothing then records the
// energy or would ever stop it. Any other path that leaves a board so is caught the same way.
//
// A charge the start-up's charge restart is resuming keeps going: its lane is left alone until
// the restart has resumed the charge (the lane then holds it) or given up on it. A resumed charge
// whose set-point falls to 0 before its launch drives nothing meanwhile: its board is stopped, as
// a running charge at 0 A ends, and the launch step starts it again once a set-point returns.

#include <deque>
#include <set>
#include <string>
#include <utility>

class ChargeRestarter;
class Esclave;
class VoieDeCharge;

class SortiesSansCharge {
public:
    // One pass over the lanes of AC and DC boards, taken by board and data group: an AC board's
    // group is one side, whose EF and mode-3 sockets share one output. A group whose board
    // reports its output on (VoieDeCharge::get_sortieCarte) while none of its lanes holds a
    // charge, runs or waits for a sequence, or is being resumed by `restarter` (may be null) is
    // told to stop, once per episode, with a log line that names the lanes and what the board
    // reported (and the resumed charge held at a set-point of 0, when one waits there):
    // - AC: the stop command (B1 = 1), sent at once through the lane's pending AC command;
    // - DC: the end of charge (B0 = 2), which the DC board's periodic frame carries; an
    //   emergency stop's command already there is left in place.
    // A board that does not answer, or has not reported that output since the start, gives no
    // word and is left alone. Context thread only.
    void actualiser(const std::deque<VoieDeCharge*>& voies, const ChargeRestarter* restarter);

private:
    using Groupe = std::pair<const Esclave*, unsigned>;
    // The group of that lane (its first) in a log line: "voie(s) 11, 12 - carte ac0 groupe 0".
    static std::string nommer(const std::deque<VoieDeCharge*>& voies, const VoieDeCharge& premiere);
    // The stop command of the lane's group.
    static void arreter(VoieDeCharge& voie);

    // The groups told to stop whose board still reports its output on.
    std::set<Groupe> arretees;
};
