#pragma once
// Remote file transfers: a firmware archive or a picture downloaded over FTP or HTTP, the
// diagnostics archive uploaded over FTP. Each transfer knows where the file comes from and goes
// to, how to reach the server, its attempts and the wait between them, its state, and what to
// call when an attempt starts, fails or works. Each attempt runs the transfer tool xferctl as a
// child process (an argument vector, no shell) and maps its end to a text.
//
// The transfer manager (gestion_transferts.h) owns the transfers and drives them; it guards the
// counters with its one lock, which it never holds during an attempt. The counters are atomic
// words so that a handler may read them while the manager's ticker ages another one.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// How to reach the server.
class TR_InfosConnexion {
public:
    enum Protocole { AUCUN = 0, FTP = 1, HTTP = 2, LOCAL = 3 };
    explicit TR_InfosConnexion(int protocole) : protocole(protocole) {}
    virtual ~TR_InfosConnexion() = default;
    int get_protocole() const { return protocole; }
    // "AUCUN", "FTP", "HTTP", "LOCAL", else "INCONNU".
    std::string get_nom_protocole() const;

private:
    const int protocole;
};

class TR_InfosConnexion_FTP : public TR_InfosConnexion {
public:
    TR_InfosConnexion_FTP(std::string utilisateur, std::string mot_de_passe, std::string hote,
                          int port)
        : TR_InfosConnexion(FTP), utilisateur(std::move(utilisateur)),
          mot_de_passe(std::move(mot_de_passe)), hote(std::move(hote)), port(port)
    {
    }
    const std::string utilisateur;
    const std::string mot_de_passe;
    const std::string hote;
    const int port;
};

class TR_InfosConnexion_HTTP : public TR_InfosConnexion {
public:
    TR_InfosConnexion_HTTP(std::string hote, int port)
        : TR_InfosConnexion(HTTP), hote(std::move(hote)), port(port)
    {
    }
    const std::string hote;
    const int port;
};

class TransfertDistant;
// A handler: the starting one gets the transfer as both arguments, the others the manager and
// the transfer. A transfer is deleted as soon as its completed or final-failure handler returns.
using RappelTransfert = std::function<void(void* contexte, TransfertDistant* transfert)>;
struct RappelsTransfert {
    RappelTransfert debut;
    RappelTransfert ok;
    RappelTransfert echec;
    RappelTransfert echec_final;
};

// The end of one run of the transfer tool: empty when it worked, else the reason, which begins
// with a blank.
std::string texte_code_retour(int code);

// The transfer tool as the attempts run it: the program (the station's xferctl unless a test
// names another) and the longest wait (an hour).
struct OutilTransfert {
    std::string programme;
    std::chrono::milliseconds limite{std::chrono::hours(1)};
};
// The tool in use; a test sets another before it starts transfers.
OutilTransfert outil_transfert();
void installer_outil_transfert(const OutilTransfert& outil);
// Runs the tool with those arguments, its output forwarded to ours; the text of its end: empty
// when it exited with 0, the exit code's text, or a text of its own for a tool that could not
// start, died by a signal or outlived the limit (it is then killed).
std::string lancer_outil_transfert(const std::vector<std::string>& arguments);

// A URL with the port always written and the characters a URL cannot hold percent-encoded;
// an FTP connection without user and password gives no user information (anonymous login).
std::string url_ftp(const TR_InfosConnexion_FTP& connexion, const std::string& chemin);
std::string url_http(const TR_InfosConnexion_HTTP& connexion, const std::string& chemin);

class TransfertDistant {
public:
    enum Etat : uint32_t { ATTENTE = 0, EN_COURS = 1, ECHEC = 2, TERMINE = 3 };
    enum Type { TYPE_AUTRE = 0, TYPE_DIAGNOSTIC = 1, TYPE_MISE_A_JOUR = 2 };

    TransfertDistant(std::string chemin_source, std::string dossier_destination,
                     std::string nom_destination, std::unique_ptr<TR_InfosConnexion> connexion,
                     uint32_t nombreTentativesMax, uint32_t interval, RappelsTransfert rappels);
    virtual ~TransfertDistant() = default;
    TransfertDistant(const TransfertDistant&) = delete;
    TransfertDistant& operator=(const TransfertDistant&) = delete;

