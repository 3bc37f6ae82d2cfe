#pragma once
// Shared-memory output of smsunpack: a POSIX shared-memory segment of 501 bytes
// that receives the export record, guarded by a lock file on which writer and readers take a
// lockf() record lock. The segment keeps its name and contents after the process ends: nothing
// here unlinks it in a normal run.

#include "system/verrou_fichier.h"

#include <cstddef>
#include <memory>
#include <string>

// The lock file of the segment, with its lines under "[LOCK] " (plateforme::VerrouFichier).
class LockFile : public plateforme::VerrouFichier {
public:
    // Prints "[LOCK] open (path)" and opens the file read-write without creating it.
    explicit LockFile(const std::string& chemin);
    // The release lines of the segment's end, bare (see VerrouFichier::liberer_avec_journal).
    void liberer_avec_journal();
};

class SHMSegment {
public:
    SHMSegment(const std::string& nom, const std::string& chemin_lock);
    // Unmaps the segment and closes its descriptor; never unlinks it.
    virtual ~SHMSegment();
    SHMSegment(const SHMSegment&) = delete;
    SHMSegment& operator=(const SHMSegment&) = delete;

    // shm_open (mode 0600), sizing and mapping, then the lock file. True when the segment is
    // mapped; every system call's result is checked and a failure reported with perror().
    bool ouvrir();

    bool ouvert() const { return ouvert_; }
    // Opened, sized, mapped, and its lock file opened and not refused: the record can be
    // written.
    bool utilisable() const { return ouvert_ && adresse_ != nullptr && lock_ != nullptr; }
    LockFile* lock_file() const { return lock_.get(); }
    void* adresse() const { return adresse_; }
    int taille() const { return taille_; }
    const std::string& nom() const { return nom_; }

    // Copies the record up to its first 0 byte, at most taille() - 1 bytes, then one 0 byte, to
    // the start of the segment. Returns the number of record bytes copied (0 when not mapped).
    std::size_t ecrire_enregistrement(const std::string& enregistrement);

    // The specified destructor's work, for a caller that wants the segment gone: releases the
    // lock file with its lines, then shm_unlink. Not used by a run of the program.
    void supprimer();

protected:
    bool ouvrir_memoire();
    // The base version maps nothing.
    virtual void mapper();
    bool verifier_mappage();

    bool ouvert_ = false;
    std::string nom_;
    std::string chemin_lock_;
    int descripteur_ = -1;
    int taille_ = 0;
    std::unique_ptr<LockFile> lock_;
    void* adresse_ = nullptr;
    bool echec_dimension_ = false;
};

class SHMSegment_SMSProcess : public SHMSegment {
public:
    static constexpr int TAILLE = 501;

    using SHMSegment::SHMSegment;
    ~SHMSegment_SMSProcess() override;

    char* buffer() const { return buffer_; }

protected:
    // ftruncate to 501 bytes, then a shared read-write mapping of 501 bytes.
    void mapper() override;

private:
    char* buffer_ = nullptr;
};
