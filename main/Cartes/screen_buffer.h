#pragma once
// The exchange buffer between the two sides of the screen session, both stepped by the main
// loop on the context thread: the context side answers (table B of the screen board "scrn0",
// group 0) and the screen side carries the state machine's requests (table C, group 0). No bus
// reads or writes that board: its tables are only this buffer's store. Texts, a few values and
// the three per-lane arrays (lane ids 0 to 89) are held here.
//
// Each request follows one handshake: the screen side sets the request register while the
// state machine holds its request and no answer is there; the context side acts once on a
// request without answer and writes the answer; the screen side hands a non-zero answer to the
// state machine and clears the request; the context side then clears the answer. A request is
// answered within two passes (passerDemande and traiterDemande below).
//
// Context thread only: no lock.

#include <array>
#include <functional>
#include <string>
#include <vector>

class Esclave;
class VoieDeCharge;

// A request register of table C (set to valeurDemande) and its answer register of table B.
struct EchangeEcran {
    int registreDemande;
    int valeurDemande;
    int registreReponse;
};

class ScreenBuffer {
public:
    static constexpr std::size_t NOMBRE_VOIES = 90;
    using TableVoies = std::array<bool, NOMBRE_VOIES>;

    // The four commands and the validation of the session's user ID.
    static constexpr EchangeEcran DEMANDE_START{21, 1, 7};
    static constexpr EchangeEcran DEMANDE_STOP{21, 2, 8};
    static constexpr EchangeEcran DEMANDE_ANNULATION{22, 1, 58};
    static constexpr EchangeEcran DEMANDE_SAUVEGARDE{23, 1, 59};
    static constexpr EchangeEcran DEMANDE_VALIDATION{18, 1, 9};

    // The screen board; the buffer writes no register of it here.
    explicit ScreenBuffer(Esclave* carteEcran);

    void ajouterVoie(VoieDeCharge* voie);
    bool voieEstGeree(unsigned idVoie) const;
    const std::vector<VoieDeCharge*>& get_voies() const { return voies; }

    // Screen side, once per pass for one request that the state machine holds or not: the
    // answer to hand to the state machine, 0 while there is none. A non-zero answer closes the
    // request: the caller drops the state machine's request, the request register is cleared.
    int passerDemande(const EchangeEcran& echange, bool demandeTenue);
    // Context side, once per pass: a request without answer is handled once by traiter, whose
    // result becomes the answer (0: still pending); a withdrawn request clears its answer.
    void traiterDemande(const EchangeEcran& echange, const std::function<int()>& traiter);

// Accessors of one register: a setter stores its argument (a bool as 0 or 1), a getter returns
// the register (a bool getter whether it is non-zero).
#define SCRBUF_ENTIER(table, registre, champ)                                   \
    void set_##champ(int valeur) { ecrire(table, registre, valeur); }           \
    int get_##champ() const { return lire(table, registre); }
#define SCRBUF_BOOLEEN(table, registre, champ)                                  \
    void set_##champ(bool valeur) { ecrire(table, registre, valeur ? 1 : 0); }  \
    bool get_##champ() const { return lire(table, registre) != 0; }

    SCRBUF_ENTIER('B', 0, etatARU)
    SCRBUF_BOOLEEN('B', 1, registreEcran1)
    SCRBUF_BOOLEEN('B', 2, boot_termine)
    SCRBUF_ENTIER('B', 7, commande_start_traitee)
    SCRBUF_ENTIER('B', 8, commande_stop_traitee)
    SCRBUF_ENTIER('B', 9, session_ID_valide)
    SCRBUF_BOOLEEN('B', 11, session_ID_recopiable)
    SCRBUF_ENTIER('B', 29, session_VoieSelectionnee_permise)
    SCRBUF_ENTIER('B', 30, session_VoieSelectionnee_independante)
    SCRBUF_BOOLEEN('B', 31, charge_estEnCours)
    SCRBUF_ENTIER('B', 32, charge_sessionID_correspond)
    SCRBUF_ENTIER('B', 33, charge_voie)
    SCRBUF_BOOLEEN('B', 37, charge_confirmeeLancee)
    SCRBUF_BOOLEEN('B', 38, charge_interrompue)
    SCRBUF_BOOLEEN('B', 39, charge_confirmeeTerminee)
    SCRBUF_ENTIER('B', 40, chargeIndep_sessionID_correspond)
    SCRBUF_ENTIER('B', 41, chargeIndep_voie)
    SCRBUF_BOOLEEN('B', 45, chargeIndep_confirmeeLancee)
    SCRBUF_BOOLEEN('B', 46, chargeIndep_interrompue)
    SCRBUF_BOOLEEN('B', 47, chargeIndep_confirmeeTerminee)
    SCRBUF_ENTIER('B', 48, chargeDifferee_sessionID_correspond)
    SCRBUF_ENTIER('B', 49, chargeDifferee_voie)
    SCRBUF_ENTIER('B', 53, chargeDifferee_position)
    SCRBUF_ENTIER('B', 57, chargeDifferee_prochaine_position)
    SCRBUF_ENTIER('B', 58, chargeDifferee_annulee)
    SCRBUF_ENTIER('B', 59, chargeDifferee_sauvegardee)
    SCRBUF_ENTIER('B', 60, session_ID_message_CODE)
    SCRBUF_ENTIER('B', 61, session_ID_message_ID)
    SCRBUF_ENTIER('B', 62, session_ID_message_PASS)
    SCRBUF_BOOLEEN('B', 63, chargeIndep_dispo_existe)
    SCRBUF_ENTIER('C', 17, session_ID_recopie)
    SCRBUF_BOOLEEN('C', 18, session_ID_valider)
    SCRBUF_ENTIER('C', 19, session_VoieSelectionnee)
    SCRBUF_BOOLEEN('C', 22, chargeDifferee_annuler)
    SCRBUF_BOOLEEN('C', 23, chargeDifferee_sauvegarder)
#undef SCRBUF_ENTIER
#undef SCRBUF_BOOLEEN

