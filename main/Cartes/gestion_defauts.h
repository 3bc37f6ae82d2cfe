#pragma once
// The station's fault manager. At start-up each board declares its named faults (CodeDefaut
// records, one watched register each); then a thread of its own evaluates every declared fault
// against the boards' register tables every 50 ms, logs each activation ("| ON ") and
// deactivation ("| OFF"), keeps for 5 s the faults just raised (one per master code), asks the
// emergency-stop supervision for the under-voltage release coil when an AC mode-3 contactor is
// reported blocked or failing, and renders the active faults as a master-code text: 160 fault
// bits in 40 upper-case hexadecimal digits, sent with the status of an unavailable or faulted
// connector.
//
// Which value of which register raises which fault is in the boards' fault tables
// (defauts_cartes.h). The declared records and their fields are guarded by mutexDefauts, the
// faults just raised by mutexANotifier (taken inside mutexDefauts, never the other way round);
// the registers themselves are atomics of the boards.

#include "Outils/arret_travailleur.h"

#include <QObject>

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class Esclave;
class GestionOCPP;
struct RegleDefaut;

// The procedures that evaluate a declared fault.
enum e_codedef_type {
    CODEDEF_RESETABLE = 0,  // clears by itself when its register leaves the raising value
    CODEDEF_PERMANENT = 1,  // once raised, active for the life of the program
    CODEDEF_MIXTE = 2,      // a code register: resettable procedure, then permanent procedure
};

// What getMasterCode counts in the list it is given.
enum get_mcode_type {
    MCODE_DEFAUTS_ACTIFS = 1,      // the active faults
    MCODE_DEFAUTS_A_NOTIFIER = 2,  // every fault of the list
};

// One named fault of one board: register C[group][register] of the board is watched.
class CodeDefaut {
public:
    CodeDefaut(e_codedef_type typeDeDefaut, Esclave* psurObjetOrigine, std::string nom,
               int indiceGroupeParametres, int indiceTableauFonctionnement);

    const std::string& get_nom() const { return nom; }
    e_codedef_type get_typeDeDefaut() const { return typeDeDefaut; }
    Esclave* get_psurObjetOrigine() const { return psurObjetOrigine; }
    bool get_masquerCarte() const { return masquerCarte; }
    int get_indiceGroupeParametres() const { return indiceGroupeParametres; }
    int get_indiceTableauFonctionnement() const { return indiceTableauFonctionnement; }
    bool get_actif() const { return actif; }
    bool get_desactivable() const { return desactivable; }
    int get_valeurActivation() const { return valeurActivation; }
    int get_masterCode() const { return masterCode; }

    void set_actif(bool v) { actif = v; }
    void set_desactivable(bool v) { desactivable = v; }
    void set_valeurActivation(int v) { valeurActivation = v; }
    void set_masterCode(int v) { masterCode = v; }
    // The fault concerns the whole station: its lines name "ORVANTA" instead of the board.
    void set_masquerCarte(bool v) { masquerCarte = v; }

    // The activation line (Qt debug output, level 4), with the rule's detail when not empty.
    void activer(const std::string& tag, const std::string& detail) const;
    // The deactivation line (Qt debug output, level 5).
    void desactiver(const std::string& tag) const;

    // The watched register's current value.
    int valeur() const;

private:
    std::string texteLigne(const char* etat) const;

    std::string nom;
    e_codedef_type typeDeDefaut;
    Esclave* psurObjetOrigine;
    bool masquerCarte = false;
    int indiceGroupeParametres;
    int indiceTableauFonctionnement;
    bool actif = false;
    bool desactivable = true;
    int valeurActivation = 0;
    int masterCode = 0;
};

class GestionDefauts : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds PERIODE{50};
    // How long the faults just raised are kept, from the first one raised.
    static constexpr std::chrono::milliseconds FENETRE_NOTIFICATION{5000};
    // The master-code text when no fault counts.
    static constexpr const char* AUCUN_DEFAUT = "0000000000000000000000000000";
    // The master-code text of those bits (0 to 159; others are left out): 40 digits from bit
    // 159 down to bit 0, or AUCUN_DEFAUT without any bit.
    static std::string texteMasterCode(const std::vector<int>& bits);

    // The OCPP manager is only kept.
    explicit GestionDefauts(GestionOCPP* gestionOCPP);
    ~GestionDefauts() override;

    const std::string& get_nom() const { return nom; }
    GestionOCPP* get_gestionOCPP() const { return gestionOCPP; }

    // One evaluation pass over every declared fault.
    Q_INVOKABLE void repetable();
    // Empties the faults just raised once their 5 s window has run out.
    Q_INVOKABLE void testSiEnvoiStatutnotif();

    // Ends process() at once (the station never stops it).
    void arreter() { arret.arreter(); }

    // The declared faults in declaration order (copies, taken under the lock).
    std::deque<CodeDefaut> get_defauts() const;
    // Master codes of the faults just raised, in the order raised.
    std::deque<int> get_masterCodesANotifier() const;
    bool get_notificationEnAttente() const;

signals:
    void finished();
    void sigDefautDetecte();
    void sigCommandebobineAMinima();

public slots:
    void process();
    // Declares a fault of a board: null (and logged) when the register lies outside the
    // board's table C.
    CodeDefaut* creerDefaut(e_codedef_type typeDeDefaut, Esclave* psurObjetOrigine,
                            const std::string& nomDefaut, int indiceGroupeParametres,
                            int indiceTableauFonctionnement);
    std::string getMasterCode_pourDefautsEnListeANotifier();
    std::string getMasterCode(std::deque<CodeDefaut*> psurListeCodesDefauts,
                              get_mcode_type option);
    std::string getMasterCode_pourDefautsActifs();

private:
    void evaluerDefautsPermanents(CodeDefaut& defaut);
    void evaluerDefautsResetables(CodeDefaut& defaut);
    void activer(CodeDefaut& defaut, const RegleDefaut& regle);
    void ajouterDefautANotifier(const CodeDefaut& defaut);
    void viderListeANotifier();
    // The text of a list whose mutex the caller holds.
    static std::string texteDeListe(const std::deque<CodeDefaut*>& liste, get_mcode_type option);

    GestionOCPP* const gestionOCPP;
    std::deque<CodeDefaut*> listeDefauts;
    mutable std::mutex mutexDefauts;
    // The 5 s window runs on the station's monotonic clock from its first fault.
    std::chrono::steady_clock::time_point finNotification{};
    bool notificationEnAttente = false;
    std::deque<CodeDefaut*> listeANotifier;
    mutable std::mutex mutexANotifier;
    const std::string nom = "DEFAUT";
    ArretTravailleur arret;
};
