/*
 * Test helpers that run the xferctl binary and local servers as child processes. Dossier makes a
 * temporary directory and removes its whole tree when it goes; small functions read, write and
 * list files. Execution starts the binary with stdout and stderr on one pipe. Its environment is
 * the test's own minus every proxy variable, plus the launch's variables, optionally under a file
 * size limit; attendre then gathers the output and the exit status. Serveur starts a helper server
 * and takes its port from the first line it prints. Vsftpd writes a configuration and tries new
 * ports until vsftpd accepts connections.
 */
#include "support.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace essai {

namespace {

// lstat means a symbolic link is removed itself and never followed; a missing path is ignored. A
// directory is emptied depth-first before rmdir.
void supprimerTout(const std::string& chemin)
{
    struct stat st {};
    if (::lstat(chemin.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        for (const std::string& nom : entrees(chemin))
            supprimerTout(chemin + "/" + nom);
        ::rmdir(chemin.c_str());
    } else {
        ::unlink(chemin.c_str());
    }
}

// The pointers point into the strings, so textes must outlive the result and stay unchanged. The
// trailing nullptr ends the list, as exec requires.
std::vector<char*> pointeurs(std::vector<std::string>& textes)
{
    std::vector<char*> p;
    for (std::string& t : textes)
        p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

// The name before "=" is compared without case. Example: "HTTPS_PROXY=x", "all_proxy=y" and
// "no_proxy=z" all end in "_proxy" and match.
bool estProxy(const std::string& entree)
{
    const std::string nom = entree.substr(0, entree.find('='));
    std::string minuscule;
    for (char c : nom)
        minuscule += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return minuscule.size() >= 6 && minuscule.compare(minuscule.size() - 6, 6, "_proxy") == 0;
}

// Reads everything the descriptor gives until its end or the deadline.
std::string lireJusquaFin(int fd, std::chrono::steady_clock::time_point limite)
{
    std::string texte;
    char tampon[65536];
    while (std::chrono::steady_clock::now() < limite) {
        pollfd p{fd, POLLIN, 0};
        // Each poll waits at most 100 ms, so the deadline is checked often.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::read(fd, tampon, sizeof tampon);
        // A read of 0 means every writer has closed: the child's stdout and stderr both.
        if (n <= 0)
            break;
        texte.append(tampon, static_cast<std::size_t>(n));
    }
    return texte;
}

bool peutSeConnecter(int port)
{
    // When socket fails it returns -1, the connect then fails, and the result is false.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// Sends SIGTERM and waits up to 50 × 20 ms, one second, then sends SIGKILL and waits for good.
void arreter(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

Dossier::Dossier()
{
    // mkdtemp rewrites the XXXXXX in place, hence a writable array rather than a literal.
    char modele[] = "/tmp/xferctl-essai-XXXXXX";
    if (!::mkdtemp(modele))
        throw std::runtime_error("mkdtemp");
    chemin_ = modele;
}

Dossier::~Dossier()
{
    supprimerTout(chemin_);
}

// The mode is set explicitly, so it does not depend on the umask.
void ecrire(const std::string& chemin, const std::string& contenu)
{
    std::ofstream(chemin, std::ios::binary) << contenu;
    ::chmod(chemin.c_str(), 0644);
}

// A file that is missing or cannot be read gives an empty text.
std::string lire(const std::string& chemin)
{
    std::ifstream f(chemin, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// lstat counts a link whose target is gone as existing.
bool existe(const std::string& chemin)
{
    struct stat st {};
    return ::lstat(chemin.c_str(), &st) == 0;
}

std::vector<std::string> entrees(const std::string& dossier)
{
    std::vector<std::string> noms;
    if (DIR* d = ::opendir(dossier.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string nom = e->d_name;
            if (nom != "." && nom != "..")
                noms.push_back(nom);
        }
        ::closedir(d);
    }
    return noms;
}

std::string octetsAleatoires(std::size_t taille)
{
    // The generator is seeded with the size, so a given size gives the same bytes in every run.
    std::mt19937_64 generateur(taille);
    std::string s(taille, '\0');
    for (char& c : s)
        c = static_cast<char>(generateur());
    return s;
}

Execution::Execution(const std::vector<std::string>& arguments, const Lancement& lancement)
    : debut_(std::chrono::steady_clock::now())
{
    // The first word is both argv[0] and the path handed to execve.
    std::vector<std::string> argv{XFERCTL_BINAIRE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env;
    // Proxy variables the test inherited are dropped, so only those the launch gives reach the
    // binary.
    for (char** e = environ; *e; ++e) {
        if (!estProxy(*e))
            env.emplace_back(*e);
    }
    env.insert(env.end(), lancement.environnement.begin(), lancement.environnement.end());
    std::vector<char*> pArgv = pointeurs(argv);
    std::vector<char*> pEnv = pointeurs(env);

    int tube[2];
    // O_CLOEXEC closes both ends in the child at exec; only the dup2 copies on descriptors 1 and 2
    // stay open, so the pipe ends when the child's outputs close.
    if (::pipe2(tube, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(tube[1], STDOUT_FILENO);
        ::dup2(tube[1], STDERR_FILENO);
        // Soft and hard limits are both set; with SIGXFSZ ignored the write fails instead of
        // killing the process.
        if (lancement.limiteTailleFichier >= 0) {
            // Writing past the limit then fails with EFBIG, as a full disk fails with ENOSPC.
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit l{static_cast<rlim_t>(lancement.limiteTailleFichier),
                           static_cast<rlim_t>(lancement.limiteTailleFichier)};
            ::setrlimit(RLIMIT_FSIZE, &l);
        }
        ::execve(pArgv[0], pArgv.data(), pEnv.data());
        ::_exit(127);
    }
    ::close(tube[1]);
    // The parent's write end is closed above; while it stayed open, lireJusquaFin would never see
    // the end.
    sortie_ = tube[0];
}

Execution::~Execution()
{
    // A child not yet collected by attendre is killed and reaped.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (sortie_ >= 0)
        ::close(sortie_);
}

Resultat Execution::attendre()
{
    Resultat r;
    // The deadline runs one minute from the start of the process, not from this call.
    r.sortie = lireJusquaFin(sortie_, debut_ + std::chrono::minutes(1));
    ::close(sortie_);
    sortie_ = -1;
    int etat = 0;
    // A child still running once output ended or the deadline passed is killed; statut is then -1
    // and signal is SIGKILL.
    if (::waitpid(pid_, &etat, WNOHANG) != pid_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &etat, 0);
    }
    pid_ = -1;
    r.secondes = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut_).count();
    // A child killed by a signal gives statut -1, and one that exited normally gives signal 0.
    r.statut = WIFEXITED(etat) ? WEXITSTATUS(etat) : -1;
    r.signal = WIFSIGNALED(etat) ? WTERMSIG(etat) : 0;
    return r;
}

Resultat xferctl(const std::vector<std::string>& arguments, const Lancement& lancement)
{
    // attendre sets pid_ to -1 and closes the pipe, so the temporary's destructor has nothing left
    // to do.
    return Execution(arguments, lancement).attendre();
}

Serveur::Serveur(const std::vector<std::string>& commande)
{
    std::vector<std::string> argv = commande;
    std::vector<char*> pArgv = pointeurs(argv);
    int entree[2];
    int sortie[2];
    // The parent keeps the write end of the child's stdin as entree_; closing it in the destructor
    // gives the server end of input.
    if (::pipe2(entree, O_CLOEXEC) != 0 || ::pipe2(sortie, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(entree[0], STDIN_FILENO);
        ::dup2(sortie[1], STDOUT_FILENO);
        ::execv(pArgv[0], pArgv.data());
        ::_exit(127);
    }
    ::close(entree[0]);
    ::close(sortie[1]);
    entree_ = entree[1];

    // The first line names the port in its last word ("port N", or http.server's banner).
    std::string ligne;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // One byte is read at a time, so nothing past the first newline is taken. The wait lasts at
    // most 20 seconds.
    while (ligne.find('\n') == std::string::npos && std::chrono::steady_clock::now() < limite) {
        pollfd p{sortie[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char c;
        if (::read(sortie[0], &c, 1) != 1)
            break;
        ligne += c;
    }
    ::close(sortie[0]);
    std::istringstream mots(ligne);
    for (std::string mot; mots >> mot;) {
        if (!mot.empty() && std::isdigit(static_cast<unsigned char>(mot[0])) &&
            mot.find('.') == std::string::npos)
            port_ = std::atoi(mot.c_str());
    }
    // The child is stopped before the throw, so no server is left running.
    if (port_ <= 0) {
        arreter(pid_);
        throw std::runtime_error("server did not start: " + commande.back() + ": " + ligne);
    }
}

Serveur::~Serveur()
{
    ::close(entree_);
    arreter(pid_);
}

Serveur serveurHttp(const std::string& dossier)
{
    // Port 0 lets the system choose a free port, which the banner then names.
    return Serveur({PYTHON_DEBIAN, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                    "--directory", dossier});
}

Serveur serveurFautes(const std::string& mode)
{
    return Serveur({PYTHON_DEBIAN, SERVEURS_ESSAI "/http_fautes.py", mode});
}

Serveur serveurFtpFautes(const std::string& dossier, const std::string& utilisateur,
                         const std::string& motDePasse, const std::string& mode)
{
    std::vector<std::string> commande{PYTHON_DEBIAN, SERVEURS_ESSAI "/ftp_fautes.py", dossier,
                                      utilisateur, motDePasse};
    // An empty mode adds no argument.
    if (!mode.empty())
        commande.push_back(mode);
    return Serveur(commande);
}

Vsftpd::Vsftpd()
{
    const std::string vide = dossier_ / "vide";
    ::mkdir(vide.c_str(), 0755);
    ::mkdir(racine().c_str(), 0755);  // vsftpd refuses a writable login folder
    ::mkdir(pub().c_str(), 0777);
    ::chmod(pub().c_str(), 0777);

    // The port is chosen free, then taken by vsftpd: another process may take it in between,
    // so a start that does not listen is tried again on another port.
    for (int essai = 0; essai < 5 && pid_ < 0; ++essai) {
        port_ = portLibre();
        const std::string config = dossier_ / "vsftpd.conf";
        // vsftpd listens on loopback only, takes anonymous logins with uploads, uses passive mode
        // on loopback and stays in the foreground, so the forked pid is vsftpd's own.
        std::ofstream(config) << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n"
                              << "listen_port=" << port_ << "\n"
                              << "background=NO\nanonymous_enable=YES\nlocal_enable=NO\n"
                              << "write_enable=YES\nanon_upload_enable=YES\n"
                              << "anon_other_write_enable=YES\nanon_umask=022\n"
                              << "anon_root=" << racine() << "\n"
                              << "secure_chroot_dir=" << vide << "\n"
                              << "ftp_username=ftp\nseccomp_sandbox=NO\nisolate=NO\n"
                              << "isolate_network=NO\npasv_enable=YES\n"
                              << "pasv_address=127.0.0.1\nconnect_from_port_20=NO\n"
                              << "xferlog_enable=NO\nsyslog_enable=NO\n"
                              << "vsftpd_log_file=" << (dossier_ / "vsftpd.log") << "\n";
        const pid_t pid = ::fork();
        if (pid == 0) {
            // stdin and stdout go to /dev/null; stderr stays the test's.
            const int nul = ::open("/dev/null", O_RDWR);
            ::dup2(nul, STDIN_FILENO);
            ::dup2(nul, STDOUT_FILENO);
            ::execl(VSFTPD_BINAIRE, VSFTPD_BINAIRE, config.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        bool fini = false;
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fini && pid_ < 0 && std::chrono::steady_clock::now() < limite) {
            // waitpid also reaps a vsftpd that exited on its own.
            fini = ::waitpid(pid, nullptr, WNOHANG) == pid;  // it could not start (port taken)
            // A successful connection shows vsftpd is listening, so the attempt is done.
            if (!fini && peutSeConnecter(port_))
                pid_ = pid;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A vsftpd still running but not listening after 10 seconds is stopped before the next
        // port is tried.
        if (pid_ < 0 && !fini)
            arreter(pid);
    }
    // All five attempts failed.
    if (pid_ < 0)
        throw std::runtime_error("vsftpd did not start");
}

Vsftpd::~Vsftpd()
{
    arreter(pid_);
}

}  // namespace essai
