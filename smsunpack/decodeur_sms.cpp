/*
 * Decodes one SMS input into an export record and a console version, then writes the record to an
 * output file, a shared-memory segment, or both. decoder() must succeed before exporter() writes
 * anything. exporter() writes the file on the calling thread, then, if a segment exists, starts
 * thread_export, which retries the segment's lock file every 100 to 300 ms. mutex_export_ and
 * abandon_ decide between that thread and abandonner_export(): whichever takes the mutex first
 * settles whether the segment is written. fin_export_ is set on every finishing path except when
 * the thread returns after an abandon.
 */
#include "decodeur_sms.h"

#include "journal_sms.h"
#include "message_sms.h"

#include "common/log.h"
#include "system/atomic_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The content replaces the file atomically (temporary file in the same folder, fsync, rename,
// fsync of the folder); the new file has mode 0600 whatever the old one had.
bool ecrire_fichier_prive(const std::string& chemin, const std::string& contenu)
{
    // mkostemp fills the trailing XXXXXX in place, so the temporary file sits in the target's
    // folder and rename stays on one filesystem.
    std::string temporaire = chemin + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temporaire.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    std::size_t fait = 0;
    // write() may write only part of the buffer, so fait advances by n until all is written; EINTR
    // just retries.
    while (ok && fait < contenu.size()) {
        const ssize_t n = ::write(fd, contenu.data() + fait, contenu.size() - fait);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        fait += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    // errno is saved here so that close() cannot overwrite the cause of a write or fsync failure.
    const int erreur = errno;
    // close runs even after a failure, so the descriptor is released on every path, and a close
    // error also fails the write.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temporaire.c_str(), chemin.c_str()) == 0) {
        plateforme::syncParentDirectory(chemin);
        return true;
    }
    // After a rename failure errno comes from rename, otherwise from the saved value; it is set
    // again after unlink so the caller's perror reports the first cause.
    const int echec = ok ? errno : erreur;
    ::unlink(temporaire.c_str());
    errno = echec;
    return false;
}

}  // namespace

DecodeurSMS::DecodeurSMS(const std::string& fichier, const std::string& segment,
                         const std::string& chemin_lock)
    : fichier_(fichier)
{
    // With either name empty, segment_ stays null and exporter() treats the segment output as
    // absent.
    if (!segment.empty() && !chemin_lock.empty()) {
        segment_ = std::make_unique<SHMSegment_SMSProcess>(segment, chemin_lock);
        segment_->ouvrir();
    }
}

DecodeurSMS::~DecodeurSMS()
{
    // Abandoning first wakes a thread waiting on reveil_ at once instead of letting it retry the
    // lock; if the segment was already written, join only waits for the thread to end.
    abandonner_export();
    attendre_thread();
}

bool DecodeurSMS::initialiser()
{
    // The output file is left as it is: it is written only after a successful decoding.
    return !segment_ || segment_->utilisable();
}

bool DecodeurSMS::decoder(const std::string& entree)
{
    // Both a refused message and a thrown exception return false without touching decode_ or the
    // texts, so earlier outputs are kept.
    try {
        MessageSMS message(entree);
        if (message.valider()) {
            texte_export_ = message.texte_export();
            texte_console_ = message.texte_console();
            decode_ = true;
            return true;
        }
        return false;
    } catch (const char* texte) {
        journal_sms(std::string("[x] [DECODEUR][DECODER] ") + "erreur: " + texte);
    } catch (...) {
        journal_sms("[x] [DECODEUR][DECODER] erreur: inconnue");
    }
    return false;
}

void DecodeurSMS::exporter()
{
    if (!decode_) {
        journal_sms("[x] Export -> pas de message décodé: sorties laissées en l'état");
        fin_export(true);
        return;
    }
    // Only logged: with no output the call still ends through fin_export(true) below.
    if (fichier_.empty() && !segment_)
        journal_sms("[x] Export -> aucune sortie renseignée");
    // The file is written synchronously, before any thread starts; the result is kept in
    // fichier_ecrit_.
    if (!fichier_.empty())
        fichier_ecrit_ = exporter_fichier(texte_export_);
    if (!segment_) {
        fin_export(true);
        return;
    }
    thread_ = std::thread(&DecodeurSMS::thread_export, this);
}

bool DecodeurSMS::exporter_fichier(const std::string& texte)
{
    if (!ecrire_fichier_prive(fichier_, texte)) {
        std::perror(("Fichier de sortie " + fichier_ + ": écriture -> échec").c_str());
        journal_sms(std::string("[x] [DECODEUR][EXPORT][FILE] ") +
                    "erreur durant l'export du message: " + texte_console_);
        return false;
    }
    synchroniserFS();
    return true;
}

void DecodeurSMS::thread_export()
{
    SHMSegment_SMSProcess* segment = segment_.get();
    if (segment && segment->utilisable()) {
        LockFile* lock = segment->lock_file();
        for (;;) {
            const long r = ::random();
            std::unique_lock<std::mutex> verrou(mutex_export_);
            // The wait is (r % 3 + 1) * 100 ms, e.g. r = 7 gives 200 ms; the predicate is checked
            // before waiting too, so an earlier abandon returns at once.
            if (reveil_.wait_for(verrou, std::chrono::milliseconds((r % 3 + 1) * 100),
                                 [this] { return abandon_; }))
                return;  // main gave up and set the done flag itself
            // The mutex is released while the lock file is tried so that abandonner_export is
            // never blocked by it.
            verrou.unlock();

            if (lock->verrouiller() != 0) {
                if (!lock->refuse())
                    continue;
                journal_sms("[x] Report en mémoire partagée - lock refusé");
                break;
            }

            // abandon_ is checked again because main may have given up while the lock was being
            // taken; the lock is released before returning.
            verrou.lock();
            if (abandon_) {
                lock->deverrouiller();
                return;
            }
            segment->ecrire_enregistrement(texte_export_);
            lock->deverrouiller();
            // segment_ecrit_ is set while mutex_export_ is held, so abandonner_export sees either
            // the written flag or gets to set abandon_ first, never both.
            segment_ecrit_.store(true);
            journal_sms("[ ] Report en mémoire partagée - OK");
            break;
        }
    } else {
        journal_sms("[x] Report en mémoire partagée - pas de mémoire renseignée");
    }
    fin_export(true);
}

bool DecodeurSMS::abandonner_export()
{
    std::lock_guard<std::mutex> verrou(mutex_export_);
    // Once the segment is written, abandon_ stays unset and false tells main the export succeeded
    // after all.
    if (segment_ecrit_.load())
        return false;
    abandon_ = true;
    reveil_.notify_all();
    return true;
}

void DecodeurSMS::attendre_thread()
{
    if (thread_.joinable())
        thread_.join();
}
