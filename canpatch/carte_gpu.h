#pragma once
// The power unit on the bus: its identity frame feeds the liveness watch and reports its
// software version and revision; its heatsink frame gives the heatsink temperature and the
// fan duty cycle. Nothing is sent to it.

#include "messagerie_can.h"

#include <string>

class CarteGPU : public Carte_CAN {
    Q_OBJECT
public:
    static constexpr uint32_t BASE_RECEPTION = 0x1800000;
    static constexpr uint32_t CODE_RADIATEUR = 0x700;
    static constexpr uint32_t CODE_IDENTITE = 0xA00;

    CarteGPU(const std::string& uuid, MessagerieCAN* bus, uint8_t adresse, Environnement* proprietaire);

    void initialiser() override {}

    u_int16_t version() const { return version_; }
    u_int16_t revision() const { return revision_; }
    int16_t temperature_radiateur_1() const { return temperature_radiateur_1_; }
    u_int8_t rapport_cyclique() const { return rapport_cyclique_; }

    void set_version(u_int16_t valeur);
    void set_revision(u_int16_t valeur);
    void set_temperature_radiateur_1(int16_t valeur);
    void set_rapport_cyclique(u_int8_t valeur);

    static void decoder_identite(GestionnaireCAN*, TrameCAN_Recue* trame, void* carte);
    static void decoder_radiateur(GestionnaireCAN*, TrameCAN_Recue* trame, void* carte);

signals:
    void event_dft_defaut_communication(bool val, std::string source);
    void event_maj_temperature_radiateur_1(int16_t val);
    void event_maj_rapport_cyclique(u_int8_t val);

public slots:
    void slot_can_send_commande(u_int16_t plimit_dc, u_int16_t plimit_ac);

protected:
    void sur_perte_communication() override;
    void sur_retour_communication() override;
    void connecter_infos() override {}
    void declarer_receptions() override;
    void appliquer_commande_aru(bool) override {}
    void emettre_commande() override {}

private:
    // Written and read on the bus thread only (the decoders).
    u_int16_t version_ = 0;
    u_int16_t revision_ = 0;
    int16_t temperature_radiateur_1_ = 0;
    u_int8_t rapport_cyclique_ = 0;
};
