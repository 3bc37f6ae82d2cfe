/*
 * Holds the station's configuration under one mutex: text, flag and number settings, two current
 * limits kept in one-line files, and grid integer parameters kept through QuenvarUtils. The
 * station information file alternates key lines and value lines, and cles() maps each key to its
 * genre and its getter and setter pair. importer and exporter both walk that table with the same
 * line reading. Setters take a sauver flag: import passes false, and true writes the change out.
 * The AC firmware version, noted from another thread, is only flagged and is exported later by
 * exporterEnAttente.
 */
#include "Configuration/chargepointinfos.h"

#include "Configuration/configuration_produit.h"
#include "Configuration/fichier_station.h"
#include "Configuration/verrou_fichiers.h"
#include "common/log.h"
#include "common/url.h"
#include "quenvarutils/quenvarutils.h"
#include "system/atomic_file.h"
#include "system/station_path.h"

#include <cctype>
#include <climits>
#include <iostream>
#include <strings.h>
#include <sys/stat.h>

// One key of the file. Only the getter and setter pair of its genre is set, and Capteurs has none
// because it is handled by name. A key with exportee false is imported but never written back. A
// key with variante0Seulement set is ignored unless the product is variant 0.
struct ChargePointInfos::Cle {
    const char* nom;
    Genre genre;
    bool exportee;
    bool variante0Seulement;
    std::string (ChargePointInfos::*getTexte)() const = nullptr;
    bool (ChargePointInfos::*setTexte)(const std::string&, bool) = nullptr;
    bool (ChargePointInfos::*getDrapeau)() const = nullptr;
    bool (ChargePointInfos::*setDrapeau)(bool, bool) = nullptr;
    uint32_t (ChargePointInfos::*getNombre)() const = nullptr;
    bool (ChargePointInfos::*setNombre)(uint32_t, bool) = nullptr;
};

namespace {

// The one-time-code keys never reach a log line in clear.
bool estCleSecrete(const std::string& cle)
{
    return cle == "TOTP_keyA" || cle == "TOTP_keyB";
}

// Nor does a password in a URL (the central system's address may carry one).
std::string pourLog(const std::string& cle, const std::string& valeur)
{
    // The secret keys are replaced whole, and any other value goes through the URL password
    // masking.
    return estCleSecrete(cle) ? std::string("****") : masquer_mot_de_passe_url(valeur);
}

// Standard unsigned extraction: leading white space skipped, digits up to the first other
// character, 0 when the text does not begin with a number; a value too large saturates.
uint32_t lireNombre(const std::string& texte)
{
    // "  180s" gives 180, and "abc" gives 0. The check after each digit keeps the 64-bit value at
    // most UINT32_MAX*10+9, so it cannot wrap, and "99999999999" returns 4294967295.
    std::string::size_type i = 0;
    while (i < texte.size() && std::isspace(static_cast<unsigned char>(texte[i])))
        ++i;
    uint64_t valeur = 0;
    for (; i < texte.size() && std::isdigit(static_cast<unsigned char>(texte[i])); ++i) {
        valeur = valeur * 10 + static_cast<uint64_t>(texte[i] - '0');
        if (valeur > UINT32_MAX)
            return UINT32_MAX;
    }
    return static_cast<uint32_t>(valeur);
}

// Lines of a text file: the line feeds removed, and a carriage return before one as well, so a
// file edited on another system reads the same.
std::vector<std::string> decouperLignes(const std::string& contenu)
{
    std::vector<std::string> lignes;
    std::string::size_type debut = 0;
    // A final line feed yields no empty last line, and an empty file gives no lines. "a\n\nb"
    // gives "a", "" and "b".
    while (debut < contenu.size()) {
        std::string::size_type fin = contenu.find('\n', debut);
        if (fin == std::string::npos)
            fin = contenu.size();
        std::string ligne = contenu.substr(debut, fin - debut);
        retirerRetourChariot(ligne);
        lignes.push_back(std::move(ligne));
        debut = fin + 1;
    }
    return lignes;
}

// A value is one line of the file: anything after a line break would become lines of its own.
std::string uneLigne(const std::string& valeur)
{
    // "x\r\ny" gives "x". A value without a break is kept whole, because substr up to npos takes
    // everything.
    return valeur.substr(0, valeur.find_first_of("\r\n"));
}

const char* motModeleDC()
{
    // Variants 1, 2 and 3 are tested in that order. Any other variant has no DC model word, so it
    // gets null.
    const ConfigurationProduit& produit = ConfigurationProduit::instance();
    if (produit.estVariante1())
        return "Halvex50";
    if (produit.estVariante2())
        return "Halvex100";
    if (produit.estVariante3())
        return "Brenmoor";
    return nullptr;
}

// Name of a DC grid parameter ("ChaDeMo_" + model word + "_min_current"); empty when the
// product variant has no DC model.
std::string nomParametreDC(const char* genre, const char* borne)
{
    const char* modele = motModeleDC();
    if (modele == nullptr)
        return {};
    // With model word M, ("CCS", "max") gives "CCS_M_max_current".
    return std::string(genre) + "_" + modele + "_" + borne + "_current";
}

}  // namespace

