/*
 * Splits the 280-character hexadecimal input into message bits, decodes the envelope and the data
 * part, and computes the CRC-32 over the header plus the declared variable bits. The console dumps
 * mask the variables whenever either type field names a confidential type. verifier checks types,
 * sizes and CRC-32. valider then creates the type object and attaches it to DonneesSMS. Until
 * valider succeeds, texte_export and texte_console stay empty.
 */
#include "message_sms.h"

#include "journal_sms.h"

#include <algorithm>
#include <vector>

namespace {

const char* const TAG_OK = "[ ] [MessageSMS] ";
const char* const TAG_ERREUR = "[x] [MessageSMS] ";
const std::string TIRETS(38, '-');

// Message bits of the two type fields (counted from 1): envelope 43-52, data header 98-107.
constexpr std::size_t BIT_TYPE_ENVELOPPE = 43;
// Both 10-bit type fields are read straight from the hexadecimal text, so masking is decided
// without decoding the bits.
constexpr std::size_t BIT_TYPE_ENTETE = 98;

// The input as the console may show it: for a message that declares a confidential type in
// either place, the characters after the header (the variables area) become "*".
std::string texte_entree_console(const std::string& texte)
{
    // Either field alone marks the message confidential, so a message whose two types disagree is
    // still masked.
    const bool confidentiel =
        type_sms_confidentiel(lire_champ_hexa(texte, BIT_TYPE_ENVELOPPE, 10)) ||
        type_sms_confidentiel(lire_champ_hexa(texte, BIT_TYPE_ENTETE, 10));
    if (!confidentiel || texte.size() <= SMS_CARACTERES_AVANT_VARIABLES)
        return texte;
    return texte.substr(0, SMS_CARACTERES_AVANT_VARIABLES) +
           std::string(texte.size() - SMS_CARACTERES_AVANT_VARIABLES, '*');
}

}  // namespace

bool DonneesSMS::tailles_dans_message() const
{
    // Example: declared sizes 500 and 300 sum to 800, which is over 768, so this is false. The
    // CRC-32 computation and verifier both depend on this.
    return entete_.somme_tailles() <= static_cast<int>(SMS_BITS_VARIABLES);
}

void DonneesSMS::decoder(const BitsDonnees& bits, bool masquer_variables)
{
    journal_sms("[98-1120] (*) Données");

    bits_ = bits;
    entete_bits_.fill(0);
    variables_.fill(0);
    journal_sms(" [98-352] Entete ");
    std::copy_n(bits_.begin(), SMS_BITS_ENTETE, entete_bits_.begin());
    entete_.decoder(entete_bits_);

    journal_sms(" [352-1120] Variables ");
    std::copy_n(bits_.begin() + SMS_BITS_ENTETE, SMS_BITS_VARIABLES, variables_.begin());

    crc32_calcule_ = false;
    crc32_ = 0;
    if (!tailles_dans_message()) {
        // The CRC-32 input (header and declared variables) would run past the 1023 data bits.
        journal_sms("[CRC32] Calcul impossible: tailles des variables (" +
                    std::to_string(entete_.somme_tailles()) + " bits) > 768 bits");
        journal_sms("[98-1120] (*) Données: CRC32 Calculé : aucun");
        return;
    }

    const std::size_t d = SMS_BITS_ENTETE + static_cast<std::size_t>(entete_.somme_tailles());
    const std::vector<std::uint8_t> octets = empaqueter_bits(bits_.data(), d);

    // With the variables masked, the first byte shown as "**" is the one that holds the first
    // bit of the variables area.
    const std::size_t devant = (8 - d % 8) % 8;
    // devant counts the bits ahead of the header that bring d to a multiple of 8: d = 1001 gives 7
    // and d = 1000 gives 0. The first variable bit is then bit devant + SMS_BITS_ENTETE, and
    // dividing by 8 gives its byte, so a byte shared with the header is masked too.
    const std::size_t premier_masque =
        masquer_variables ? (devant + SMS_BITS_ENTETE) / 8 : octets.size();
    static const char chiffres[] = "0123456789abcdef";
    std::string dump;
    dump.reserve(octets.size() * 2);
    for (std::size_t i = 0; i < octets.size(); ++i) {
        if (i >= premier_masque) {
            dump += "**";
            continue;
        }
        dump += chiffres[octets[i] >> 4];
        dump += chiffres[octets[i] & 0xF];
    }
    journal_sms("[CRC32] Calcul pour (" + dump + ")");

    // The CRC-32 starts from 0 over the packed bytes and is byte-swapped before verifier compares
    // it with the envelope's value.
    crc32_ = permuter_octets_crc32(crc32_sms(0, octets.data(), octets.size()), true);
    crc32_calcule_ = true;
    journal_sms("[98-1120] (*) Données: CRC32 Calculé : 0x" + hexa_minuscule(crc32_));
}

