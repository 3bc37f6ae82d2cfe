#include "common/url.h"

#include "common/log.h"

#include <cctype>
#include <cstdlib>

namespace {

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

bool estSchema(const std::string& schema)
{
    if (schema.empty() || !std::isalpha(static_cast<unsigned char>(schema.front())))
        return false;
    for (const char c : schema)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

}  // namespace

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

bool estUrlComplete(const std::string& url)
{
    const PartiesUrl p = decouperUrl(url);
    return !contientControle(url) && estSchema(p.schema) && !p.hote.empty();
}
