#pragma once
// Interpreter of the SMS command texts: "<operator prefix><code>;<argument>;<argument>;...".
// The operator prefix (six characters, a setting) must open the text and the code be a
// decimal number; the code and up to 20 arguments become one command object (actions_sms.h)
// appended to the action queue, which the main loop carries out on its next pass
// (executer_actions). Every command gets its log lines (tag "SMS", standard output); nothing
// is answered to the sender.
//
// Threads: the reader of the decoder's segment calls nouvelle_commande on its own thread while
// the main loop runs executer_actions: the queue is guarded by a mutex, and a command runs
// outside it, so appending never waits for a command to end.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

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
    // Carries out and removes every queued command, oldest first.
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

    GestionOCPP* const ocpp;
    const std::string prefixe;
    const std::string tag = "SMS";
    mutable std::mutex mutex;
    std::deque<std::unique_ptr<ActionSMS>> actions;
};
