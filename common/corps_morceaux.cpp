/*
 * Decodes a chunked body byte by byte as a state machine. lire copies chunk data straight to the
 * output and hands every other byte to cadre, which moves pas_ through size line, extension, end
 * of data, trailer fields and final empty line. The first fault sets etat_ through echec and lire
 * takes no more input; reaching Fini stops it the same way, leaving later bytes unread. The state
 * carries over from one lire to the next, so input must be given in order.
 */
#include "common/corps_morceaux.h"
#include "common/log.h"

#include <algorithm>
#include <cstring>

namespace {

// A control character, horizontal tab excepted: no size line, extension or trailer field holds
// one (a line feed alone included).
bool controle(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7F;
}

}  // namespace

CorpsMorceaux::CorpsMorceaux(size_t tailleMax) : tailleMax_(tailleMax) {}

bool CorpsMorceaux::echec(Etat e)
{
    etat_ = e;
    return false;
}

CorpsMorceaux::Lecture CorpsMorceaux::lire(const char* entree, size_t taille, char* sortie)
{
    Lecture lecture;
    // Worked: size 4, CR LF, Wiki, CR LF, size 0, CR LF, then CR LF ends the body; four bytes come
    // out, lus covers the whole input, and any byte after the final LF stays unread.
    while (lecture.lus < taille && etat_ == Etat::EnCours) {
        if (pas_ == Pas::Donnees) {
            const size_t n = std::min(morceau_, taille - lecture.lus);
            // The output never passes the input: memmove for the same buffer.
            std::memmove(sortie + lecture.corps, entree + lecture.lus, n);
            lecture.corps += n;
            lecture.lus += n;
            total_ += n;
            morceau_ -= n;
            if (morceau_ == 0)
                pas_ = Pas::FinDonnees;
            continue;
        }
        cadre(entree[lecture.lus++]);
    }
    return lecture;
}

bool CorpsMorceaux::cadre(char c)
{
    // cadre_ counts every framing byte of the whole body, CR and LF included; ligne_ counts only
    // the current line's other bytes, so a line of LIGNE_MAX bytes plus its CR LF still passes.
    if (++cadre_ > tailleMax_)
        return echec(Etat::TropGrand);
    if (c != '\r' && c != '\n' && ++ligne_ > LIGNE_MAX)
        return echec(Etat::Malforme);
    switch (pas_) {
    case Pas::Taille: {
        const int chiffre = valeurHexa(c);
        if (chiffre >= 0) {
            chiffres_ = true;
            morceau_ = morceau_ * 16 + static_cast<size_t>(chiffre);
            // Stopped at the bound, the value never overflows.
            if (morceau_ > tailleMax_ - total_)
                return echec(Etat::TropGrand);
            return true;
        }
        if (!chiffres_)
            return echec(Etat::Malforme);
        if (c == '\r')
            pas_ = Pas::FinTaille;
        else if (c == ';' || c == ' ' || c == '\t')
            pas_ = Pas::Extension;
        else
            return echec(Etat::Malforme);
        return true;
    }
    case Pas::Extension:
        if (c == '\r')
            pas_ = Pas::FinTaille;
        else if (controle(c))
            return echec(Etat::Malforme);
        return true;
    case Pas::FinTaille:
        if (c != '\n')
            return echec(Etat::Malforme);
        // A size of zero is the last chunk; otherwise lire counts morceau_ down to zero, so the
        // next size line starts from zero.
        pas_ = morceau_ == 0 ? Pas::DebutTrailer : Pas::Donnees;
        ligne_ = 0;
        return true;
    case Pas::Donnees:
        return true;  // read by lire
    case Pas::FinDonnees:
        if (c != '\r')
            return echec(Etat::Malforme);
        pas_ = Pas::FinDonneesLf;
        return true;
    case Pas::FinDonneesLf:
        if (c != '\n')
            return echec(Etat::Malforme);
        pas_ = Pas::Taille;
        chiffres_ = false;
        ligne_ = 0;
        return true;
    case Pas::DebutTrailer:
        if (c == '\r') {
            pas_ = Pas::FinCorps;
            return true;
        }
        pas_ = Pas::Trailer;
        deuxPoints_ = false;
        [[fallthrough]];
    case Pas::Trailer:
        if (c == '\r') {
            if (!deuxPoints_)
                return echec(Etat::Malforme);
            pas_ = Pas::FinTrailer;
        } else if (controle(c) || (c == ':' && ligne_ == 1)) {
            return echec(Etat::Malforme);
        } else if (c == ':') {
            deuxPoints_ = true;
        }
        return true;
    case Pas::FinTrailer:
        if (c != '\n')
            return echec(Etat::Malforme);
        pas_ = Pas::DebutTrailer;
        ligne_ = 0;
        return true;
    case Pas::FinCorps:
        if (c != '\n')
            return echec(Etat::Malforme);
        etat_ = Etat::Fini;
        return true;
    }
    return true;
}
