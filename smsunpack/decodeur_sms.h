#pragma once
// DecodeurSMS, the main object of smsunpack: it decodes the message into its
// export record and writes that record to its outputs, a text file (by the main
// thread, atomically, mode 0600) and a shared-memory segment under a lock file (by an export
// thread that tries the lock every 100 to 300 ms). Outputs are written only after a successful
// decoding, so a bad message never wipes a record that its reader has not consumed yet.

#include "shm_segment.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Exit statuses of smsunpack. 0 only when the record was decoded and reached every output.
enum StatutSMS : int {
    SMS_SUCCES = 0,
    SMS_ARRET = 1,                 // "-v", "-h"/"--help", or no input text
    SMS_ECHEC_DECODAGE = 2,        // the message was refused (length, digits, types, sizes, CRC)
    SMS_ECHEC_INITIALISATION = 3,  // the requested segment could not be opened, sized or mapped,
                                   // or a symbolic link stands at its lock path
    SMS_ECHEC_TIMEOUT = 4,         // the lock file stayed taken: the segment was not written
    SMS_ECHEC_EXPORT = 5,          // the output file could not be written, a link appeared at the
                                   // lock path, or there was no output
};

class DecodeurSMS {
public:
    // When both the segment name and the lock path are given, the segment is opened here.
    DecodeurSMS(const std::string& fichier, const std::string& segment,
                const std::string& chemin_lock);
    // Stops and joins the export thread; the segment is unmapped but never unlinked.
    ~DecodeurSMS();
    DecodeurSMS(const DecodeurSMS&) = delete;
    DecodeurSMS& operator=(const DecodeurSMS&) = delete;

    // False when a segment was requested and is not usable (shm_open, ftruncate or mmap failed,
    // or its lock path is a link).
    // The output file is not touched here.
    bool initialiser();
    // True when the message passed every check; the export text is then its record.
    bool decoder(const std::string& entree);
    std::string texte_export() const { return texte_export_; }
    // The record as the console may show it (credentials replaced by "***").
    std::string texte_console() const { return texte_console_; }

    // Writes the file (main thread) and starts the export thread for the segment. After a
    // failed decoding, writes nothing and sets the done flag.
    void exporter();
    // Writes the text to the output file atomically with mode 0600, then synchroniserFS().
    bool exporter_fichier(const std::string& texte);

    bool fin_export() const { return fin_export_.load(); }
    void fin_export(bool fin) { fin_export_.store(fin); }

    // Called by main when the wait limit has passed: the export thread stops at its next step
    // and will not write the segment. False when the segment has been written meanwhile.
    bool abandonner_export();
    // Joins the export thread, if one was started.
    void attendre_thread();

    bool message_decode() const { return decode_; }
    bool a_un_fichier() const { return !fichier_.empty(); }
    bool a_un_segment() const { return segment_ != nullptr; }
    bool fichier_ecrit() const { return fichier_ecrit_; }
    bool segment_ecrit() const { return segment_ecrit_.load(); }
    SHMSegment_SMSProcess* segment() const { return segment_.get(); }

private:
    void thread_export();

    std::string texte_export_;
    std::string texte_console_;
    std::atomic<bool> fin_export_{false};
    std::string fichier_;
    std::unique_ptr<SHMSegment_SMSProcess> segment_;
    bool decode_ = false;
    bool fichier_ecrit_ = false;
    std::atomic<bool> segment_ecrit_{false};

    // Commit point between the export thread (writes the segment) and main (abandons it).
    std::mutex mutex_export_;
    std::condition_variable reveil_;
    bool abandon_ = false;
    std::thread thread_;
};
