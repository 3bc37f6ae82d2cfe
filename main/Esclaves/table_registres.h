#pragma once
// One register table of a board: group-count rows of a fixed width, sized once at construction
// and never reallocated. The CAN thread, the Modbus worker, the context and the sequences read
// and write cells concurrently, so each cell is an atomic int. Indices often come from outside
// (CAN bytes, Modbus groups, configuration): every access is bounds-checked, and an access out
// of the table is logged and ignored (a read answers 0).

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
    // Writes the value only while the cell still holds `attendu`, in one step: a writer on
    // another thread (an emergency stop) is never written over. False when nothing was written.
    bool remplacer(int groupe, int registre, int attendu, int valeur);

private:
    void signalerHorsTable(int groupe, int registre) const;

    const std::string nom;
    const int lignes;
    const int colonnes;
    std::unique_ptr<std::atomic<int>[]> cellules;
};
