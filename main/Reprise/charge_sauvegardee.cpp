#include "Reprise/charge_sauvegardee.h"
#include "Configuration/fichier_station.h"

#include "common/echecs_repetes.h"
#include "common/log.h"
#include "system/atomic_file.h"
#include "system/clock.h"
#include "system/crash_point.h"
#include "system/station_path.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr std::size_t kNombreChamps = 19;

// What is kept per file path: one lock (the charge sequence and the meter-values thread of a
// lane write the same file, and the last writer must win whole), and the failures of its writes
// and of its emptyings.
struct EtatFichier {
    std::mutex verrou;
    EchecsRepetes ecriture;
    EchecsRepetes vidage;
};

EtatFichier& etatFichier(const std::string& chemin)
{
    static std::mutex verrouTable;
    static std::map<std::string, std::unique_ptr<EtatFichier>> etats;
    std::lock_guard<std::mutex> garde(verrouTable);
    auto& etat = etats[chemin];
    if (!etat)
        etat = std::make_unique<EtatFichier>();
    return *etat;
}

std::mutex& verrouFichier(const std::string& chemin)
{
    return etatFichier(chemin).verrou;
}

long maintenant()
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(
                                 plateforme::horloge().wall().time_since_epoch())
                                 .count());
}

// Whole number of Wh, rounded up, in fixed notation; what cannot be an energy is written 0.
std::string texteEnergie(double wh)
{
    if (!std::isfinite(wh) || wh < 0)
        wh = 0;
    char texte[400];
    std::snprintf(texte, sizeof texte, "%.0f", std::ceil(wh));
    return texte;
}

// An unsigned decimal number, nothing else in the text; 0 otherwise.
unsigned lireNonSigne(const std::string& texte)
{
    if (texte.empty() || !estNumerique(texte))
        return 0;
    errno = 0;
    const unsigned long long v = std::strtoull(texte.c_str(), nullptr, 10);
    return (errno != 0 || v > UINT_MAX) ? 0u : static_cast<unsigned>(v);
}

// A signed decimal number, nothing else in the text; 0 otherwise.
long lireSigne(const std::string& texte)
{
    if (texte.empty())
        return 0;
    errno = 0;
    char* fin = nullptr;
    const long v = std::strtol(texte.c_str(), &fin, 10);
    return (errno != 0 || *fin != '\0' || std::isspace(static_cast<unsigned char>(texte[0]))) ? 0 : v;
}

// The line split at single blanks into at most 19 fields; fields beyond are ignored, two blanks
// in a row give an empty field, missing fields are empty.
std::vector<std::string> decouper(const std::string& ligne)
{
    std::vector<std::string> champs;
    std::size_t position = 0;
    while (position != std::string::npos && champs.size() < kNombreChamps) {
        const std::size_t blanc = ligne.find(' ', position);
        champs.push_back(ligne.substr(position, blanc == std::string::npos ? std::string::npos
                                                                            : blanc - position));
        position = blanc == std::string::npos ? std::string::npos : blanc + 1;
    }
    champs.resize(kNombreChamps);
    return champs;
}

// "%" and the two upper-case hexadecimal digits of the byte.
std::string encoderOctet(char c)
{
    static const char hexa[] = "0123456789ABCDEF";
    const auto u = static_cast<unsigned char>(c);
    return {'%', hexa[u >> 4], hexa[u & 0x0f]};
}

}  // namespace

ChargeSauvegardee::ChargeSauvegardee(const std::string& chemin_) : chemin(chemin_) {}

std::string ChargeSauvegardee::encoderChamp(const std::string& texte)
{
    if (texte.empty())
        return kChampVide;
    std::string champ;
    for (const char c : texte) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || c == '%' || c == '#')
            champ += encoderOctet(c);
        else
            champ += c;
    }
    return champ;
}