    // Start and stop share C21: 1 start, 2 stop, 0 none.
    void set_commandeCharge_start(bool valeur) { ecrire('C', 21, valeur ? 1 : 0); }
    void set_commandeCharge_stop(bool valeur) { ecrire('C', 21, valeur ? 2 : 0); }
    bool get_commandeCharge_start() const { return lire('C', 21) == 1; }
    bool get_commandeCharge_stop() const { return lire('C', 21) == 2; }

    // C20 holds the selected charge time in minutes: "5 min" .. "45 min", "1 h", "2 h"; any
    // other text stores 0, any other code reads as the empty text.
    void set_session_TempsSelectionne(const std::string& texte);
    std::string get_session_TempsSelectionne() const;

    // Hours, minutes and seconds (B50-B52, B54-B56) from "hh:mm:ss" or "mm:ss", read between
    // the colons; a text with another count of colons is logged and changes nothing. The
    // getters write each part with two digits at least.
    void set_chargeDifferee_estimationTemps(const std::string& texte);
    std::string get_chargeDifferee_estimationTemps() const;
    void set_chargeDifferee_prochaine_estimationTemps(const std::string& texte);
    std::string get_chargeDifferee_prochaine_estimationTemps() const;

    // The ID offered for copy into the session: the offered text (its length in B28), and the
    // pending offer it comes from.
    void set_session_ID_aRecopier(const std::string& texte);
    const std::string& get_session_ID_aRecopier() const { return session_ID_aRecopier; }
    void set_id_aRecopier(const std::string& texte) { id_aRecopier = texte; }
    const std::string& get_id_aRecopier() const { return id_aRecopier; }

    void set_session_ID(const std::string& texte) { session_ID = texte; }
    const std::string& get_session_ID() const { return session_ID; }
    void set_enARU_resetable(bool v) { enARU_resetable = v; }
    bool get_enARU_resetable() const { return enARU_resetable; }
    void set_enARU_nonResetable(bool v) { enARU_nonResetable = v; }
    bool get_enARU_nonResetable() const { return enARU_nonResetable; }
    void set_session_ID_puissanceMax(unsigned v) { session_ID_puissanceMax = v; }
    unsigned get_session_puissanceMax() const { return session_ID_puissanceMax; }
    void set_session_parentId(const std::string& texte) { session_parentId = texte; }
    const std::string& get_session_parentId() const { return session_parentId; }
    // The kind of the validated user ID, as the ID validation reports it.
    void set_session_ID_type(int type) { session_ID_type = type; }
    int get_session_ID_type() const { return session_ID_type; }
    // What the validation said of a refusal (e_id_refus), as it reports it.
    void set_session_ID_refus(int refus) { session_ID_refus = refus; }
    int get_session_ID_refus() const { return session_ID_refus; }

    // The per-lane arrays, indexed by lane id: copied from and into the caller's 90 entries.
    void set_session_ID_connecteurs_selectionnable(const bool* valeurs);
    void get_session_ID_connecteurs_selectionnable(bool* valeurs) const;
    void set_voie_estDispo(const bool* valeurs);
    void get_voie_estDispo(bool* valeurs) const;
    void set_voie_estEnCharge(const bool* valeurs);
    void get_voie_estEnCharge(bool* valeurs) const;

private:
    void ecrire(char table, int registre, int valeur);
    int lire(char table, int registre) const;
    void ecrireTemps(int premierRegistre, const std::string& texte, const char* operation);
    std::string lireTemps(int premierRegistre) const;

    Esclave* const carte;
    std::vector<VoieDeCharge*> voies;
    std::string session_ID;
    bool enARU_resetable = false;
    bool enARU_nonResetable = false;
    unsigned session_ID_puissanceMax = 0;
    std::string session_parentId;
    TableVoies session_ID_connecteurs_selectionnable{};
    int session_ID_type = 1;
    int session_ID_refus = 0;
    TableVoies voie_estDispo;
    TableVoies voie_estEnCharge{};
    std::string session_ID_aRecopier;
    std::string id_aRecopier;
    const std::string tag = "SCRBUF";
};
