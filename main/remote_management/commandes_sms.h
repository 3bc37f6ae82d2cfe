#pragma once
// The SMS command path of the station: the interpreter (GestionSMS), whose queued commands run
// on its own thread once the main loop has started it, and the reader of the SMS decoder's
// shared-memory segment that feeds it from a thread of its own.
//
// The reader starts only when the station information names the segment and the lock file
// given to the decoder (keys sms_shm_name and sms_shm_lock): the path is off by default. Every
// 100, 200 or 300 ms it tries the lock without waiting; holding it, it takes the record when
// its first byte is not 0 and a 0 byte ends it inside the segment, hands the operator prefix
// (key sms_operator_prefix) followed by the record to the interpreter, sets the first byte to
// 0 so that the record runs once, and releases the lock.

#include "remote_management/gestion_sms.h"
#include "remote_management/shm_segment.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class ChargePointInfos;
class GestionOCPP;

class CommandesSMS {
public:
    CommandesSMS(GestionOCPP* ocpp, const ChargePointInfos* infos);
    // Stops the reader and waits for it.
    ~CommandesSMS();
    CommandesSMS(const CommandesSMS&) = delete;
    CommandesSMS& operator=(const CommandesSMS&) = delete;

    GestionSMS& get_gestionSMS() { return sms; }
    // The main loop's step: from its first pass on (the station composed, so that the commands
    // find the lanes and the model), the queued commands run on the interpreter's own thread.
    void lancerActions() { sms.lancer(); }
    bool lecteurActif() const { return fil.joinable(); }

private:
    // One look at the segment, the lock tried without waiting; true when a record was handed
    // to the interpreter.
    bool lireEnregistrement();
    // The reader's loop, on its own thread, until the destructor.
    void lireCommandesSMSPartagees();
    void log(int niveau, const std::string& texte) const;

    GestionSMS sms;
    std::unique_ptr<SHMSegment_BCommands> segment;
    // A record without its end was reported: once until the segment changes.
    bool incompletSignale = false;
    std::mutex mutexArret;
    std::condition_variable reveil;
    bool arret = false;
    std::thread fil;
    const std::string tag = "MCMD";
};
