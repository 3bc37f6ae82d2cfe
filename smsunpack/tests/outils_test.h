#pragma once
// Helpers of the smsunpack tests: the message encoder oracle (tests/sms_encoder.py, Python with
// zlib.crc32), the program run as a process, temporary folders, shared-memory segments and a
// second process that holds the lock file.

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace test_sms {

// One message built by the oracle.
struct MessageOracle {
    std::string hexa;             // the 280 hexadecimal characters
    std::uint32_t crc = 0;        // zlib's CRC-32 of the data bits
    std::uint32_t crc_enveloppe = 0;  // the envelope's CRC-32 field (byte-swapped)
    int d = 0;                    // data bits covered: 255 + the declared sizes
};

// Encodes each JSON object (see sms_encoder.py) in one run of the oracle.
std::vector<MessageOracle> encoder_tous(const std::vector<std::string>& objets);
MessageOracle encoder(const std::string& objet);

// A JSON string literal for the text (7-bit characters, control characters escaped).
std::string json(const std::string& texte);

// smsunpack run as a process: standard output and standard error merged.
struct Execution {
    int statut = -1;
    std::string sortie;
    std::chrono::milliseconds duree{0};
};
Execution executer(const std::vector<std::string>& arguments);

// A fresh folder under the system's temporary folder, removed with everything in it.
class DossierTemporaire {
public:
    DossierTemporaire();
    ~DossierTemporaire();
    const std::string& chemin() const { return chemin_; }
    std::string operator/(const std::string& nom) const { return chemin_ + "/" + nom; }

private:
    std::string chemin_;
};

// A segment name unique to this process and call; unlinked by the destructor.
class NomSegment {
public:
    NomSegment();
    ~NomSegment();
    const std::string& nom() const { return nom_; }

private:
    std::string nom_;
};

// The whole content of a segment (empty when it does not exist), and its mode bits.
std::string lire_segment(const std::string& nom, mode_t* mode = nullptr);
// Creates the segment with `taille` bytes and writes `contenu` at its start.
void remplir_segment(const std::string& nom, const std::string& contenu, std::size_t taille);

std::string lire_fichier(const std::string& chemin);
void ecrire_fichier(const std::string& chemin, const std::string& contenu, mode_t mode = 0644);
bool existe(const std::string& chemin);
mode_t mode_fichier(const std::string& chemin);

// A child process that takes the lockf() lock of the file (creating it) and keeps it for
// `duree` (zero: until stopped). The constructor returns once the lock is held.
class DetenteurVerrou {
public:
    DetenteurVerrou(const std::string& chemin, std::chrono::milliseconds duree);
    ~DetenteurVerrou();
    void arreter();

private:
    pid_t pid_ = -1;
};

// Lines of the output that contain the text.
int compter(const std::string& sortie, const std::string& texte);
bool contient(const std::string& sortie, const std::string& texte);
// The output with every line prefix "[dd/mm/yyyy - hh:mm:ss] [SMSUNPACK] " removed, so that
// tests can look for whole lines: each line of the result is the text of one console line.
std::string sans_entetes(const std::string& sortie);
bool contient_ligne(const std::string& sortie, const std::string& ligne);

}  // namespace test_sms
