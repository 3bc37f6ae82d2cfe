#pragma once
// One received SMS command message: built from its hexadecimal text (envelope and
// data part decoded, CRC-32 of the data computed), then checked, then turned into its export
// record. A MessageSMS lives for one call of DecodeurSMS::decoder.

#include "donnees_sms_variables.h"
#include "sms_format.h"

#include <memory>
#include <string>

// Data part of a message: message bits 98 to 1120.
class DonneesSMS {
public:
    // Copies and decodes the data bits, printing the header dump, and computes the CRC-32 of
    // the data. When the declared sizes add up to more than 768 bits the CRC-32 input would run
    // past the message: the CRC-32 is then not computed (crc32_calcule() is false) and the
    // verifier refuses the message. `masquer_variables` hides the bytes of the variables in the
    // CRC-32 dump (confidential types).
    void decoder(const BitsDonnees& bits, bool masquer_variables);

    const DonneesSMS_Entete& entete() const { return entete_; }
    const BitsVariables& variables() const { return variables_; }
    // VAR1 + ... + VAR6 <= 768: every variable lies inside the variables area.
    bool tailles_dans_message() const;
    bool crc32_calcule() const { return crc32_calcule_; }
    // The computed CRC-32, already byte-swapped (meaningful when crc32_calcule()).
    std::uint32_t crc32() const { return crc32_; }

    void attacher_variables(std::unique_ptr<DonneesSMS_Variables> objet) { type_ = std::move(objet); }
    DonneesSMS_Variables* variables_type() const { return type_.get(); }

private:
    BitsDonnees bits_{};
    BitsEntete entete_bits_{};
    BitsVariables variables_{};
    std::uint32_t crc32_ = 0;
    bool crc32_calcule_ = false;
    DonneesSMS_Entete entete_;
    // Declared after the areas it refers to, so it is destroyed first.
    std::unique_ptr<DonneesSMS_Variables> type_;
};

class MessageSMS {
public:
    // Builds the envelope and the data part from the hexadecimal text, printing the dumps.
    // Throws a text (const char*) when the text is not 280 characters long or holds a character
    // that is not a hexadecimal digit.
    explicit MessageSMS(const std::string& texte_hexa);
    MessageSMS(const MessageSMS&) = delete;
    MessageSMS& operator=(const MessageSMS&) = delete;

    // Runs verifier(); when it passes, creates the type object. True when both happened.
    bool valider();
    // Both types handled and equal, sizes inside the message, CRC-32 equal. Otherwise prints the
    // "[x] [MessageSMS] Erreur: ..." line and returns false.
    bool verifier();
    // The export record: the envelope's type in decimal, ";", the type's variables joined by ";".
    // Empty before valider() succeeded.
    std::string texte_export() const;
    // The same record as the console may show it (secrets replaced by "***"); prints nothing.
    std::string texte_console() const;

    const EnveloppeSMS& enveloppe() const { return enveloppe_; }
    const DonneesSMS& donnees() const { return *donnees_; }

private:
    EnveloppeSMS enveloppe_;
    std::unique_ptr<DonneesSMS> donnees_;
};
