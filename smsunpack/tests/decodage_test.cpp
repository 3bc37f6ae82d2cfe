// Decoding in-process: the CRC-32 and its byte order, the bit packing,
// the verifier's texts, and a table over the twenty types and the sizes 0, 7, 8, 21, 768, 769
// and over-long sums. Messages come from the Python oracle (tests/sms_encoder.py).

#include "outils_test.h"

#include "decodeur_sms.h"
#include "donnees_sms_variables.h"
#include "message_sms.h"
#include "sms_format.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace test_sms;

namespace {

// The worked message: type 200 in both places, every other field 0.
const std::string EXEMPLE =
    "002e82a7458c800000000000" "19" + std::string(254, '0');

struct Decodage {
    bool ok = false;
    std::string export_;
    std::string console;
    std::string sortie;  // the console output of the decoding
};

Decodage decoder(const std::string& hexa)
{
    Decodage r;
    testing::internal::CaptureStdout();
    {
        DecodeurSMS decodeur("", "", "");
        r.ok = decodeur.decoder(hexa);
        r.export_ = decodeur.texte_export();
        r.console = decodeur.texte_console();
    }
    r.sortie = testing::internal::GetCapturedStdout();
    return r;
}

// Builds a MessageSMS with its dumps captured.
std::unique_ptr<MessageSMS> construire(const std::string& hexa, std::string* sortie = nullptr)
{
    testing::internal::CaptureStdout();
    auto m = std::make_unique<MessageSMS>(hexa);
    const std::string s = testing::internal::GetCapturedStdout();
    if (sortie)
        *sortie = s;
    return m;
}

const char* const LIGNE_ERREUR = "[x] [MessageSMS] Erreur: ";

// The hexadecimal message with message bit `bit` (counted from 1) inverted.
std::string inverser_bit(std::string hexa, std::size_t bit)
{
    const std::size_t i = (bit - 1) / 4;
    const int valeur = std::stoi(hexa.substr(i, 1), nullptr, 16) ^ (8 >> ((bit - 1) % 4));
    hexa[i] = "0123456789abcdef"[valeur];
    return hexa;
}

// The oracle's messages for a table of cases, each with its JSON object in `objet`: one run of
// the oracle for the whole table, the messages in the table's order.
template <typename Cas>
std::vector<MessageOracle> encoder_cas(const std::vector<Cas>& cas)
{
    std::vector<std::string> objets;
    for (const auto& c : cas)
        objets.push_back(c.objet);
    return encoder_tous(objets);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CRC-32

TEST(Crc32Sms, ExempleDeLaPartie)
{
    std::vector<std::uint8_t> octets(32, 0);
    octets[0] = 0x19;
    const std::uint32_t crc = crc32_sms(0, octets.data(), octets.size());
    EXPECT_EQ(crc, 0x169D0ABAu);
    EXPECT_EQ(permuter_octets_crc32(crc, true), 0xBA0A9D16u);
    EXPECT_EQ(permuter_octets_crc32(crc, false), 0x169D0ABAu);
}

TEST(Crc32Sms, ValeurDeControleStandard)
{
    const std::string texte = "123456789";
    const auto* octets = reinterpret_cast<const std::uint8_t*>(texte.data());
    EXPECT_EQ(crc32_sms(0, octets, texte.size()), 0xCBF43926u);
    // zlib's form: a CRC can go on from the previous block.
    EXPECT_EQ(crc32_sms(crc32_sms(0, octets, 4), octets + 4, 5), 0xCBF43926u);
    EXPECT_EQ(crc32_sms(0, octets, 0), 0u);
}

TEST(Crc32Sms, EmpaquetageAvecZerosDevant)
{
    // d = 255: 32 bytes, the first holding bits 0 to 6 in its seven low-order positions.
    std::vector<std::uint8_t> bits(304, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
        bits[i] = (i % 3 == 0) ? 1 : 0;  // 1001001001...
    auto o = empaqueter_bits(bits.data(), 255);
    ASSERT_EQ(o.size(), 32u);
    EXPECT_EQ(o[0], 0b01001001);  // 0 then bits 0-6: 1001001
    EXPECT_EQ(o[1], 0b00100100);  // bits 7-14: 0,0,1,0,0,1,0,0
    // d = 304, a multiple of 8: 38 bytes, the first is bits 0 to 7.
    o = empaqueter_bits(bits.data(), 304);
    ASSERT_EQ(o.size(), 38u);
    EXPECT_EQ(o[0], 0b10010010);
    // d = 3: one byte, the bits in the three low-order positions.
    o = empaqueter_bits(bits.data(), 3);
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(o[0], 0b00000100);
}

TEST(Crc32Sms, ExempleEncodeParLOracleEtDecode)
{
    const MessageOracle m = encoder(R"({"type":200})");
    EXPECT_EQ(m.hexa, EXEMPLE);
    EXPECT_EQ(m.crc, 0x169D0ABAu);
    EXPECT_EQ(m.crc_enveloppe, 0xBA0A9D16u);

    std::string sortie;
    auto message = construire(EXEMPLE, &sortie);
    EXPECT_EQ(message->enveloppe().crc32(), 0xBA0A9D16u);
    EXPECT_EQ(message->donnees().crc32(), 0xBA0A9D16u);
    EXPECT_TRUE(contient_ligne(sortie, "[CRC32] Calcul pour (19" + std::string(62, '0') + ")"));
    EXPECT_TRUE(contient_ligne(sortie, "[98-1120] (*) Données: CRC32 Calculé : 0xba0a9d16"));
    EXPECT_TRUE(contient_ligne(
        sortie, "  [11-42] CRC32 DATA      : 10111010000010101001110100010110 -> 0xba0a9d16"));
    EXPECT_TRUE(contient_ligne(sortie, "  [43-52] Type de message : 0011001000 -> 200 -> géré"));

    const Decodage d = decoder(EXEMPLE);
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.export_, "200;");
}

// CRC-32 over bit lengths d that are and are not multiples of 8.
TEST(Crc32Sms, LongueursMultiplesDe8EtNon)
{
    struct Cas {
        std::string objet;
        int d;
    };
    auto bits = [](const std::string& b) { return R"({"type":102,"variables":[{"bits":")" + b + R"("}]})"; };
    const std::vector<Cas> cas = {
        {R"({"type":200})", 255},                                  // r = 7
        {bits("1"), 256},                                          // r = 0
        {R"({"type":102,"variables":["A"]})", 262},                // r = 6
        {R"({"type":102,"variables":["ABCDEFG"]})", 304},          // r = 0
        {bits(std::string(49, '0') + "1"), 305},                   // r = 1
        {bits(std::string(761, '1')), 1016},                       // r = 0
        {bits(std::string(768, '1')), 1023},                       // r = 7
        {R"({"type":303,"variables":["ab","c"]})", 276},           // r = 4
        {R"({"type":200,"tailles":[0,0,0,0,9,3],"variables":["","","","",{"bits":"111111111"},{"bits":"101"}]})",
         267},                                                     // r = 3, VAR5 and VAR6 only
    };
    const auto messages = encoder_cas(cas);
    for (std::size_t i = 0; i < cas.size(); ++i) {
        SCOPED_TRACE(cas[i].objet);
        EXPECT_EQ(messages[i].d, cas[i].d);
        std::string sortie;
        auto message = construire(messages[i].hexa, &sortie);
        EXPECT_EQ(message->donnees().crc32(), messages[i].crc_enveloppe);
        EXPECT_EQ(message->donnees().crc32(), permuter_octets_crc32(messages[i].crc, true));
        EXPECT_EQ(message->enveloppe().crc32(), messages[i].crc_enveloppe);
        // The dump shows ceil(d / 8) bytes.
        const auto debut = sortie.find("[CRC32] Calcul pour (");
        ASSERT_NE(debut, std::string::npos);
        const auto fin = sortie.find(')', debut);
        EXPECT_EQ(fin - debut - 21, static_cast<std::size_t>((cas[i].d + 7) / 8) * 2);
        EXPECT_TRUE(decoder(messages[i].hexa).ok);
    }
    // The first byte: d = 262 holds 00 + data bits 0-5; d = 304 is data bits 0-7 (type 102 is
    // 0001100110, so bits 0-7 are 00011001).
    std::string sortie;
    construire(messages[2].hexa, &sortie);
    EXPECT_TRUE(contient(sortie, "[CRC32] Calcul pour (06"));
    construire(messages[3].hexa, &sortie);
    EXPECT_TRUE(contient(sortie, "[CRC32] Calcul pour (19"));

    // VAR5 and VAR6 enter the CRC-32: a bit of VAR6 changed is a CRC failure...
    const std::string message_var6 = messages.back().hexa;
    const Decodage change = decoder(inverser_bit(message_var6, 97 + 255 + 9 + 2));
    EXPECT_FALSE(change.ok);
    EXPECT_TRUE(contient_ligne(change.sortie,
                               std::string(LIGNE_ERREUR) + "[CRC32 dans enveloppe != CRC32 calculé]"));
    // ...while a bit past d is not covered.
    EXPECT_TRUE(decoder(inverser_bit(message_var6, 1120)).ok);
}

TEST(Crc32Sms, ChiffresMajusculesEtMinuscules)
{
    const auto messages = encoder_tous({R"({"type":303,"variables":["Ab","cD"]})",
                                   R"({"type":303,"variables":["Ab","cD"],"majuscules":true})"});
    EXPECT_NE(messages[0].hexa, messages[1].hexa);
    const Decodage minuscules = decoder(messages[0].hexa);
    const Decodage majuscules = decoder(messages[1].hexa);
    EXPECT_TRUE(minuscules.ok);
    EXPECT_EQ(minuscules.export_, "303;Ab;cD");
    EXPECT_EQ(majuscules.export_, minuscules.export_);
}

TEST(Crc32Sms, TailleDesDonneesEtReservesSansEffet)
{
    const Decodage d = decoder(
        encoder(R"({"type":205,"variables":["7"],"taille_donnees":1023,"reserves_a_un":true})")
            .hexa);
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.export_, "205;7");
    EXPECT_TRUE(contient_ligne(d.sortie, "  [01-10] Taille données  : 1111111111 -> 1023"));
    EXPECT_TRUE(contient_ligne(d.sortie, "  [53-97] -- Réservés --  : " + std::string(45, '1')));
    EXPECT_TRUE(contient_ligne(d.sortie, "  [108-109] -- Réservé -- : 11"));
    EXPECT_TRUE(contient_ligne(d.sortie, "  [170-352] Réservés      : 1111...1111"));
}

// ---------------------------------------------------------------------------------------------
// The verifier's texts and the construction failures

TEST(VerifierSms, TextesDuVerificateur)
{
    struct Cas {
        std::string objet;
        std::string erreurs;
    };
    const std::vector<Cas> cas = {
        {R"({"type":100,"type_enveloppe":999,"variables":["a","b","c"]})",
         "[Type dans enveloppe: non géré][Type dans enveloppe != type dans données-entete]"},
        {R"({"type":100,"type_enveloppe":999,"variables":["a","b","c"],"crc_xor":1})",
         "[Type dans enveloppe: non géré][Type dans enveloppe != type dans données-entete]"
         "[CRC32 dans enveloppe != CRC32 calculé]"},
        {R"({"type":1000})",
         "[Type dans enveloppe: non géré][Type dans données-entete: non géré]"},
        {R"({"type":1000,"crc_xor":4294967295})",
         "[Type dans enveloppe: non géré][Type dans données-entete: non géré]"
         "[CRC32 dans enveloppe != CRC32 calculé]"},
        {R"({"type":999,"type_entete":105})",
         "[Type dans enveloppe: non géré][Type dans données-entete: non géré]"},
        {R"({"type":200,"type_entete":201})", "[Type dans enveloppe != type dans données-entete]"},
        {R"({"type":200,"crc_xor":256})", "[CRC32 dans enveloppe != CRC32 calculé]"},
        {R"({"type":102,"tailles":[400,369],"variables":["x"]})",
         "[Tailles des variables: 769 bits > 768 bits]"},
        {R"({"type":1000,"tailles":[1023,1023,1023,1023,1023,1023]})",
         "[Type dans enveloppe: non géré][Type dans données-entete: non géré]"
         "[Tailles des variables: 6138 bits > 768 bits]"},
    };
    const auto messages = encoder_cas(cas);
    for (std::size_t i = 0; i < cas.size(); ++i) {
        SCOPED_TRACE(cas[i].objet);
        const Decodage d = decoder(messages[i].hexa);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.export_, "");
        // Printed bare: the line is exactly the tag, "Erreur: " and the texts.
        EXPECT_NE(d.sortie.find("\n" + std::string(LIGNE_ERREUR) + cas[i].erreurs + "\n"),
                  std::string::npos)
            << d.sortie;
        EXPECT_EQ(compter(d.sortie, LIGNE_ERREUR), 1);
    }
}