std::string ChargeSauvegardee::decoderChamp(const std::string& champ)
{
    if (champ == kChampVide)
        return std::string();
    std::string texte;
    for (std::size_t i = 0; i < champ.size(); ++i) {
        if (champ[i] == '%' && i + 2 < champ.size() && valeurHexa(champ[i + 1]) >= 0 &&
            valeurHexa(champ[i + 2]) >= 0) {
            texte += static_cast<char>(valeurHexa(champ[i + 1]) * 16 + valeurHexa(champ[i + 2]));
            i += 2;
        } else {
            texte += champ[i];
        }
    }
    return texte;
}

bool ChargeSauvegardee::ecrire(const Donnees& d)
{
    std::string ligne = "charge voie " + std::to_string(d.voie) + " id " + encoderChamp(d.id) +
                        " pmax " + std::to_string(d.pmax) + " tid " + std::to_string(d.tid) +
                        " meterStop " + texteEnergie(d.meterStop) + " parentID " +
                        encoderChamp(d.parentID) + " timestamp " + std::to_string(d.timestamp) +
                        " sessionRef " + encoderReference(d.sessionRef);
    if (d.raisonArret)
        ligne += " stop " + std::to_string(*d.raisonArret);
    const bool arret = d.raisonArret.has_value();
    std::lock_guard<std::mutex> garde(verrouFichier(chemin));
    plateforme::crashPoint(arret ? "charge-arret-avant" : "charge-ecrite-avant");
    const bool ecrit = plateforme::writeFileAtomically(plateforme::stationPath(chemin), ligne);
    plateforme::crashPoint(arret ? "charge-arret-apres" : "charge-ecrite-apres");
    etatFichier(chemin).ecriture.noter(ecrit, tag,
                                       "Sauvegarde des infos charge -> le fichier " +
                                           plateforme::stationPath(chemin) +
                                           " ne peut pas etre ouvert - ECHEC");
    return ecrit;
}

bool ChargeSauvegardee::effacer()
{
    std::lock_guard<std::mutex> garde(verrouFichier(chemin));
    plateforme::crashPoint("charge-videe-avant");
    // Never needs a new inode nor a free block: a disk that refuses new files still lets the
    // charge be closed for good.
    const bool vide = plateforme::emptyFileDurably(plateforme::stationPath(chemin));
    plateforme::crashPoint("charge-videe-apres");
    // Otherwise the charge would be closed and restarted again at the next start-up.
    etatFichier(chemin).vidage.noter(vide, tag,
                                     "Sauvegarde des infos charge -> le fichier " + chemin +
                                         " ne peut pas etre vidé - ECHEC");
    return vide;
}

bool ChargeSauvegardee::lire()
{
    std::string contenu;
    {
        std::lock_guard<std::mutex> garde(verrouFichier(chemin));
        const std::string ouvert = plateforme::stationPath(chemin);
        const plateforme::ReadResult lecture = lireFichierStation(tag, ouvert, contenu, true);
        if (!lecture) {
            // No file yet is the usual case of a lane that has not charged since the install.
            journaliser(tag,
                        lecture.status == plateforme::ReadResult::missing ? NIVEAU_INFO
                                                                          : NIVEAU_ERREUR,
                        "Le fichier " + ouvert + " ne peut pas être ouvert.");
            return false;
        }
    }
    bool resultat = false;
    std::size_t debut = 0;
    while (debut < contenu.size()) {
        const std::size_t fin = contenu.find('\n', debut);
        const std::string ligne = contenu.substr(debut, fin == std::string::npos ? std::string::npos
                                                                                 : fin - debut);
        debut = fin == std::string::npos ? contenu.size() : fin + 1;
        if (ligne.find('#') != std::string::npos || ligne.rfind("charge", 0) != 0)
            continue;
        resultat = lireLigne(ligne);
    }
    return resultat;
}