ChargePointInfos::ChargePointInfos()
{
    // Defaults, which import replaces only for keys present in the file.
    TOTP_keyA = "plawdurkQ";
    TOTP_keyB = "plawdurkZ";
    sms_operator_prefix = "SMSOPE";
    meterValueSampleInterval = 180;
    TOTP_PREV = 2;
    TOTP_NXT = 2;
    TOTP_window = 30;
    ef_enable = true;
    chauffage_min = 10;
    chauffage_max = 12;
    iphase2_a_vide = 8;
    delayed_charges_enable = true;
    concurrent_charges_max = 2;
    AuthorizeRemoteTxRequests = true;
    UnlockConnectorCommandDuration = 180;
    LocalAuthorizeOffline = true;
    AuthorizationCacheEnabled = true;
}

// ---- accessors -------------------------------------------------------------------------------

#define CPI_DEFINIR_TEXTE(champ)                                                               \
    std::string ChargePointInfos::get_##champ() const { return lire(&ChargePointInfos::champ); } \
    bool ChargePointInfos::set_##champ(const std::string& valeur, bool sauver)                 \
    {                                                                                          \
        return ecrire(&ChargePointInfos::champ, valeur, sauver);                               \
    }
// Each generated pair forwards to lire and ecrire with a pointer to its member. The field lists
// come from the CPI_CHAMPS_* macros.
#define CPI_DEFINIR_DRAPEAU(champ)                                                             \
    bool ChargePointInfos::get_##champ() const { return lire(&ChargePointInfos::champ); }      \
    bool ChargePointInfos::set_##champ(bool valeur, bool sauver)                               \
    {                                                                                          \
        return ecrire(&ChargePointInfos::champ, valeur, sauver);                               \
    }
#define CPI_DEFINIR_NOMBRE(champ)                                                              \
    uint32_t ChargePointInfos::get_##champ() const { return lire(&ChargePointInfos::champ); }  \
    bool ChargePointInfos::set_##champ(uint32_t valeur, bool sauver)                           \
    {                                                                                          \
        return ecrire(&ChargePointInfos::champ, valeur, sauver);                               \
    }
CPI_CHAMPS_TEXTE(CPI_DEFINIR_TEXTE)
CPI_CHAMPS_DRAPEAU(CPI_DEFINIR_DRAPEAU)
CPI_CHAMPS_NOMBRE(CPI_DEFINIR_NOMBRE)
#undef CPI_DEFINIR_TEXTE
#undef CPI_DEFINIR_DRAPEAU
#undef CPI_DEFINIR_NOMBRE

std::string ChargePointInfos::get_ACBoardFirmwareVersion() const
{
    return lire(&ChargePointInfos::ACBoardFirmwareVersion);
}

bool ChargePointInfos::changerVersionAC(const std::string& valeur)
{
    // Compares and stores under the mutex, and returns whether the value changed, so an unchanged
    // version never leads to a write.
    std::lock_guard<std::mutex> verrou(mutex);
    if (ACBoardFirmwareVersion == valeur)
        return false;
    ACBoardFirmwareVersion = valeur;
    return true;
}

bool ChargePointInfos::set_ACBoardFirmwareVersion(const std::string& valeur, bool sauver)
{
    // True when the value is unchanged, when sauver is false, or when the export succeeds. It is
    // false only when an export was attempted and failed.
    return !changerVersionAC(valeur) || !sauver || exporter(fichierInfos, dossierInfos);
}

void ChargePointInfos::noter_ACBoardFirmwareVersion(const std::string& valeur)
{
    // Only raises the flag, so the caller never waits for the disk. exporterEnAttente does the
    // write.
    if (changerVersionAC(valeur))
        exportEnAttente = true;
}

bool ChargePointInfos::exporterEnAttente()
{
    // exchange reads and clears the flag in one step. True when nothing was pending, and otherwise
    // the export's result.
    return !exportEnAttente.exchange(false) || exporter(fichierInfos, dossierInfos);
}

std::string ChargePointInfos::get_TOTP_Image_instructions_chemin() const
{
    return lire(&ChargePointInfos::TOTP_Image_instructions_chemin);
}

void ChargePointInfos::verrouiller()
{
    {
        // The flag is tested and set under the mutex, and the log is written after the lock is
        // released. Locking again logs nothing.
        std::lock_guard<std::mutex> verrou(mutex);
        if (verrouillee)
            return;
        verrouillee = true;
    }
    log(NIVEAU_INFO, "Configuration is now locked");
}

void ChargePointInfos::deverrouiller()
{
    {
        std::lock_guard<std::mutex> verrou(mutex);
        if (!verrouillee)
            return;
        verrouillee = false;
    }
    log(NIVEAU_INFO, "Configuration is now unlocked");
}

bool ChargePointInfos::estVerrouillee() const
{
    return lire(&ChargePointInfos::verrouillee);
}

