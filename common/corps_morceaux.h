#pragma once
// The body of an HTTP/1.1 request sent with "Transfer-Encoding: chunked", decoded as its bytes
// come, whatever way they are cut: chunk sizes in hexadecimal, chunk extensions, the last
// chunk, the trailer fields and the final empty line. Shared by the station's SOAP server and
// libtidewire's, which both keep their bound on the decoded body.
//
// The decoding stops for good at the first fault:
// - Malforme (answered 400): a size that is no hexadecimal number, a byte that has no place in a
//   size line, an extension or a trailer field (control characters, a bare line feed), chunk
//   data not followed by CR LF, a trailer field without its colon, a line longer than
//   LIGNE_MAX;
// - TropGrand (answered 413): a chunk that would take the decoded body past the bound (told by
//   its size, before its data is read, however many digits that size has: the value is never
//   computed past the bound), or framing (size lines, extensions, trailers) longer in all than
//   the bound.

#include <cstddef>

class CorpsMorceaux {
public:
    enum class Etat { EnCours, Fini, Malforme, TropGrand };
    // The longest size line (extensions included) or trailer line.
    static constexpr size_t LIGNE_MAX = 4096;

    explicit CorpsMorceaux(size_t tailleMax);

    struct Lecture {
        // Bytes of body now at the front of the output, in order.
        size_t corps = 0;
        // Bytes of input read: fewer than given only once the body has ended (what follows
        // belongs to whatever comes after it) or the decoding has stopped on a fault.
        size_t lus = 0;
    };
    // Decodes `taille` bytes of input into `sortie`, which may be the input itself (the body is
    // never longer than what carries it).
    Lecture lire(const char* entree, size_t taille, char* sortie);

    Etat etat() const { return etat_; }
    // Bytes of body decoded so far.
    size_t total() const { return total_; }

private:
    enum class Pas {
        Taille, Extension, FinTaille, Donnees, FinDonnees, FinDonneesLf, DebutTrailer, Trailer,
        FinTrailer, FinCorps
    };
    // One byte of framing; false once the decoding has stopped.
    bool cadre(char c);
    bool echec(Etat e);

    const size_t tailleMax_;
    Etat etat_ = Etat::EnCours;
    Pas pas_ = Pas::Taille;
    size_t total_ = 0;
    size_t cadre_ = 0;
    // The chunk being read: its size while its size line is read, then what is left of its data.
    size_t morceau_ = 0;
    bool chiffres_ = false;
    size_t ligne_ = 0;
    bool deuxPoints_ = false;
};
