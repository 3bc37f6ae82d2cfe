#pragma once
// The saved-charge file of one charging lane: one line that describes the running charge, so
// that after a power loss the start-up can close its transaction, stop its energy-management
// session and start it again.
//
//   charge voie <lane> id <idTag> pmax <W> tid <transaction> meterStop <Wh> parentID <id|NR>
//   timestamp <epoch s> sessionRef <reference> [stop <reason>]
//
// on one line, fields separated by one blank, no line end. A charge that has ended (its
// sequence closed it: the vehicle left or the charge was stopped) and whose StopTransaction is
// not yet in the saved requests carries "stop" and the reason's code: meterStop and timestamp
// are then those of its end, and the restoration sends that StopTransaction rather than a
// PowerLoss one, and does not restart the charge. A line without it (every line written before
// it existed) is a charge that was running. The energy is written as whole Wh
// (rounded up, never an exponent) and read back exactly. The text fields (idTag, parent id,
// session reference) are percent-encoded when they hold a blank, a control character, "#" or
// "%", so that no idTag can shift the fields or hide the line; reading decodes them. Whatever
// the texts hold, what is written reads back the same:
//
// - an empty idTag or parent id is written as a bare "%" (which no encoded text can be), so
//   the field is never empty and the line stays readable; the lane itself gives "NR" for a
//   charge without parent id, which is written and read back as it is;
// - an empty session reference is written "NR" (a charge whose session never got a reference
//   from the energy-management service is still saved, and its StopTransaction can be sent
//   after a restart) and "NR" reads back as no reference, as in the files written so far; a
//   reference that is "NR" itself is written with its first letter encoded ("%4ER").
//
// The path given is the station path ("/home/root/charge_save_12.txt"); the file itself lies
// under the station root. Writes replace the file atomically, under a lock per path, so a power
// cut or a second writer of the same lane leaves either the old or the new line.

#include <optional>
#include <string>

class ChargeSauvegardee {
public:
    explicit ChargeSauvegardee(const std::string& chemin);

    // What a write puts in the file.
    struct Donnees {
        unsigned voie = 0;
        std::string id;
        unsigned pmax = 0;
        unsigned tid = 0;
        double meterStop = 0;  // Wh
        std::string parentID;
        std::string sessionRef;
        long timestamp = 0;  // seconds since 1970
        // The stop reason of a charge that has ended; none for a running charge.
        std::optional<int> raisonArret;
    };
    // True once the line is on disk; otherwise the file keeps what it held and the failure is
    // logged.
    bool ecrire(const Donnees& donnees);
    // True when a valid line was read; the fields then hold it.
    bool lire();
    // Empties the file (length 0) for good, with no new inode nor free block needed: the file
    // stays. False, logged at the error level, when it cannot be emptied. Failures that repeat,
    // of writes and emptyings alike, are logged at most once a minute with their count.
    bool effacer();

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
    // The stop reason of a charge that had ended; -1 for a charge that was running.
    int get_raisonArret() const { return raisonArret; }
    const std::string& get_chemin() const { return chemin; }

    // The encoding of the text fields, shared with the tests.
    static std::string encoderChamp(const std::string& texte);
    static std::string decoderChamp(const std::string& champ);
    // The placeholder written for an empty session reference.
    static constexpr const char* kSansValeur = "NR";
    // The field written for an empty idTag or parent id.
    static constexpr const char* kChampVide = "%";

private:
    bool lireLigne(const std::string& ligne);
    // The session reference's field: "NR" for none.
    static std::string encoderReference(const std::string& reference);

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
    int raisonArret = -1;
};
