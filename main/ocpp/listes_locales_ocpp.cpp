// The local authorisation list of a charge point, as the central system manages it: its white
// list in the users file is both the local list and the authorisation cache. A Full update
// builds the new list aside and swaps it in, version included, in one write, so a storage error
// leaves the old list whole; only entries granted (idTagInfo status Accepted) enter it. An
// identity that names no charge point changes nothing. No vendor data is handled: every
// DataTransfer is answered Rejected.

#include "Configuration/etat_global.h"
#include "Modeles/Elements/PointDeCharges/model.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "common/log.h"
#include "identification/liste_utilisateurs.h"
#include "ocpp/gestion_ocpp.h"

namespace {

// The charge point's number, keying its lists; none for an identity of no charge point.
std::optional<int> numeroPDC(const std::string& identite)
{
    SysModel* modele = get_model();
    const PDC* pdc = modele != nullptr && !identite.empty() ? modele->get_PDCParIdentite(identite)
                                                           : nullptr;
    return pdc != nullptr ? std::optional<int>(static_cast<int>(pdc->get_id())) : std::nullopt;
}

}  // namespace

int GestionOCPP::traiter_SendLocalList(const std::string& tag, const std::string& prefixe,
                                       int updateType, int32_t listVersion,
                                       const std::vector<EntreeListeLocale>& entrees,
                                       const std::string& hash,
                                       const std::string& chargeBoxIdentity)
{
    auto tracer = [&](int niveau, const std::string& texte) {
        journaliser(tag, niveau, prefixe + texte);
    };
    const std::optional<int> pdc = numeroPDC(chargeBoxIdentity);
    if (!pdc)
        return 1;
    tracer(NIVEAU_ATTENTION, "Hash (" + hash + ") non géré");
    if (updateType != 0 && updateType != 1) {
        tracer(NIVEAU_ERREUR, "Type: inconnu -> rejeté");
        return 1;
    }
    const std::string version = std::to_string(listVersion);
    if (updateType == 0) {
        if (entrees.empty()) {
            tracer(NIVEAU_INFO,
                   "Mise à jour différentielle mais taille de la liste = 0 -> sans effet");
            return 0;
        }
        if (listVersion < liste_utilisateurs_lire_version(*utilisateurs, LISTE_BLANCHE, *pdc)) {
            tracer(NIVEAU_ERREUR, "Nouvelle version" + version + "-> incohérente");
            return 4;
        }
        tracer(NIVEAU_INFO, "Nouvelle version" + version + "-> est plus récente");
        return 1;
    }
    if (entrees.empty())
        tracer(NIVEAU_INFO,
               "Mise à jour intégrale mais taille de la liste = 0 -> nettoyage de la liste");
    else
        tracer(NIVEAU_INFO, "Liste: mise à jour -> début");
    std::vector<Utilisateur> liste;
    for (size_t i = 0; i < entrees.size(); ++i) {
        const EntreeListeLocale& entree = entrees[i];
        const std::string indice = std::to_string(i);
        if (entree.idTag.empty()) {
            tracer(NIVEAU_INFO, "idTag unknown for indice = " + indice);
            continue;
        }
        // Only identifiers granted by the central system are granted locally.
        if (!entree.info || entree.statut != 0) {
            tracer(NIVEAU_INFO, "idTag " + identifiantJournal(entree.idTag) +
                                    " not Accepted for indice = " + indice +
                                    " -> ignoré");
            continue;
        }
        Utilisateur u;
        u.UID = entree.idTag;
        u.GID = entree.parentIdTag;
        u.update = secondes_station();
        u.term = entree.expiryDate.value_or(0);
        liste.push_back(u);
    }
    if (!liste_utilisateurs_remplacer(*utilisateurs, LISTE_BLANCHE, *pdc, listVersion, liste)) {
        tracer(NIVEAU_ERREUR, "Liste: mise à jour -> échec, liste précédente conservée");
        return 1;
    }
    if (liste_utilisateurs_lire_version(*utilisateurs, LISTE_BLANCHE, *pdc) == listVersion)
        tracer(NIVEAU_INFO, "Liste: version     -> ok");
    else
        tracer(NIVEAU_ERREUR, "Liste: version     -> erreur");
    if (!entrees.empty())
        tracer(NIVEAU_INFO, "Liste: mise à jour -> fin");
    return 0;
}

bool GestionOCPP::traiter_GetLocalListVersion(const std::string&, const std::string&,
                                              int32_t& version,
                                              const std::string& chargeBoxIdentity)
{
    const std::optional<int> pdc = numeroPDC(chargeBoxIdentity);
    version = pdc ? liste_utilisateurs_lire_version(*utilisateurs, LISTE_BLANCHE, *pdc) : -1;
    return true;
}

bool GestionOCPP::traiter_ClearCache(const std::string& chargeBoxIdentity)
{
    const std::optional<int> pdc = numeroPDC(chargeBoxIdentity);
    return pdc && liste_utilisateurs_effacer(*utilisateurs, LISTE_BLANCHE, *pdc);
}

int GestionOCPP::traiter_DataTransfer(const std::string&, const std::string&, const std::string&,
                                      const std::string&, const std::string&)
{
    return 1;
}
