/*
 * Builds and decides one identifier entry. The constructor classifies the identifier and, for a
 * one-time code, turns the two-digit instructions after its first eight characters into a power
 * limit. decider publishes the single decision under the entry's lock, and the getters read the
 * decided fields under that same lock. affecterParent picks the parent to record, falling back to
 * the white list's group identifier for the charge point.
 */
#include "identification/id_a_valider.h"

#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "common/log.h"
#include "identification/liste_utilisateurs.h"
#include "ocpp/gestion_ocpp.h"
#include "system/clock.h"

#include <array>
#include <cctype>

namespace {

// Maximum power granted by a one-time code, by power code.
constexpr std::array<int, 12> PUISSANCES = {2200,  3500,  4400,  7000,  9000,  12000,
                                            15000, 18000, 24000, 36000, 42000, 50000};

// Writes the lowest nombre bits of valeur, most significant first, for the log. For example,
// bits(5, 3) gives "101".
std::string bits(unsigned valeur, int nombre)
{
    std::string texte;
    for (int i = nombre - 1; i >= 0; --i)
        texte += ((valeur >> i) & 1U) != 0 ? '1' : '0';
    return texte;
}

// Two hexadecimal digits; anything else reads as 0.
unsigned lireHexadecimal(const std::string& piece)
{
    unsigned valeur = 0;
    for (char c : piece) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return 0;
        // Each digit shifts the value by one place, so "2B" gives 2*16 + 11 = 43. A piece holding
        // a non-hex character such as "g" returns 0 at once, which later decodes as instruction
        // kind 0.
        valeur = valeur * 16 +
                 static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                           ? c - '0'
                                           : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    return valeur;
}

}  // namespace

bool estCodePourArret(const std::string& id, Connecteur& connecteur)
{
    // True when the identifier has the one-time-code form and the connector reports it is in use.
    return estCodeUnique(id) && connecteur.enUsage();
}

IDAValider::IDAValider(const std::string& id_, int indicePrise_, GestionOCPP* gestionOCPP_,
                       std::shared_ptr<VerificateurOTP> verificateurArret_,
                       std::shared_ptr<VerificateurOTP> verificateurUtilisation_)
    : id(id_),
      indicePrise(indicePrise_),
      gestionOCPP(gestionOCPP_),
      verificateurArret(std::move(verificateurArret_)),
      verificateurUtilisation(std::move(verificateurUtilisation_))
{
    log(NIVEAU_INFO, " ) / indice de prise ( " + std::to_string(indicePrise) + " )");
    // categorie 1 marks a one-time code, and only those have their instructions decoded. Badges
    // keep categorie 0 and puissanceMax 0.
    if (estCodeUnique(id)) {
        categorie = 1;
        log(NIVEAU_INFO, " ): catégorie: OTP");
        decoderInstructions();
    } else {
        log(NIVEAU_INFO, " ): catégorie: badge (ou divers)");
    }
    log(NIVEAU_INFO, " ): connecteur(s): tous permis");
    log(NIVEAU_INFO, puissanceMax == 0 ? std::string(" ): puissanceMax: par défaut")
                                       : " ): puissanceMax: " + std::to_string(puissanceMax));
}

void IDAValider::log(int niveau, const std::string& texte) const
{
    journaliser(nom, niveau, "-----> ID( " + identifiantJournal(id) + texte);
}