bool ChargePointInfos::estImportee() const
{
    return lire(&ChargePointInfos::importee);
}

bool ChargePointInfos::estTexteBooleen(const std::string& texte)
{
    // Only these four texts count as booleans. Any other text, such as "1" or "yes", leaves the
    // flag unchanged on import.
    return texte == "y" || texte == "n" || texte == "true" || texte == "false";
}

bool ChargePointInfos::lireBooleen(const std::string& texte)
{
    return texte == "y" || texte == "true";
}

std::string ChargePointInfos::texteBooleen(bool valeur)
{
    // Always written back as "y" or "n", whichever of the four forms was read.
    return valeur ? "y" : "n";
}

bool ChargePointInfos::estUrlCentrale(const std::string& url)
{
    // The SOAP client speaks HTTP, over TLS for https; any other scheme (a mistyped one among
    // them) would be sent as plain HTTP.
    const std::string schema = decouperUrl(url).schema;
    return estUrlComplete(url) &&
           (strcasecmp(schema.c_str(), "http") == 0 || strcasecmp(schema.c_str(), "https") == 0);
}

void ChargePointInfos::log(int niveau, const std::string& texte) const
{
    journaliser(nom, niveau, texte);
}

// ---- keys of the station information file ----------------------------------------------------

const std::vector<ChargePointInfos::Cle>& ChargePointInfos::cles()
{
    using C = ChargePointInfos;
    // Row builders: texte is exported by default, drapeau applies to every variant by default, and
    // nombre is an unbounded number by default.
    auto texte = [](const char* nom, std::string (C::*get)() const,
                    bool (C::*set)(const std::string&, bool), bool exportee = true) {
        Cle cle{nom, Genre::Texte, exportee, false};
        cle.getTexte = get;
        cle.setTexte = set;
        return cle;
    };
    auto drapeau = [](const char* nom, bool (C::*get)() const, bool (C::*set)(bool, bool),
                      bool variante0Seulement = false) {
        Cle cle{nom, Genre::Drapeau, true, variante0Seulement};
        cle.getDrapeau = get;
        cle.setDrapeau = set;
        return cle;
    };
    auto nombre = [](const char* nom, uint32_t (C::*get)() const, bool (C::*set)(uint32_t, bool),
                     Genre genre = Genre::Nombre) {
        Cle cle{nom, genre, true, false};
        cle.getNombre = get;
        cle.setNombre = set;
        return cle;
    };
    // Built once, on the first call. The row order is also the order in which export appends
    // missing keys.
    static const std::vector<Cle> table = {
        texte("identity", &C::get_identity, &C::set_identity),
        texte("EMSIpAddress", &C::get_EMSIpAddress, &C::set_EMSIpAddress, false),
        texte("url_OCPP", &C::get_url_OCPP, &C::set_url_OCPP),
        texte("chargePointVendor", &C::get_chargePointVendor, &C::set_chargePointVendor),
        texte("chargePointModel", &C::get_chargePointModel, &C::set_chargePointModel),
        texte("chargePointSerialNumber", &C::get_chargePointSerialNumber,
              &C::set_chargePointSerialNumber),
        texte("chargeBoxSerialNumber", &C::get_chargeBoxSerialNumber,
              &C::set_chargeBoxSerialNumber),
        texte("firmwareVersion", &C::get_firmwareVersion, &C::set_firmwareVersion),
        texte("iccid", &C::get_iccid, &C::set_iccid),
        texte("imsi", &C::get_imsi, &C::set_imsi),
        texte("meterType", &C::get_meterType, &C::set_meterType),
        texte("meterSerialNumber", &C::get_meterSerialNumber, &C::set_meterSerialNumber),
        drapeau("sms_enable", &C::get_sms_enable, &C::set_sms_enable),
        texte("sms_number", &C::get_sms_number, &C::set_sms_number),
        texte("sms_id_name", &C::get_sms_id_name, &C::set_sms_id_name),
        // The SMS command path (the decoder's segment and lock file, the operator prefix put
        // before each record): read only, never written back, so an export keeps the file as
        // it is; the path stays off while the segment or the lock is not named.
        texte("sms_shm_name", &C::get_sms_shm_name, &C::set_sms_shm_name, false),
        texte("sms_shm_lock", &C::get_sms_shm_lock, &C::set_sms_shm_lock, false),
        texte("sms_operator_prefix", &C::get_sms_operator_prefix, &C::set_sms_operator_prefix,
              false),
        Cle{"capteursPresenceVE", Genre::Capteurs, false, false},
        nombre("meterValueSampleInterval", &C::get_meterValueSampleInterval,
               &C::set_meterValueSampleInterval),
        texte("TOTP_Image_instructions_aTelecharge_url",
              &C::get_TOTP_Image_instructions_aTelecharge_url,
              &C::set_TOTP_Image_instructions_aTelecharge_url),
        texte("TOTP_keyA", &C::get_TOTP_keyA, &C::set_TOTP_keyA),
        texte("TOTP_keyB", &C::get_TOTP_keyB, &C::set_TOTP_keyB),
        nombre("TOTP_PREV", &C::get_TOTP_PREV, &C::set_TOTP_PREV),
        nombre("TOTP_NXT", &C::get_TOTP_NXT, &C::set_TOTP_NXT),
        nombre("TOTP_window", &C::get_TOTP_window, &C::set_TOTP_window),
        drapeau("ef_enable", &C::get_ef_enable, &C::set_ef_enable),
        drapeau("ef_detectionPresenceCable_enable", &C::get_ef_detectionPresenceCable_enable,
                &C::set_ef_detectionPresenceCable_enable),
        nombre("chauffage_min", &C::get_chauffage_min, &C::set_chauffage_min),
        nombre("chauffage_max", &C::get_chauffage_max, &C::set_chauffage_max),
        nombre("iphase2_a_vide", &C::get_iphase2_a_vide, &C::set_iphase2_a_vide),
        drapeau("delayed_charges_enable", &C::get_delayed_charges_enable,
                &C::set_delayed_charges_enable),
        nombre("concurrent_charges_max", &C::get_concurrent_charges_max,
               &C::set_concurrent_charges_max),
        drapeau("AllowOfflineTxForUnknownId", &C::get_AllowOfflineTxForUnknownId,
                &C::set_AllowOfflineTxForUnknownId),
        drapeau("SkipUserActionsOnRemoteStartTxRequests",
                &C::get_SkipUserActionsOnRemoteStartTxRequests,
                &C::set_SkipUserActionsOnRemoteStartTxRequests),
        drapeau("AuthorizeRemoteTxRequests", &C::get_AuthorizeRemoteTxRequests,
                &C::set_AuthorizeRemoteTxRequests),
        drapeau("SkipConnectorIdOnRemoteStartTxRequests",
                &C::get_SkipConnectorIdOnRemoteStartTxRequests,
                &C::set_SkipConnectorIdOnRemoteStartTxRequests),
        drapeau("SkipConnectorIdOnChangeAvailabilityRequests",
                &C::get_SkipConnectorIdOnChangeAvailabilityRequests,
                &C::set_SkipConnectorIdOnChangeAvailabilityRequests),
        drapeau("ReserveConnectorZeroSupported", &C::get_ReserveConnectorZeroSupported,
                &C::set_ReserveConnectorZeroSupported),
        drapeau("SkipConnectorIdOnReserveNowRequests",
                &C::get_SkipConnectorIdOnReserveNowRequests,
                &C::set_SkipConnectorIdOnReserveNowRequests),
        nombre("UnlockConnectorCommandDuration", &C::get_UnlockConnectorCommandDuration,
               &C::set_UnlockConnectorCommandDuration, Genre::NombreBorne),
        drapeau("AlwaysShowSkipButtonOnEVPluggedWaitingScreen",
                &C::get_AlwaysShowSkipButtonOnEVPluggedWaitingScreen,
                &C::set_AlwaysShowSkipButtonOnEVPluggedWaitingScreen),
        nombre("MaxPowerPercentageForNewSimultaneousSession",
               &C::get_MaxPowerPercentageForNewSimultaneousSession,
               &C::set_MaxPowerPercentageForNewSimultaneousSession),
        drapeau("ForceHatchAsOpenedWhenChargeEnds", &C::get_ForceHatchAsOpenedWhenChargeEnds,
                &C::set_ForceHatchAsOpenedWhenChargeEnds),
        texte("ACBoardFirmwareVersion", &C::get_ACBoardFirmwareVersion,
              &C::set_ACBoardFirmwareVersion),
        drapeau("LocalAuthorizeOffline", &C::get_LocalAuthorizeOffline,
                &C::set_LocalAuthorizeOffline),
        drapeau("AuthorizationCacheEnabled", &C::get_AuthorizationCacheEnabled,
                &C::set_AuthorizationCacheEnabled),
        drapeau("SetChargepoint1CablesAsAttached", &C::get_SetChargepoint1CablesAsAttached,
                &C::set_SetChargepoint1CablesAsAttached, true),
        drapeau("SetChargepoint2CablesAsAttached", &C::get_SetChargepoint2CablesAsAttached,
                &C::set_SetChargepoint2CablesAsAttached, true),
    };
    return table;
}

