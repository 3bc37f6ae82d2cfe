/*
 * These helpers support the smsunpack tests. They run the encoder oracle and the smsunpack program
 * as child processes through plateforme::runCommand, and provide temporary folders and segment
 * names that clean up after themselves. They also offer raw reads and writes of segments and
 * files, a forked process holding a lockf() lock, and line searches over captured console output.
 * Console checks go through sans_entetes, which strips the timestamp prefix so that contient_ligne
 * can match whole lines. The only state shared between calls is the counter that keeps segment
 * names apart within a process.
 */
#include "outils_test.h"

#include "system/command_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_sms {

// All objects go to one run of the oracle. Each output line gives, separated by spaces: the
// hexadecimal message, the CRC and the envelope CRC in hexadecimal, and the bit count.
std::vector<MessageOracle> encoder_tous(const std::vector<std::string>& objets)
{
    std::vector<std::string> argv{PYTHON3, SMS_ENCODEUR};
    argv.insert(argv.end(), objets.begin(), objets.end());
    plateforme::CommandOptions options;
    options.captureOutput = true;
    options.timeout = std::chrono::seconds(60);
    const auto resultat = plateforme::runCommand(argv, options);
    EXPECT_TRUE(resultat.succeeded()) << plateforme::describe(resultat) << "\n" << resultat.output;

    std::vector<MessageOracle> messages;
    std::istringstream lignes(resultat.output);
    std::string ligne;
    while (std::getline(lignes, ligne)) {
        std::istringstream champs(ligne);
        MessageOracle m;
        std::string crc, crc_enveloppe;
        champs >> m.hexa >> crc >> crc_enveloppe >> m.d;
        // std::stoul with base 16 throws if a CRC field has no hexadecimal digits, which ends the
        // test with an exception.
        m.crc = static_cast<std::uint32_t>(std::stoul(crc, nullptr, 16));
        m.crc_enveloppe = static_cast<std::uint32_t>(std::stoul(crc_enveloppe, nullptr, 16));
        messages.push_back(m);
    }
    EXPECT_EQ(messages.size(), objets.size()) << resultat.output;
    // The result always has one entry per object, so encoder() can take front() even after a
    // failed run. The mismatch itself is reported by the EXPECT above.
    messages.resize(objets.size());
    return messages;
}

MessageOracle encoder(const std::string& objet)
{
    return encoder_tous({objet}).front();
}

std::string json(const std::string& texte)
{
    std::string r = "\"";
    for (const char c : texte) {
        if (c == '"' || c == '\\') {
            r += '\\';
            r += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            r += buf;
        } else {
            r += c;
        }
    }
    return r + "\"";
}

// The two streams are merged so tests see every line. The measured time includes starting the
// process. The EXPECT requires a normal exit, whose code goes into statut.
Execution executer(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{SMSUNPACK_BIN};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    plateforme::CommandOptions options;
    options.captureOutput = true;
    options.mergeStderr = true;
    options.timeout = std::chrono::seconds(60);
    const auto debut = std::chrono::steady_clock::now();
    const auto resultat = plateforme::runCommand(argv, options);
    Execution e;
    e.duree = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - debut);
    e.sortie = resultat.output;
    EXPECT_EQ(resultat.issue, plateforme::CommandResult::Issue::Exited)
        << plateforme::describe(resultat) << "\n" << resultat.output;
    e.statut = resultat.exitCode;
    return e;
}

DossierTemporaire::DossierTemporaire()
{
    std::string modele = (std::filesystem::temp_directory_path() / "smsunpack-test-XXXXXX").string();
    // mkdtemp replaces the six X in place with a unique suffix and creates the folder. On failure
    // the test is marked failed, and chemin_ keeps the template.
    if (::mkdtemp(modele.data()) == nullptr)
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    chemin_ = modele;
}

DossierTemporaire::~DossierTemporaire()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing, even when the folder is already
    // gone.
    std::filesystem::remove_all(chemin_, ec);
}

NomSegment::NomSegment()
{
    static std::atomic<int> compteur{0};
    // The static counter is shared by every NomSegment of the process; with the pid it gives names
    // such as "/smsunpack-test-4242-3". A leftover segment of that name is then unlinked so the
    // test starts without one.
    nom_ = "/smsunpack-test-" + std::to_string(::getpid()) + "-" + std::to_string(++compteur);
    ::shm_unlink(nom_.c_str());
}

NomSegment::~NomSegment()
{
    ::shm_unlink(nom_.c_str());
}

std::string lire_segment(const std::string& nom, mode_t* mode)
{
    // The segment is opened read-only without O_CREAT, so a missing segment yields an empty
    // string. Tests use that to show it was never created.
    const int fd = ::shm_open(nom.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return {};
    struct stat st {};
    ::fstat(fd, &st);
    if (mode)
        *mode = st.st_mode & 07777;
    std::string contenu(static_cast<std::size_t>(st.st_size), '\0');
    // An empty segment is not mapped, because mmap rejects a zero length, and the empty string is
    // returned.
    if (st.st_size > 0) {
        void* adresse = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ,
                               MAP_SHARED, fd, 0);
        if (adresse != MAP_FAILED) {
            std::memcpy(contenu.data(), adresse, contenu.size());
            ::munmap(adresse, contenu.size());
        }
    }
    ::close(fd);
    return contenu;
}