bool ChargeSauvegardee::lireLigne(const std::string& ligne)
{
    const std::vector<std::string> c = decouper(ligne);
    // c[n - 1] is field n of the line.
    if (c[0] != "charge" || c[1] != "voie" || c[3] != "id" || c[5] != "pmax" || c[7] != "tid" ||
        c[9] != "meterStop" || c[11] != "parentID" || c[15] != "sessionRef") {
        journaliser(tag, NIVEAU_INFO, "Syntaxe du fichier " + plateforme::stationPath(chemin) + " erronée ");
        journaliser(tag, NIVEAU_INFO, "Charge sauvegardée -> annulée");
        return false;
    }
    if (c[2].empty() || c[4].empty() || c[6].empty() || c[8].empty() || c[10].empty() ||
        c[12].empty() || c[16].empty()) {
        journaliser(tag, NIVEAU_INFO, "Charge sauvegardée trouvée: ");
        const std::pair<const std::string*, const char*> manquants[] = {
            {&c[2], "- numéro de voie manquant "}, {&c[4], "- identifiant manquant"},
            {&c[6], "- puissance max manquante"},  {&c[8], "- transactionID manquant"},
            {&c[10], "- meterStop manquant"},      {&c[12], "- parentID manquant"},
            {&c[16], "- sessionRef manquant"}};
        for (const auto& [champ, texte] : manquants)
            if (champ->empty())
                journaliser(tag, NIVEAU_INFO, texte);
        journaliser(tag, NIVEAU_INFO, "Charge sauvegardée annulée ");
        return false;
    }
    journaliser(tag, NIVEAU_INFO,
                "Charge sauvegardée trouvée: voie " + c[2] + " id: " + c[4] + " pmax: " + c[6] +
                    " tid: " + c[8] + " meterStop: " + c[10] + " parentID: " + c[12]);
    voie = lireNonSigne(c[2]);
    id = decoderChamp(c[4]);
    pmax = lireNonSigne(c[6]);
    tid = lireNonSigne(c[8]);
    parentID = decoderChamp(c[12]);
    if (estNumeriqueDecimal(c[10])) {
        errno = 0;
        meterStop = std::strtod(c[10].c_str(), nullptr);
        const int erreur = errno;
        if (meterStop == 0)
            journaliser(tag, NIVEAU_ATTENTION, "Last metervalue: vu à 0");
        journaliser(tag, NIVEAU_ATTENTION,
                    std::string("Last metervalue: conversion: ") + std::strerror(erreur));
    } else {
        journaliser(tag, NIVEAU_ERREUR, "Last metervalue: non convertissable");
    }
    const double arrondi = std::ceil(meterStop);
    meterStopArrondi = arrondi < static_cast<double>(INT_MAX) ? static_cast<int>(arrondi) : INT_MAX;
    if (c[13] == "timestamp" && !c[14].empty()) {
        journaliser(tag, NIVEAU_INFO,
                    "Charge sauvegardée trouvée: voie " + c[2] + " timestamp restauré: " + c[14]);
        timestamp = lireSigne(c[14]);
    } else {
        journaliser(tag, NIVEAU_INFO, "Charge sauvegardée trouvée: voie " + c[2] +
                                          " timestamp introuvable, affecté par défaut");
        timestamp = maintenant();
    }
    journaliser(tag, NIVEAU_INFO,
                "Charge sauvegardée trouvée: voie " + c[2] + " sessionRef restauré: " + c[16]);
    sessionRef = c[16] == kSansValeur ? std::string() : decoderChamp(c[16]);
    // The end's reason is one of OCPP's eleven; anything else reads as a running charge, which
    // the restoration closes as cut.
    raisonArret = -1;
    if (c[17] == "stop" && !c[18].empty() && estNumerique(c[18]) && lireNonSigne(c[18]) < 11) {
        raisonArret = static_cast<int>(lireNonSigne(c[18]));
        journaliser(tag, NIVEAU_INFO,
                    "Charge sauvegardée trouvée: voie " + c[2] + " terminée, raison " + c[18]);
    }
    return true;
}

std::string ChargeSauvegardee::encoderReference(const std::string& reference)
{
    if (reference.empty())
        return kSansValeur;
    // A reference that is the placeholder itself is written with its first letter encoded,
    // so that it is not read back as no reference.
    if (reference == kSansValeur)
        return encoderOctet(reference[0]) + reference.substr(1);
    return encoderChamp(reference);
}
