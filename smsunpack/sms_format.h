#pragma once
// Bit layout of an SMS command message: 280 hexadecimal characters stand for
// 1120 bits, an envelope of 97 bits followed by a data part of 1023 bits (a header of 255 bits,
// then a variables area of 768 bits). Bits are held one per byte, each byte 0 or 1.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::size_t SMS_NB_CARACTERES = 280;
constexpr std::size_t SMS_BITS_ENVELOPPE = 97;
constexpr std::size_t SMS_BITS_DONNEES = 1023;
constexpr std::size_t SMS_BITS_ENTETE = 255;
constexpr std::size_t SMS_BITS_VARIABLES = 768;
constexpr std::size_t SMS_NB_TAILLES = 6;
// Characters 1 to 88 hold the envelope and the data header (message bits 1 to 352).
constexpr std::size_t SMS_CARACTERES_AVANT_VARIABLES = 88;

// The message type of a type that is not handled (a received 999 is not handled either).
constexpr int SMS_TYPE_NON_GERE = 999;

using BitsEnveloppe = std::array<std::uint8_t, SMS_BITS_ENVELOPPE>;
using BitsDonnees = std::array<std::uint8_t, SMS_BITS_DONNEES>;
using BitsEntete = std::array<std::uint8_t, SMS_BITS_ENTETE>;
using BitsVariables = std::array<std::uint8_t, SMS_BITS_VARIABLES>;

// True for the twenty handled types: 0, 100 to 104, 200 to 207, 300 to 305.
bool type_sms_gere(long type);

// Types whose variables may hold credentials (100: APN login and password; 103: the central
// system's URL, which may carry "user:password@"). Their variables never reach the console in
// clear: hexadecimal dumps of the variables area are masked and so are the secret texts.
bool type_sms_confidentiel(long type);

// One 4-bit value per character ("0"-"9", "a"-"f", "A"-"F"). At the first other character,
// prints "[x] erreur de conversion / chaine de caractère" and returns false.
bool convertir_hexa(const std::string& texte, std::vector<std::uint8_t>& valeurs);

// The 10-bit field that starts at message bit `premier_bit` (counted from 1) read straight from
// the hexadecimal text, or -1 when a character it needs is not a hexadecimal digit. Used to know
// whether a message is confidential before its dump is printed.
long lire_champ_hexa(const std::string& texte, std::size_t premier_bit, std::size_t largeur);

// Unsigned value of `nombre` bits, the first the most significant.
std::uint32_t valeur_bits(const std::uint8_t* bits, std::size_t nombre);
// The bits as the digits 0 and 1, in order, with no separator.
std::string texte_bits(const std::uint8_t* bits, std::size_t nombre);
// Lower-case hexadecimal without leading zeros ("0" for zero).
std::string hexa_minuscule(std::uint32_t valeur);

// Packs bits 0 to d-1 into ceil(d / 8) bytes, with (8 - d mod 8) mod 8 zero bits in front, the
// first bit of each byte the most significant.
std::vector<std::uint8_t> empaqueter_bits(const std::uint8_t* bits, std::size_t nombre);

// The CRC-32 of IEEE 802.3 (zlib, PNG), in zlib's form: pass 0 for a first block, or the result
// of the previous block to go on. crc32_sms(0, bytes, n) is the standard CRC of the n bytes.
std::uint32_t crc32_sms(std::uint32_t crc, const std::uint8_t* octets, std::size_t nombre);
// Reverses the four bytes of the value when `permuter` is set; the data part always sets it.
std::uint32_t permuter_octets_crc32(std::uint32_t valeur, bool permuter);

// Envelope of a message: message bits 1 to 97.
class EnveloppeSMS {
public:
    // Decodes the fields, printing the envelope dump.
    void decoder(const BitsEnveloppe& bits);

    int taille_donnees() const { return taille_donnees_; }
    std::uint32_t crc32() const { return crc32_; }
    int type_message() const { return type_message_; }

private:
    int taille_donnees_ = 0;
    std::uint32_t crc32_ = 0;
    int type_message_ = SMS_TYPE_NON_GERE;
};

// Header of the data part: message bits 98 to 352.
class DonneesSMS_Entete {
public:
    // Decodes the fields, printing the header dump.
    void decoder(const BitsEntete& bits);

    int type_message() const { return type_message_; }
    // Size in bits of variable `numero`, 1 to 6 (0 for any other number).
    int taille_variable(int numero) const;
    // VAR1 + ... + VAR6.
    int somme_tailles() const;

private:
    int type_message_ = SMS_TYPE_NON_GERE;
    std::array<int, SMS_NB_TAILLES> tailles_{};
};
