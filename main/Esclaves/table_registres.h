#pragma once
// One register table of a board: group-count rows of a fixed width, sized once at construction
// and never reallocated. The CAN thread, the Modbus worker, the context and the sequences read
// and write cells concurrently, so each cell is an atomic int. Indices often come from outside
// (CAN bytes, Modbus groups, configuration): every access is bounds-checked, and an access out
// of the table is logged and ignored (a read answers 0).
// Each cell also remembers whether the board itself has reported it since the start: until its
// frames do, a cell holds only what the program put there (zero, or a lane's default), which is
// no word of the board's.

#include <atomic>
#include <memory>
#include <string>

class TableRegistres {
public:
    // nom: how the table is named in the log lines ("ac0.C").
    TableRegistres(std::string nom, int groupes, int largeur);
    TableRegistres(const TableRegistres&) = delete;
    TableRegistres& operator=(const TableRegistres&) = delete;

    // Rows: the group count, or 0 for a table of width 0 (it has no row at all).
    int nombreLignes() const { return lignes; }
    int largeur() const { return colonnes; }
    bool contient(int groupe, int registre) const;

    int lire(int groupe, int registre) const;
    // False (and nothing written) when the cell is outside the table.
    bool ecrire(int groupe, int registre, int valeur);
    // A value the board reported (its frames, its Modbus answer): written, and the cell marked
    // as heard from the board. False (and nothing written) when the cell is outside the table.
    bool recevoir(int groupe, int registre, int valeur);
    // The board has reported that cell since the start; false outside the table.
    bool recu(int groupe, int registre) const;
    // Writes the value only while the cell still holds `attendu`, in one step: a writer on
    // another thread (an emergency stop) is never written over. False when nothing was written.
    bool remplacer(int groupe, int registre, int attendu, int valeur);

private:
    std::size_t index(int groupe, int registre) const
    {
        return static_cast<std::size_t>(groupe) * colonnes + registre;
    }
    void signalerHorsTable(int groupe, int registre) const;

    const std::string nom;
    const int lignes;
    const int colonnes;
    std::unique_ptr<std::atomic<int>[]> cellules;
    std::unique_ptr<std::atomic<bool>[]> recues;
};
