/*
 * Keeps the screen board's registers of group 0 in tables B and C, plus per-lane flags held only
 * in memory. Requests go through a handshake on a pair of registers: passerDemande writes a
 * request value into C until B holds a nonzero answer, and traiterDemande answers in B while C
 * holds that request. Times travel as hours, minutes and seconds in three consecutive B registers.
 */
#include "Cartes/screen_buffer.h"

#include "Configuration/temps_stationnement.h"
#include "Contexte/voiedecharge.h"
#include "Esclaves/esclave.h"
#include "common/log.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

constexpr int GROUPE = 0;
constexpr int B_ESTIMATION = 50;
constexpr int B_PROCHAINE_ESTIMATION = 54;
constexpr int B_LONGUEUR_ID_A_RECOPIER = 28;

}  // namespace

ScreenBuffer::ScreenBuffer(Esclave* carteEcran) : carte(carteEcran)
{
    // Every lane starts available until set_voie_estDispo says otherwise.
    voie_estDispo.fill(true);
}

// Any table letter other than 'B' goes to table C.
void ScreenBuffer::ecrire(char table, int registre, int valeur)
{
    (table == 'B' ? carte->B() : carte->C()).ecrire(GROUPE, registre, valeur);
}

int ScreenBuffer::lire(char table, int registre) const
{
    return (table == 'B' ? carte->B() : carte->C()).lire(GROUPE, registre);
}

void ScreenBuffer::ajouterVoie(VoieDeCharge* voie)
{
    voies.push_back(voie);
    journaliser(tag, NIVEAU_INFO, "Voie " + std::to_string(voie->get_id()) + " added");
}

bool ScreenBuffer::voieEstGeree(unsigned idVoie) const
{
    return std::any_of(voies.begin(), voies.end(),
                       [idVoie](const VoieDeCharge* v) { return v->get_id() == idVoie; });
}

// Called again and again while the request is held: while the answer is 0 the request value is
// rewritten; once nonzero it clears the request and returns the answer once.
int ScreenBuffer::passerDemande(const EchangeEcran& e, bool demandeTenue)
{
    if (!demandeTenue)
        return 0;
    const int reponse = lire('B', e.registreReponse);
    if (reponse == 0) {
        ecrire('C', e.registreDemande, e.valeurDemande);
        return 0;
    }
    ecrire('C', e.registreDemande, 0);
    return reponse;
}

// After the requesting side clears its request, the answer goes back to 0, ready for the next
// exchange; a traiter result of 0 makes it run again on the next call.
void ScreenBuffer::traiterDemande(const EchangeEcran& e, const std::function<int()>& traiter)
{
    if (lire('C', e.registreDemande) != e.valeurDemande)
        ecrire('B', e.registreReponse, 0);
    else if (lire('B', e.registreReponse) == 0)
        ecrire('B', e.registreReponse, traiter());
}

void ScreenBuffer::set_session_TempsSelectionne(const std::string& texte)
{
    ecrire('C', 20, minutesStationnement(texte));
}

std::string ScreenBuffer::get_session_TempsSelectionne() const
{
    return texteStationnement(lire('C', 20));
}

void ScreenBuffer::ecrireTemps(int premierRegistre, const std::string& texte,
                               const char* operation)
{
    // Splits on every colon: "12:34" gives two parts, "1:02:03" three.
    std::vector<std::string> parties(1);
    for (char c : texte) {
        if (c == ':')
            parties.emplace_back();
        else
            parties.back() += c;
    }
    if (parties.size() != 2 && parties.size() != 3) {
        journaliser(tag, NIVEAU_ERREUR,
                    std::string("[") + operation + "] format de temps erroné ");
        return;
    }
    // Two parts are read as minutes and seconds: "12:34" writes 0, 12 and 34; strtol turns an
    // empty or non-numeric part into 0.
    if (parties.size() == 2)
        parties.insert(parties.begin(), std::string());
    for (int i = 0; i < 3; ++i)
        ecrire('B', premierRegistre + i,
               static_cast<int>(std::strtol(parties[static_cast<std::size_t>(i)].c_str(),
                                            nullptr, 10)));
}

std::string ScreenBuffer::lireTemps(int premierRegistre) const
{
    std::string texte;
    for (int i = 0; i < 3; ++i) {
        const int valeur = lire('B', premierRegistre + i);
        if (i > 0)
            texte += ':';
        // Pads single digits: registers 1, 2 and 30 give "01:02:30".
        texte += (valeur <= 9 ? "0" : "") + std::to_string(valeur);
    }
    return texte;
}

void ScreenBuffer::set_chargeDifferee_estimationTemps(const std::string& texte)
{
    ecrireTemps(B_ESTIMATION, texte, "set_chargeDifferee_estimationTemps");
}

std::string ScreenBuffer::get_chargeDifferee_estimationTemps() const
{
    return lireTemps(B_ESTIMATION);
}

void ScreenBuffer::set_chargeDifferee_prochaine_estimationTemps(const std::string& texte)
{
    ecrireTemps(B_PROCHAINE_ESTIMATION, texte, "set_chargeDifferee_prochaine_estimationTemps");
}

std::string ScreenBuffer::get_chargeDifferee_prochaine_estimationTemps() const
{
    return lireTemps(B_PROCHAINE_ESTIMATION);
}

void ScreenBuffer::set_session_ID_aRecopier(const std::string& texte)
{
    session_ID_aRecopier = texte;
    // Only the length goes to the board; the text stays in this object.
    ecrire('B', B_LONGUEUR_ID_A_RECOPIER, static_cast<int>(texte.size()));
}

void ScreenBuffer::set_session_ID_connecteurs_selectionnable(const bool* valeurs)
{
    // The caller's array must hold at least NOMBRE_VOIES entries; the getters copy the whole
    // stored array into theirs.
    std::copy_n(valeurs, NOMBRE_VOIES, session_ID_connecteurs_selectionnable.begin());
}

void ScreenBuffer::get_session_ID_connecteurs_selectionnable(bool* valeurs) const
{
    std::copy(session_ID_connecteurs_selectionnable.begin(),
              session_ID_connecteurs_selectionnable.end(), valeurs);
}

void ScreenBuffer::set_voie_estDispo(const bool* valeurs)
{
    std::copy_n(valeurs, NOMBRE_VOIES, voie_estDispo.begin());
}

void ScreenBuffer::get_voie_estDispo(bool* valeurs) const
{
    std::copy(voie_estDispo.begin(), voie_estDispo.end(), valeurs);
}

void ScreenBuffer::set_voie_estEnCharge(const bool* valeurs)
{
    std::copy_n(valeurs, NOMBRE_VOIES, voie_estEnCharge.begin());
}

void ScreenBuffer::get_voie_estEnCharge(bool* valeurs) const
{
    std::copy(voie_estEnCharge.begin(), voie_estEnCharge.end(), valeurs);
}
