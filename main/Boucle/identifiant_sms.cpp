#include "Boucle/identifiant_sms.h"

#include "Configuration/etat_global.h"
#include "Configuration/chargepointinfos.h"
#include "common/log.h"
#include "ihm/meg.h"
#include "system/atomic_file.h"
#include "system/station_path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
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

}  // namespace

bool lireFichierTexte(const std::string& nom, std::string& contenu)
{
    const std::string fichier = chemin(nom);
    std::string brut;
    if (fichier.empty() || !plateforme::readFile(fichier, brut))
        return false;
    std::string texte;
    for (const std::string& ligne : lignes(brut))
        texte += ligne;
    if (texte.empty())
        return false;
    contenu = texte;
    journaliser(TAG, NIVEAU_INFO, "le fichier " + nom + ".txt contient " + texteAffichable(texte) +
                                      " (taille " +
                                      std::to_string(texte.size()) + ")");
    return true;
}

void viderFichierTexte(const std::string& nom)
{
    const std::string fichier = chemin(nom);
    // In place, as whoever writes it expects, and for good, so that a power cut cannot hand the
    // identifier over a second time.
    if (!fichier.empty() && !plateforme::truncateFileDurably(fichier))
        journaliser(TAG, NIVEAU_ERREUR, "le fichier " + nom + ".txt ne peut pas etre vidé: " +
                                            std::strerror(errno));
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
    std::string id;
    if (!lireFichierTexte("reception_sms", id))
        return;
    viderFichierTexte("reception_sms");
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