TEST(VerifierSms, SommeTropLongueNonLueEtSansCrc)
{
    const Decodage d =
        decoder(encoder(R"({"type":302,"tailles":[700,0,0,0,0,100],"variables":["abc"]})").hexa);
    EXPECT_FALSE(d.ok);
    EXPECT_TRUE(contient_ligne(d.sortie,
                               "[CRC32] Calcul impossible: tailles des variables (800 bits) > 768 bits"));
    EXPECT_TRUE(contient_ligne(d.sortie, "[98-1120] (*) Données: CRC32 Calculé : aucun"));
    EXPECT_FALSE(contient(d.sortie, "[CRC32] Calcul pour"));
    EXPECT_FALSE(contient(d.sortie, "CRC32 dans enveloppe"));
}

TEST(VerifierSms, LongueurIncorrecte)
{
    for (const std::string& texte : {EXEMPLE.substr(0, 279), EXEMPLE + "0", std::string()}) {
        const Decodage d = decoder(texte);
        EXPECT_FALSE(d.ok);
        EXPECT_TRUE(contient_ligne(d.sortie, "[x] [MessageSMS] création interrompue"));
        EXPECT_TRUE(contient_ligne(
            d.sortie, "[x] [DECODEUR][DECODER] erreur: Source: nombre de caractères incorrect "
                      "(-i attend 280 caractères hexadécimaux)"));
        EXPECT_FALSE(contient(d.sortie, "-----"));
        EXPECT_FALSE(contient(d.sortie, "Enveloppe"));
    }
}

