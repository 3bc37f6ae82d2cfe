/*
 * Opens, sizes and maps a POSIX shared-memory segment and writes a null-terminated record into it,
 * guarded by a lock file. ouvrir runs shm_open, then the virtual mapper, then verifier_mappage,
 * which opens the lock file only once a mapping exists. The base mapper maps nothing, so only
 * SHMSegment_SMSProcess can become usable.
 */
#include "shm_segment.h"

#include "journal_sms.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t MODE_PRIVE = 0600;

}  // namespace

// ---------------------------------------------------------------------------------------------
// LockFile

LockFile::LockFile(const std::string& chemin)
    : plateforme::VerrouFichier(chemin, [](int, const std::string& texte) {
          journal_sms("[LOCK] " + texte);
      })
{
}

void LockFile::liberer_avec_journal()
{
    plateforme::VerrouFichier::liberer_avec_journal(
        [](const std::string& texte) { journal_sms(texte); });
}

// ---------------------------------------------------------------------------------------------
// SHMSegment

SHMSegment::SHMSegment(const std::string& nom, const std::string& chemin_lock)
    : nom_(nom), chemin_lock_(chemin_lock)
{
}

SHMSegment::~SHMSegment()
{
    // The lock file is released before the mapping and descriptor it guards.
    lock_.reset();
    if (adresse_ != nullptr)
        ::munmap(adresse_, static_cast<std::size_t>(taille_));
    if (descripteur_ >= 0)
        ::close(descripteur_);
}

bool SHMSegment::ouvrir()
{
    if (!ouvrir_memoire())
        return false;
    mapper();
    return verifier_mappage();
}

bool SHMSegment::ouvrir_memoire()
{
    descripteur_ = ::shm_open(nom_.c_str(), O_RDWR | O_CREAT, MODE_PRIVE);
    if (descripteur_ < 0) {
        std::perror("Mémoire partagée: open -> échec: ");
        ouvert_ = false;
        return false;
    }
    // A segment left by an older run may have wider permissions: bring it to 0600 when it is
    // ours (the creation mode only applies to a new segment).
    struct stat st {};
    // Only a segment owned by the effective user is changed, and only when its permission bits
    // differ from 0600.
    if (::fstat(descripteur_, &st) == 0 && st.st_uid == ::geteuid() &&
        (st.st_mode & 07777) != MODE_PRIVE)
        ::fchmod(descripteur_, MODE_PRIVE);
    journal_sms("Mémoire partagée: " + nom_);
    ouvert_ = true;
    return true;
}

void SHMSegment::mapper()
{
}

bool SHMSegment::verifier_mappage()
{
    if (adresse_ == nullptr) {
        // A failed ftruncate was already reported, so perror here only describes an mmap failure.
        if (!echec_dimension_)
            std::perror("Mémoire partagée: mmap -> échec: ");
        return false;
    }
    journal_sms("Mémoire partagée: segment alloué (" + std::to_string(taille_) + " octets)");
    lock_ = std::make_unique<LockFile>(chemin_lock_);
    // A refused lock drops the lock object, so utilisable() stays false even though the segment is
    // mapped.
    if (lock_->refuse()) {
        lock_.reset();
        return false;
    }
    return true;
}

std::size_t SHMSegment::ecrire_enregistrement(const std::string& enregistrement)
{
    if (adresse_ == nullptr || taille_ <= 0)
        return 0;
    // One byte is kept for the terminator, so with taille 501 at most 500 bytes are copied.
    // strnlen stops at an embedded 0, so "ab\0cd" copies 2.
    const std::size_t place = static_cast<std::size_t>(taille_) - 1;
    const std::size_t n =
        ::strnlen(enregistrement.c_str(), std::min(enregistrement.size(), place));
    char* zone = static_cast<char*>(adresse_);
    std::memcpy(zone, enregistrement.data(), n);
    zone[n] = '\0';
    return n;
}

void SHMSegment::supprimer()
{
    if (lock_) {
        lock_->liberer_avec_journal();
        lock_.reset();
    }
    if (::shm_unlink(nom_.c_str()) != 0)
        std::perror(("Mémoire partagée " + nom_ + ": unlink -> échec: ").c_str());
}

// ---------------------------------------------------------------------------------------------
// SHMSegment_SMSProcess

SHMSegment_SMSProcess::~SHMSegment_SMSProcess() = default;

void SHMSegment_SMSProcess::mapper()
{
    // The object is sized first, because accessing a mapping past its end raises SIGBUS.
    if (::ftruncate(descripteur_, TAILLE) != 0) {
        std::perror("Mémoire partagée: ftruncate -> échec: ");
        echec_dimension_ = true;
        return;
    }
    void* adresse =
        ::mmap(nullptr, TAILLE, PROT_READ | PROT_WRITE, MAP_SHARED, descripteur_, 0);
    if (adresse == MAP_FAILED)
        return;
    taille_ = TAILLE;
    adresse_ = adresse;
    buffer_ = static_cast<char*>(adresse);
}
