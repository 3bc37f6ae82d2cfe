#pragma once
// Counts the attributes of each start tag of an XML text read in pieces, without parsing it: the
// SOAP engine's cost grows with the square of an element's attributes (namespace declarations
// included), so the server refuses an element that holds more than a few before the engine
// sees it. Comments, processing instructions and CDATA sections are skipped, quoted values too.

#include <cstddef>
#include <string>

class CompteurAttributs {
public:
    explicit CompteurAttributs(unsigned maximum) : maximum(maximum) {}

    // Reads the next piece of the text; false once a tag has held more than the maximum.
    bool lire(const char* octets, std::size_t taille);
    // Back to the start of a text (the next request of a connection).
    void reprendre() { *this = CompteurAttributs(maximum); }

private:
    enum class Etat { Texte, Ouverture, Balise, Guillemets, Commentaire, Cdata, Instruction };
    void ouvrir(char c);

    unsigned maximum;
    Etat etat = Etat::Texte;
    // After "<": what follows, until it tells a comment, a CDATA section or a tag apart.
    std::string debut;
    // The end of a comment, a section or an instruction, and the quote a value opened with.
    std::string fin;
    char guillemet = 0;
    std::string derniers;
    unsigned attributs = 0;
    bool refuse = false;
};
