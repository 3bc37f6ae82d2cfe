#include "texte.h"

#include "common/log.h"

#include <cstdlib>

namespace xferctl {

namespace {

const char* const cacherCurseur = "\x1b[?25l";
const char* const montrerCurseur = "\x1b[?25h";
constexpr int cellules = 70;

// Where the authority of a URL text lies, and where its user information ends.
struct Autorite {
    std::string::size_type debut = std::string::npos;  // npos: the text has no "scheme://"
    std::string::size_type fin = 0;
    std::string::size_type arobase = std::string::npos;  // npos: no user information
};

Autorite trouverAutorite(const std::string& url)
{
    Autorite a;
    const auto separateur = url.find("://");
    if (separateur == std::string::npos)
        return a;
    a.debut = separateur + 3;
    a.arobase = finIdentifiantsUrl(url);
    a.fin = url.find_first_of("/?#", a.arobase == std::string::npos ? a.debut : a.arobase);
    if (a.fin == std::string::npos)
        a.fin = url.size();
    return a;
}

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
    const int pleines = static_cast<int>(ratio * cellules);
    std::string t = cacherCurseur;
    t += '[';
    for (int i = 0; i < cellules; ++i)
        t += i < pleines ? '=' : i == pleines ? '>' : ' ';
    t += "] ";
    t += std::to_string(static_cast<long long>(static_cast<double>(ratio) * 100.0));
    t += ratio < 1.0f ? " %\r" : " %\n";
    t += montrerCurseur;
    return t;
}

std::string texteProgressionInconnue(std::int64_t fait)
{
    return std::string(cacherCurseur) + "[    " + std::to_string(fait) + "...    ]\r" +
           montrerCurseur;
}

PartiesUrl decouperUrl(const std::string& url)
{
    PartiesUrl p;
    const Autorite a = trouverAutorite(url);
    if (a.debut == std::string::npos) {
        p.chemin = url;
        return p;
    }
    p.schema = url.substr(0, a.debut - 3);

    std::string::size_type hote = a.debut;
    if (a.arobase != std::string::npos) {
        const std::string info = url.substr(a.debut, a.arobase - a.debut);
        const auto deuxPoints = info.find(':');
        p.utilisateur = info.substr(0, deuxPoints);
        if (deuxPoints != std::string::npos)
            p.motDePasse = info.substr(deuxPoints + 1);
        hote = a.arobase + 1;
    }
    std::string hotePort = url.substr(hote, a.fin - hote);
    // The port follows the last ":" unless it belongs to a bracketed IPv6 address.
    const auto deuxPoints = hotePort.rfind(':');
    if (deuxPoints != std::string::npos && hotePort.find(']', deuxPoints) == std::string::npos) {
        const std::string port = hotePort.substr(deuxPoints + 1);
        if (!port.empty() && port.size() <= 9 &&
            port.find_first_not_of("0123456789") == std::string::npos)
            p.port = std::strtol(port.c_str(), nullptr, 10);
        hotePort.erase(deuxPoints);
    }
    p.hote = hotePort;
    const auto finChemin = url.find_first_of("?#", a.fin);
    p.chemin = url.substr(a.fin, finChemin == std::string::npos ? std::string::npos
                                                                 : finChemin - a.fin);
    return p;
}


std::string derniereSection(const std::string& texte)
{
    const auto barre = texte.rfind('/');
    return barre == std::string::npos ? texte : texte.substr(barre + 1);
}

bool nomFichierAcceptable(const std::string& nom)
{
    return !nom.empty() && nom != "." && nom != ".." && nom.find('/') == std::string::npos;
}

}  // namespace xferctl
