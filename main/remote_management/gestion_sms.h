#pragma once
// Interpreter of the SMS command texts: "<operator prefix><code>;<argument>;<argument>;...".
// The operator prefix (six characters, a setting) must open the text and the code be a
// decimal number; the code and up to 20 arguments become one command object (actions_sms.h)
// appended to the action queue. Every command gets its log lines (tag "SMS", standard output);
// nothing is answered to the sender.
//
// Threads: the reader of the decoder's segment calls nouvelle_commande on its own thread. Once
// started (lancer), a thread of the interpreter's own carries the queued commands out, one at a
// time and in arrival order, woken when one is queued: a command that runs an outside program
// (up to a minute) or waits for the energy-management set-point (ten seconds) never holds the
// main loop, which only carries out the reset a command asks for. Until then executer_actions
// runs them on the caller's thread. The queue is guarded by a mutex, and a command runs outside
// it, so appending never waits for a command to end. The destructor lets the running command
// end, drops those still queued and joins the thread.

#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class ActionSMS;
class GestionOCPP;

class GestionSMS {
public:
    // The OCPP manager is handed to the commands of the OCPP family; prefixe: the operator
    // prefix.
    GestionSMS(GestionOCPP* ocpp, std::string prefixe);
    ~GestionSMS();
    GestionSMS(const GestionSMS&) = delete;
    GestionSMS& operator=(const GestionSMS&) = delete;

    // One command text; queues at most one command.
    void nouvelle_commande(const std::string& texte);
    // The code (prefix removed) and the arguments (ending with ";"): the dispatch.
    void traiter_commande(const std::string& code, const std::string& arguments);
    // The line of a text whose code part is not the prefix followed by a number.
    void commande_non_geree(const std::string& code, const std::string& arguments);
    // Starts the commands' thread; later calls do nothing. Called once the station is composed:
    // the commands reach the lanes and the model.
    void lancer();
    // Carries out and removes every queued command, oldest first, on the caller's thread (the
    // commands' thread, or the caller's when that thread is not started).
    void executer_actions();

    std::size_t get_nombreActions() const;
    const std::string& get_prefixe() const { return prefixe; }

    // The arguments as a log line may show them: for the SIM settings (code 100), and for a
    // text whose code part is not a command, every field after the first is "***". Every line
    // also hides the password of any URL (log).
    std::string argumentsPourJournal(const std::string& code, const std::string& arguments) const;

private:
    // The code part read as the operator prefix followed by a code.
    bool lireCommande(const std::string& code, uint32_t& numero) const;
    void log(int niveau, const std::string& texte) const;
    void ajouter(std::unique_ptr<ActionSMS> action);
    // The oldest queued command, removed from the queue; null when it is empty. The mutex is
    // held.
    std::unique_ptr<ActionSMS> retirerPremiere();
    // The commands' thread: each queued command in turn, until the destructor.
    void boucleActions();

    GestionOCPP* const ocpp;
    const std::string prefixe;
    const std::string tag = "SMS";
    mutable std::mutex mutex;
    std::deque<std::unique_ptr<ActionSMS>> actions;
    std::condition_variable reveil;
    bool arret = false;
    std::thread fil;
};