void remplir_segment(const std::string& nom, const std::string& contenu, std::size_t taille)
{
    // An existing segment is reused and resized to taille. The ASSERT macros return only from this
    // helper, not from the test.
    const int fd = ::shm_open(nom.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(taille)), 0);
    void* adresse = ::mmap(nullptr, taille, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(adresse, MAP_FAILED);
    // The copy stops at taille bytes, and the rest of a newly created segment reads as zeros.
    std::memcpy(adresse, contenu.data(), std::min(contenu.size(), taille));
    ::munmap(adresse, taille);
    ::close(fd);
}

std::string lire_fichier(const std::string& chemin)
{
    std::ifstream f(chemin, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void ecrire_fichier(const std::string& chemin, const std::string& contenu, mode_t mode)
{
    // The mode given to open is filtered by the umask and ignored when the file already exists,
    // hence the fchmod that follows.
    const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << chemin << ": " << std::strerror(errno);
    ASSERT_EQ(::write(fd, contenu.data(), contenu.size()), static_cast<ssize_t>(contenu.size()));
    ::fchmod(fd, mode);
    ::close(fd);
}

// stat follows links, so a link to a missing target counts as absent.
bool existe(const std::string& chemin)
{
    struct stat st {};
    return ::stat(chemin.c_str(), &st) == 0;
}

mode_t mode_fichier(const std::string& chemin)
{
    struct stat st {};
    if (::stat(chemin.c_str(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// The pipe makes the constructor block until the child reports whether it took the lock.
DetenteurVerrou::DetenteurVerrou(const std::string& chemin, std::chrono::milliseconds duree)
{
    int tube[2];
    if (::pipe(tube) != 0) {
        ADD_FAILURE() << "pipe";
        return;
    }
    const unsigned secondes_ms = static_cast<unsigned>(duree.count());
    pid_ = ::fork();
    if (pid_ == 0) {
        // Child: only async-signal-safe calls until _exit.
        ::close(tube[0]);
        const int fd = ::open(chemin.c_str(), O_RDWR | O_CREAT, 0600);
        // '1' is sent only when both open and lockf succeed. F_LOCK blocks until the lock is free.
        const char etat = (fd >= 0 && ::lockf(fd, F_LOCK, 0) == 0) ? '1' : '0';
        (void)!::write(tube[1], &etat, 1);
        ::close(tube[1]);
        // A zero duration leaves the child paused until the SIGKILL from arreter().
        if (secondes_ms == 0) {
            for (;;)
                ::pause();
        }
        struct timespec t{static_cast<time_t>(secondes_ms / 1000),
                          static_cast<long>(secondes_ms % 1000) * 1000000L};
        // nanosleep resumes with the time left after a signal. Then _exit ends the child, and with
        // it its lock.
        while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(tube[1]);
    char etat = '0';
    const ssize_t n = ::read(tube[0], &etat, 1);
    ::close(tube[0]);
    // A failed fork, a child that ends before writing, or a '0' all mark the test failed.
    if (pid_ < 0 || n != 1 || etat != '1')
        ADD_FAILURE() << "the lock holder did not take the lock";
}

DetenteurVerrou::~DetenteurVerrou()
{
    arreter();
}

void DetenteurVerrou::arreter()
{
    // A pid of 0 or less means not started or already stopped, so a second call and the destructor
    // do nothing.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    int statut = 0;
    // waitpid ensures the child is gone, and its lock released, before arreter() returns.
    while (::waitpid(pid_, &statut, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

// Lines are counted, not occurrences: a line holding the text twice counts once.
int compter(const std::string& sortie, const std::string& texte)
{
    int n = 0;
    std::istringstream lignes(sortie);
    std::string ligne;
    while (std::getline(lignes, ligne))
        if (ligne.find(texte) != std::string::npos)
            ++n;
    return n;
}

bool contient(const std::string& sortie, const std::string& texte)
{
    return sortie.find(texte) != std::string::npos;
}

std::string sans_entetes(const std::string& sortie)
{
    // The anchored pattern with format_first_only removes one prefix at the start of a line and
    // leaves the rest untouched.
    static const std::regex entete(R"(^\[\d\d/\d\d/\d{4} - \d\d:\d\d:\d\d\] \[SMSUNPACK\] )");
    std::istringstream lignes(sortie);
    std::string ligne, resultat;
    while (std::getline(lignes, ligne))
        resultat += std::regex_replace(ligne, entete, "", std::regex_constants::format_first_only) + "\n";
    return resultat;
}

bool contient_ligne(const std::string& sortie, const std::string& ligne)
{
    // A newline on each side of the searched line allows only whole-line matches. sans_entetes
    // ends every line with "\n" and the text starts with one, so the first and last lines match as
    // well.
    const std::string texte = "\n" + sans_entetes(sortie);
    return texte.find("\n" + ligne + "\n") != std::string::npos;
}

}  // namespace test_sms
