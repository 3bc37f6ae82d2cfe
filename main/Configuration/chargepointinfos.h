#pragma once
// Station information record: identity and central-system address, identification data of the
// station, SMS identification and SMS commands, presence sensors, one-time-code settings, the options that shape
// the answers to the central system, the station's power maxima and grid limits.
//
// It lives across restarts in /home/root/BornePrincipale.txt (key line, value line), in the two
// power files ConfigPuissance.txt / ConfigPuissanceAC.txt and in the grid utility library.
// Every field is read and written under the record's mutex, so any thread may use it; getters
// of texts return copies. A setter called with its save flag writes the owning store at once
// and returns false when that write did not happen.

#include "system/atomic_file.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Keyed fields of the station information file, by kind (the file's key is the field's name).
#define CPI_CHAMPS_TEXTE(X)                                                                    \
    X(identity) X(EMSIpAddress) X(url_OCPP) X(chargePointVendor) X(chargePointModel)           \
    X(chargePointSerialNumber) X(chargeBoxSerialNumber) X(firmwareVersion) X(iccid) X(imsi)    \
    X(meterType) X(meterSerialNumber) X(capteursPresenceVE) X(sms_number) X(sms_id_name)       \
    X(TOTP_Image_instructions_aTelecharge_url) X(TOTP_keyA) X(TOTP_keyB) X(sms_shm_name)        \
    X(sms_shm_lock) X(sms_operator_prefix)

#define CPI_CHAMPS_DRAPEAU(X)                                                                  \
    X(sms_enable) X(ef_enable) X(ef_detectionPresenceCable_enable) X(delayed_charges_enable)   \
    X(AllowOfflineTxForUnknownId) X(SkipUserActionsOnRemoteStartTxRequests)                    \
    X(AuthorizeRemoteTxRequests) X(SkipConnectorIdOnRemoteStartTxRequests)                     \
    X(SkipConnectorIdOnChangeAvailabilityRequests) X(ReserveConnectorZeroSupported)            \
    X(SkipConnectorIdOnReserveNowRequests) X(AlwaysShowSkipButtonOnEVPluggedWaitingScreen)     \
    X(ForceHatchAsOpenedWhenChargeEnds) X(LocalAuthorizeOffline) X(AuthorizationCacheEnabled)  \
    X(SetChargepoint1CablesAsAttached) X(SetChargepoint2CablesAsAttached)

#define CPI_CHAMPS_NOMBRE(X)                                                                   \
    X(meterValueSampleInterval) X(TOTP_PREV) X(TOTP_NXT) X(TOTP_window) X(chauffage_min)       \
    X(chauffage_max) X(iphase2_a_vide) X(concurrent_charges_max)                               \
    X(UnlockConnectorCommandDuration) X(MaxPowerPercentageForNewSimultaneousSession)

// Grid limits kept by the grid utility library.
#define CPI_CHAMPS_RESEAU(X)                                                                   \
    X(max_current) X(EF_min_current) X(EF_max_current) X(MODE3_min_current)                    \
    X(MODE3_max_current) X(ChaDeMo_min_current) X(ChaDeMo_max_current) X(CCS_min_current)      \
    X(CCS_max_current)

class ChargePointInfos {
public:
    ChargePointInfos();

    // Fills the record from folder + file name, then from the power files and the grid library.
    void importer(const std::string& fichier, const std::string& dossier);
    // Rewrites the keyed values into folder + file name. True when the file was written; false
    // when it was not (record locked, file missing or unwritable).
    bool exporter(const std::string& fichier, const std::string& dossier);

    void verrouiller();
    void deverrouiller();
    bool estVerrouillee() const;
    bool estImportee() const;
    std::string get_nom() const { return nom; }

#define CPI_DECLARER_TEXTE(champ)                                                              \
    std::string get_##champ() const;                                                           \
    bool set_##champ(const std::string& valeur, bool sauver);
#define CPI_DECLARER_DRAPEAU(champ)                                                            \
    bool get_##champ() const;                                                                  \
    bool set_##champ(bool valeur, bool sauver);
#define CPI_DECLARER_NOMBRE(champ)                                                             \
    uint32_t get_##champ() const;                                                              \
    bool set_##champ(uint32_t valeur, bool sauver);
#define CPI_DECLARER_RESEAU(champ)                                                             \
    int32_t get_##champ() const;                                                               \
    int set_##champ(int32_t valeur, bool sauver);
    CPI_CHAMPS_TEXTE(CPI_DECLARER_TEXTE)
    CPI_CHAMPS_DRAPEAU(CPI_DECLARER_DRAPEAU)
    CPI_CHAMPS_NOMBRE(CPI_DECLARER_NOMBRE)
    CPI_CHAMPS_RESEAU(CPI_DECLARER_RESEAU)
#undef CPI_DECLARER_TEXTE
#undef CPI_DECLARER_DRAPEAU
#undef CPI_DECLARER_NOMBRE
#undef CPI_DECLARER_RESEAU