    virtual int get_type() const { return TYPE_AUTRE; }
    // An attempt is due: the first at once, a later one once the interval has passed.
    virtual bool est_a_lancer() const;
    bool est_intervalle_ecoule() const { return intervalEcoule >= interval; }
    // One attempt, on the calling thread; leaves the state at ECHEC or TERMINE.
    virtual void executer() { etat = ECHEC; }

    // Counting, under the manager's lock.
    bool est_termine() const { return etat == TERMINE || numeroTentative > nombreTentativesMax; }
    void tentative_suivante();
    void cumuler_temps(uint32_t secondes);
    void raz_etat() { etat = ATTENTE; }
    void set_etat(uint32_t e) { etat = e; }
    void raz_intervalle() { intervalEcoule = 0; }

    std::string get_chemin_source() const { return chemin_source; }
    std::string get_dossier_destination() const { return dossier_destination; }
    std::string get_nom_destination() const { return nom_destination; }
    void set_nom_destination(const std::string& nom) { nom_destination = nom; }
    const TR_InfosConnexion* get_connexion() const { return connexion.get(); }
    uint32_t get_etat() const { return etat; }
    uint32_t get_nombre_tentatives_max() const { return nombreTentativesMax; }
    uint32_t get_numero_tentative() const { return numeroTentative; }
    uint32_t get_interval() const { return interval; }
    uint32_t get_interval_ecoule() const { return intervalEcoule; }
    const RappelsTransfert& get_rappels() const { return rappels; }

protected:
    // The destination name, from the source's last component when none was given.
    void completer_nom_destination();

    const std::string chemin_source;
    const std::string dossier_destination;
    std::string nom_destination;
    const std::unique_ptr<TR_InfosConnexion> connexion;
    std::atomic<uint32_t> etat{ATTENTE};
    const uint32_t nombreTentativesMax;
    std::atomic<uint32_t> numeroTentative{1};
    const uint32_t interval;
    std::atomic<uint32_t> intervalEcoule{0};
    const RappelsTransfert rappels;
};

class TR_Download : public TransfertDistant {
public:
    using TransfertDistant::TransfertDistant;
    void executer() override;
    std::string get_prefixe_log() const;

protected:
    void log(const std::string& texte) const;
    void telecharger_http();
    void telecharger_ftp();

private:
    void telecharger(const std::string& tag, const std::string& url);
};

class TR_FirmwareUpdate : public TR_Download {
public:
    TR_FirmwareUpdate(std::string chemin_source, std::string dossier_destination,
                      std::string nom_destination, time_t retrieveDate,
                      std::unique_ptr<TR_InfosConnexion> connexion, uint32_t nombreTentativesMax,
                      uint32_t interval, RappelsTransfert rappels);
    int get_type() const override { return TYPE_MISE_A_JOUR; }
    // Not before the retrieve date of the station clock.
    bool est_a_lancer() const override;
    time_t get_retrieveDate() const { return retrieveDate; }

private:
    const time_t retrieveDate;
};

class TR_Upload : public TransfertDistant {
public:
    using TransfertDistant::TransfertDistant;
    void executer() override;
    std::string get_prefixe_log() const;

protected:
    // Makes the file ready: here, that it opens for reading and writing.
    virtual void preparer();
    void log(const std::string& texte) const;
    void televerser_ftp();
    bool pret = false;
};

class TR_Diagnostic : public TR_Upload {
public:
    TR_Diagnostic(std::string chemin_source, std::string dossier_destination,
                  std::string nom_destination, time_t startTime, time_t stopTime,
                  std::unique_ptr<TR_InfosConnexion> connexion, uint32_t nombreTentativesMax,
                  uint32_t interval, RappelsTransfert rappels);
    int get_type() const override { return TYPE_DIAGNOSTIC; }
    time_t get_startTime() const { return startTime; }
    time_t get_stopTime() const { return stopTime; }

protected:
    // Runs the diagnostics script once per transfer: it writes the archive to upload.
    void preparer() override;

private:
    const time_t startTime;
    const time_t stopTime;
};
