/*
 * Takes an inter-process lockf lock on a file opened without following links, with one nonblocking
 * attempt per call to verrouiller. verrouiller recreates a missing file and reopens its
 * descriptor, and it counts failed attempts to report a limit and a recovery. Every line goes
 * through the journal given at construction.
 */
#include "system/verrou_fichier.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plateforme {

VerrouFichier::VerrouFichier(const std::string& chemin, Journal journal)
    : chemin_(chemin), journal_(std::move(journal))
{
    ecrire("open (" + chemin_ + ")");
    descripteur_ = ouvrir();
}

void VerrouFichier::ecrire(const std::string& texte, int niveau) const
{
    if (journal_)
        journal_(niveau, texte);
}

int VerrouFichier::ouvrir()
{
    const int fd = ::open(chemin_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    // ELOOP is what O_NOFOLLOW gives when the path is a symbolic link; refuse_ stays set, so the
    // line is written only once.
    if (fd < 0 && errno == ELOOP && !refuse_) {
        refuse_ = true;
        ecrire("[x] (" + chemin_ + ") lien symbolique refusé");
    }
    return fd;
}

VerrouFichier::~VerrouFichier()
{
    if (verrouille_)
        deverrouiller();
    if (descripteur_ >= 0)
        ::close(descripteur_);
}

int VerrouFichier::verrouiller()
{
    if (verrouille_)
        deverrouiller();

    // lstat: a link (even one that leads nowhere) is not a missing file to create.
    struct stat st {};
    if (::lstat(chemin_.c_str(), &st) != 0) {
        // O_EXCL: a file or a link that appeared meanwhile is left as it is.
        const int fd = ::open(chemin_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0600);
        if (fd >= 0) {
            ::close(fd);
            ecrire("new file: " + chemin_);
            echec_creation_ = false;
        } else if (errno != EEXIST && !echec_creation_) {
            // Reported once per series: the attempts go on every 100 to 300 ms.
            echec_creation_ = true;
            ecrire("[x] (" + chemin_ + ") création impossible: " + std::strerror(errno));
        }
        if (descripteur_ >= 0)
            ::close(descripteur_);  // it named a file that is gone
        // The next step opens the path again, which now names the file just created or one that
        // appeared meanwhile.
        descripteur_ = -1;
    }
    if (descripteur_ < 0)
        descripteur_ = ouvrir();

    // F_TLOCK fails at once when another process holds the lock; lockf needs the descriptor open
    // for writing, hence O_RDWR.
    const int resultat = descripteur_ < 0 ? -1 : ::lockf(descripteur_, F_TLOCK, 0);

    if (resultat == 0) {
        verrouille_ = true;
        if (essais_ >= NB_ESSAIS_LIMITE)
            ecrire("[ ] (" + chemin_ + ") essais: reprise ok");
        essais_ = 0;
        return 0;
    }
    // The count stops at 30, so the limit line is written once per series, and the recovery line
    // only after it.
    if (essais_ < NB_ESSAIS_LIMITE) {
        ++essais_;
        if (essais_ == NB_ESSAIS_LIMITE)
            ecrire("[x] (" + chemin_ + ") essais: limite atteinte", NIVEAU_LIMITE);
    }
    return -1;
}

void VerrouFichier::deverrouiller()
{
    if (descripteur_ >= 0)
        ::lockf(descripteur_, F_ULOCK, 0);
    verrouille_ = false;
}

void VerrouFichier::liberer_avec_journal(const std::function<void(const std::string&)>& ecrire)
{
    if (verrouille_) {
        ecrire("[ / ] Locked -> YES ");
        deverrouiller();
        ecrire("[ / ] Unlocked ");
    } else {
        ecrire("[ / ] Locked -> NO ");
    }
}

}  // namespace plateforme
