/*
 * Generates the time-based codes of one key through liboath around a given time and decides
 * whether a typed code is among them and not yet accepted. serie computes consecutive steps;
 * genererVerrouille joins the earlier steps to the current and later ones, replaces the valid list
 * and keeps only the used codes still in it; verifierVerrouille classifies a code against both
 * lists. Each public method takes the mutex and calls the locked versions, so verifierEtMarquer
 * generates, checks and marks within one critical section.
 */
#include "identification/verificateur_otp.h"

#include "common/log.h"

#include <liboath/oath.h>

#include <algorithm>

namespace {

constexpr unsigned CHIFFRES = 6;
constexpr int FENETRE_PAR_DEFAUT = 30;

bool contient(const std::vector<std::string>& liste, const std::string& code)
{
    return std::find(liste.begin(), liste.end(), code) != liste.end();
}

void initialiserOath()
{
    // oath_init runs once per process, however many checkers are built, because the once flag is
    // shared by every instance.
    static std::once_flag fait;
    std::call_once(fait, [] { oath_init(); });
}

}  // namespace

VerificateurOTP::VerificateurOTP()
{
    initialiserOath();
}

bool VerificateurOTP::serie(std::vector<std::string>& codes, int nombre, time_t debut, int fenetre,
                            const std::string& cle, time_t origine) const
{
    if (nombre < 1 || cle.empty())
        return false;
    // The key text with its terminating zero byte is the HMAC key.
    const unsigned pas = static_cast<unsigned>(fenetre == 0 ? FENETRE_PAR_DEFAUT : fenetre);
    // Step i asks for the code of time debut + i·fenetre: with debut 1000 and fenetre 30, three
    // steps ask for 1000, 1030 and 1060.
    for (int i = 0; i < nombre; ++i) {
        char code[CHIFFRES + 1] = {};
        const int rc = oath_totp_generate(cle.c_str(), cle.size() + 1,
                                          debut + static_cast<time_t>(i) * fenetre, pas, origine,
                                          CHIFFRES, code);
        // One failing step aborts the whole series; the codes already appended stay in the
        // caller's vector, which genererVerrouille then drops because failure is reported.
        if (rc != OATH_OK) {
            journaliser(nom, NIVEAU_ERREUR, oath_strerror(rc));
            return false;
        }
        codes.emplace_back(code);
    }
    return true;
}

void VerificateurOTP::genererVerrouille(int PREV, int NXT, const std::string& cle,
                                        time_t maintenant, int fenetre, time_t origine)
{
    std::vector<std::string> codes;
    // Example: PREV 2, fenetre 30, maintenant 1000 gives codes for 940 and 970, then NXT+1 codes
    // from 1000. PREV below 1 makes this call fail on its count, which the next test lets through.
    bool existe = serie(codes, PREV, maintenant - static_cast<time_t>(fenetre) * PREV, fenetre,
                        cle, origine);
    if (existe || PREV < 1) {
        // Without previous steps the series is the current step and those after it.
        std::vector<std::string> suite;
        const bool suiteExiste = serie(suite, NXT + 1, maintenant, fenetre, cle, origine);
        codes.insert(codes.end(), suite.begin(), suite.end());
        existe = suiteExiste;
    }
    if (!existe) {
        // No generation: no code of this key stays valid; the used ones stay remembered.
        codesValides.clear();
        return;
    }
    codesValides = std::move(codes);
    // Used codes that are no longer valid are dropped, so the used list only holds codes that
    // could still be typed.
    std::vector<std::string> encoreValides;
    for (const std::string& code : codesUtilises)
        if (contient(codesValides, code))
            encoreValides.push_back(code);
    codesUtilises = std::move(encoreValides);
}

void VerificateurOTP::generer(int PREV, int NXT, const std::string& cle, time_t maintenant,
                              int fenetre, time_t origine)
{
    std::lock_guard<std::mutex> verrou(mutex);
    genererVerrouille(PREV, NXT, cle, maintenant, fenetre, origine);
}

VerificateurOTP::Verdict VerificateurOTP::verifierVerrouille(const std::string& code) const
{
    if (!contient(codesValides, code))
        return Verdict::Invalide;
    // The log line shows only one asterisk per character of the code.
    if (contient(codesUtilises, code)) {
        journaliser(nom, NIVEAU_INFO,
                    std::string(code.size(), '*') + " a déjà été utilisé dans le passé - refusé");
        return Verdict::DejaUtilise;
    }
    return Verdict::Valide;
}

bool VerificateurOTP::verifier(const std::string& code)
{
    std::lock_guard<std::mutex> verrou(mutex);
    return verifierVerrouille(code) == Verdict::Valide;
}

std::vector<std::string> VerificateurOTP::get_codesValides() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return codesValides;
}

VerificateurOTP::Resultat VerificateurOTP::verifierEtMarquer(int PREV, int NXT,
                                                             const std::string& cle,
                                                             time_t maintenant, int fenetre,
                                                             const std::string& code)
{
    std::lock_guard<std::mutex> verrou(mutex);
    // Origin 0: the steps are counted from the epoch.
    genererVerrouille(PREV, NXT, cle, maintenant, fenetre, 0);
    Resultat resultat;
    resultat.nombreCodes = codesValides.size();
    const Verdict verdict = verifierVerrouille(code);
    resultat.accepte = verdict == Verdict::Valide;
    resultat.dejaUtilise = verdict == Verdict::DejaUtilise;
    // Marking under the same lock as the check means an identical code checked right after is seen
    // as already used.
    if (resultat.accepte)
        codesUtilises.push_back(code.substr(0, CHIFFRES));
    return resultat;
}