bool ChargePointInfos::estCleActive(const Cle& cle)
{
    // Variant-0-only keys are skipped by both import and export on other variants.
    return !cle.variante0Seulement || ConfigurationProduit::instance().estVariante0();
}

std::string ChargePointInfos::rendreValeur(const Cle& cle) const
{
    switch (cle.genre) {
    case Genre::Texte:
        return (this->*cle.getTexte)();
    case Genre::Drapeau:
        return texteBooleen((this->*cle.getDrapeau)());
    case Genre::Nombre:
    case Genre::NombreBorne:
        return std::to_string((this->*cle.getNombre)());
    case Genre::Capteurs:
        // Capteurs has no member pointer, so it is read through its own getter.
        return get_capteursPresenceVE();
    }
    // Reached only for a genre outside the switch, and then gives an empty text.
    return {};
}

// ---- import ----------------------------------------------------------------------------------

void ChargePointInfos::importerLigneCle(const Cle& cle, const std::string& valeur,
                                        const std::string& extra)
{
    switch (cle.genre) {
    case Genre::Texte:
        (this->*cle.setTexte)(valeur, false);
        break;
    case Genre::Drapeau:
        // A value that is not a boolean text leaves the flag as it is and skips the import log
        // line.
        if (!estTexteBooleen(valeur))
            return;
        (this->*cle.setDrapeau)(lireBooleen(valeur), false);
        break;
    case Genre::Nombre:
        (this->*cle.setNombre)(lireNombre(valeur), false);
        break;
    case Genre::NombreBorne: {
        uint32_t nombre = lireNombre(valeur);
        // NombreBorne caps at 3600 seconds: 5000 logs a warning and stores 180, while 3600 is
        // kept.
        if (nombre > 3600) {
            log(NIVEAU_ATTENTION, "Import: " + std::string(cle.nom) + " < " +
                                      std::to_string(nombre) +
                                      " is above the limit (3600), set to 180 by default");
            nombre = 180;
        }
        (this->*cle.setNombre)(nombre, false);
        break;
    }
    case Genre::Capteurs:
        importerCapteurs(valeur, extra);
        return;
    }
    // Logs the value as stored, read back through rendreValeur, with secret keys and URL passwords
    // masked. Capteurs has already returned with its own line.
    log(NIVEAU_INFO, "Import: " + std::string(cle.nom) + " < " + pourLog(cle.nom, rendreValeur(cle)));
}

