#include "Boucle/identifiant_sms.h"

#include "Configuration/etat_global.h"
#include "Configuration/chargepointinfos.h"
#include "common/echecs_repetes.h"
#include "common/log.h"
#include "ihm/meg.h"
#include "system/atomic_file.h"
#include "system/station_path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

const char* const TAG = "CTX";

bool nomValide(const std::string& nom)
{
    if (nom.empty())
        return false;
    for (const char c : nom) {
        const bool permis = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!permis)
            return false;
    }
    return true;
}

// The file's path, or empty (with a log line) when the base name is not allowed.
std::string chemin(const std::string& nom)
{
    if (!nomValide(nom)) {
        journaliser(TAG, NIVEAU_ERREUR, "fichier d'identifiants \"" + nom + "\" refusé (nom)");
        return {};
    }
    return plateforme::stationPath("/home/root/" + nom + ".txt");
}

// The lines of a file's text, without their ends (LF or CRLF).
std::vector<std::string> lignes(const std::string& texte)
{
    std::vector<std::string> liste;
    std::size_t debut = 0;
    while (debut < texte.size()) {
        std::size_t fin = texte.find('\n', debut);
        if (fin == std::string::npos)
            fin = texte.size();
        liste.push_back(texte.substr(debut, fin - debut));
        retirerRetourChariot(liste.back());
        debut = fin + 1;
    }
    return liste;
}

// The file's lines joined, without log; false for a missing or unreadable file.
bool lireLignesJointes(const std::string& nom, std::string& texte)
{
    const std::string fichier = chemin(nom);
    std::string brut;
    if (fichier.empty() || !plateforme::readFile(fichier, brut))
        return false;
    texte.clear();
    for (const std::string& ligne : lignes(brut))
        texte += ligne;
    return true;
}

// The failures to empty each file: the SMS step tries every 100 ms, so they are logged when they
// start, then a minute apart with their count.
void noterVidage(const std::string& nom, bool vide)
{
    static std::mutex verrou;
    static std::map<std::string, EchecsRepetes> echecs;
    const std::string raison = vide ? std::string() : std::strerror(errno);
    std::lock_guard<std::mutex> garde(verrou);
    echecs[nom].noter(vide, TAG,
                      "le fichier " + nom + ".txt ne peut pas etre vidé - ECHEC: " + raison);
}

}  // namespace

bool lireFichierTexte(const std::string& nom, std::string& contenu)
{
    std::string texte;
    if (!lireLignesJointes(nom, texte) || texte.empty())
        return false;
    contenu = texte;
    journaliser(TAG, NIVEAU_INFO, "le fichier " + nom + ".txt contient " + texteAffichable(texte) +
                                      " (taille " +
                                      std::to_string(texte.size()) + ")");
    return true;
}

bool viderFichierTexte(const std::string& nom)
{
    const std::string fichier = chemin(nom);
    if (fichier.empty())
        return false;
    // In place, as whoever writes it expects, and for good, so that a power cut cannot hand the
    // identifier over a second time.
    const bool vide = plateforme::truncateFileDurably(fichier);
    noterVidage(nom, vide);
    return vide;
}

bool test_ID_estEnListe(const std::string& id, const std::string& nom)
{
    const std::string fichier = chemin(nom);
    std::string contenu;
    if (fichier.empty() || !plateforme::readFile(fichier, contenu)) {
        journaliser(TAG, NIVEAU_ERREUR, "[test_ID_estEnListe] Impossible d'ouvrir le fichier " +
                                            nom + ".txt en lecture");
        return false;
    }
    const std::vector<std::string> liste = lignes(contenu);
    return std::find(liste.begin(), liste.end(), id) != liste.end();
}

void lireIdentifiantSMS(MEG& meg)
{
    const ChargePointInfos* infos = get_infosBorne();
    if (infos == nullptr || !infos->get_sms_enable())
        return;
    // The text of the file that could not be emptied, its identifier already handed (or
    // refused): read again, it is the same SMS, so the step only tries again to empty the file.
    // The step runs on the context thread alone.
    static std::string nonVide;
    std::string texte;
    if (!nonVide.empty() && lireLignesJointes("reception_sms", texte) && texte == nonVide) {
        if (viderFichierTexte("reception_sms"))
            nonVide.clear();
        return;
    }
    nonVide.clear();
    std::string id;
    if (!lireFichierTexte("reception_sms", id))
        return;
    if (!viderFichierTexte("reception_sms"))
        nonVide = id;
    bool controle = false;
    for (const unsigned char c : id)
        controle = controle || c < 0x20 || c == 0x7f;
    if (id.size() > LONGUEUR_MAX_ID_SMS || controle) {
        journaliser(TAG, NIVEAU_ERREUR,
                    "identifiant reçu par SMS refusé (plus de " +
                        std::to_string(LONGUEUR_MAX_ID_SMS) +
                        " caractères ou caractère de contrôle)");
        return;
    }
    meg.set_sms_ID(id);
}
