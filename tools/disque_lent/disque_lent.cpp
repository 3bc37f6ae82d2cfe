// A slow disk for the tests, preloaded (LD_PRELOAD) into the program under test. While the file
// named by DISQUE_LENT_MOTIF holds a text, every fsync or fdatasync of a file whose path contains
// that text is held: "held <path>" is appended to the file named by DISQUE_LENT_JOURNAL, and the
// call waits until the file named by DISQUE_LENT_PORTE exists (at most 5 minutes), then runs as
// usual and "released <path>" is appended. Any other call, or every call while a variable is
// unset, goes straight to the C library. The files are read at each call, so a test chooses the
// writes to hold once the program is up.

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

std::string lireFichier(const char* chemin)
{
    std::string texte;
    const int fd = ::open(chemin, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return texte;
    char tampon[256];
    ssize_t n;
    while ((n = ::read(fd, tampon, sizeof tampon)) > 0)
        texte.append(tampon, static_cast<std::size_t>(n));
    ::close(fd);
    while (!texte.empty() && (texte.back() == '\n' || texte.back() == ' '))
        texte.pop_back();
    return texte;
}

void noter(const char* journal, const std::string& ligne)
{
    const int fd = ::open(journal, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::string texte = ligne + "\n";
    if (::write(fd, texte.data(), texte.size()) < 0) {
        // Nothing to do: the test sees no line and fails on its own.
    }
    ::close(fd);
}

// Holds the call while the file is one of those the test names.
void retenir(int fd)
{
    const char* motif = std::getenv("DISQUE_LENT_MOTIF");
    const char* porte = std::getenv("DISQUE_LENT_PORTE");
    const char* journal = std::getenv("DISQUE_LENT_JOURNAL");
    if (motif == nullptr || porte == nullptr || journal == nullptr)
        return;
    const std::string texte = lireFichier(motif);
    if (texte.empty())
        return;
    char chemin[PATH_MAX];
    const std::string lien = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(lien.c_str(), chemin, sizeof chemin - 1);
    if (n <= 0)
        return;
    const std::string fichier(chemin, static_cast<std::size_t>(n));
    if (fichier.find(texte) == std::string::npos)
        return;
    noter(journal, "held " + fichier);
    const timespec pas{0, 10 * 1000 * 1000};
    for (int i = 0; i < 30000 && ::access(porte, F_OK) != 0; ++i)
        ::nanosleep(&pas, nullptr);
    noter(journal, "released " + fichier);
}

template <class Fonction>
Fonction suivante(const char* nom)
{
    return reinterpret_cast<Fonction>(::dlsym(RTLD_NEXT, nom));
}

}  // namespace

extern "C" int fsync(int fd)
{
    static const auto reelle = suivante<int (*)(int)>("fsync");
    retenir(fd);
    return reelle(fd);
}

extern "C" int fdatasync(int fd)
{
    static const auto reelle = suivante<int (*)(int)>("fdatasync");
    retenir(fd);
    return reelle(fd);
}
