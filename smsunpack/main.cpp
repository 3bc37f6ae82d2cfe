// smsunpack: decodes one received SMS command message given in hexadecimal, checks its CRC-32
// and exports the decoded command to a text file and/or a shared-memory segment guarded by a
// lock file. See docs/smsunpack.md for the exit statuses and the decisions.

#include "decodeur_sms.h"
#include "journal_sms.h"

#include "system/clock.h"
#include "system/station_path.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

const char* const FICHIER_PAR_DEFAUT = "/home/root/sms.txt";
constexpr long ATTENTE_EXPORT_MAX_S = 5;
constexpr auto PAS_ATTENTE = std::chrono::milliseconds(100);

// The text padded with blanks to 75 characters (counted as UTF-8 code points).
std::string ligne_usage(const std::string& texte)
{
    std::size_t caracteres = 0;
    for (const unsigned char c : texte)
        if ((c & 0xC0u) != 0x80u)
            ++caracteres;
    return texte + std::string(caracteres < 75 ? 75 - caracteres : 0, ' ');
}

void afficher_usage()
{
    journal_sms_nu(ligne_usage("[ ***  Arguments:"));
    journal_sms_nu(ligne_usage("[  -v                            afficher version"));
    journal_sms_nu(ligne_usage("[  -i  (ou --input)              puis chaine (hex) à décoder"));
    journal_sms_nu(ligne_usage("[ ***  Facultatif:"));
    journal_sms_nu(ligne_usage("[  -o  (ou --outputfile)         puis chemin vers fichier de sortie"));
    journal_sms_nu(ligne_usage("[  -m  (ou --sharedmemory)       puis chemin vers mémoire partagée"));
    journal_sms_nu(ligne_usage("[  -l  (ou --sharedmemorylock)   puis chemin vers lock de mémoire partagée"));
}

long secondes_maintenant()
{
    return static_cast<long>(
        std::chrono::system_clock::to_time_t(plateforme::horloge().wall()));
}

}  // namespace

int main(int argc, char** argv)
{
    journal_sms("[KORVALEN] Décryptage des SMS");
    journal_sms(std::string("[KORVALEN] Version: ") + "Z000352QH0");

    std::string entree;
    std::string fichier;
    std::string segment;
    std::string chemin_lock;

    for (int i = 0; i < argc; ++i) {
        const std::string mot = argv[i];
        // An option that needs a value but stands last on the line is treated as absent.
        const bool valeur_suit = i + 1 < argc;
        if (mot == "-v")
            return SMS_ARRET;
        if (mot == "-h" || mot == "--help") {
            afficher_usage();
            return SMS_ARRET;
        }
        if (mot == "-i" || mot == "--input") {
            if (!valeur_suit)
                continue;
            entree = argv[++i];
            journal_sms("[-] entrée: chaine de caractère (" + entree.substr(0, 4) + "...)");
        } else if (mot == "-o" || mot == "--outputfile") {
            if (!valeur_suit)
                continue;
            fichier = argv[++i];
            journal_sms("[-] sortie: fichier (" + fichier + ")");
        } else if (mot == "-m" || mot == "--sharedmemory") {
            if (!valeur_suit)
                continue;
            segment = argv[++i];
            journal_sms("[-] sortie: mémoire partagée (" + segment + ")");
        } else if (mot == "-l" || mot == "--sharedmemorylock") {
            if (!valeur_suit)
                continue;
            chemin_lock = argv[++i];
            journal_sms("[-] sortie: mémoire partagée - lock (" + chemin_lock + ")");
        }
    }

    if (entree.empty()) {
        journal_sms("[x] entrée: chaine manquante - arret");
        journal_sms("[x] donner le message avec -i <280 caractères hexadécimaux> (-h: toutes les options)");
        return SMS_ARRET;
    }
    if (fichier.empty() && segment.empty()) {
        fichier = plateforme::stationPath(FICHIER_PAR_DEFAUT);
        journal_sms("[-] sortie: non précisée -> vers fichier par défaut (" + fichier + ")");
    }
    if (segment.empty() != chemin_lock.empty()) {
        journal_sms("[-] sortie: mémoire partagée -> informations manquantes");
        segment.clear();
        chemin_lock.clear();
    }

    // Released before returning (so that no leak is reported), which never unlinks the segment.
    auto decodeur = std::make_unique<DecodeurSMS>(fichier, segment, chemin_lock);

    bool initialise = false;
    bool decode = false;
    journal_sms("[ ] Initialisation");
    if (!decodeur->initialiser()) {
        journal_sms("[x] Initialisation - ECHEC");
    } else {
        initialise = true;
        journal_sms("[ ] Décodage");
        decode = decodeur->decoder(entree);
        if (decode)
            journal_sms("[ ] Décodage       - OK (" + decodeur->texte_console() + ")");
        else
            journal_sms("[x] Décodage       - ECHEC");
    }

    decodeur->exporter();

    bool timeout = false;
    long debut = secondes_maintenant();
    while (!decodeur->fin_export()) {
        const long maintenant = secondes_maintenant();
        if (maintenant - debut > ATTENTE_EXPORT_MAX_S) {
            // The export thread may have written the segment at this very moment: it then sets
            // the done flag itself and this is no time-out.
            if (decodeur->abandonner_export()) {
                journal_sms("[x] Export -> échec, timeout");
                decodeur->fin_export(true);
                timeout = true;
            }
        } else if (maintenant < debut) {
            journal_sms("[ ] Modification de l'horloge détectée, reset timeout");
            debut = maintenant;
        }
        std::this_thread::sleep_for(PAS_ATTENTE);
    }
    decodeur->attendre_thread();

    int statut = SMS_SUCCES;
    if (!initialise)
        statut = SMS_ECHEC_INITIALISATION;
    else if (!decode)
        statut = SMS_ECHEC_DECODAGE;
    else if (timeout)
        statut = SMS_ECHEC_TIMEOUT;
    else if ((decodeur->a_un_fichier() && !decodeur->fichier_ecrit()) ||
             (decodeur->a_un_segment() && !decodeur->segment_ecrit()) ||
             (!decodeur->a_un_fichier() && !decodeur->a_un_segment()))
        statut = SMS_ECHEC_EXPORT;
    return statut;
}
