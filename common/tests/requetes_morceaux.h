#pragma once
// Requests whose body comes in chunks, framed as a client may frame them, with the status each
// deserves from a SOAP server that bounds its bodies to 1 MiB: for the tests of both servers.

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// A body of `taille` bytes (0: the smallest request) sent in chunks of `morceau` bytes (0: one
// chunk), as an HTTP/1.1 client cuts it.
struct DecoupeMorceaux {
    const char* nom;
    std::size_t taille;
    std::size_t morceau;
};

// The cuts a server must serve whatever they are, up to a body of `borne` bytes (its bound).
inline std::vector<DecoupeMorceaux> decoupesServies(std::size_t borne)
{
    return {
        {"one chunk", 0, 0},
        {"chunks of 7 bytes", 0, 7},
        {"chunks of 1 byte", 0, 1},
        {"1 MiB in chunks of 64 KiB", borne, 65536},
    };
}

struct RequeteMorceaux {
    const char* nom;
    std::string requete;
    const char* statut;
};

// `entetes`: the request line and header lines of a SOAP POST, each ended by CR LF, without
// the length of its body; the envelope is the body, framed in each case's way.
inline std::vector<RequeteMorceaux> requetesMorceaux(const std::string& entetes, const std::string& enveloppe)
{
    char taille[24];
    std::snprintf(taille, sizeof taille, "%zx", enveloppe.size());
    const std::string debut = entetes + "Transfer-Encoding: chunked\r\n";
    const std::string fin = "\r\n0\r\n\r\n";
    return {
        {"extensions and trailer fields",
         debut + "\r\n" + taille + ";name=\"v;1\"\r\n" + enveloppe + "\r\n0;end\r\nDigest: x\r\n\r\n", "200"},
        {"a size that is no number", debut + "\r\nzz\r\n" + enveloppe + fin, "400"},
        {"data not followed by its line end", debut + "\r\n" + taille + "\r\n" + enveloppe + "XX0\r\n\r\n", "400"},
        {"a control character in an extension", debut + "\r\n" + taille + ";a\x01\r\n" + enveloppe + fin, "400"},
        {"a trailer field without colon",
         debut + "\r\n" + taille + "\r\n" + enveloppe + "\r\n0\r\nDigest x\r\n\r\n", "400"},
        {"a size of 64 bits", debut + "\r\nFFFFFFFFFFFFFFFF\r\n" + enveloppe, "413"},
        {"a size that wraps around 64 bits", debut + "\r\n1" + std::string(16, '0') + taille + "\r\n" + enveloppe + fin,
         "413"},
        {"a length beside the chunks",
         debut + "Content-Length: " + std::to_string(enveloppe.size()) + "\r\n\r\n" + taille + "\r\n" + enveloppe + fin,
         "400"},
    };
}
