/*
 * Implements the wait as a poll: pret() returns false while the disk lags and the deadline,
 * started on the first lagging pass, has not run out. It returns true once memory and disk agree
 * or the deadline has passed. termine latches that answer, so the release is logged only once.
 */
#include "ocpp/avant_redemarrage.h"

#include "common/log.h"
#include "ocpp/file_messages_ocpp.h"
#include "ocpp/parseur_xml_ocpp.h"
#include "system/clock.h"

#include <utility>

AvantRedemarrage::AvantRedemarrage(FileMessagesOCPP* file_, std::string tag_,
                                   std::string prefixe_)
    : file(file_), tag(std::move(tag_)), prefixe(std::move(prefixe_))
{
}

bool AvantRedemarrage::pret()
{
    // Once finished, or without a queue, every later call returns true at once.
    if (termine || file == nullptr)
        return true;
    const ParseurXML_OCPP& sauvegarde = *file->get_sauvegarde();
    const auto maintenant = plateforme::horloge().monotonic();
    const bool retard = sauvegarde.disque_en_retard();
    // Within the bound and with the disk still behind, only the cheap lag check runs; the disk is
    // not read.
    if (retard && limite && maintenant < *limite)
        return false;
    const ParseurXML_OCPP::EnMemoireSeulement ecart =
        retard ? sauvegarde.en_memoire_seulement() : ParseurXML_OCPP::EnMemoireSeulement{};
    const std::string attente = std::to_string(ATTENTE_MAX.count()) + " sec";
    // Disk caught up: the release line is logged only if a wait had started.
    if (!ecart.retard) {
        if (limite)
            journaliser(tag, NIVEAU_INFO,
                        prefixe + "requêtes OCPP sur disque ou répondues: redémarrage");
        termine = true;
        return true;
    }
    if (!limite) {
        limite = maintenant + ATTENTE_MAX;
        journaliser(tag, NIVEAU_ATTENTION,
                    prefixe +
                        (ecart.requetes.empty()
                             ? std::string("disque pas encore à jour des requêtes OCPP "
                                           "répondues: redémarrage dès qu'il l'est, au plus ")
                             : std::to_string(ecart.requetes.size()) +
                                   " requête(s) OCPP gardée(s) en mémoire seulement: "
                                   "redémarrage dès qu'elles sont sur disque ou répondues, "
                                   "au plus ") +
                        attente);
        return false;
    }
    // Bound run out: a warning when no request is lost, an error when some are, each of them then
    // named on its own line.
    journaliser(tag, ecart.requetes.empty() ? NIVEAU_ATTENTION : NIVEAU_ERREUR,
                prefixe + "disque pas à jour après " + attente + ": " +
                    std::to_string(ecart.requetes.size()) +
                    " requête(s) OCPP perdue(s), redémarrage");
    for (const std::string& requete : ecart.requetes)
        journaliser(tag, NIVEAU_ERREUR, prefixe + "perdue au redémarrage: " + requete);
    termine = true;
    return true;
}
