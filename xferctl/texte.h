#pragma once
// Texts that the transfer tool prints: the usage text and the progress display; the names it
// takes from a path or a URL.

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

// The last "/"-separated section of a text (the whole text when it holds no "/").
std::string derniereSection(const std::string& texte);

// A file name taken from a URL is usable when it names a file of the folder itself.
bool nomFichierAcceptable(const std::string& nom);

}  // namespace xferctl