TEST(VerifierSms, CaractereNonHexadecimal)
{
    std::string texte = EXEMPLE;
    texte[279] = 'g';
    const Decodage d = decoder(texte);
    EXPECT_FALSE(d.ok);
    const std::string lignes = sans_entetes(d.sortie);
    const std::string tirets(38, '-');
    EXPECT_EQ(lignes, tirets + "\n" + texte + "\n" + tirets + "\n" +
                          "[x] erreur de conversion / chaine de caractère\n"
                          "[x] [MessageSMS] création interrompue\n"
                          "[x] [DECODEUR][DECODER] erreur: Erreur de conversion depuis chaine de "
                          "caractères en entrée\n");
}

TEST(VerifierSms, ConvertirHexa)
{
    std::vector<std::uint8_t> v;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(convertir_hexa("09afAF", v));
    EXPECT_EQ(v, (std::vector<std::uint8_t>{0, 9, 10, 15, 10, 15}));
    EXPECT_FALSE(convertir_hexa("0x", v));
    EXPECT_FALSE(convertir_hexa("1 ", v));
    const std::string sortie = testing::internal::GetCapturedStdout();
    EXPECT_EQ(compter(sortie, "[x] erreur de conversion / chaine de caractère"), 2);
}

// ---------------------------------------------------------------------------------------------
// The twenty types

