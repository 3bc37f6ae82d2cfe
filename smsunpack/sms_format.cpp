#include "sms_format.h"

#include "journal_sms.h"
#include "common/log.h"

namespace {

// The 256-entry table of the reflected polynomial 0xEDB88320.
const std::array<std::uint32_t, 256>& table_crc32()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

}  // namespace

bool type_sms_gere(long type)
{
    return type == 0 || (type >= 100 && type <= 104) || (type >= 200 && type <= 207) ||
           (type >= 300 && type <= 305);
}

bool type_sms_confidentiel(long type)
{
    return type == 100 || type == 103;
}

bool convertir_hexa(const std::string& texte, std::vector<std::uint8_t>& valeurs)
{
    valeurs.clear();
    valeurs.reserve(texte.size());
    for (const char c : texte) {
        const int v = valeurHexa(c);
        if (v < 0) {
            journal_sms("[x] erreur de conversion / chaine de caractère");
            return false;
        }
        valeurs.push_back(static_cast<std::uint8_t>(v));
    }
    return true;
}

long lire_champ_hexa(const std::string& texte, std::size_t premier_bit, std::size_t largeur)
{
    long valeur = 0;
    for (std::size_t bit = premier_bit; bit < premier_bit + largeur; ++bit) {
        const std::size_t caractere = (bit - 1) / 4;  // from 0
        if (caractere >= texte.size())
            return -1;
        const int v = valeurHexa(texte[caractere]);
        if (v < 0)
            return -1;
        const unsigned rang = 3 - static_cast<unsigned>((bit - 1) % 4);
        valeur = (valeur << 1) | ((v >> rang) & 1);
    }
    return valeur;
}

std::uint32_t valeur_bits(const std::uint8_t* bits, std::size_t nombre)
{
    std::uint32_t valeur = 0;
    for (std::size_t i = 0; i < nombre; ++i)
        valeur = (valeur << 1) | (bits[i] & 1u);
    return valeur;
}

std::string texte_bits(const std::uint8_t* bits, std::size_t nombre)
{
    std::string texte(nombre, '0');
    for (std::size_t i = 0; i < nombre; ++i)
        if (bits[i])
            texte[i] = '1';
    return texte;
}

std::string hexa_minuscule(std::uint32_t valeur)
{
    static const char chiffres[] = "0123456789abcdef";
    std::string texte;
    do {
        texte.insert(texte.begin(), chiffres[valeur & 0xFu]);
        valeur >>= 4;
    } while (valeur != 0);
    return texte;
}

std::vector<std::uint8_t> empaqueter_bits(const std::uint8_t* bits, std::size_t nombre)
{
    const std::size_t devant = (8 - nombre % 8) % 8;
    std::vector<std::uint8_t> octets((nombre + 7) / 8, 0);
    for (std::size_t i = 0; i < nombre; ++i) {
        const std::size_t position = devant + i;
        if (bits[i])
            octets[position / 8] |= static_cast<std::uint8_t>(0x80u >> (position % 8));
    }
    return octets;
}

std::uint32_t crc32_sms(std::uint32_t crc, const std::uint8_t* octets, std::size_t nombre)
{
    const auto& table = table_crc32();
    std::uint32_t registre = crc ^ 0xFFFFFFFFu;
    for (std::size_t i = 0; i < nombre; ++i)
        registre = (registre >> 8) ^ table[(registre ^ octets[i]) & 0xFFu];
    return registre ^ 0xFFFFFFFFu;
}

std::uint32_t permuter_octets_crc32(std::uint32_t valeur, bool permuter)
{
    if (!permuter)
        return valeur;
    return ((valeur & 0x000000FFu) << 24) | ((valeur & 0x0000FF00u) << 8) |
           ((valeur & 0x00FF0000u) >> 8) | ((valeur & 0xFF000000u) >> 24);
}

void EnveloppeSMS::decoder(const BitsEnveloppe& bits)
{
    journal_sms("[01-97] (*) Enveloppe");

    const std::uint8_t* champ = bits.data();
    taille_donnees_ = static_cast<int>(valeur_bits(champ, 10));
    journal_sms("  [01-10] Taille données  : " + texte_bits(champ, 10) + " -> " +
                std::to_string(taille_donnees_));

    champ = bits.data() + 10;
    crc32_ = valeur_bits(champ, 32);
    journal_sms("  [11-42] CRC32 DATA      : " + texte_bits(champ, 32) + " -> 0x" +
                hexa_minuscule(crc32_));

    champ = bits.data() + 42;
    const int type = static_cast<int>(valeur_bits(champ, 10));
    const bool gere = type_sms_gere(type);
    type_message_ = gere ? type : SMS_TYPE_NON_GERE;
    journal_sms("  [43-52] Type de message : " + texte_bits(champ, 10) + " -> " +
                std::to_string(type) + (gere ? " -> géré" : " -> non géré"));

    journal_sms("  [53-97] -- Réservés --  : " + texte_bits(bits.data() + 52, 45));
}

int DonneesSMS_Entete::taille_variable(int numero) const
{
    if (numero < 1 || numero > static_cast<int>(SMS_NB_TAILLES))
        return 0;
    return tailles_[static_cast<std::size_t>(numero - 1)];
}

int DonneesSMS_Entete::somme_tailles() const
{
    int somme = 0;
    for (const int t : tailles_)
        somme += t;
    return somme;
}

void DonneesSMS_Entete::decoder(const BitsEntete& bits)
{
    const int type = static_cast<int>(valeur_bits(bits.data(), 10));
    const bool gere = type_sms_gere(type);
    type_message_ = gere ? type : SMS_TYPE_NON_GERE;
    journal_sms("  [098-107] Type message  : " + texte_bits(bits.data(), 10) + " -> " +
                std::to_string(type) + (gere ? " -> géré, valide" : " -> non valide"));

    journal_sms("  [108-109] -- Réservé -- : " + texte_bits(bits.data() + 10, 2));

    static const char* const libelles[SMS_NB_TAILLES] = {
        "  [110-119] Taille VAR1   : ", "  [120-129] Taille VAR2   : ",
        "  [130-139] Taille VAR3   : ", "  [140-149] Taille VAR4   : ",
        "  [150-159] Taille VAR5   : ", "  [160-169] Taille VAR6   : ",
    };
    for (std::size_t i = 0; i < SMS_NB_TAILLES; ++i) {
        const std::uint8_t* champ = bits.data() + 12 + 10 * i;
        tailles_[i] = static_cast<int>(valeur_bits(champ, 10));
        journal_sms(libelles[i] + texte_bits(champ, 10) + " -> " + std::to_string(tailles_[i]));
    }

    journal_sms("  [170-352] Réservés      : " + texte_bits(bits.data() + 72, 4) + "..." +
                texte_bits(bits.data() + 251, 4));
}
