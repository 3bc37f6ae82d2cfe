/*
 * Reads a station file whole and sorts the outcome. A refused file is logged and returned without
 * being touched. A file meant to be rewritten must also open for writing, or it counts as failed.
 */
#include "Configuration/fichier_station.h"

#include "common/log.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool estFichierRefuse(const plateforme::ReadResult& lecture)
{
    return lecture.status == plateforme::ReadResult::notRegular ||
           lecture.status == plateforme::ReadResult::tooLarge;
}

plateforme::ReadResult lireFichierStation(const std::string& tag, const std::string& chemin,
                                          std::string& contenu, bool modifiable)
{
    plateforme::ReadResult lecture = plateforme::readFile(chemin, contenu);
    if (estFichierRefuse(lecture)) {
        journaliser(tag, NIVEAU_ERREUR,
                    "File " + chemin + " not read: " + lecture.reason() + " - left as it is");
        return lecture;
    }
    if (lecture && modifiable) {
        // O_NONBLOCK: should a FIFO have taken the file's place since the read, the open fails
        // instead of waiting for a reader.
        const int fd = ::open(chemin.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            // The probe opens without O_TRUNC, so the file's content stays as read. A refusal
            // turns the read into a failure with its errno, and the content is dropped so no
            // caller uses text it could not save.
            lecture = {plateforme::ReadResult::failed, errno};
            contenu.clear();
        } else {
            ::close(fd);
        }
    }
    return lecture;
}
