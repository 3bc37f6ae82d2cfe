#include "ocpp/avant_redemarrage.h"

#include "common/log.h"
#include "ocpp/file_messages_ocpp.h"
#include "ocpp/parseur_xml_ocpp.h"
#include "system/clock.h"

#include <utility>
#include <vector>

AvantRedemarrage::AvantRedemarrage(FileMessagesOCPP* file_, std::string tag_,
                                   std::string prefixe_)
    : file(file_), tag(std::move(tag_)), prefixe(std::move(prefixe_))
{
}

bool AvantRedemarrage::pret()
{
    if (termine || file == nullptr)
        return true;
    // Looked at every pass of the caller's loop: the texts are built only to be logged.
    const ParseurXML_OCPP& sauvegarde = *file->get_sauvegarde();
    if (!sauvegarde.tient_en_memoire_seulement()) {
        if (limite)
            journaliser(tag, NIVEAU_INFO,
                        prefixe + "requêtes OCPP sur disque ou répondues: redémarrage");
        termine = true;
        return true;
    }
    const auto maintenant = plateforme::horloge().monotonic();
    if (!limite) {
        limite = maintenant + ATTENTE_MAX;
        journaliser(tag, NIVEAU_ATTENTION,
                    prefixe + std::to_string(sauvegarde.en_memoire_seulement().size()) +
                        " requête(s) OCPP gardée(s) en mémoire seulement: redémarrage dès "
                        "qu'elles sont sur disque ou répondues, au plus " +
                        std::to_string(ATTENTE_MAX.count()) + " sec");
        return false;
    }
    if (maintenant < *limite)
        return false;
    for (const std::string& requete : sauvegarde.en_memoire_seulement())
        journaliser(tag, NIVEAU_ERREUR, prefixe + "perdue au redémarrage: " + requete);
    termine = true;
    return true;
}
