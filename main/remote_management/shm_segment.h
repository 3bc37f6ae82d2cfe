#pragma once
// The station's handle on the shared-memory segment into which the SMS decoder (smsunpack -m
// <name> -l <lock>) writes each decoded command, with the lock file through which both take
// turns. The segment holds one record: a text ended by a 0 byte, its first byte 0 when there is
// none. The decoder creates it (mode 0600, 501 bytes) when the station has not already.
//
// Before mapping, the segment is checked with fstat: it must belong to this process's user,
// give no access to anyone else and be 501 bytes long (an empty one, just created by either
// side, is brought to that size). A segment shorter than the mapping would end the program with
// SIGBUS at the first access; one that others may write is not a source of commands.
//
// The segment is left in place at the end (its name is not removed), as the decoder leaves it:
// a decoder run meanwhile writes into the one that the next start of the station reads.

#include "system/verrou_fichier.h"

#include <cstddef>
#include <memory>
#include <string>

class SHMSegment {
public:
    // tag: log tag of the segment's lines; nom: the shared-memory object's name; cheminVerrou:
    // the lock file shared with the decoder.
    SHMSegment(std::string tag, std::string nom, std::string cheminVerrou);
    // Releases the lock (lines under "SHLOCK"), unmaps the segment and closes it.
    virtual ~SHMSegment();
    SHMSegment(const SHMSegment&) = delete;
    SHMSegment& operator=(const SHMSegment&) = delete;

    // ouvrir(), projeter(), controler_projection(): true when the segment is open, checked,
    // mapped and its lock object created; false at the first step that fails.
    bool initialiser();
    // Opens (creating it, mode 0600, when missing) and checks owner and mode; the open flag.
    bool ouvrir();
    // Maps the segment; the base maps nothing.
    virtual void projeter();
    // The mapping exists: logs its size and creates the lock object.
    bool controler_projection();

    // The segment is still as long as the mapping (no other process shrank it), so reading it
    // cannot end the program with SIGBUS.
    bool tailleIntacte() const;

    bool estOuvert() const { return ouvert; }
    char* get_projection() const { return projection; }
    std::size_t get_taille() const { return taille; }
    plateforme::VerrouFichier* get_verrou() const { return verrou.get(); }
    const std::string& get_nom() const { return nom; }

protected:
    void log(int niveau, const std::string& texte) const;

    const std::string tag;
    bool ouvert = false;
    const std::string nom;
    const std::string cheminVerrou;
    int descripteur = -1;
    std::size_t taille = 0;
    std::unique_ptr<plateforme::VerrouFichier> verrou;
    char* projection = nullptr;
};

// The kind sized for the decoder's record.
class SHMSegment_BCommands : public SHMSegment {
public:
    static constexpr std::size_t TAILLE = 501;

    using SHMSegment::SHMSegment;

    // Checks the size (fstat): 501 bytes, or 0 then brought to 501; then maps it shared,
    // readable and writable. Any other size is refused and nothing is mapped.
    void projeter() override;
};
