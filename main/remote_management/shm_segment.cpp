/*
 * Opens, checks and maps the shared-memory segment used with the decoder, and creates the lock
 * object that guards it. initialiser() runs three steps in order. ouvrir() obtains and vets the
 * descriptor; projeter(), which is virtual and maps nothing in the base, maps it.
 * controler_projection() then fails when nothing was mapped and otherwise builds the lock. The
 * destructor undoes whatever was done: the lock first, then the mapping, then the descriptor.
 */
#include "remote_management/shm_segment.h"

#include "common/log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t MODE_PRIVE = 0600;
const char* const TAG_VERROU = "SHLOCK";

}  // namespace

SHMSegment::SHMSegment(std::string tag_, std::string nom_, std::string cheminVerrou_)
    : tag(std::move(tag_)), nom(std::move(nom_)), cheminVerrou(std::move(cheminVerrou_))
{
}

SHMSegment::~SHMSegment()
{
    if (verrou) {
        verrou->liberer_avec_journal(
            [](const std::string& texte) { journaliser(TAG_VERROU, NIVEAU_INFO, texte); });
        verrou.reset();
    }
    if (projection != nullptr)
        ::munmap(projection, taille);
    if (descripteur >= 0)
        ::close(descripteur);
}

void SHMSegment::log(int niveau, const std::string& texte) const
{
    journaliser(tag, niveau, texte);
}

bool SHMSegment::initialiser()
{
    if (!ouvrir())
        return false;
    projeter();
    return controler_projection();
}

bool SHMSegment::ouvrir()
{
    // O_EXCL makes creation, and its 0600 mode, apply only when this call creates the object. An
    // existing one is reopened without O_CREAT, and its owner and mode are then checked rather
    // than assumed.
    descripteur = ::shm_open(nom.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, MODE_PRIVE);
    if (descripteur < 0 && errno == EEXIST)
        descripteur = ::shm_open(nom.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (descripteur < 0) {
        std::perror("Mémoire partagée: open -> échec: ");
        ouvert = false;
        return false;
    }
    struct stat st {};
    std::string refus;
    // The checks run in order and the first failure is reported: fstat must work, the owner must
    // be this process's effective user, and no group or other bit may be set (mask 077). A mode of
    // 0644 is reported as "droits 644 (attendu 600)".
    if (::fstat(descripteur, &st) != 0)
        refus = std::string("fstat: ") + std::strerror(errno);
    else if (st.st_uid != ::geteuid())
        refus = "propriétaire " + std::to_string(st.st_uid) + " (attendu " +
                std::to_string(::geteuid()) + ")";
    else if ((st.st_mode & 077) != 0)
        refus = "droits " + std::to_string((st.st_mode >> 6) & 7) +
                std::to_string((st.st_mode >> 3) & 7) + std::to_string(st.st_mode & 7) +
                " (attendu 600)";
    if (!refus.empty()) {
        log(NIVEAU_ERREUR, "Mémoire partagée: " + nom + " refusée -> " + refus);
        ::close(descripteur);
        descripteur = -1;
        ouvert = false;
        return false;
    }
    log(NIVEAU_INFO, "Mémoire partagée: " + nom);
    ouvert = true;
    return true;
}

bool SHMSegment::tailleIntacte() const
{
    struct stat st {};
    // The size is re-read at each call, so a shrink by another process after mapping makes this
    // false. Without a mapping it is false at once.
    return projection != nullptr && ::fstat(descripteur, &st) == 0 &&
           static_cast<std::size_t>(st.st_size) >= taille;
}

void SHMSegment::projeter()
{
    // The base never maps, so initialiser() on a plain SHMSegment always fails at
    // controler_projection().
    projection = nullptr;
}

bool SHMSegment::controler_projection()
{
    if (projection == nullptr) {
        log(NIVEAU_ERREUR, "Mémoire partagée: mmap -> échec");
        return false;
    }
    log(NIVEAU_INFO, "Mémoire partagée: segment alloué (" + std::to_string(taille) + " octets)");
    verrou = std::make_unique<plateforme::VerrouFichier>(
        cheminVerrou, [](int niveau, const std::string& texte) {
            journaliser(TAG_VERROU, niveau, texte);
        });
    // When the lock is refused, no lock object is kept and initialiser() returns false, while the
    // segment stays mapped until destruction.
    if (verrou->refuse()) {
        verrou.reset();
        return false;
    }
    return true;
}

void SHMSegment_BCommands::projeter()
{
    projection = nullptr;
    struct stat st {};
    if (::fstat(descripteur, &st) != 0) {
        std::perror("Mémoire partagée: fstat -> échec: ");
        return;
    }
    // Empty: just created here or by the decoder, which sizes it the same way.
    if (st.st_size == 0 && ::ftruncate(descripteur, static_cast<off_t>(TAILLE)) != 0) {
        std::perror("Mémoire partagée: ftruncate -> échec: ");
        return;
    }
    // st still holds the size read before ftruncate, so a segment just brought from 0 to 501 bytes
    // passes here. Only a non-empty segment of another size, for example 200 bytes, is refused.
    if (st.st_size != 0 && static_cast<std::size_t>(st.st_size) != TAILLE) {
        log(NIVEAU_ERREUR, "Mémoire partagée: " + nom + " refusée -> taille " +
                               std::to_string(st.st_size) + " octets (attendu " +
                               std::to_string(TAILLE) + ")");
        return;
    }
    void* adresse =
        ::mmap(nullptr, TAILLE, PROT_READ | PROT_WRITE, MAP_SHARED, descripteur, 0);
    if (adresse == MAP_FAILED) {
        std::perror("Mémoire partagée: mmap -> échec: ");
        return;
    }
    // taille is set only after a successful mmap, so the destructor unmaps with the real length
    // and tailleIntacte() compares against 501.
    taille = TAILLE;
    projection = static_cast<char*>(adresse);
}