MessageSMS::MessageSMS(const std::string& texte)
{
    static_assert(SMS_NB_CARACTERES == 280, "the message below names the length");
    if (texte.size() != SMS_NB_CARACTERES) {
        journal_sms(std::string(TAG_ERREUR) + "création interrompue");
        // A string literal is thrown, so a handler must catch const char*.
        throw "Source: nombre de caractères incorrect (-i attend 280 caractères hexadécimaux)";
    }

    journal_sms_nu(TIRETS);
    journal_sms_nu(texte_entree_console(texte));
    journal_sms_nu(TIRETS);

    std::vector<std::uint8_t> valeurs;
    // valeurs holds one 4-bit value per hexadecimal character, as bit_message reads it.
    if (!convertir_hexa(texte, valeurs)) {
        journal_sms(std::string(TAG_ERREUR) + "création interrompue");
        throw "Erreur de conversion depuis chaine de caractères en entrée";
    }

    // Message bit k (from 0) is bit 3 - k mod 4 of character k / 4.
    auto bit_message = [&valeurs](std::size_t k) -> std::uint8_t {
        // Example: k = 5 reads character 1 with shift 3 - 1 = 2, which is the second-highest bit
        // of that digit.
        return static_cast<std::uint8_t>((valeurs[k / 4] >> (3 - k % 4)) & 1u);
    };

    journal_sms(std::string(TAG_OK) + "Enveloppe: 24 caractères + 1 bits");
    BitsEnveloppe bits_enveloppe{};
    for (std::size_t k = 0; k < SMS_BITS_ENVELOPPE; ++k)
        bits_enveloppe[k] = bit_message(k);
    enveloppe_.decoder(bits_enveloppe);

    journal_sms(std::string(TAG_OK) + "Données: 3 bits + 255 caractères");
    auto bits_donnees = std::make_unique<BitsDonnees>();
    for (std::size_t k = 0; k < SMS_BITS_DONNEES; ++k)
        (*bits_donnees)[k] = bit_message(SMS_BITS_ENVELOPPE + k);

    // Uses the decoded envelope type and the raw header field, because the header is only decoded
    // inside decoder below.
    const bool masquer = type_sms_confidentiel(enveloppe_.type_message()) ||
                         type_sms_confidentiel(lire_champ_hexa(texte, BIT_TYPE_ENTETE, 10));
    donnees_ = std::make_unique<DonneesSMS>();
    donnees_->decoder(*bits_donnees, masquer);
}

bool MessageSMS::verifier()
{
    const int type_enveloppe = enveloppe_.type_message();
    const int type_entete = donnees_->entete().type_message();
    const bool tailles_ok = donnees_->tailles_dans_message();
    const bool crc_ok = donnees_->crc32_calcule() && enveloppe_.crc32() == donnees_->crc32();

    if (type_enveloppe != SMS_TYPE_NON_GERE && type_entete != SMS_TYPE_NON_GERE &&
        type_enveloppe == type_entete && tailles_ok && crc_ok)
        return true;

    std::string ligne = std::string(TAG_ERREUR) + "Erreur: ";
    // Each failed condition appends its own bracket, so one line can list several reasons. The
    // size text and the CRC text exclude each other.
    if (type_enveloppe == SMS_TYPE_NON_GERE)
        ligne += "[Type dans enveloppe: non géré]";
    if (type_entete == SMS_TYPE_NON_GERE)
        ligne += "[Type dans données-entete: non géré]";
    if (type_enveloppe != type_entete)
        ligne += "[Type dans enveloppe != type dans données-entete]";
    if (!tailles_ok)
        // No CRC-32 was computed for such a message, so there is no CRC-32 text to add.
        ligne += "[Tailles des variables: " + std::to_string(donnees_->entete().somme_tailles()) +
                 " bits > 768 bits]";
    else if (!crc_ok)
        ligne += "[CRC32 dans enveloppe != CRC32 calculé]";
    journal_sms_nu(ligne);
    return false;
}

bool MessageSMS::valider()
{
    if (!verifier())
        return false;
    // The type object refers to the header and variables held by donnees_. Attaching it there ties
    // its lifetime to them.
    auto objet = creer_donnees_sms(donnees_->entete(), donnees_->variables());
    if (!objet)
        return false;
    if (objet->separateur_dans_variables()) {
        journal_sms_nu(std::string(TAG_ERREUR) + "Erreur: [Variable contenant le séparateur ;]");
        return false;
    }
    // The object is attached only after every check, so on failure variables_type stays null and
    // both texts stay empty.
    donnees_->attacher_variables(std::move(objet));
    return true;
}

std::string MessageSMS::texte_export() const
{
    DonneesSMS_Variables* objet = donnees_->variables_type();
    if (!objet)
        return std::string();
    // Example: type 200, which has no variables, gives "200;" because the base formatting returns
    // the empty text.
    return std::to_string(enveloppe_.type_message()) + ";" + objet->formater_pour_export();
}

std::string MessageSMS::texte_console() const
{
    DonneesSMS_Variables* objet = donnees_->variables_type();
    if (!objet)
        return std::string();
    return std::to_string(enveloppe_.type_message()) + ";" + objet->formater_pour_console();
}