namespace {

struct TypeSms {
    int type;
    int variables;
};

const std::vector<TypeSms> TYPES = {
    {0, 0},   {100, 3}, {101, 2}, {102, 1}, {103, 3}, {104, 1}, {200, 0},
    {201, 0}, {202, 1}, {203, 1}, {204, 1}, {205, 1}, {206, 0}, {207, 0},
    {300, 0}, {301, 0}, {302, 4}, {303, 2}, {304, 2}, {305, 1},
};

// The content of variable k: 110 characters (770 bits, more than any size below). The second
// character of variables 1 and 3 has its most significant bit set, that of 2 and 4 not.
std::string contenu(int k)
{
    const std::string tete[4] = {"Ab", "X9", "pq", "Z0"};
    // Never the record's separator ";": a variable holding it is refused (processus_test.cpp).
    const std::string motif = "abcdefghijklmnopqrstuvwxyz0123456789+:-_.@ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string texte = tete[k];
    for (int i = 0; texte.size() < 110; ++i)
        texte += motif[static_cast<std::size_t>((i + 7 * k) % static_cast<int>(motif.size()))];
    return texte;
}

// The text that `taille` bits of the content give: the bits cut at `taille`, completed with 0
// bits to a whole number of 7-bit groups (at least one).
std::string attendu(const std::string& texte, int taille)
{
    std::vector<int> bits;
    for (const char c : texte)
        for (int b = 6; b >= 0; --b)
            bits.push_back((c >> b) & 1);
    bits.resize(static_cast<std::size_t>(taille));
    const int groupes = taille <= 6 ? 1 : (taille + 6) / 7;
    bits.resize(static_cast<std::size_t>(groupes) * 7, 0);
    std::string r;
    for (int g = 0; g < groupes; ++g) {
        int code = 0;
        for (int b = 0; b < 7; ++b)
            code = code * 2 + bits[static_cast<std::size_t>(g * 7 + b)];
        r += static_cast<char>(code);
    }
    return r;
}

std::string objet_json(int type, const std::vector<int>& tailles, int nb_variables)
{
    std::string o = "{\"type\":" + std::to_string(type) + ",\"tailles\":[";
    for (std::size_t i = 0; i < tailles.size(); ++i)
        o += (i ? "," : "") + std::to_string(tailles[i]);
    o += "],\"variables\":[";
    for (int k = 0; k < std::max(nb_variables, 1); ++k)
        o += (k ? "," : "") + json(contenu(k));
    return o + "]}";
}

}  // namespace