// One presence-sensor entry: the third blank-separated token of the value is the lane, the
// extra line the list of sensor numbers ("lane-list/").
void ChargePointInfos::importerCapteurs(const std::string& valeur, const std::string& extra)
{
    // The value is the long key line itself. For "capteursPresenceVE x 2" with the next line
    // "4,5", the third token "2" appends "2-4,5/". Entries accumulate and are never cleared here.
    std::string reste = valeur;
    std::string jetons[3];
    for (std::string& jeton : jetons) {
        if (reste.empty())
            break;
        const std::string::size_type blanc = reste.find(' ');
        jeton = reste.substr(0, blanc);
        if (blanc != std::string::npos)
            reste = reste.substr(blanc + 1);
    }
    std::string capteurs;
    {
        std::lock_guard<std::mutex> verrou(mutex);
        if (!jetons[2].empty())
            capteursPresenceVE += jetons[2] + "-" + extra + "/";
        capteurs = capteursPresenceVE;
    }
    log(NIVEAU_INFO, "Import: capteursPresenceVE < " + capteurs);
}

void ChargePointInfos::importer(const std::string& fichier, const std::string& dossier)
{
    log(NIVEAU_INFO, "Import de (" + fichier + ")");
    const std::string chemin = plateforme::stationPath(dossier + fichier);
    std::string contenu;
    plateforme::ReadResult lecture;
    {
        // The per-path lock is held only for the read, and the parsing works on the copy.
        std::lock_guard<std::mutex> verrouFichier(verrouPourFichier(chemin));
        lecture = lireFichierStation(nom, chemin, contenu, true);
    }
    // On failure importee becomes false, and the current limits and grid parameters are still
    // imported below.
    if (!lecture) {
        {
            std::lock_guard<std::mutex> verrou(mutex);
            importee = false;
        }
        // A refused file has had its own line with the reason.
        if (!estFichierRefuse(lecture))
            log(NIVEAU_INFO, "Import de (" + fichier + "): ECHEC - fichier introuvable");
    } else {
        const std::vector<std::string> lignes = decouperLignes(contenu);
        const std::string capteurs = "capteursPresenceVE";
        // The index moves by hand because a key consumes the line after it as its value. A line
        // containing '#' anywhere is skipped as a comment. A repeated key is set again, so the
        // last one wins, except capteurs, which appends.
        for (std::size_t i = 0; i < lignes.size();) {
            const std::string& ligne = lignes[i];
            ++i;
            if (ligne.find('#') != std::string::npos)
                continue;
            for (const Cle& cle : cles()) {
                if (!estCleActive(cle))
                    continue;
                const bool exacte = ligne == cle.nom;
                // Only the capteurs key may carry more text on its line. The whole line is then
                // the value, and the next line is the extra.
                const bool capteursLongue = cle.nom == capteurs && ligne.size() > capteurs.size() &&
                                            ligne.compare(0, capteurs.size(), capteurs) == 0;
                if (!exacte && !capteursLongue)
                    continue;
                // A key on the last line gets an empty value.
                const std::string suivante = i < lignes.size() ? lignes[i] : std::string();
                ++i;
                if (exacte)
                    importerLigneCle(cle, suivante, {});
                else
                    importerLigneCle(cle, ligne, suivante);
                // Only the first matching key is used for a line.
                break;
            }
        }
        {
            std::lock_guard<std::mutex> verrou(mutex);
            importee = true;
        }
        log(NIVEAU_INFO, "Import de (" + fichier + "): OK");
    }
    // Runs whether or not the file could be read.
    importerPuissances();
    importerParametresReseau();
}

