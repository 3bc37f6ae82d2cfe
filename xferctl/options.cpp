#include "options.h"

#include <algorithm>
#include <limits>

namespace xferctl {

namespace {

bool estOption(const std::string& mot, const char* court, const char* longue)
{
    return mot == court || mot == longue;
}

// An unsigned decimal number after optional leading blanks, read up to the first character that
// cannot belong to it; a value beyond 32 bits gives the largest one. False when no digit starts it.
bool lireSecondes(const std::string& texte, std::uint32_t& valeur)
{
    auto i = texte.find_first_not_of(" \t\n\v\f\r");
    if (i == std::string::npos || texte[i] < '0' || texte[i] > '9')
        return false;
    std::uint64_t v = 0;
    constexpr std::uint64_t max = std::numeric_limits<std::uint32_t>::max();
    for (; i < texte.size() && texte[i] >= '0' && texte[i] <= '9'; ++i)
        v = std::min(max, v * 10 + static_cast<std::uint64_t>(texte[i] - '0'));
    valeur = static_cast<std::uint32_t>(v);
    return true;
}

}  // namespace

Options lireOptions(const std::vector<std::string>& mots)
{
    Options o;
    const auto reste = [&](std::size_t i) { return mots.size() - 1 - i; };
    for (std::size_t i = 0; i < mots.size();) {
        const std::string& mot = mots[i];
        if (estOption(mot, "-h", "--help") || mots.size() == 1) {
            o.action = Options::Action::Aide;
            return o;
        }
        if (estOption(mot, "-v", "--version")) {
            o.action = Options::Action::Version;
            return o;
        }
        const bool versHaut = estOption(mot, "-u", "--upload");
        if (versHaut || estOption(mot, "-d", "--download")) {
            if (reste(i) < 2) {
                o.action = Options::Action::Aide;
                return o;
            }
            // Each occurrence appends its operands; the last one decides the direction.
            o.source += mots[i + 1];
            o.destination += mots[i + 2];
            o.upload = versHaut;
            o.download = !versHaut;
            i += 3;
        } else if (estOption(mot, "-t", "--timeout")) {
            if (reste(i) < 1 || !lireSecondes(mots[i + 1], o.limiteInactivite)) {
                o.action = Options::Action::Aide;
                return o;
            }
            i += 2;
        } else {
            if (estOption(mot, "-b", "--bash"))
                o.modeBash = true;
            ++i;
        }
    }
    o.action = o.upload || o.download ? Options::Action::Transferer : Options::Action::SansDirection;
    return o;
}

}  // namespace xferctl
