#pragma once
// One figure of a benchmark judged against its limit. Each judgement is one line, which
// scripts/bench.sh gathers from every benchmark into its closing table: appended to the file
// named by BENCH_LIMITS when set, else printed on standard error (standard output may be taken
// by the code's own log lines).
//   <what> | <figure> | <limit> | within      (or OVER, or OUTSIDE for a band)

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

// "1234", "12.3", "1.23": three figures at most, never an exponent.
inline std::string chiffre(double v)
{
    char texte[64];
    std::snprintf(texte, sizeof texte, std::fabs(v) >= 100 ? "%.0f" : std::fabs(v) >= 10 ? "%.1f" : "%.2f", v);
    return texte;
}

// Appends one judgement line (see above) where scripts/bench.sh gathers it.
inline void noterJugement(const std::string& ligne)
{
    const char* fichier = std::getenv("BENCH_LIMITS");
    if (std::FILE* f = fichier != nullptr ? std::fopen(fichier, "a") : nullptr) {
        std::fputs(ligne.c_str(), f);
        std::fclose(f);
    } else {
        std::fputs(("limit: " + ligne).c_str(), stderr);
    }
}

// The figure must stay at or below the limit (auPlus), or reach it (!auPlus); unite follows
// both numbers ("ms", "x", "% of one core", ...). Whether the figure is within.
inline bool juger(const std::string& quoi, double figure, bool auPlus, double limite,
                  const std::string& unite)
{
    const bool dedans = auPlus ? figure <= limite : figure >= limite;
    const std::string u = unite.empty() ? "" : " " + unite;
    noterJugement(quoi + " | " + chiffre(figure) + u + " | " + (auPlus ? "<= " : ">= ") +
                  chiffre(limite) + u + " | " + (dedans ? "within" : "OVER") + "\n");
    return dedans;
}

// The figure must stay within ecartPourcent % of its reference, either way (a period, a rate);
// a figure outside the band is judged OUTSIDE. Whether the figure is within.
inline bool jugerAutour(const std::string& quoi, double figure, double reference,
                        double ecartPourcent, const std::string& unite)
{
    const double ecart = reference * ecartPourcent / 100.0;
    const bool dedans = figure >= reference - ecart && figure <= reference + ecart;
    const std::string u = unite.empty() ? "" : " " + unite;
    char bande[32];
    std::snprintf(bande, sizeof bande, " +/- %g %%", ecartPourcent);
    noterJugement(quoi + " | " + chiffre(figure) + u + " | " + chiffre(reference) + u + bande +
                  " | " + (dedans ? "within" : "OUTSIDE") + "\n");
    return dedans;
}