TEST(TypesSms, TableDesVingtTypesEtDesTailles)
{
    const std::vector<int> tailles_essayees = {0, 7, 8, 21, 768, 769};
    struct Cas {
        TypeSms t;
        std::vector<int> tailles;
        std::string libelle;
    };
    std::vector<Cas> cas;
    for (const auto& t : TYPES) {
        for (const int s : tailles_essayees)
            // Every variable of the type declares s (a type without variables declares VAR1).
            cas.push_back({t, std::vector<int>(static_cast<std::size_t>(std::max(t.variables, 1)), s),
                           "taille " + std::to_string(s)});
        cas.push_back({t, {400, 369}, "somme 769"});
        cas.push_back({t, {1023, 1023, 1023, 1023, 1023, 1023}, "somme 6138"});
    }
    std::vector<std::string> objets;
    for (const auto& c : cas)
        objets.push_back(objet_json(c.t.type, c.tailles, c.t.variables));
    const auto messages = encoder_tous(objets);

    std::map<int, int> acceptes;
    for (std::size_t i = 0; i < cas.size(); ++i) {
        const Cas& c = cas[i];
        SCOPED_TRACE("type " + std::to_string(c.t.type) + ", " + c.libelle);
        const Decodage d = decoder(messages[i].hexa);

        int somme = 0;
        for (const int s : c.tailles)
            somme += s;
        if (somme > 768) {
            // Refused by the verifier with its own text; nothing read past the message.
            EXPECT_FALSE(d.ok);
            EXPECT_EQ(d.export_, "");
            EXPECT_TRUE(contient(d.sortie, "[Tailles des variables: " + std::to_string(somme) +
                                               " bits > 768 bits]"));
            continue;
        }
        ASSERT_TRUE(d.ok) << d.sortie;
        ++acceptes[c.t.type];
        std::string record = std::to_string(c.t.type) + ";";
        const bool valide = c.tailles.front() >= 1;  // every declared size is the same here
        for (int k = 0; k < c.t.variables; ++k) {
            if (k > 0)
                record += ";";
            if (valide)
                record += attendu(contenu(k), c.tailles[static_cast<std::size_t>(k)]);
        }
        EXPECT_EQ(d.export_, record);
        if (c.t.variables == 0)
            EXPECT_TRUE(contient_ligne(
                d.sortie, "[DonneesSMS][Variables] formatage pour export générique: "));
        else
            EXPECT_FALSE(contient(d.sortie, "formatage pour export générique"));
        if (c.t.type == 100 && valide)
            EXPECT_EQ(d.console, "100;" + attendu(contenu(0), c.tailles[0]) + ";***;***");
        else if (c.t.type == 100)
            EXPECT_EQ(d.console, "100;;***;***");
        else
            EXPECT_EQ(d.console, d.export_);
    }
    EXPECT_EQ(acceptes.size(), 20u);
}