// ---- export ----------------------------------------------------------------------------------

bool ChargePointInfos::exporter(const std::string& fichier, const std::string& dossier)
{
    // While the configuration is locked, nothing is written and the result is false.
    if (estVerrouillee())
        return false;
    const std::string chemin = plateforme::stationPath(dossier + fichier);
    log(NIVEAU_INFO, "Export vers " + chemin);

    // The file lock covers the whole read, rebuild and write, so two exports of one path do not
    // interleave.
    std::lock_guard<std::mutex> verrouFichier(verrouPourFichier(chemin));
    std::string contenu;
    // The file must already exist and be readable, because export never creates it.
    if (!lireFichierStation(nom, chemin, contenu, true)) {
        log(NIVEAU_INFO, "Export vers " + chemin + ": ECHEC");
        return false;
    }
    std::vector<std::string> lignes = decouperLignes(contenu);

    // Where each key stands as a key (the same reading as the import): a comment or a value
    // line that happens to hold a key's text is never taken for it. Each entry is the index of
    // the key line.
    std::vector<std::vector<std::size_t>> positions(cles().size());
    const std::string capteurs = "capteursPresenceVE";
    for (std::size_t i = 0; i < lignes.size();) {
        const std::string& ligne = lignes[i];
        const std::size_t indexLigne = i++;
        if (ligne.find('#') != std::string::npos)
            continue;
        for (std::size_t k = 0; k < cles().size(); ++k) {
            const Cle& cle = cles()[k];
            if (!estCleActive(cle))
                continue;
            const bool longue = cle.nom == capteurs && ligne.size() > capteurs.size() &&
                                ligne.compare(0, capteurs.size(), capteurs) == 0;
            if (ligne != cle.nom && !longue)
                continue;
            positions[k].push_back(indexLigne);
            // Skips the value line, so a value that equals a key's name is not taken for a key.
            ++i;
            break;
        }
    }

    for (std::size_t k = 0; k < cles().size(); ++k) {
        const Cle& cle = cles()[k];
        if (!cle.exportee || !estCleActive(cle))
            continue;
        const std::string rendue = rendreValeur(cle);
        const std::string valeur = uneLigne(rendue);
        // Masked whole, then cut: a line end inside a password never leaves a piece of it in
        // clear.
        const std::string affichee = uneLigne(pourLog(cle.nom, rendue));
        if (positions[k].empty()) {
            // A missing key is appended at the end after an empty line. For example, "",
            // "TOTP_window" and "30" are added.
            lignes.insert(lignes.end(), {std::string(), cle.nom, valeur});
            log(NIVEAU_INFO, "Export: (injection) " + std::string(cle.nom) + " > " + affichee);
            continue;
        }
        // Every occurrence gets the value, so the last one, which the import keeps, holds it.
        for (const std::size_t ligneCle : positions[k]) {
            // A key on the last line has no value line to replace and is left alone.
            if (ligneCle + 1 >= lignes.size()) {
                log(NIVEAU_INFO, "Export: " + std::string(cle.nom) + " - retour ligne après introuvable");
                continue;
            }
            lignes[ligneCle + 1] = valeur;
            log(NIVEAU_INFO, "Export: " + std::string(cle.nom) + " > " + affichee);
        }
    }

    // The file is rebuilt line by line with a line feed after each line, so a file without a final
    // line feed gains one.
    std::string image;
    for (const std::string& ligne : lignes)
        image += ligne + '\n';
    // The file holds the one-time-code keys: readable by its owner only.
    ::chmod(chemin.c_str(), 0600);
    if (!plateforme::writeFileAtomically(chemin, image)) {
        log(NIVEAU_INFO, "Export vers " + chemin + ": ECHEC");
        return false;
    }
    log(NIVEAU_INFO, "Export vers " + chemin + ": OK");
    // Runs only after a successful write.
    synchroniserFS();
    return true;
}

// ---- power files -----------------------------------------------------------------------------

plateforme::ReadResult ChargePointInfos::importerValeur(const std::string& fichier,
                                                        const std::string& dossier,
                                                        const std::string& alias,
                                                        std::string& valeur,
                                                        const std::string& defaut)
{
    const std::string debut = "Import de (" + fichier + ") vers " + alias;
    log(NIVEAU_INFO, debut);
    const std::string chemin = plateforme::stationPath(dossier + fichier);
    std::string contenu;
    plateforme::ReadResult lecture;
    {
        std::lock_guard<std::mutex> verrou(verrouPourFichier(chemin));
        lecture = lireFichierStation(nom, chemin, contenu, true);
    }
    if (!lecture) {
        log(NIVEAU_INFO, debut + ": ECHEC -> par defaut: " + defaut);
        return lecture;
    }
    // Only the first line is kept, and an empty file gives an empty value. On a failed read,
    // valeur keeps the caller's default.
    valeur = contenu.substr(0, contenu.find('\n'));
    log(NIVEAU_INFO, debut + ": OK -> valeur: " + valeur);
    return lecture;
}

