#pragma once
// The saved-charge file of one charging lane: one line that describes the running charge, so
// that after a power loss the start-up can close its transaction, stop its energy-management
// session and start it again.
//
//   charge voie <lane> id <idTag> pmax <W> tid <transaction> meterStop <Wh> parentID <id|NR>
//   timestamp <epoch s> sessionRef <reference>
//
// on one line, fields separated by one blank, no line end. The energy is written as whole Wh
// (rounded up, never an exponent) and read back exactly. The text fields (idTag, parent id,
// session reference) are percent-encoded when they hold a blank, a control character, "#" or
// "%", so that no idTag can shift the fields or hide the line; reading decodes them.
//
// "NR" stands for an empty parent id or session reference: the writer puts it in their place,
// so a charge whose session has no reference (the energy-management service never gave one) is
// still saved and read back, and its StopTransaction can be sent after a restart. Read back,
// the parent id keeps "NR" (the charge record turns it into none) and the session reference is
// empty again.
//
// The path given is the station path ("/home/root/charge_save_12.txt"); the file itself lies
// under the station root. Writes replace the file atomically, under a lock per path, so a power
// cut or a second writer of the same lane leaves either the old or the new line.

#include <string>

class ChargeSauvegardee {
public:
    explicit ChargeSauvegardee(const std::string& chemin);

    void ecrire(unsigned voie, const std::string& id, unsigned pmax, unsigned tid, double meterStop,
                const std::string& parentID, const std::string& sessionRef);
    // True when a valid line was read; the fields then hold it.
    bool lire();
    // Empties the file (length 0); the file stays.
    void effacer();

    unsigned get_voie() const { return voie; }
    std::string get_id() const { return id; }
    std::string get_parentID() const { return parentID; }
    unsigned get_pmax() const { return pmax; }
    unsigned get_tid() const { return tid; }
    double get_meterStop() const { return meterStop; }
    int get_meterStopArrondi() const { return meterStopArrondi; }
    long get_timestamp() const { return timestamp; }
    // Empty when the file held the placeholder "NR".
    std::string get_sessionRef() const { return sessionRef; }
    const std::string& get_chemin() const { return chemin; }

    // The encoding of the text fields, shared with the tests.
    static std::string encoderChamp(const std::string& texte);
    static std::string decoderChamp(const std::string& champ);
    // The placeholder written for an empty parent id or session reference.
    static constexpr const char* kSansValeur = "NR";

private:
    bool lireLigne(const std::string& ligne);

    std::string tag = "TMP";
    std::string chemin;
    unsigned voie = 0;
    std::string id;
    std::string parentID;
    unsigned pmax = 0;
    unsigned tid = 0;
    double meterStop = 0;
    int meterStopArrondi = 0;
    long timestamp = 0;
    std::string sessionRef;
};
