#pragma once
// Checker of the time-based one-time codes of one key (HOTP over HMAC-SHA-1, 6 digits, of the
// time step). It keeps the codes valid around the current time, those of its last generation,
// and the codes already accepted once, so that a code opens the station only once while it
// stays valid.
//
// A failed generation (empty key, computation error) leaves no valid code: every code of that
// key is then refused until a generation succeeds; the used codes are kept meanwhile, so that a
// code never becomes usable again by a pause of its key. Codes and keys never reach a log line.
//
// Every operation takes the checker's mutex; verifierEtMarquer() generates, checks and marks in
// one step, so two codes typed at the same time can never both take the same code.

#include <cstddef>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

class VerificateurOTP {
public:
    VerificateurOTP();

    // The valid codes: PREV steps before the current one, the current one and NXT after it
    // (window: step length in seconds, 0 counting as 30; origin: time of step 0).
    void generer(int PREV, int NXT, const std::string& cle, time_t maintenant, int fenetre,
                 time_t origine);
    // The code is valid and was never accepted.
    bool verifier(const std::string& code);
    std::vector<std::string> get_codesValides() const;

    struct Resultat {
        bool accepte = false;
        // Refused for having been accepted once already, while still valid.
        bool dejaUtilise = false;
        std::size_t nombreCodes = 0;  // valid codes of the generation
    };
    // Generation at that time (origin 0), check, and marking of an accepted code.
    Resultat verifierEtMarquer(int PREV, int NXT, const std::string& cle, time_t maintenant,
                               int fenetre, const std::string& code);

private:
    void genererVerrouille(int PREV, int NXT, const std::string& cle, time_t maintenant,
                           int fenetre, time_t origine);
    enum class Verdict { Invalide, Valide, DejaUtilise };
    Verdict verifierVerrouille(const std::string& code) const;
    // The codes of count steps from start, or nothing (empty key, count below 1, failure).
    bool serie(std::vector<std::string>& codes, int nombre, time_t debut, int fenetre,
               const std::string& cle, time_t origine) const;

    const std::string nom = "TOTP";
    mutable std::mutex mutex;
    std::vector<std::string> codesValides;
    std::vector<std::string> codesUtilises;
};