bool ChargePointInfos::exporterValeur(const std::string& fichier, const std::string& dossier,
                                      const std::string& alias, const std::string& valeur)
{
    // The first empty argument is named in the log. An empty value, for instance, logs "val" and
    // writes nothing.
    const char* manque = fichier.empty()   ? "fileName"
                         : dossier.empty() ? "fileDirPath"
                         : alias.empty()   ? "alias"
                         : valeur.empty()  ? "val"
                                           : nullptr;
    if (manque != nullptr) {
        log(NIVEAU_INFO, std::string("Export: ECHEC, manque argument ") + manque);
        return false;
    }
    const std::string chemin = plateforme::stationPath(dossier + fichier);
    const std::string tete = "Export de " + alias + "(" + valeur + ") vers " + chemin + ": ";
    log(NIVEAU_INFO, tete + "début");
    bool ecrit;
    {
        std::lock_guard<std::mutex> verrou(verrouPourFichier(chemin));
        ecrit = plateforme::writeFileAtomically(chemin, valeur);
    }
    if (!ecrit) {
        log(NIVEAU_INFO, tete + "ECHEC");
        return false;
    }
    log(NIVEAU_INFO, tete + "OK");
    synchroniserFS();
    return true;
}

bool ChargePointInfos::ecrirePuissance(uint32_t ChargePointInfos::*champ, const char* fichier,
                                       const char* alias, uint32_t valeur, bool sauver)
{
    {
        std::lock_guard<std::mutex> verrou(mutex);
        // The member is updated first and stays updated even when the file write fails.
        this->*champ = valeur;
    }
    // 32000 is written as the text "32000", with no line feed.
    return !sauver || exporterValeur(fichier, dossierInfos, alias, std::to_string(valeur));
}

uint32_t ChargePointInfos::get_maxCurrentDC() const
{
    return lire(&ChargePointInfos::maxCurrentDC);
}

uint32_t ChargePointInfos::get_maxCurrentAC() const
{
    return lire(&ChargePointInfos::maxCurrentAC);
}

bool ChargePointInfos::set_maxCurrentDC(uint32_t valeur, bool sauver)
{
    return ecrirePuissance(&ChargePointInfos::maxCurrentDC, "ConfigPuissance.txt", "maxCurrentDC",
                           valeur, sauver);
}

bool ChargePointInfos::set_maxCurrentAC(uint32_t valeur, bool sauver)
{
    return ecrirePuissance(&ChargePointInfos::maxCurrentAC, "ConfigPuissanceAC.txt",
                           "maxCurrentAC", valeur, sauver);
}

void ChargePointInfos::importerPuissances()
{
    struct Puissance {
        const char* fichier;
        const char* alias;
        const char* defaut;
        bool (ChargePointInfos::*set)(uint32_t, bool);
    };
    const Puissance puissances[] = {
        {"ConfigPuissance.txt", "maxCurrentDC", "36000", &ChargePointInfos::set_maxCurrentDC},
        {"ConfigPuissanceAC.txt", "maxCurrentAC", "43000", &ChargePointInfos::set_maxCurrentAC},
    };
    for (const Puissance& p : puissances) {
        // Preset to the default, so a failed read stores it. A missing ConfigPuissance.txt gives
        // 36000, written to the file.
        std::string valeur = p.defaut;
        const plateforme::ReadResult lecture =
            importerValeur(p.fichier, dossierInfos, p.alias, valeur, p.defaut);
        // A missing or unwritable file is written with the default; a refused one is left as it
        // is.
        (this->*p.set)(lireNombre(valeur), !lecture && !estFichierRefuse(lecture));
    }
}

// ---- grid parameters -------------------------------------------------------------------------

int ChargePointInfos::ecrireParametreReseau(int32_t ChargePointInfos::*champ,
                                            const std::string& parametre, const char* libelle,
                                            int32_t valeur, bool sauver)
{
    // With sauver set, the parameter is written first. On a failure the member is unchanged and
    // the result is 0. Without sauver the value is stored and the result is always 1.
    if (sauver) {
        const std::string texte = std::string(libelle) + " > " + std::to_string(valeur);
        if (parametre.empty()) {
            // This product has no such DC model: the value could not be kept anywhere.
            log(NIVEAU_ERREUR, texte + " - not supported");
            return 0;
        }
        if (QuenvarUtils_SetGridIntegerParameter(parametre.c_str(), valeur) != 1) {
            log(NIVEAU_ERREUR, texte + " - FAILED");
            return 0;
        }
        log(NIVEAU_INFO, texte);
    }
    std::lock_guard<std::mutex> verrou(mutex);
    this->*champ = valeur;
    return 1;
}

