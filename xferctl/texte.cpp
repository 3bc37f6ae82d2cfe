/*
 * Builds the text the tool prints: the usage lines, a progress bar or byte counter wrapped in the
 * codes that hide and show the cursor, and the last path section with a check that it can name a
 * file; the functions keep no shared state.
 */
#include "texte.h"

namespace xferctl {

namespace {

const char* const cacherCurseur = "\x1b[?25l";
const char* const montrerCurseur = "\x1b[?25h";
constexpr int cellules = 70;

}  // namespace

std::vector<std::string> lignesAide()
{
    const std::string serveur = "serveur.example.com";
    return {
        "Usage : xferctl [option] source destination" + std::string(36, ' '),
        "",
        "Options :",
        "  -u, --upload         upload de fichier depuis \"source\" vers \"destination\"",
        "  -d, --download       download de fichier depuis \"source\" vers \"destination\"",
        "  -b, --bash           utilisation du programme pour redirection vers fichier",
        "  -v, --version        version du logiciel",
        "  -t, --timeout        sp\u00e9cifie le timeout (en secondes)",
        "  -h, --help           affiche cette aide",
        "",
        "Exemple : xferctl -u /home/root/diagnostic.txt ftp://user:password@" + serveur + "/",
        std::string(10, ' ') + "xferctl -d ftp://user:password@" + serveur +
            "/diagnostic.txt /home/root/diag.txt",
    };
}

std::string texteProgression(std::int64_t fait, std::int64_t total)
{
    const float ratio = static_cast<float>(fait) / static_cast<float>(total);
    // Truncates toward zero, e.g. 35 of 100 gives 24 full cells, a '>' in cell 24, then spaces;
    // when complete, pleines is 70 and no '>' appears.
    const int pleines = static_cast<int>(ratio * cellules);
    std::string t = cacherCurseur;
    t += '[';
    for (int i = 0; i < cellules; ++i)
        t += i < pleines ? '=' : i == pleines ? '>' : ' ';
    t += "] ";
    t += std::to_string(static_cast<long long>(static_cast<double>(ratio) * 100.0));
    // The carriage return lets the next call redraw the same line; the line feed keeps the
    // finished bar.
    t += ratio < 1.0f ? " %\r" : " %\n";
    t += montrerCurseur;
    return t;
}

std::string texteProgressionInconnue(std::int64_t fait)
{
    return std::string(cacherCurseur) + "[    " + std::to_string(fait) + "...    ]\r" +
           montrerCurseur;
}

std::string derniereSection(const std::string& texte)
{
    const auto barre = texte.rfind('/');
    return barre == std::string::npos ? texte : texte.substr(barre + 1);
}

bool nomFichierAcceptable(const std::string& nom)
{
    // Rejects the empty result of a trailing slash, the dot entries and any name still holding a
    // slash.
    return !nom.empty() && nom != "." && nom != ".." && nom.find('/') == std::string::npos;
}

}  // namespace xferctl
