/*
 * Chooses the proxy for a URL from environment variables, read through a lookup the caller passes
 * in, and decides whether a no_proxy list excludes the host. proxyPourUrl splits the URL with
 * libcurl's URL parser and hands its scheme and host to proxyPour. proxyPour tries the variable
 * names in a fixed order, then asks hoteExclu whether the host is excluded. hoteExclu first reads
 * the host as an IPv4 address or as a bracketed IPv6 address; such a host is compared with address
 * entries, and any other host with domain entries.
 */
#include "proxy.h"

#include <curl/curl.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace xferctl {

namespace {

// An unset variable and an empty one both give an empty text, so callers treat them alike.
std::string variable(const LectureEnvironnement& lire, const std::string& nom)
{
    const char* valeur = lire(nom.c_str());
    return valeur ? valeur : "";
}

// Each byte goes through unsigned char first, because the <cctype> functions take only values
// representable as unsigned char or EOF.
std::string enCasse(std::string texte, int (*convertir)(int))
{
    for (char& c : texte)
        c = static_cast<char>(convertir(static_cast<unsigned char>(c)));
    return texte;
}

// An IP address in binary form; famille is 0 when the text is no address of that family.
struct Adresse {
    int famille = 0;
    // Sixteen bytes hold an IPv6 address; an IPv4 address fills only the first four.
    unsigned char octets[16] = {};
};

Adresse lireAdresse(const std::string& texte, int famille)
{
    Adresse a;
    // inet_pton returns 1 only for a complete address of that family; 0 or -1 leave famille at 0.
    if (::inet_pton(famille, texte.c_str(), a.octets) == 1)
        a.famille = famille;
    return a;
}

// Whether an entry, an address with an optional "/" and prefix length, covers the address.
bool adresseCouverte(const Adresse& hote, const std::string& entree)
{
    const auto barre = entree.find('/');
    // The entry is read in the host's family, so an IPv4 entry never matches an IPv6 host, and the
    // reverse.
    const Adresse reseau = lireAdresse(entree.substr(0, barre), hote.famille);
    if (reseau.famille == 0)
        return false;
    const int longueur = hote.famille == AF_INET ? 32 : 128;
    int bits = longueur;
    if (barre != std::string::npos) {
        const std::string texte = entree.substr(barre + 1);
        // A "/" with nothing after it, a sign or more than three digits rejects the entry; three
        // digits also keep atoi far from overflow.
        if (texte.empty() || texte.size() > 3 ||
            texte.find_first_not_of("0123456789") != std::string::npos)
            return false;
        bits = std::atoi(texte.c_str());
        if (bits > longueur)
            return false;
    }
    // Whole bytes are compared first. Example: for /20, bytes 0 and 1 must be equal, then masque =
    // (0xff00 >> 4) & 0xff = 0xf0 compares the top four bits of byte 2.
    if (!std::equal(hote.octets, hote.octets + bits / 8, reseau.octets))
        return false;
    const unsigned masque = (0xff00u >> (bits % 8)) & 0xffu;
    // The test on bits % 8 short-circuits, so for /32 or /128 no byte past the address is read.
    return bits % 8 == 0 || (hote.octets[bits / 8] & masque) == (reseau.octets[bits / 8] & masque);
}

// Whether a domain entry names the host: the domain itself or a name under it.
bool nomCouvert(std::string hote, std::string entree)
{
    // A trailing dot on either side and a leading dot on the entry are dropped, so "a.b." and
    // ".a.b" both match "a.b".
    if (!hote.empty() && hote.back() == '.')
        hote.pop_back();
    if (!entree.empty() && entree.front() == '.')
        entree.erase(0, 1);
    if (!entree.empty() && entree.back() == '.')
        entree.pop_back();
    // An entry that was only "." names nothing.
    if (entree.empty())
        return false;
    hote = enCasse(hote, ::tolower);
    entree = enCasse(entree, ::tolower);
    // A suffix counts only when a dot comes before it: "x.a.b" is under "a.b", but "xa.b" is not.
    return hote == entree || (hote.size() > entree.size() &&
                              hote.compare(hote.size() - entree.size() - 1, std::string::npos,
                                           "." + entree) == 0);
}

}  // namespace

bool hoteExclu(const std::string& hote, const std::string& listeNoProxy)
{
    Adresse adresse;
    // "[" and "]" are stripped for IPv6; "[]" alone is too short and is read as a name.
    if (hote.size() > 2 && hote.front() == '[' && hote.back() == ']')
        adresse = lireAdresse(hote.substr(1, hote.size() - 2), AF_INET6);
    else
        adresse = lireAdresse(hote, AF_INET);

    const char* const separateurs = ", \t";
    // Runs of separators are skipped. When the last entry has no separator after it, fin is npos,
    // substr takes the rest, and the search from npos ends the loop.
    for (auto debut = listeNoProxy.find_first_not_of(separateurs); debut != std::string::npos;) {
        const auto fin = listeNoProxy.find_first_of(separateurs, debut);
        const std::string entree = listeNoProxy.substr(debut, fin - debut);
        if (entree == "*" || (adresse.famille != 0 ? adresseCouverte(adresse, entree)
                                                   : nomCouvert(hote, entree)))
            return true;
        debut = listeNoProxy.find_first_not_of(separateurs, fin);
    }
    return false;
}

std::string proxyPour(const std::string& schema, const std::string& hote,
                      const LectureEnvironnement& lire)
{
    // Example: scheme "HTTPS" gives https_proxy, then HTTPS_PROXY, all_proxy, ALL_PROXY.
    const std::string propre = enCasse(schema, ::tolower) + "_proxy";
    std::vector<std::string> noms{propre};
    if (propre != "http_proxy")
        noms.push_back(enCasse(propre, ::toupper));
    noms.insert(noms.end(), {"all_proxy", "ALL_PROXY"});

    std::string proxy;
    // The first name whose value is not empty wins.
    for (auto nom = noms.begin(); proxy.empty() && nom != noms.end(); ++nom)
        proxy = variable(lire, *nom);
    if (proxy.empty())
        return proxy;
    // NO_PROXY is read only when no_proxy is unset or empty.
    std::string exclus = variable(lire, "no_proxy");
    if (exclus.empty())
        exclus = variable(lire, "NO_PROXY");
    return hoteExclu(hote, exclus) ? std::string() : proxy;
}

std::string proxyPourUrl(const std::string& url, const LectureEnvironnement& lire)
{
    // A null handle makes the whole condition false, so the result is no proxy.
    CURLU* analyse = curl_url();
    char* schema = nullptr;
    char* hote = nullptr;
    std::string proxy;
    // With these flags a text without a scheme gets a guessed one, and a scheme libcurl does not
    // support is still accepted.
    if (analyse &&
        curl_url_set(analyse, CURLUPART_URL, url.c_str(),
                     CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(analyse, CURLUPART_SCHEME, &schema, 0) == CURLUE_OK &&
        curl_url_get(analyse, CURLUPART_HOST, &hote, 0) == CURLUE_OK)
        proxy = proxyPour(schema, hote, lire);
    // The cleanup runs on every path; a pointer a failed step never filled is still null here.
    curl_free(schema);
    curl_free(hote);
    curl_url_cleanup(analyse);
    return proxy;
}

}  // namespace xferctl