void IDAValider::decoderInstructions()
{
    const std::size_t longueur = id.size();
    // "c/" plus six code characters makes eight, so nothing from index 8 on means no instruction.
    // More than twelve characters means more than two instructions; decoding is then skipped and
    // puissanceMax stays 0.
    if (longueur <= 8) {
        log(NIVEAU_INFO, " ): instructions manquantes");
        return;
    }
    if (longueur > 12) {
        log(NIVEAU_ERREUR, " ): trop d'instructions ");
        return;
    }
    bool puissanceFixee = false;
    // Each pair from index 8 is one instruction: the low three bits give its kind and the next
    // five give the power code. For example, "09" is 9: kind 9&7 = 1, code (9>>3)&31 = 1, so the
    // limit is PUISSANCES[1], 3500.
    for (std::size_t position = 8; position < longueur; position += 2) {
        const std::string piece = id.substr(position, 2);
        // An odd length leaves a single character in the last piece. The limit then drops to 0 and
        // decoding stops.
        if (piece.size() == 1) {
            log(NIVEAU_ERREUR, " ): instruction incomplète rencontrée: " + piece);
            puissanceMax = 0;
            puissanceFixee = true;
            break;
        }
        const unsigned valeur = lireHexadecimal(piece);
        const unsigned genre = valeur & 7U;
        if (genre == 0) {
            log(NIVEAU_INFO, " ): instruction: connecteurs: non gérée ");
        } else if (genre == 1) {
            const unsigned code = (valeur >> 3) & 31U;
            log(NIVEAU_INFO, " ): instruction: pMax: cas  " + bits(code, 5));
            // A code beyond the table's twelve entries (for example, 31 from "F9") clears
            // puissanceFixee. The check at the end then resets the limit to 0, even if an earlier
            // pair set a valid one.
            puissanceFixee = code < PUISSANCES.size();
            if (puissanceFixee)
                puissanceMax = PUISSANCES[code];
        } else {
            log(NIVEAU_ERREUR, " ): instruction non gérée rencontrée: " + bits(genre, 3));
            puissanceMax = 0;
            puissanceFixee = true;
            break;
        }
    }
    // No pair set a limit (only connector instructions, or an out-of-range code), so the power
    // stays at its default of 0.
    if (!puissanceFixee)
        puissanceMax = 0;
}

bool IDAValider::decider(const Decision& decision)
{
    // Checking the state and writing the fields under one lock means only the first of two racing
    // deciders gets through. The relaxed load is enough because the lock already orders it against
    // the earlier store.
    std::lock_guard<std::mutex> verrou(mutex);
    if (etatValidation.load(std::memory_order_relaxed) != MEG_RESULTAT_AUCUN) {
        log(NIVEAU_ERREUR, " ) déjà décidé -> nouvelle décision ignorée");
        return false;
    }
    if (decision.type) {
        type = *decision.type;
        log(NIVEAU_INFO, type == ID_TYPE_ARRET ? " ) type passe à ARRET"
                                               : " ) type passe à UTILISATION");
    }
    if (decision.parent)
        parent = *decision.parent;
    if (decision.message)
        message = *decision.message;
    refus = decision.refus;
    // The worker compares this time with the station clock to drop decisions nobody collects.
    decideA = plateforme::horloge().monotonic();
    log(NIVEAU_INFO, decision.etat == MEG_RESULTAT_ACCEPTE ? " ) -> est VALIDE" : " ) -> est REFUSE");
    etatValidation.store(decision.etat, std::memory_order_release);
    return true;
}

std::string IDAValider::affecterParent(const std::string& donne, int pdc) const
{
    if (!donne.empty()) {
        log(NIVEAU_INFO, " ) parent(" + parentJournal(donne) + ") (affecté)");
        return donne;
    }
    // With pdc < 0 or no OCPP manager, nothing is looked up and the parent comes back empty.
    std::string gid;
    if (pdc >= 0 && gestionOCPP != nullptr)
        gid = liste_utilisateurs_lire_GID(*gestionOCPP->get_liste_utilisateurs(), LISTE_BLANCHE, id,
                                          pdc);
    log(NIVEAU_INFO, gid.empty() ? std::string(" ) parent: inconnu")
                                 : " ) parent(" + parentJournal(gid) + ") (récupéré en liste blanche)");
    return gid;
}

e_id_type IDAValider::get_type() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return type;
}

std::string IDAValider::get_parent() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return parent;
}

std::string IDAValider::get_message() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return message;
}

e_id_refus IDAValider::get_refus() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return refus;
}

void IDAValider::demanderAutorisation(std::chrono::steady_clock::time_point quand)
{
    autorisationDemandee = true;
    demandeA = quand;
}

std::chrono::steady_clock::time_point IDAValider::get_decideA() const
{
    // decideA is written under the lock in decider, so it is read under the lock too.
    std::lock_guard<std::mutex> verrou(mutex);
    return decideA;
}
