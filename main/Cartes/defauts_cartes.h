#pragma once
// The fault tables of the board kinds: which faults each kind declares, and which value of a
// watched register raises a fault, with its detail name, master code and master-code bit.
// Screen and presence-sensor boards declare no faults.

#include "Cartes/gestion_defauts.h"

#include <vector>

// One fault a board declares on register C[groupe][registre].
struct DeclarationDefaut {
    e_codedef_type type;
    const char* nom;
    int groupe;
    int registre;
    bool masquerCarte;  // concerns the whole station rather than the board
};

// A register value that raises a fault.
struct RegleDefaut {
    int registre;
    int groupe;  // -1: any group
    int valeur;
    const char* detail;  // written after the fault's name; empty: nothing
    int masterCode;
    int bit;          // the master code's bit in the master-code text
    bool permanente;  // evaluated by the permanent procedure, else by the resettable one
    bool bobine;      // raising it asks for the under-voltage release coil
};

// The AC board's declarations: the socket faults of the groups in use, the station-wide
// communication fault, then the inputs of the product variant (none for a variant above 2).
std::vector<DeclarationDefaut> declarationsAC(bool groupe0, bool groupe1, int variante);
const std::vector<DeclarationDefaut>& declarationsDC();
const std::vector<DeclarationDefaut>& declarationsGPU();
const std::vector<DeclarationDefaut>& declarationsMBMU();

// The rule of a board kind (Esclave::Type) for that register, group and value, among the rules
// of one procedure; null when none.
const RegleDefaut* chercherRegle(int typeCarte, int groupe, int registre, int valeur,
                                 bool permanente);

// The master code's bit in the master-code text (0 to 159); -1 when it has none (0 included).
int numeroMasterCode(int masterCode);
