/*
 * Turns the variable bits of an SMS into text fields according to the message type read from its
 * header. creer_donnees_sms picks the object for the type; decoder() then cuts the bit array into
 * consecutive fields whose sizes come from the header. The two format methods join those fields
 * with ';' for the export record and for the console, where some types mask credentials. decoder()
 * has to run before formatting, because both formats read textes_. The base type decodes nothing:
 * decoder() returns false and both formats are empty.
 */
#include "donnees_sms_variables.h"

#include "journal_sms.h"

DonneesSMS_Variables::DonneesSMS_Variables(const DonneesSMS_Entete& entete,
                                           const BitsVariables& variables)
    : entete_(entete), variables_(variables)
{
}

DonneesSMS_Variables::~DonneesSMS_Variables() = default;

bool DonneesSMS_Variables::decoder()
{
    return false;
}

std::string DonneesSMS_Variables::formater_pour_export()
{
    journal_sms("[DonneesSMS][Variables] formatage pour export générique: ");
    return std::string();
}

std::string DonneesSMS_Variables::formater_pour_console()
{
    return std::string();
}

bool DonneesSMS_Variables::separateur_dans_variables() const
{
    return false;
}

// Each field size must be between 1 and the whole variable area, SMS_BITS_VARIABLES bits.
bool taille_variable_valide(int taille)
{
    return taille >= 1 && taille <= static_cast<int>(SMS_BITS_VARIABLES);
}

// Packs nombre bits, starting at bit debut, into 7-bit characters, most significant bit first, and
// appends them to texte. Example: debut 5, nombre 9 gives (9 + 6) / 7 = 2 characters; the first
// takes bits 5 to 11, the second bits 12 and 13 followed by five zero bits. Bits 1, 0, 1 then
// padding give 1010000, i.e. 80. A nombre below 1 still yields one character of value 0.
void extraire_variable(int debut, int nombre, const BitsVariables& variables, std::string& texte)
{
    if (nombre < 0)
        nombre = 0;
    const int groupes = nombre <= 6 ? 1 : (nombre + 6) / 7;
    for (int g = 0; g < groupes; ++g) {
        unsigned code = 0;
        for (int b = 0; b < 7; ++b) {
            const int i = g * 7 + b;  // bit of the work string
            unsigned bit = 0;
            if (i < nombre) {
                // The position is computed in long so that debut + i cannot overflow; bits outside
                // the array are read as 0.
                const long position = static_cast<long>(debut) + i;
                if (position >= 0 && position < static_cast<long>(SMS_BITS_VARIABLES))
                    bit = variables[static_cast<std::size_t>(position)] & 1u;
            }
            code = (code << 1) | bit;
        }
        texte.push_back(static_cast<char>(code));
    }
}

template <std::size_t N>
bool DonneesSMS_VariablesTextes<N>::decoder()
{
    // Every size is checked before any field is cut, so one bad size clears all texts instead of
    // leaving some filled.
    valide_ = true;
    for (std::size_t k = 0; k < N; ++k)
        if (!taille_variable_valide(entete_.taille_variable(static_cast<int>(k + 1))))
            valide_ = false;
    if (!valide_) {
        for (auto& t : textes_)
            t.clear();
        return false;
    }
    // Fields follow each other with no gap: field k starts where field k - 1 ended, e.g. sizes 14
    // and 21 give fields at bits 0 to 13 and 14 to 34.
    int debut = 0;
    bool complet = true;
    for (std::size_t k = 0; k < N; ++k) {
        const int taille = entete_.taille_variable(static_cast<int>(k + 1));
        textes_[k].clear();
        extraire_variable(debut, taille, variables_, textes_[k]);
        debut += taille;
        if (textes_[k].empty())
            complet = false;
    }
    return complet;
}

// Reports whether any field holds ';', which in the joined record could not be told apart from the
// separator between fields.
template <std::size_t N>
bool DonneesSMS_VariablesTextes<N>::separateur_dans_variables() const
{
    for (const std::string& texte : textes_)
        if (texte.find(';') != std::string::npos)
            return true;
    return false;
}

// N fields give N - 1 separators; an empty field still keeps its place, e.g. "a", "", "c" gives
// "a;;c".
template <std::size_t N>
std::string DonneesSMS_VariablesTextes<N>::joindre(const std::array<std::string, N>& textes)
{
    std::string resultat;
    for (std::size_t k = 0; k < N; ++k) {
        if (k > 0)
            resultat += ';';
        resultat += textes[k];
    }
    return resultat;
}

template <std::size_t N>
std::string DonneesSMS_VariablesTextes<N>::formater_pour_export()
{
    return joindre(textes_);
}

template <std::size_t N>
std::string DonneesSMS_VariablesTextes<N>::formater_pour_console()
{
    return joindre(textes_);
}

template class DonneesSMS_VariablesTextes<1>;
template class DonneesSMS_VariablesTextes<2>;
template class DonneesSMS_VariablesTextes<3>;
template class DonneesSMS_VariablesTextes<4>;

std::string DonneesSMS_Variables__APN_LOGIN_PASSWORD::formater_pour_console()
{
    // The login and the password are shown as "***" whatever they hold (even when empty, so
    // that their length is not shown either).
    return joindre({textes_[0], "***", "***"});
}

// Each of the three fields goes through masquer_mot_de_passe_url before joining, so the console
// line keeps its field layout.
std::string DonneesSMS_Variables__OCPP_URL::formater_pour_console()
{
    return joindre({masquer_mot_de_passe_url(textes_[0]), masquer_mot_de_passe_url(textes_[1]),
                    masquer_mot_de_passe_url(textes_[2])});
}

