#include "system/crash_point.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace plateforme {

#ifdef STATION_CRASH_POINTS

namespace {

struct Cible {
    std::string nom;         // "name" or "name/detail"
    unsigned long fois = 1;  // the n-th time it is reached
    std::atomic<unsigned long> atteinte{0};
};

// Read once; null when no point is named.
Cible* cible()
{
    static Cible* const lue = []() -> Cible* {
        const char* texte = std::getenv("STATION_CRASH_AT");
        if (texte == nullptr || *texte == '\0')
            return nullptr;
        auto* c = new Cible;  // kept for the life of the process
        c->nom = texte;
        const std::string::size_type deuxPoints = c->nom.rfind(':');
        if (deuxPoints != std::string::npos) {
            c->fois = std::strtoul(c->nom.c_str() + deuxPoints + 1, nullptr, 10);
            c->nom.erase(deuxPoints);
            if (c->fois == 0)
                c->fois = 1;
        }
        return c;
    }();
    return lue;
}

void couper(const std::string& nom)
{
    // Written straight to the descriptor: the line must reach the output before the cut, and
    // nothing buffered may be flushed on the way.
    const std::string ligne = "STATION_CRASH_AT: power cut at " + nom + "\n";
    const ssize_t ignore = ::write(STDERR_FILENO, ligne.data(), ligne.size());
    (void)ignore;
    ::kill(::getpid(), SIGKILL);
    ::_exit(137);
}

}  // namespace

void crashPoint(std::string_view name, std::string_view detail)
{
    Cible* c = cible();
    if (c == nullptr)
        return;
    const std::string_view voulu = c->nom;
    const bool memeNom = voulu == name;
    const bool memeDetail = !detail.empty() && voulu.size() == name.size() + 1 + detail.size() &&
                            voulu.substr(0, name.size()) == name &&
                            voulu[name.size()] == '/' && voulu.substr(name.size() + 1) == detail;
    if ((memeNom || memeDetail) && c->atteinte.fetch_add(1) + 1 == c->fois)
        couper(c->nom);
}

#else

void crashPoint(std::string_view, std::string_view) {}

#endif

}  // namespace plateforme
