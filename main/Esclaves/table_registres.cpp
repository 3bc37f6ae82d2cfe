/*
 * Stores each table as two flat heap arrays, one of values and one of reported marks, laid out row
 * by row and zeroed by value-initialising new[]. Every accessor checks the bounds through contient
 * first. An access outside the table is logged under the CARTE tag with the table's name and size.
 */
#include "Esclaves/table_registres.h"

#include "common/log.h"

#include <iostream>
#include <sstream>

// A width or group count of 0 or less leaves no row, so contient rejects every index of such a
// table.
TableRegistres::TableRegistres(std::string nom_, int groupes, int largeur)
    : nom(std::move(nom_)),
      lignes(largeur > 0 && groupes > 0 ? groupes : 0),
      colonnes(largeur > 0 ? largeur : 0),
      cellules(new std::atomic<int>[static_cast<std::size_t>(lignes) * colonnes]()),
      recues(new std::atomic<bool>[static_cast<std::size_t>(lignes) * colonnes]())
{
}

bool TableRegistres::contient(int groupe, int registre) const
{
    return groupe >= 0 && groupe < lignes && registre >= 0 && registre < colonnes;
}

int TableRegistres::lire(int groupe, int registre) const
{
    if (!contient(groupe, registre)) {
        signalerHorsTable(groupe, registre);
        return 0;
    }
    // Cell (1, 3) of a table 20 wide is element 23. A relaxed load is enough here, because the
    // ordering with the reported mark comes from recevoir and recu.
    return cellules[index(groupe, registre)].load(std::memory_order_relaxed);
}

bool TableRegistres::ecrire(int groupe, int registre, int valeur)
{
    if (!contient(groupe, registre)) {
        signalerHorsTable(groupe, registre);
        return false;
    }
    cellules[index(groupe, registre)].store(valeur, std::memory_order_relaxed);
    return true;
}

bool TableRegistres::recevoir(int groupe, int registre, int valeur)
{
    if (!ecrire(groupe, registre, valeur))
        return false;
    // Released after the value: a reader that sees the mark sees the board's value, not the
    // default it replaced.
    recues[index(groupe, registre)].store(true, std::memory_order_release);
    return true;
}

bool TableRegistres::recu(int groupe, int registre) const
{
    return contient(groupe, registre) &&
           recues[index(groupe, registre)].load(std::memory_order_acquire);
}

bool TableRegistres::remplacer(int groupe, int registre, int attendu, int valeur)
{
    if (!contient(groupe, registre)) {
        signalerHorsTable(groupe, registre);
        return false;
    }
    // On failure the exchange writes the current value into the local copy of attendu, which is
    // discarded; the caller only learns that nothing was written.
    return cellules[index(groupe, registre)].compare_exchange_strong(attendu, valeur,
                                                                     std::memory_order_relaxed);
}

void TableRegistres::signalerHorsTable(int groupe, int registre) const
{
    std::ostringstream texte;
    texte << nom << "[" << groupe << "][" << registre << "] hors table (" << lignes << " x "
          << colonnes << ") - ignoré";
    journaliser("CARTE", NIVEAU_ERREUR, texte.str());
}
