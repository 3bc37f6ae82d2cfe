#pragma once
// A slave board of the station: its identity, its three register tables (the program's image of
// the board), the supervision of its CAN life counter and its Modbus polling requests.
//   A[g][r]: set-up values; B[g][r]: values sent to the board; C[g][r]: values it reports.
// The board does no input or output of its own on CAN: the board protocol fills C from the
// frames and sends B. Vehicle-presence sensors (CEP) are read over Modbus instead.
// Boards are built on the context's thread at start-up and live as long as the program; after
// that the tables, the life counters, the communication state and the command flags are shared
// between the CAN thread, the Modbus worker and the context, so they are atomics.

#include "Esclaves/table_registres.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct DeclarationDefaut;
class GestionDefauts;
class GestionModbus;
class Modbus_Requete;

class Esclave {
public:
    enum Type { TYPE_AC = 1, TYPE_DC = 2, TYPE_GPU = 3, TYPE_MBMU = 4, TYPE_ECRAN = 6, TYPE_CEP = 7 };

    virtual ~Esclave() = default;
    Esclave(const Esclave&) = delete;
    Esclave& operator=(const Esclave&) = delete;

    // Declares the board's faults to its fault manager; a kind without faults declares none.
    virtual void declarerDefauts() {}

    bool estDeType(int type) const { return typeCarte == type; }
    bool estAC() const { return estDeType(TYPE_AC); }
    bool estDC() const { return estDeType(TYPE_DC); }
    bool estGPU() const { return estDeType(TYPE_GPU); }
    bool estMBMU() const { return estDeType(TYPE_MBMU); }
    bool estECRAN() const { return estDeType(TYPE_ECRAN); }
    bool estCEP() const { return estDeType(TYPE_CEP); }

    std::string getNom() const { return nom; }
    bool testNom(const std::string& texte) const { return nom == texte; }
    int getAdresse() const { return adresse; }

    const std::string& get_tag() const { return tag; }
    int get_type() const { return typeCarte; }
    const std::string& get_typeTexte() const { return typeTexte; }
    int get_identifiant() const { return identifiant; }
    int get_adresseModbus() const { return adresseModbus; }
    int get_nombreGroupes() const { return nombreGroupes; }
    int get_modbusDebut() const { return modbusDebut; }
    int get_modbusLongueur() const { return modbusLongueur; }
    const std::string& get_proprietaireNom() const { return proprietaireNom; }
    const std::string& get_proprietaireNumero() const { return proprietaireNumero; }
    GestionDefauts* get_gestionDefauts() const { return gestionDefauts; }
    GestionModbus* get_gestionModbus() const { return gestionModbus; }

    TableRegistres& A() { return tableA; }
    TableRegistres& B() { return tableB; }
    TableRegistres& C() { return tableC; }
    const TableRegistres& A() const { return tableA; }
    const TableRegistres& B() const { return tableB; }
    const TableRegistres& C() const { return tableC; }

    // 1 while the board communicates, 0 once it is held lost (CAN life counter, or Modbus
    // reachability for a vehicle-presence sensor).
    int get_etatCommunication() const { return etatCommunication; }
    void set_etatCommunication(int etat) { etatCommunication = etat; }

    // Command bits 0, 1 and 2 of the DC board's and the power unit's command frames.
    bool get_commande1() const { return commande1; }
    bool get_commande2() const { return commande2; }
    bool get_commande3() const { return commande3; }
    void set_commande1(bool valeur) { commande1 = valeur; }
    void set_commande2(bool valeur) { commande2 = valeur; }
    void set_commande3(bool valeur) { commande3 = valeur; }

    // The board's polling requests, in creation order (owned by the Modbus manager).
    const std::deque<Modbus_Requete*>& get_requetesModbus() const { return requetesModbus; }

    // Life-counter byte of the board's last status frame (CAN thread).
    void can_compterTrame(int valeur) { compteurVieRecu = valeur; }
    int get_compteurVieRecu() const { return compteurVieRecu; }
    // One presence-supervision pass (context thread, once per main-loop pass): the board is
    // held lost after 150 passes without a change of its life counter.
    void can_surveillerCommunication();

    // Vehicle-presence sensors above Modbus address 10 get one periodic request; others none.
    void modbus_creerRequete();
    // Reads the board's Modbus read block into C[groupe - 1][0] and [1] (groupe counted from 1,
    // timeout in microseconds): 0 when the board answered, -1 otherwise (C is then unchanged).
    // Only vehicle-presence sensors are read; other kinds answer -1 without using the line.
    int modbus_lire(int groupe, int timeout);

