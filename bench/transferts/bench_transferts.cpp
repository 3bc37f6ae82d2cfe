// MD5 of a 200 MB firmware archive by the download check (md5_fichier) against md5sum, the best
// of five runs each with the file in the page cache, and the growth of the resident memory
// (VmHWM) over the check's runs, after the digest library's one-time set-up. Prints its figures and ends with 1 when the check is slower than
// 90 % of md5sum or adds 1 MB or more.

#include "ocpp/transferts_ocpp.h"
#include "secondes_cpu.h"
#include "system/command_runner.h"
#include "limite.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

template <typename F>
double meilleur(F&& f)
{
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto debut = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count());
    }
    return best;
}

}  // namespace

int main()
{
    constexpr size_t TAILLE = 200u * 1000u * 1000u;
    char modele[] = "/tmp/bench-transferts-XXXXXX";
    const int fd = ::mkstemp(modele);
    if (fd < 0)
        return 2;
    {
        std::mt19937_64 alea(42);
        std::vector<uint64_t> bloc(1 << 13);  // 64 kB: below what the check may add
        for (size_t ecrit = 0; ecrit < TAILLE;) {
            for (auto& v : bloc)
                v = alea();
            const size_t n = std::min(TAILLE - ecrit, bloc.size() * sizeof(uint64_t));
            if (::write(fd, bloc.data(), n) != static_cast<ssize_t>(n))
                return 2;
            ecrit += n;
        }
        ::close(fd);
    }
    const std::string chemin = modele;

    plateforme::CommandOptions options;
    options.captureOutput = true;
    std::string reference;
    const double tempsMd5sum = meilleur([&] {
        reference = plateforme::runCommand({"md5sum", chemin}, options).output.substr(0, 32);
    });
    // The digest library sets itself up on its first use, whatever the file: that is done on a
    // one-byte file first, so what is measured is what hashing 200 MB adds (the check's own
    // buffer included, allocated at each run).
    std::string empreinte;
    const long initial = memoire("VmHWM");
    {
        const std::string petit = chemin + ".petit";
        std::ofstream(petit) << 'x';
        md5_fichier(petit, empreinte);
        ::unlink(petit.c_str());
    }
    const long avant = memoire("VmHWM");
    const double tempsCheck = meilleur([&] { md5_fichier(chemin, empreinte); });
    const long apres = memoire("VmHWM");
    ::unlink(chemin.c_str());

    const double mo = TAILLE / 1e6;
    const double rapport = tempsMd5sum / tempsCheck;
    std::printf("md5 of %.0f MB: check %.1f MB/s, md5sum %.1f MB/s, ratio %.2f (>= 0.90 wanted)\n",
                mo, mo / tempsCheck, mo / tempsMd5sum, rapport);
    std::printf("resident memory: %ld kB for the digest library's set-up, then %ld kB more over "
                "the 200 MB runs (< 1024 wanted)\n",
                avant - initial, apres - avant);
    std::printf("digests %s\n", empreinte == reference ? "match" : "DIFFER");
    const bool vitesse = juger("MD5 of 200 MB against md5sum's speed", rapport, false, 0.90, "x");
    const bool memoireTenue = juger("MD5 of 200 MB, resident memory added",
                                    static_cast<double>(apres - avant), true, 1024, "kB");
    return vitesse && memoireTenue && empreinte == reference ? 0 : 1;
}
