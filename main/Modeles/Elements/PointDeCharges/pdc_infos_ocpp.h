#pragma once
// What the OCPP client knows of one charge point: its identity towards the central system, the
// descriptions of its BootNotification (read from and saved to its element of the set-up file),
// its MeterValues interval, and the small per-charge-point state of the OCPP client (heartbeat,
// reachability, BootNotification, start-up notifications, remote start and stop requests).
// The OCPP threads and the context thread read and write it: texts behind a mutex (getters
// return copies), words as atomics.

#include <QObject>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

class ParseurXML_PDCConfig;

class PDC_Infos_OCPP : public QObject {
    Q_OBJECT
public:
    // n: the charge point's number (its id / 10). The start-up status notifications become due
    // 5 s later.
    PDC_Infos_OCPP(int n, ParseurXML_PDCConfig* parseur);

    // Setters of the descriptions: with sauver, the charge point's element of the set-up file is
    // rewritten at once; false when that save did not happen.
    bool set_identity(const std::string& valeur, bool sauver);
    bool set_chargePointVendor(const std::string& valeur, bool sauver);
    bool set_chargePointModel(const std::string& valeur, bool sauver);
    bool set_chargePointSerialNumber(const std::string& valeur, bool sauver);
    bool set_chargeBoxSerialNumber(const std::string& valeur, bool sauver);
    bool set_meterType(const std::string& valeur, bool sauver);
    bool set_meterSerialNumber(const std::string& valeur, bool sauver);
    bool set_meterValueSampleInterval(int valeur, bool sauver);
    std::string get_identity() const;
    std::string get_chargePointVendor() const;
    std::string get_chargePointModel() const;
    std::string get_chargePointSerialNumber() const;
    std::string get_chargeBoxSerialNumber() const;
    std::string get_meterType() const;
    std::string get_meterSerialNumber() const;
    int get_meterValueSampleInterval() const { return meterValueSampleInterval; }
    // Rewrites the charge point's element of the set-up file; true when written.
    bool sauvegarder();

    // Adds seconds to the time since the last Heartbeat while it is below the interval; near
    // the end of the 32-bit range it starts again from 0.
    void cumulerTemps(uint32_t secondes);
    int get_numero() const { return numero; }
    std::string get_numeroTexte() const { return std::to_string(numero); }
    // Clears the OCPP active flag.
    void raz() { ocppActif = false; }
    bool get_ocpp_actif() const { return ocppActif; }

    int get_heartbeat_interval() const { return heartbeatInterval; }
    // An interval of 0 is refused (false, nothing changed).
    bool set_heartbeat_interval(int secondes);
    uint32_t get_heartbeat_ecoule() const { return heartbeatEcoule; }
    void raz_heartbeat_ecoule() { heartbeatEcoule = 0; }
    bool get_echange_recent() const { return echangeRecent; }
    void set_echange_recent(bool v) { echangeRecent = v; }
    // The supervision's last tick, seconds since the epoch (a clock past 2038 included).
    std::time_t get_dernier_tic() const { return dernierTic; }
    void set_dernier_tic(std::time_t t) { dernierTic = t; }
    bool get_reponse_recue() const { return reponseRecue; }
    void set_reponse_recue(bool v) { reponseRecue = v; }
    bool get_serveur_joignable() const { return serveurJoignable; }
    // Online with the central system: the OCPP manager exists, its messaging service runs and
    // this charge point's central system answers.
    bool estEnLigne() const;
    void set_serveur_joignable(bool v) { serveurJoignable = v; }
    // BootNotification accepted by the central system.
    bool get_drapeauOCPP() const { return bootAccepte; }
    void set_boot_accepte(bool v) { bootAccepte = v; }
    bool get_boot_en_attente() const { return bootEnAttente; }
    void set_boot_en_attente(bool v) { bootEnAttente = v; }
    bool get_boot_demande() const { return bootDemande; }
    void set_boot_demande(bool v) { bootDemande = v; }
    bool get_statutsDemarrageEnvoyes() const { return statutsDemarrage; }
    void set_statutsDemarrageEnvoyes(bool v) { statutsDemarrage = v; }

    // A remote start waiting for the screen.
    bool get_demarrage_distant() const { return demarrageDistant; }
    void set_demarrage_distant(bool v) { demarrageDistant = v; }
    std::string get_demarrage_distant_id() const;
    void set_demarrage_distant_id(const std::string& idTag);
    int get_demarrage_distant_connecteur() const { return demarrageDistantConnecteur; }
    void set_demarrage_distant_connecteur(int c) { demarrageDistantConnecteur = c; }
    // A remote stop waiting to be shown on the screen.
    bool get_arret_distant() const { return arretDistant; }
    void set_arret_distant(bool v) { arretDistant = v; }
    std::string get_arret_distant_id() const;
    void set_arret_distant_id(const std::string& idTag);
    int get_arret_distant_voie() const { return arretDistantVoie; }
    void set_arret_distant_voie(int voie) { arretDistantVoie = voie; }

public slots:
    void envoyer_statuts_demarrage();

private:
    bool ecrireTexte(std::string PDC_Infos_OCPP::*champ, const std::string& valeur, bool sauver);
    std::string lireTexte(std::string PDC_Infos_OCPP::*champ) const;

    mutable std::mutex mutex;
    std::atomic<bool> ocppActif{true};
    std::string identity;
    const int numero;
    std::atomic<int> heartbeatInterval{180};
    std::atomic<uint32_t> heartbeatEcoule{0};
    std::atomic<bool> echangeRecent{false};
    std::atomic<std::time_t> dernierTic{0};
    std::atomic<bool> reponseRecue{false};
    std::atomic<bool> serveurJoignable{false};
    std::atomic<bool> bootAccepte{false};
    std::atomic<bool> bootEnAttente{false};
    std::atomic<bool> bootDemande{false};
    std::atomic<bool> statutsDemarrage{false};
    std::atomic<bool> demarrageDistant{false};
    std::string demarrageDistantId;
    std::atomic<int> demarrageDistantConnecteur{0};
    std::atomic<bool> arretDistant{false};
    std::string arretDistantId;
    std::atomic<int> arretDistantVoie{0};
    std::string chargePointVendor;
    std::string chargePointModel;
    std::string chargePointSerialNumber;
    std::string chargeBoxSerialNumber;
    std::string meterType;
    std::string meterSerialNumber;
    std::atomic<int> meterValueSampleInterval{0};
    ParseurXML_PDCConfig* const parseur;
};
