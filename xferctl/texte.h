#pragma once
// Texts that the transfer tool prints: the usage text, the progress display and the parts of a
// URL as shown to the operator (never with its password).

#include <cstdint>
#include <string>
#include <vector>

namespace xferctl {

// The twelve lines of the usage text, without their prefix.
std::vector<std::string> lignesAide();

// The progress bar of done out of total (total >= 1), 70 cells, ending with a carriage return
// while incomplete and with a line feed once complete; cursor hidden while it is drawn.
std::string texteProgression(std::int64_t fait, std::int64_t total);
// The progress line when the total size is not known.
std::string texteProgressionInconnue(std::int64_t fait);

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


// The last "/"-separated section of a text (the whole text when it holds no "/").
std::string derniereSection(const std::string& texte);

// A file name taken from a URL is usable when it names a file of the folder itself.
bool nomFichierAcceptable(const std::string& nom);

}  // namespace xferctl