    // Stores and saves only a version that differs from the stored one; an unchanged version
    // is no failure.
    std::string get_ACBoardFirmwareVersion() const;
    bool set_ACBoardFirmwareVersion(const std::string& valeur, bool sauver);
    // The version the AC board's frame brings, on the CAN thread, which never waits for the disk
    // nor for the file's lock (held by other writers through their write and sync): stored at
    // once, so every reader has it now, and, when it differs from the stored one, marked to be
    // saved by exporterEnAttente().
    void noter_ACBoardFirmwareVersion(const std::string& valeur);
    // For a thread that may wait for the disk (a main-loop step): writes the station
    // information file when a value was marked since the last call, once per mark. The
    // configuration locked for a reset refuses it as it refuses any export. True when nothing
    // was marked or the file was written.
    bool exporterEnAttente();

    std::string get_TOTP_Image_instructions_chemin() const;

    // Power maxima, each in a one-value file of its own.
    uint32_t get_maxCurrentDC() const;
    uint32_t get_maxCurrentAC() const;
    bool set_maxCurrentDC(uint32_t valeur, bool sauver);
    bool set_maxCurrentAC(uint32_t valeur, bool sauver);

    // One-value files: the first line of folder + file name / the whole content replaced.
    // The import is true when the file was read; value is untouched otherwise.
    plateforme::ReadResult importerValeur(const std::string& fichier, const std::string& dossier,
                                          const std::string& alias, std::string& valeur,
                                          const std::string& defaut);
    bool exporterValeur(const std::string& fichier, const std::string& dossier,
                        const std::string& alias, const std::string& valeur);

    // Boolean texts of the station information file.
    static bool estTexteBooleen(const std::string& texte);
    static bool lireBooleen(const std::string& texte);
    static std::string texteBooleen(bool valeur);

    // A central-system address the station can use: written in full as http:// or https://
    // then a host, without a control character. The central system and the SMS commands may
    // set no other; the file keeps what it holds.
    static bool estUrlCentrale(const std::string& url);

private:
    enum class Genre { Texte, Drapeau, Nombre, NombreBorne, Capteurs };
    struct Cle;
    static const std::vector<Cle>& cles();
    static bool estCleActive(const Cle& cle);

    void importerLigneCle(const Cle& cle, const std::string& valeur, const std::string& extra);
    void importerCapteurs(const std::string& valeur, const std::string& extra);
    std::string rendreValeur(const Cle& cle) const;
    void importerPuissances();
    void importerParametresReseau();
    int ecrireParametreReseau(int32_t ChargePointInfos::*champ, const std::string& parametre,
                              const char* libelle, int32_t valeur, bool sauver);
    bool ecrirePuissance(uint32_t ChargePointInfos::*champ, const char* fichier,
                         const char* alias, uint32_t valeur, bool sauver);
    void log(int niveau, const std::string& texte) const;
    // Stores the AC board's version; true when it differs from the stored one.
    bool changerVersionAC(const std::string& valeur);

    template <class T>
    T lire(T ChargePointInfos::*champ) const
    {
        std::lock_guard<std::mutex> verrou(mutex);
        return this->*champ;
    }
    template <class T>
    bool ecrire(T ChargePointInfos::*champ, const T& valeur, bool sauver)
    {
        {
            std::lock_guard<std::mutex> verrou(mutex);
            this->*champ = valeur;
        }
        return !sauver || exporter(fichierInfos, dossierInfos);
    }

    static constexpr const char* fichierInfos = "BornePrincipale.txt";
    static constexpr const char* dossierInfos = "/home/root/";

    mutable std::mutex mutex;
    const std::string nom = "CPINFOS";
    bool verrouillee = false;
    bool importee = false;
    // A value taken in memory waits for exporterEnAttente(). Raised after the value is stored
    // and lowered before the export reads the record, so no change is ever left unsaved.
    std::atomic<bool> exportEnAttente{false};

#define CPI_MEMBRE_TEXTE(champ) std::string champ;
#define CPI_MEMBRE_DRAPEAU(champ) bool champ = false;
#define CPI_MEMBRE_NOMBRE(champ) uint32_t champ = 0;
#define CPI_MEMBRE_RESEAU(champ) int32_t champ = 0;
    CPI_CHAMPS_TEXTE(CPI_MEMBRE_TEXTE)
    CPI_CHAMPS_DRAPEAU(CPI_MEMBRE_DRAPEAU)
    CPI_CHAMPS_NOMBRE(CPI_MEMBRE_NOMBRE)
    CPI_CHAMPS_RESEAU(CPI_MEMBRE_RESEAU)
#undef CPI_MEMBRE_TEXTE
#undef CPI_MEMBRE_DRAPEAU
#undef CPI_MEMBRE_NOMBRE
#undef CPI_MEMBRE_RESEAU

    std::string ACBoardFirmwareVersion = "undefined";
    std::string TOTP_Image_instructions_chemin = "/home/root/downloads/otp_instructions.png";
    uint32_t maxCurrentDC = 22000;
    uint32_t maxCurrentAC = 22000;
};
