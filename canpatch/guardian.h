#pragma once
// The protection: when the DC board's ambient temperature and the power unit's fan duty cycle
// have both reached their limits while the DC board allows it, enter SECURITY_ON and have the
// DC board stop its CHAdeMO and Combo charges (once per stay); leave as soon as either value
// falls back below its limit. Runs on the main thread, once per main-loop cycle.

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>

class CarteDC;
class CarteGPU;
class Environnement;

class ConfigGuardian {
public:
    static ConfigGuardian& instance();

    int16_t tmax() const { return tmax_; }
    u_int8_t pwm_max() const { return pwm_max_; }
    void set_tmax(int16_t valeur);
    void set_pwm_max(u_int8_t valeur);

private:
    ConfigGuardian() = default;
    const std::string nom_ = "CONF";
    int16_t tmax_ = 50;     // degrees Celsius
    u_int8_t pwm_max_ = 80;  // percent of fan duty cycle
};

class Guardian : public QObject {
    Q_OBJECT
public:
    enum Etat { MONITORING = 0, SECURITY_ON = 1 };

    explicit Guardian(Environnement* environnement);
    ~Guardian() override;

    static std::string nom_etat(int etat);

    void cycle();

    int etat() const { return etat_; }
    bool temperature_haute() const { return temperature_haute_; }
    bool pwm_haut() const { return pwm_haut_; }
    bool condition() const { return condition_; }
    bool minuterie_active() const { return minuterie_.isActive(); }

signals:
    void event_cmd_stop();

public slots:
    void slot_maj_temperature(int16_t val);
    void slot_maj_pwm(u_int8_t val);

private:
    void mapper();
    void mapper_dc();
    void mapper_gpu();
    bool evaluer_condition() const;
    void evaluer();
    void traiter_monitoring();
    void traiter_securite();
    void armer_minuterie();
    void arreter_minuterie();
    void changer_etat(int etat);

    Environnement* environnement_;
    const std::string nom_ = "GUARD";
    CarteDC* dc_ = nullptr;
    CarteGPU* gpu_ = nullptr;
    QTimer minuterie_;
    int etat_ = MONITORING;
    bool temperature_haute_ = false;
    bool pwm_haut_ = false;
    bool condition_ = false;
};