DonneesSMS_Variables__TEST::~DonneesSMS_Variables__TEST() = default;
DonneesSMS_Variables__APN_LOGIN_PASSWORD::~DonneesSMS_Variables__APN_LOGIN_PASSWORD() = default;
DonneesSMS_Variables__SERVEUR_DNS::~DonneesSMS_Variables__SERVEUR_DNS() = default;
DonneesSMS_Variables__OCPP_ID::~DonneesSMS_Variables__OCPP_ID() = default;
DonneesSMS_Variables__OCPP_URL::~DonneesSMS_Variables__OCPP_URL() = default;
DonneesSMS_Variables__DATETIME::~DonneesSMS_Variables__DATETIME() = default;
DonneesSMS_Variables__REBOOT_SOFT::~DonneesSMS_Variables__REBOOT_SOFT() = default;
DonneesSMS_Variables__REBOOT_HARD::~DonneesSMS_Variables__REBOOT_HARD() = default;
DonneesSMS_Variables__DEVEROUILLAGE::~DonneesSMS_Variables__DEVEROUILLAGE() = default;
DonneesSMS_Variables__VEROUILLAGE::~DonneesSMS_Variables__VEROUILLAGE() = default;
DonneesSMS_Variables__CHARGE_DEMARRAGE::~DonneesSMS_Variables__CHARGE_DEMARRAGE() = default;
DonneesSMS_Variables__CHARGE_ARRET::~DonneesSMS_Variables__CHARGE_ARRET() = default;
DonneesSMS_Variables__OCPP_RESERV_ANNULATION_ALL::~DonneesSMS_Variables__OCPP_RESERV_ANNULATION_ALL() =
    default;
DonneesSMS_Variables__OCPP_TRANSACTION_ANNULATION_ALL::
    ~DonneesSMS_Variables__OCPP_TRANSACTION_ANNULATION_ALL() = default;
DonneesSMS_Variables__OCPP_DEMANDE_CONNEXION_SUPERVISION::
    ~DonneesSMS_Variables__OCPP_DEMANDE_CONNEXION_SUPERVISION() = default;
DonneesSMS_Variables__OCPP_CLEARCACHE::~DonneesSMS_Variables__OCPP_CLEARCACHE() = default;
DonneesSMS_Variables__OCPP_RESERVENOW::~DonneesSMS_Variables__OCPP_RESERVENOW() = default;
DonneesSMS_Variables__OCPP_REMOTESTARTTRANSACTION::
    ~DonneesSMS_Variables__OCPP_REMOTESTARTTRANSACTION() = default;
DonneesSMS_Variables__OCPP_CHANGEAVAILABILITY::~DonneesSMS_Variables__OCPP_CHANGEAVAILABILITY() =
    default;
DonneesSMS_Variables__OCPP_REMOTESTOPTRANSACTION::
    ~DonneesSMS_Variables__OCPP_REMOTESTOPTRANSACTION() = default;

// Maps the header's message type to its decoding object; any type not listed returns nullptr,
// which the caller must check before decoding.
std::unique_ptr<DonneesSMS_Variables> creer_donnees_sms(const DonneesSMS_Entete& e,
                                                        const BitsVariables& v)
{
    switch (e.type_message()) {
    case 0: return std::make_unique<DonneesSMS_Variables__TEST>(e, v);
    case 100: return std::make_unique<DonneesSMS_Variables__APN_LOGIN_PASSWORD>(e, v);
    case 101: return std::make_unique<DonneesSMS_Variables__SERVEUR_DNS>(e, v);
    case 102: return std::make_unique<DonneesSMS_Variables__OCPP_ID>(e, v);
    case 103: return std::make_unique<DonneesSMS_Variables__OCPP_URL>(e, v);
    case 104: return std::make_unique<DonneesSMS_Variables__DATETIME>(e, v);
    case 200: return std::make_unique<DonneesSMS_Variables__REBOOT_SOFT>(e, v);
    case 201: return std::make_unique<DonneesSMS_Variables__REBOOT_HARD>(e, v);
    case 202: return std::make_unique<DonneesSMS_Variables__DEVEROUILLAGE>(e, v);
    case 203: return std::make_unique<DonneesSMS_Variables__VEROUILLAGE>(e, v);
    case 204: return std::make_unique<DonneesSMS_Variables__CHARGE_DEMARRAGE>(e, v);
    case 205: return std::make_unique<DonneesSMS_Variables__CHARGE_ARRET>(e, v);
    case 206: return std::make_unique<DonneesSMS_Variables__OCPP_RESERV_ANNULATION_ALL>(e, v);
    case 207: return std::make_unique<DonneesSMS_Variables__OCPP_TRANSACTION_ANNULATION_ALL>(e, v);
    case 300: return std::make_unique<DonneesSMS_Variables__OCPP_DEMANDE_CONNEXION_SUPERVISION>(e, v);
    case 301: return std::make_unique<DonneesSMS_Variables__OCPP_CLEARCACHE>(e, v);
    case 302: return std::make_unique<DonneesSMS_Variables__OCPP_RESERVENOW>(e, v);
    case 303: return std::make_unique<DonneesSMS_Variables__OCPP_REMOTESTARTTRANSACTION>(e, v);
    case 304: return std::make_unique<DonneesSMS_Variables__OCPP_CHANGEAVAILABILITY>(e, v);
    case 305: return std::make_unique<DonneesSMS_Variables__OCPP_REMOTESTOPTRANSACTION>(e, v);
    default: return nullptr;
    }
}
