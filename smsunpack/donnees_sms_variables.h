#pragma once
// The twenty message types. Each type is a class derived from
// DonneesSMS_Variables; it reads its variables (zero to four texts of 7-bit characters) from the
// message's variables area with the sizes of the data header, and formats them for the export
// record. The texts are passed on as they are, never interpreted.

#include "common/log.h"
#include "sms_format.h"

#include <memory>
#include <string>

class DonneesSMS_Variables {
public:
    // The header and the variables area are referred to, not owned: they belong to the message's
    // data part, which outlives this object.
    DonneesSMS_Variables(const DonneesSMS_Entete& entete, const BitsVariables& variables);
    virtual ~DonneesSMS_Variables();
    DonneesSMS_Variables(const DonneesSMS_Variables&) = delete;
    DonneesSMS_Variables& operator=(const DonneesSMS_Variables&) = delete;

    // Reads and checks the variables; the base version does nothing and returns false.
    virtual bool decoder();
    // The variables joined by ";"; the base version prints the generic formatting line and
    // returns the empty text.
    virtual std::string formater_pour_export();
    // The text of formater_pour_export() as the console may show it: secrets replaced by "***".
    // Prints nothing (the base version returns the empty text).
    virtual std::string formater_pour_console();

    bool valide() const { return valide_; }
    // True when a variable holds the record's separator ";": joined, it would shift the fields
    // that follow it. The base version has no variables.
    virtual bool separateur_dans_variables() const;

protected:
    const DonneesSMS_Entete& entete_;
    const BitsVariables& variables_;
    bool valide_ = false;
};

// True when 1 <= size <= 768.
bool taille_variable_valide(int taille);

// Appends to `texte` one character per started group of 7 bits read from area bits
// debut .. debut + nombre - 1 (one character when nombre is 0). Bits that would lie past the
// area read as 0: nothing is read outside it.
void extraire_variable(int debut, int nombre, const BitsVariables& variables, std::string& texte);

// Common body of the types with N variables: text k holds variable k.
template <std::size_t N>
class DonneesSMS_VariablesTextes : public DonneesSMS_Variables {
public:
    DonneesSMS_VariablesTextes(const DonneesSMS_Entete& entete, const BitsVariables& variables)
        : DonneesSMS_Variables(entete, variables)
    {
        DonneesSMS_VariablesTextes::decoder();
    }

    bool decoder() override;
    std::string formater_pour_export() override;
    std::string formater_pour_console() override;
    bool separateur_dans_variables() const override;

    // Text of variable k, 0-based.
    const std::string& texte(std::size_t k) const { return textes_[k]; }

protected:
    static std::string joindre(const std::array<std::string, N>& textes);
    std::array<std::string, N> textes_{};
};

extern template class DonneesSMS_VariablesTextes<1>;
extern template class DonneesSMS_VariablesTextes<2>;
extern template class DonneesSMS_VariablesTextes<3>;
extern template class DonneesSMS_VariablesTextes<4>;

#define SMS_TYPE_SANS_VARIABLE(nom)                                                          \
    class nom final : public DonneesSMS_Variables {                                          \
    public:                                                                                  \
        using DonneesSMS_Variables::DonneesSMS_Variables;                                    \
        ~nom() override;                                                                     \
    }

#define SMS_TYPE_AVEC_VARIABLES(nom, n)                                                      \
    class nom final : public DonneesSMS_VariablesTextes<n> {                                 \
    public:                                                                                  \
        using DonneesSMS_VariablesTextes<n>::DonneesSMS_VariablesTextes;                     \
        ~nom() override;                                                                     \
    }

SMS_TYPE_SANS_VARIABLE(DonneesSMS_Variables__TEST);                                  // 0

// 100: W the access point, X the login, Y the password (X and Y never reach the console).
class DonneesSMS_Variables__APN_LOGIN_PASSWORD final : public DonneesSMS_VariablesTextes<3> {
public:
    using DonneesSMS_VariablesTextes<3>::DonneesSMS_VariablesTextes;
    ~DonneesSMS_Variables__APN_LOGIN_PASSWORD() override;
    std::string formater_pour_console() override;
};

SMS_TYPE_AVEC_VARIABLES(DonneesSMS_Variables__SERVEUR_DNS, 2);                       // 101
SMS_TYPE_AVEC_VARIABLES(DonneesSMS_Variables__OCPP_ID, 1);                           // 102

// 103: the central system's address; a password inside a URL never reaches the console.
class DonneesSMS_Variables__OCPP_URL final : public DonneesSMS_VariablesTextes<3> {
public:
    using DonneesSMS_VariablesTextes<3>::DonneesSMS_VariablesTextes;
    ~DonneesSMS_Variables__OCPP_URL() override;
    std::string formater_pour_console() override;
};

SMS_TYPE_AVEC_VARIABLES(DonneesSMS_Variables__DATETIME, 1);                          // 104
SMS_TYPE_SANS_VARIABLE(DonneesSMS_Variables__REBOOT_SOFT);                           // 200
SMS_TYPE_SANS_VARIABLE(DonneesSMS_Variables__REBOOT_HARD);                           // 201
SMS_TYPE_AVEC_VARIABLES(DonneesSMS_Variables__DEVEROUILLAGE, 1);                     // 202
SMS_TYPE_AVEC_VARIABLES(DonneesSMS_Variables__VEROUILLAGE, 1);                       // 203
SMS_TYPE_AVEC_VARIABLES(DonneesSMS_Variables__CHARGE_DEMARRAGE, 1);                  // 204
SMS_TYPE_AVEC_VARIABLES(DonneesSMS_Variables__CHARGE_ARRET, 1);                      // 205
SMS_TYPE_SANS_VARIABLE(DonneesSMS_Variables__OCPP_RESERV_ANNULATION_ALL);            // 206
SMS_TYPE_SANS_VARIABLE(DonneesSMS_Variables__OCPP_TRANSACTION_ANNULATION_ALL);       // 207
SMS_TYPE_SANS_VARIABLE(DonneesSMS_Variables__OCPP_DEMANDE_CONNEXION_SUPERVISION);    // 300
SMS_TYPE_SANS_VARIABLE(DonneesSMS_Variables__OCPP_CLEARCACHE);                       // 301
SMS_TYPE_AVEC_VARIABLES(DonneesSMS_Variables__OCPP_RESERVENOW, 4);                   // 302
SMS_TYPE_AVEC_VARIABLES(DonneesSMS_Variables__OCPP_REMOTESTARTTRANSACTION, 2);       // 303
SMS_TYPE_AVEC_VARIABLES(DonneesSMS_Variables__OCPP_CHANGEAVAILABILITY, 2);           // 304
SMS_TYPE_AVEC_VARIABLES(DonneesSMS_Variables__OCPP_REMOTESTOPTRANSACTION, 1);        // 305

#undef SMS_TYPE_SANS_VARIABLE
#undef SMS_TYPE_AVEC_VARIABLES

// The object of the header's message type, owned by the caller; null for a type outside the
// twenty (unreachable after the checks of MessageSMS::verifier).
std::unique_ptr<DonneesSMS_Variables> creer_donnees_sms(const DonneesSMS_Entete& entete,
                                                        const BitsVariables& variables);
