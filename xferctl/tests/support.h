#pragma once
// Test support: temporary folders, the transfer tool run as a process, and the loopback servers
// it talks to (vsftpd, pyftpdlib and Python HTTP peers), each started by the test on a free port.

#include "port_libre.h"

#include <sys/types.h>

#include <chrono>

#include <string>
#include <vector>

namespace essai {

// A folder made for one test and removed with everything in it at the end.
class Dossier {
public:
    Dossier();
    ~Dossier();
    Dossier(const Dossier&) = delete;
    Dossier& operator=(const Dossier&) = delete;
    const std::string& chemin() const { return chemin_; }
    std::string operator/(const std::string& nom) const { return chemin_ + "/" + nom; }

private:
    std::string chemin_;
};

void ecrire(const std::string& chemin, const std::string& contenu);
std::string lire(const std::string& chemin);
bool existe(const std::string& chemin);
std::vector<std::string> entrees(const std::string& dossier);  // names, "." and ".." left out
std::string octetsAleatoires(std::size_t taille);

struct Resultat {
    int statut = -1;  // exit status; -1 when the process did not exit normally
    std::string sortie;
    int signal = 0;       // the signal that ended the process, 0 when none did
    double secondes = 0;  // how long the process ran
};

struct Lancement {
    long limiteTailleFichier = -1;  // RLIMIT_FSIZE of the process, -1 for none
    std::vector<std::string> environnement;  // extra NAME=value entries
};

// xferctl started with the arguments (the program's name is added) and its environment less any
// proxy setting. attendre() collects its output until it ends (it is killed a minute after its
// start); a process still running when the object goes is killed.
class Execution {
public:
    explicit Execution(const std::vector<std::string>& arguments, const Lancement& lancement = {});
    ~Execution();
    Execution(const Execution&) = delete;
    Execution& operator=(const Execution&) = delete;
    pid_t pid() const { return pid_; }
    Resultat attendre();

private:
    pid_t pid_ = -1;
    int sortie_ = -1;
    std::chrono::steady_clock::time_point debut_;
};

// Runs xferctl as above and waits for it.
Resultat xferctl(const std::vector<std::string>& arguments, const Lancement& lancement = {});

// A server process whose standard input the test holds: closing it (or the end of the test)
// ends the server. The port is read from its first line of output, in the last word.
class Serveur {
public:
    explicit Serveur(const std::vector<std::string>& commande);
    ~Serveur();
    Serveur(const Serveur&) = delete;
    Serveur& operator=(const Serveur&) = delete;
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int entree_ = -1;
    int port_ = 0;
};

// python3 -m http.server serving a folder.
Serveur serveurHttp(const std::string& dossier);
// The scripted HTTP faults ("http"), a refusing SOCKS proxy ("socks-refus") or a mute peer.
Serveur serveurFautes(const std::string& mode);
// pyftpdlib serving dossier to utilisateur. mode: empty for a plain server; a number N >= 0
// holds downloads after N bytes, a negative one after the whole file; "sans-fin" never sends
// the reply that confirms a transfer once its data connection has closed.
Serveur serveurFtpFautes(const std::string& dossier, const std::string& utilisateur,
                         const std::string& motDePasse, const std::string& mode = "");

// vsftpd on a free loopback port, its anonymous account (any password) with its login folder
// racine() (read-only) and the writable folder racine()/pub.
class Vsftpd {
public:
    Vsftpd();
    ~Vsftpd();
    Vsftpd(const Vsftpd&) = delete;
    Vsftpd& operator=(const Vsftpd&) = delete;
    int port() const { return port_; }
    std::string racine() const { return dossier_ / "racine"; }
    std::string pub() const { return dossier_ / "racine/pub"; }

private:
    Dossier dossier_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A loopback port on which nothing listens (bound, then released).
using ::portLibre;

}  // namespace essai
