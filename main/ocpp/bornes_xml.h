#pragma once
// Holds an XML text read in pieces to a few bounds, without parsing it: the attributes of each
// start tag (the SOAP engine's cost grows with the square of an element's attributes, namespace
// declarations included) and the depth of elements (the engine skips an element it does not
// know without bounding its depth). The server refuses a text that passes either before the
// engine sees it. Comments, processing instructions and CDATA sections are skipped, quoted
// values too.

#include <cstddef>
#include <string>

class BornesXml {
public:
    BornesXml(unsigned attributsMax, unsigned profondeurMax)
        : attributsMax(attributsMax), profondeurMax(profondeurMax)
    {
    }

    // Reads the next piece of the text; false once a tag has held more attributes, or an
    // element has lain deeper, than the bounds.
    bool lire(const char* octets, std::size_t taille);
    // Back to the start of a text (the next request of a connection).
    void reprendre() { *this = BornesXml(attributsMax, profondeurMax); }

private:
    enum class Etat { Texte, Ouverture, Balise, Guillemets, Commentaire, Cdata, Instruction };
    void ouvrir(char c);

    unsigned attributsMax;
    unsigned profondeurMax;
    Etat etat = Etat::Texte;
    // After "<": what follows, until it tells a comment, a CDATA section or a tag apart.
    std::string debut;
    // The end of a comment, a section or an instruction, and the quote a value opened with.
    std::string fin;
    char guillemet = 0;
    std::string derniers;
    unsigned attributs = 0;
    // Elements open around the text read; whether the tag read opens one, and whether its last
    // character was "/" (an element that closes itself).
    unsigned profondeur = 0;
    bool ouvrante = false;
    bool barre = false;
    bool refuse = false;
};
