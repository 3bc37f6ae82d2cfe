#pragma once
// Screen-side settings of the station, read once at start-up from the element "ihm" of
// /home/root/setup.xml: identification means, badge authentication method, bank-card tariff,
// translation, OCPP connectivity and the charge-information flag. Only the authentication
// method (and the TLS flag, once, by the context manager) changes afterwards; those flags are
// atomic because other threads read them while a remote change writes them.

#include <atomic>
#include <memory>
#include <string>

class Traducteur;
class ParseurXML_IHMConfig;

class ConfigIHM {
public:
    explicit ConfigIHM(const std::string& chemin);
    ~ConfigIHM();

    void set_traducteur(Traducteur* traducteur);
    Traducteur* get_traducteur() const { return traducteur; }

    // Reads the document and decides whether the configuration is valid.
    void verifier();
    bool get_valide() const { return valide; }

    // 0 server, 1 local lists, 2 every identifier accepted. With save, writes the three flags
    // into the document: 0 written, 1 not written.
    // The three flags change in one step: a validation pass never sees a moment without method.
    int set_methodeAuthentification(int methode, bool sauver);
    void set_validationServeur(bool valeur, bool sauver);
    void set_validationLocale(bool valeur, bool sauver);
    void set_validationToutAccepte(bool valeur, bool sauver);
    bool autocorriger();

    void set_badge(bool v) { badge = v; }
    void set_otp(bool v) { otp = v; }
    void set_cbnfc(bool v) { cbnfc = v; }
    void set_priceSchemeID(const std::string& v) { priceSchemeID = v; }
    // The operator that receives the card transaction reports (a reverse-domain text).
    static constexpr const char* VENDOR_ID_RAPPORTS_CARTE = "org.station.cardtxreport";
    void set_vendorIdRapportsCarte(const std::string& v) { vendorIdRapportsCarte = v; }
    void set_Tfree(int v) { Tfree = v; }
    void set_Tcontract(int v) { Tcontract = v; }
    void set_Ccontract(double v) { Ccontract = v; }
    void set_Cminute(double v) { Cminute = v; }
    void set_Cmax(double v) { Cmax = v; }
    void set_port_ecoute(unsigned v) { port_ecoute = v; }
    void set_adresse_ecoute(const std::string& v) { adresse_ecoute = v; }
    void set_connexions_ecoute(unsigned v) { connexions_ecoute = v; }
    void set_urlServeur(const std::string& v) { urlServeur = v; }
    void set_version(const std::string& v) { version = v; }
    void set_protocole(const std::string& v) { protocole = v; }
    void set_compression(bool v) { compression = v; }
    void set_securite(bool valeur, bool sauver);
    void set_veille(bool v) { veille = v; }
    void set_infos_charge(bool v) { infos_charge = v; }

    std::string get_nom() const { return nom; }
    bool get_badge() const { return badge; }
    // The validation flags read at once: one bit each.
    static constexpr unsigned VALIDATION_SERVEUR = 1;
    static constexpr unsigned VALIDATION_LOCALE = 2;
    static constexpr unsigned VALIDATION_TOUT = 4;
    unsigned get_validations() const { return validations; }
    bool get_validationServeur() const { return (validations & VALIDATION_SERVEUR) != 0; }
    bool get_validationLocale() const { return (validations & VALIDATION_LOCALE) != 0; }
    bool get_validationToutAccepte() const { return (validations & VALIDATION_TOUT) != 0; }
    bool get_otp() const { return otp; }
    bool get_cbnfc() const { return cbnfc; }
    std::string get_priceSchemeID() const { return priceSchemeID; }
    std::string get_vendorIdRapportsCarte() const { return vendorIdRapportsCarte; }
    int get_Tfree() const { return Tfree; }
    int get_Tcontract() const { return Tcontract; }
    double get_Ccontract() const { return Ccontract; }
    double get_Cminute() const { return Cminute; }
    double get_Cmax() const { return Cmax; }
    unsigned get_port_ecoute() const { return port_ecoute; }
    // The SOAP server's local address (empty: every interface) and its cap on connections
    // served at once.
    std::string get_adresse_ecoute() const { return adresse_ecoute; }
    unsigned get_connexions_ecoute() const { return connexions_ecoute; }
    bool get_compression() const { return compression; }
    bool get_securite() const { return securite; }
    bool get_infos_charge() const { return infos_charge; }

private:
    // Sets the flags of the mask to the value (the others as they are), in one step; logs each
    // flag that changed.
    void changerValidations(unsigned masque, unsigned valeur, bool sauver);

    const std::string nom = "IHMCFG";
    bool valide = false;
    Traducteur* traducteur = nullptr;
    std::unique_ptr<ParseurXML_IHMConfig> parseur;
    bool badge = false;
    std::atomic<unsigned> validations{0};
    bool otp = false;
    bool cbnfc = false;
    std::string priceSchemeID;
    std::string vendorIdRapportsCarte = VENDOR_ID_RAPPORTS_CARTE;
    int Tfree = 3;
    int Tcontract = 0;
    double Ccontract = 0.0;
    double Cminute = 0.2;
    double Cmax = 20.0;
    unsigned port_ecoute = 0;
    std::string adresse_ecoute;
    unsigned connexions_ecoute = 16;
    std::string urlServeur;
    std::string version;
    std::string protocole;
    bool compression = false;
    std::atomic<bool> securite{false};
    bool veille = false;
    bool infos_charge = false;
};
