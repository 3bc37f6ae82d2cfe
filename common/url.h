#pragma once
// The parts of a URL text as the programs read them, and the test of a URL written in full.
// The end of its user information is the one rule of common/log.h (finIdentifiantsUrl).

#include <string>

// A URL text cut into its parts, tolerant of any text (an invalid URL included).
struct PartiesUrl {
    std::string schema;
    std::string utilisateur;
    std::string motDePasse;
    std::string hote;
    long port = -1;  // -1 when the URL gives none
    std::string chemin;
};
PartiesUrl decouperUrl(const std::string& url);

// A URL written in full: a scheme (a letter, then letters, digits, "+", "-" or "."), "://" and
// a host, and no control character anywhere. "http://", "htp:/host" or "abc" are not.
bool estUrlComplete(const std::string& url);