TEST(TypesSms, ValeursPonctuelles)
{
    // Sizes 21 and 8 spelled out: three characters; then the eighth bit followed by six 0 bits.
    EXPECT_EQ(attendu("Ab", 8), std::string("A@"));
    EXPECT_EQ(attendu("X9", 8), std::string("X\0", 2));
    EXPECT_EQ(attendu("abc", 21), "abc");
    const auto m = encoder_tous({R"({"type":102,"tailles":[8],"variables":["Ab"]})",
                            R"({"type":102,"tailles":[8],"variables":["X9"]})",
                            R"({"type":102,"tailles":[21],"variables":["abcdef"]})",
                            R"({"type":102,"tailles":[0],"variables":["abc"]})",
                            R"({"type":103,"tailles":[14,0,7],"variables":["ab","","c"]})",
                            R"({"type":302,"tailles":[7,7,7,0],"variables":["a","b","c"]})",
                            R"({"type":303,"variables":["a","bc"]})",
                            R"({"type":200,"tailles":[14,7],"variables":["ab","c"]})"});
    EXPECT_EQ(decoder(m[0].hexa).export_, "102;A@");
    EXPECT_EQ(decoder(m[1].hexa).export_, std::string("102;X\0", 6));
    EXPECT_EQ(decoder(m[2].hexa).export_, "102;abc");
    EXPECT_EQ(decoder(m[3].hexa).export_, "102;");
    EXPECT_EQ(decoder(m[4].hexa).export_, "103;;;");
    EXPECT_EQ(decoder(m[5].hexa).export_, "302;;;;");
    EXPECT_EQ(decoder(m[6].hexa).export_, "303;a;bc");
    const Decodage sans_variable = decoder(m[7].hexa);
    EXPECT_EQ(sans_variable.export_, "200;");
    EXPECT_TRUE(contient_ligne(sans_variable.sortie,
                               "[DonneesSMS][Variables] formatage pour export générique: "));
}

TEST(TypesSms, ExtraireVariable)
{
    BitsVariables zone{};
    for (std::size_t i = 0; i < zone.size(); ++i)
        zone[i] = 1;
    std::string t;
    extraire_variable(0, 0, zone, t);
    EXPECT_EQ(t, std::string(1, '\0'));  // n = 0 gives one character
    t.clear();
    extraire_variable(0, 3, zone, t);
    EXPECT_EQ(t, std::string(1, static_cast<char>(0b1110000)));
    t.clear();
    // Bits past the area read as 0; nothing outside the area is read.
    extraire_variable(766, 14, zone, t);
    EXPECT_EQ(t, std::string("\x60\x00", 2));
    EXPECT_TRUE(taille_variable_valide(1));
    EXPECT_TRUE(taille_variable_valide(768));
    EXPECT_FALSE(taille_variable_valide(0));
    EXPECT_FALSE(taille_variable_valide(769));
}

// ---------------------------------------------------------------------------------------------
// Secrets never reach the console

TEST(SecretsSms, LoginEtMotDePasseApnMasques)
{
    const MessageOracle m = encoder(R"({"type":100,"variables":["internet.apn","Loginus","Pa55wordX"]})");
    const Decodage d = decoder(m.hexa);
    ASSERT_TRUE(d.ok) << d.sortie;
    EXPECT_EQ(d.export_, "100;internet.apn;Loginus;Pa55wordX");
    EXPECT_EQ(d.console, "100;internet.apn;***;***");
    EXPECT_FALSE(contient(d.sortie, "Loginus"));
    EXPECT_FALSE(contient(d.sortie, "Pa55wordX"));
    // The hexadecimal dumps hide the variables area too: the input line keeps the envelope and
    // the header (88 characters) and the CRC-32 dump stops at the header's last byte.
    EXPECT_FALSE(contient(d.sortie, m.hexa.substr(88, 40)));
    EXPECT_TRUE(contient(d.sortie, m.hexa.substr(0, 88) + std::string(192, '*')));
    EXPECT_TRUE(contient(d.sortie, "**)"));
}

TEST(SecretsSms, MotDePasseDansUneUrlMasque)
{
    EXPECT_EQ(masquer_mot_de_passe_url("wss://cp:s3cret@cs.example.com:443/ocpp"),
              "wss://cp:***@cs.example.com:443/ocpp");
    EXPECT_EQ(masquer_mot_de_passe_url("ws://cs.example.com:8080/ocpp"),
              "ws://cs.example.com:8080/ocpp");
    EXPECT_EQ(masquer_mot_de_passe_url("http://user@host/a:b@c"), "http://user@host/a:b@c");
    EXPECT_EQ(masquer_mot_de_passe_url("plain:text@x"), "plain:text@x");

    const Decodage d =
        decoder(encoder(R"({"type":103,"variables":["ws://cp:Zecret@cs/ocpp","1.6","x"]})").hexa);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.export_, "103;ws://cp:Zecret@cs/ocpp;1.6;x");
    EXPECT_EQ(d.console, "103;ws://cp:***@cs/ocpp;1.6;x");
    EXPECT_FALSE(contient(d.sortie, "Zecret"));
}
