// The decoding of chunked HTTP bodies: the same outcome however the bytes are cut, the bound on
// the decoded body, and every malformed framing stopped where it starts.

#include "common/corps_morceaux.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Resultat {
    CorpsMorceaux::Etat etat;
    std::string corps;
    // Bytes left unread after the body's end.
    size_t reste;
};

// Decodes the text handed over in pieces of that size, each decoded in place.
Resultat decoder(const std::string& texte, size_t piece, size_t tailleMax = 64)
{
    CorpsMorceaux morceaux(tailleMax);
    Resultat r{CorpsMorceaux::Etat::EnCours, "", 0};
    for (size_t debut = 0; debut < texte.size(); debut += piece) {
        std::string bloc = texte.substr(debut, piece);
        const CorpsMorceaux::Lecture lecture = morceaux.lire(bloc.data(), bloc.size(), bloc.data());
        r.corps.append(bloc.data(), lecture.corps);
        if (morceaux.etat() != CorpsMorceaux::Etat::EnCours) {
            r.reste = texte.size() - debut - lecture.lus;
            break;
        }
    }
    r.etat = morceaux.etat();
    EXPECT_EQ(morceaux.total(), r.corps.size());
    return r;
}

using Etat = CorpsMorceaux::Etat;

}  // namespace

TEST(CorpsMorceaux, WellFormedBodiesDecodeTheSameInPiecesOfEverySize)
{
    const struct {
        const char* nom;
        std::string texte;
        std::string corps;
        size_t reste;
    } cas[] = {
        {"one chunk", "5\r\nhello\r\n0\r\n\r\n", "hello", 0},
        {"several, upper and lower case", "3\r\nabc\r\nA\r\n0123456789\r\nb\r\nxxxxxxxxxxx\r\n0\r\n\r\n",
         "abc0123456789xxxxxxxxxxx", 0},
        {"leading zeros", "0005\r\nhello\r\n000\r\n\r\n", "hello", 0},
        {"extensions", "5;name=value;q=\"a;b\"\r\nhello\r\n0;last\r\n\r\n", "hello", 0},
        {"blanks before an extension", "5 \t;x\r\nhello\r\n0\r\n\r\n", "hello", 0},
        {"trailer fields", "5\r\nhello\r\n0\r\nDigest: abc\r\nX-Other:\r\n\r\n", "hello", 0},
        {"data holding line ends", "4\r\n\r\n\r\n\r\n0\r\n\r\n", "\r\n\r\n", 0},
        {"empty body", "0\r\n\r\n", "", 0},
        {"the next request after the end", "2\r\nok\r\n0\r\n\r\nPOST / HTTP/1.1\r\n", "ok", 17},
    };
    for (const auto& c : cas) {
        for (size_t piece = 1; piece <= c.texte.size(); ++piece) {
            SCOPED_TRACE(std::string(c.nom) + ", pieces of " + std::to_string(piece));
            const Resultat r = decoder(c.texte, piece);
            EXPECT_EQ(r.etat, Etat::Fini);
            EXPECT_EQ(r.corps, c.corps);
            EXPECT_EQ(r.reste, c.reste);
        }
    }
}

TEST(CorpsMorceaux, AnUnfinishedBodyWaitsForMore)
{
    for (const std::string texte : {"5\r\nhel", "5\r\nhello\r\n", "5\r\nhello\r\n0\r\n", "0\r\nA: b\r\n", "1f"}) {
        SCOPED_TRACE(texte);
        EXPECT_EQ(decoder(texte, 1).etat, Etat::EnCours);
    }
}

TEST(CorpsMorceaux, MalformedFramingStopsTheDecoding)
{
    const struct {
        const char* nom;
        std::string texte;
    } cas[] = {
        {"no size", "\r\nhello\r\n0\r\n\r\n"},
        {"a size that is no number", "zz\r\nhello\r\n0\r\n\r\n"},
        {"a signed size", "-5\r\nhello\r\n0\r\n\r\n"},
        {"a prefixed size", "0x5\r\nhello\r\n0\r\n\r\n"},
        {"a bare line feed after the size", "5\nhello\r\n0\r\n\r\n"},
        {"a carriage return alone after the size", "5\rhello\r\n0\r\n\r\n"},
        {"data longer than its size", "3\r\nhello\r\n0\r\n\r\n"},
        {"data shorter than its size", "7\r\nhello\r\n0\r\n\r\n"},
        {"a control character in an extension", std::string("5;a\0b\r\nhello\r\n0\r\n\r\n", 20)},
        {"a line feed in an extension", "5;a\nb\r\nhello\r\n0\r\n\r\n"},
        {"a size line longer than its bound",
         "5;" + std::string(CorpsMorceaux::LIGNE_MAX, 'x') + "\r\nhello\r\n0\r\n\r\n"},
        {"leading zeros past the line's bound",
         std::string(CorpsMorceaux::LIGNE_MAX + 1, '0') + "5\r\nhello\r\n0\r\n\r\n"},
        {"a trailer field without colon", "0\r\nDigest abc\r\n\r\n"},
        {"a trailer field without name", "0\r\n: abc\r\n\r\n"},
        {"a bare line feed in a trailer", "0\r\nA: b\nC: d\r\n\r\n"},
        {"no final line feed", "0\r\n\r\r"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        EXPECT_EQ(decoder(c.texte, 1, 1 << 20).etat, Etat::Malforme);
        EXPECT_EQ(decoder(c.texte, c.texte.size(), 1 << 20).etat, Etat::Malforme);
    }
}

// The bound holds on the decoded body as it grows, a chunk being refused by its size before its
// data is read; a size of any length never wraps around to a small one.
TEST(CorpsMorceaux, TheBoundHoldsOnTheDecodedBody)
{
    EXPECT_EQ(decoder("20\r\n" + std::string(32, 'a') + "\r\n20\r\n" + std::string(32, 'b') + "\r\n0\r\n\r\n", 7).etat,
              Etat::Fini)
        << "exactly the bound";
    const struct {
        const char* nom;
        std::string texte;
    } cas[] = {
        {"one chunk over the bound", "41\r\n"},
        {"the sum of chunks over the bound", "40\r\n" + std::string(64, 'a') + "\r\n1\r\n"},
        {"a size of 64 bits", "FFFFFFFFFFFFFFFF\r\n"},
        {"a size that wraps around 64 bits to 1", "10000000000000001\r\nx\r\n0\r\n\r\n"},
        {"a size of a hundred digits", std::string(100, 'f') + "\r\n"},
        {"framing longer than the bound", [] {
             std::string t;
             for (int i = 0; i < 20; ++i)
                 t += "1;e\r\nx\r\n";
             return t;
         }()},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        const Resultat r = decoder(c.texte, 1);
        EXPECT_EQ(r.etat, Etat::TropGrand);
        EXPECT_LE(r.corps.size(), 64u);
    }
}