#define CPI_GETTER_RESEAU(champ)                                                               \
    int32_t ChargePointInfos::get_##champ() const { return lire(&ChargePointInfos::champ); }
CPI_CHAMPS_RESEAU(CPI_GETTER_RESEAU)
#undef CPI_GETTER_RESEAU

int ChargePointInfos::set_max_current(int32_t valeur, bool sauver)
{
    return ecrireParametreReseau(&ChargePointInfos::max_current, "max_current",
                                 "Export: SetGridIntegerParameter", valeur, sauver);
}

int ChargePointInfos::set_EF_min_current(int32_t valeur, bool sauver)
{
    return ecrireParametreReseau(&ChargePointInfos::EF_min_current, "EF_min_current",
                                 "Export: set_EFMinCurrent", valeur, sauver);
}

int ChargePointInfos::set_EF_max_current(int32_t valeur, bool sauver)
{
    return ecrireParametreReseau(&ChargePointInfos::EF_max_current, "EF_max_current",
                                 "Export: set_EFMaxCurrent", valeur, sauver);
}

int ChargePointInfos::set_MODE3_min_current(int32_t valeur, bool sauver)
{
    return ecrireParametreReseau(&ChargePointInfos::MODE3_min_current, "MODE3_min_current",
                                 "Export: set_MODE3MinCurrent", valeur, sauver);
}

int ChargePointInfos::set_MODE3_max_current(int32_t valeur, bool sauver)
{
    return ecrireParametreReseau(&ChargePointInfos::MODE3_max_current, "MODE3_max_current",
                                 "Export: set_MODE3MaxCurrent", valeur, sauver);
}

int ChargePointInfos::set_ChaDeMo_min_current(int32_t valeur, bool sauver)
{
    return ecrireParametreReseau(&ChargePointInfos::ChaDeMo_min_current,
                                 nomParametreDC("ChaDeMo", "min"), "Export: set_ChaDeMoMinCurrent",
                                 valeur, sauver);
}

int ChargePointInfos::set_ChaDeMo_max_current(int32_t valeur, bool sauver)
{
    return ecrireParametreReseau(&ChargePointInfos::ChaDeMo_max_current,
                                 nomParametreDC("ChaDeMo", "max"), "Export: set_ChaDeMoMaxCurrent",
                                 valeur, sauver);
}

int ChargePointInfos::set_CCS_min_current(int32_t valeur, bool sauver)
{
    return ecrireParametreReseau(&ChargePointInfos::CCS_min_current, nomParametreDC("CCS", "min"),
                                 "Export: set_CCSMinCurrent", valeur, sauver);
}

int ChargePointInfos::set_CCS_max_current(int32_t valeur, bool sauver)
{
    return ecrireParametreReseau(&ChargePointInfos::CCS_max_current, nomParametreDC("CCS", "max"),
                                 "Export: set_CCSMaxCurrent", valeur, sauver);
}

void ChargePointInfos::importerParametresReseau()
{
    struct Parametre {
        std::string nom;
        int (ChargePointInfos::*set)(int32_t, bool);
        bool dc;
    };
    // Built on every call, so the DC names follow the current product variant and are empty when
    // it has no DC model.
    const Parametre parametres[] = {
        {"max_current", &ChargePointInfos::set_max_current, false},
        {"EF_min_current", &ChargePointInfos::set_EF_min_current, false},
        {"EF_max_current", &ChargePointInfos::set_EF_max_current, false},
        {"MODE3_min_current", &ChargePointInfos::set_MODE3_min_current, false},
        {"MODE3_max_current", &ChargePointInfos::set_MODE3_max_current, false},
        {nomParametreDC("ChaDeMo", "min"), &ChargePointInfos::set_ChaDeMo_min_current, true},
        {nomParametreDC("ChaDeMo", "max"), &ChargePointInfos::set_ChaDeMo_max_current, true},
        {nomParametreDC("CCS", "min"), &ChargePointInfos::set_CCS_min_current, true},
        {nomParametreDC("CCS", "max"), &ChargePointInfos::set_CCS_max_current, true},
    };
    for (const Parametre& p : parametres) {
        // This log line comes before the skip, so it appears with an empty name even when the
        // variant has no DC model.
        if (&p == &parametres[5])
            log(NIVEAU_INFO, "Import : GetGridIntegerParameter < " + p.nom);
        if (p.dc && p.nom.empty())
            continue;
        int valeur = 0;
        // A failed read stores 0. The log shows values as unsigned, so -1 appears as 4294967295.
        if (QuenvarUtils_GetGridIntegerParameter(p.nom.c_str(), valeur) == 1) {
            (this->*p.set)(valeur, false);
            log(NIVEAU_INFO, "Import : GetGridIntegerParameter < " +
                                 std::to_string(static_cast<uint32_t>(valeur)));
        } else {
            (this->*p.set)(0, false);
            log(NIVEAU_INFO, "Import : GetGridIntegerParameter : FAILED - default value is 0");
        }
    }
}