    static constexpr int LIMITE_PASSES_SILENCIEUSES = 150;

protected:
    struct Constantes {
        Type type;
        int largeurA, largeurB, largeurC, groupes, modbusDebut, modbusLongueur;
    };

    Esclave(const Constantes& constantes, const std::string& typeTexte, const std::string& nom,
            int identifiant, int adresse, int adresseModbus, const std::string& proprietaireNom,
            const std::string& proprietaireNumero, GestionDefauts* gestionDefauts,
            GestionModbus* gestionModbus);

    // Declares each fault of the list to the board's fault manager (none without a manager).
    void declarer(const std::vector<DeclarationDefaut>& declarations);

private:
    std::string texteAdresse() const;

    const std::string tag = "CARTE";
    const std::string nom;
    const int typeCarte;
    const std::string typeTexte;
    const int nombreGroupes;
    const int modbusDebut;
    const int modbusLongueur;
    const int identifiant;
    const int adresse;
    const int adresseModbus;
    TableRegistres tableA;
    TableRegistres tableB;
    TableRegistres tableC;
    const std::string proprietaireNom;
    const std::string proprietaireNumero;
    GestionDefauts* const gestionDefauts;
    std::atomic<int> etatCommunication{1};
    GestionModbus* const gestionModbus;
    std::deque<Modbus_Requete*> requetesModbus;
    std::atomic<bool> commande1{false};
    std::atomic<bool> commande2{false};
    std::atomic<bool> commande3{false};
    std::atomic<int> compteurVieRecu{0};
    int compteurVieVu = 0;         // context thread only
    unsigned passesSilencieuses = 0;  // context thread only
};

// The kinds of board: each sets its kind code, table widths, group count and Modbus read block.
// Constructor arguments: name, identifier, address, Modbus address, owner name, owner number,
// fault manager, Modbus manager.
class EsclaveAC : public Esclave {
public:
    EsclaveAC(const std::string& nom, int identifiant, int adresse, int adresseModbus,
              const std::string& proprietaireNom, const std::string& proprietaireNumero,
              GestionDefauts* gestionDefauts, GestionModbus* gestionModbus);
    // The declarations of the product's variant.
    void declarerDefauts() override;
    // Socket faults of the groups in use (A[g][6] not 0), then the inputs of that variant.
    void declarerDefautsVariante(int variante);
};

// Its code registers 15 to 17 of both groups start at 999, a value without fault, until the
// board's frames write them: a group without lane raises no time-out fault.
class EsclaveDC : public Esclave {
public:
    EsclaveDC(const std::string& nom, int identifiant, int adresse, int adresseModbus,
              const std::string& proprietaireNom, const std::string& proprietaireNumero,
              GestionDefauts* gestionDefauts, GestionModbus* gestionModbus);
    void declarerDefauts() override;
};

class EsclaveMBMU : public Esclave {
public:
    EsclaveMBMU(const std::string& nom, int identifiant, int adresse, int adresseModbus,
                const std::string& proprietaireNom, const std::string& proprietaireNumero,
                GestionDefauts* gestionDefauts, GestionModbus* gestionModbus);
    void declarerDefauts() override;
};

class EsclaveECRAN : public Esclave {
public:
    EsclaveECRAN(const std::string& nom, int identifiant, int adresse, int adresseModbus,
                 const std::string& proprietaireNom, const std::string& proprietaireNumero,
                 GestionDefauts* gestionDefauts, GestionModbus* gestionModbus);
};

class EsclaveCEP : public Esclave {
public:
    EsclaveCEP(const std::string& nom, int identifiant, int adresse, int adresseModbus,
               const std::string& proprietaireNom, const std::string& proprietaireNumero,
               GestionDefauts* gestionDefauts, GestionModbus* gestionModbus);
};

// The power unit also keeps the value its frame 0x1800B00 carries.
class EsclaveGPU : public Esclave {
public:
    EsclaveGPU(const std::string& nom, int identifiant, int adresse, int adresseModbus,
               const std::string& proprietaireNom, const std::string& proprietaireNumero,
               GestionDefauts* gestionDefauts, GestionModbus* gestionModbus);
    void declarerDefauts() override;
    void set_valeurCAN1(int32_t valeur) { valeurCAN1 = valeur; }
    int32_t get_valeurCAN1() const { return valeurCAN1; }

private:
    std::atomic<int32_t> valeurCAN1{0};
};

// Walks the global board list (listeEsclaves) from first to last and stores into *carte every
// board whose identifier equals identifiant: the last match wins; *carte is left untouched when
// none matches.
void get_esclave(Esclave** carte, int identifiant);

// The station's own board of that kind (Esclave::Type): the last one of the global board list
// owned by "Borne" "1"; null when none.
Esclave* carteDeLaBorne(int type);
