/*
 * Decides when the protection trips and commands the DC board's charge stop. cycle first maps the
 * dc0 and gpu0 boards and connects their temperature and duty-cycle signals, which keep two flags
 * up to date. Once both boards are mapped, each cycle recomputes the board condition and runs the
 * two-state machine. Limits come from the ConfigGuardian singleton.
 */
#include "guardian.h"

#include "carte_dc.h"
#include "carte_gpu.h"
#include "console.h"
#include "environnement.h"

namespace {

// Does the CHAdeMO charge state allow the protection? (states 0 to 5; 5 does not)
bool etat_chademo_autorise(int32_t etat)
{
    static const bool table[] = {true, true, true, true, true, false};
    // Out-of-range states refuse: -1 and 6 both give false.
    return etat >= 0 && etat < 6 && table[etat];
}

}  // namespace

ConfigGuardian& ConfigGuardian::instance()
{
    static ConfigGuardian config;  // built once, safely, on first use
    return config;
}

void ConfigGuardian::set_tmax(int16_t valeur)
{
    tmax_ = valeur;
    ecrireConsole(nom_, CONSOLE_ATTENTION, "Tmax  => " + std::to_string(valeur) + "\u00b0C");
}

void ConfigGuardian::set_pwm_max(u_int8_t valeur)
{
    pwm_max_ = valeur;
    ecrireConsole(nom_, CONSOLE_ATTENTION, "PWM max  => " + std::to_string(valeur) + "%");
}

Guardian::Guardian(Environnement* environnement) : environnement_(environnement)
{
}

Guardian::~Guardian()
{
    dc_ = nullptr;
    gpu_ = nullptr;
}

std::string Guardian::nom_etat(int etat)
{
    switch (etat) {
    case MONITORING: return "MONITORING";
    case SECURITY_ON: return "SECURITY_ON";
    default: return "inconnu";
    }
}

void Guardian::slot_maj_temperature(int16_t val)
{
    // Compared only when a new value arrives, so a Tmax changed through set_tmax applies from the
    // next temperature. Example: 50 against the default 50 sets the flag.
    temperature_haute_ = val >= ConfigGuardian::instance().tmax();
}

void Guardian::slot_maj_pwm(u_int8_t val)
{
    pwm_haut_ = val >= ConfigGuardian::instance().pwm_max();
}

void Guardian::cycle()
{
    // Evaluation starts on the cycle after both boards are found, never on the mapping cycle
    // itself.
    if (!dc_ || !gpu_) {
        mapper();
        return;
    }
    evaluer();
}

void Guardian::mapper()
{
    mapper_dc();
    mapper_gpu();
}

void Guardian::mapper_dc()
{
    auto* trouvee = dynamic_cast<CarteDC*>(environnement_->trouver_carte("dc0"));
    // Same board as before: nothing is reconnected, so its signals are not connected again on
    // every cycle.
    if (trouvee == dc_)
        return;
    dc_ = trouvee;
    if (dc_) {
        ecrireConsole(nom_, CONSOLE_INFO, "Mappage IO/CAN DC associé");
        connect(dc_->communs, &InfosBus_DC_COMMUNS::event_maj_temperature_ambiante, this,
                &Guardian::slot_maj_temperature);
        connect(this, &Guardian::event_cmd_stop, dc_, &CarteDC::slot_can_send_cmd_carte);
    } else {
        ecrireConsole(nom_, CONSOLE_ERREUR, "Mappage IO/CAN DC manquant");
    }
}

void Guardian::mapper_gpu()
{
    auto* trouvee = dynamic_cast<CarteGPU*>(environnement_->trouver_carte("gpu0"));
    if (trouvee == gpu_)
        return;
    gpu_ = trouvee;
    if (gpu_) {
        ecrireConsole(nom_, CONSOLE_INFO, "Mappage IO/CAN GPU associé");
        connect(gpu_, &CarteGPU::event_maj_rapport_cyclique, this, &Guardian::slot_maj_pwm);
    } else {
        ecrireConsole(nom_, CONSOLE_ERREUR, "Mappage IO/CAN GPU manquant");
    }
}

bool Guardian::evaluer_condition() const
{
    if (dc_->communs->etat_global() != DC_ETAT_GLOBAL_PROTECTION_POSSIBLE)
        return false;
    // The cast turns a negative Combo state into a large number, so -1 refuses; only Combo states
    // 0 to 2 allow. Either connector allowing is enough.
    return etat_chademo_autorise(dc_->chademo->etat_charge()) ||
           static_cast<uint32_t>(dc_->combo->etat_charge()) <= 2;
}

void Guardian::evaluer()
{
    condition_ = evaluer_condition();
    switch (etat_) {
    case MONITORING: traiter_monitoring(); break;
    case SECURITY_ON: traiter_securite(); break;
    // Any other value returns to MONITORING.
    default: changer_etat(MONITORING); break;
    }
}

void Guardian::traiter_monitoring()
{
    if (temperature_haute_ && pwm_haut_ && condition_)
        changer_etat(SECURITY_ON);
}

void Guardian::traiter_securite()
{
    // The running timer marks that this stay's stop has been dealt with: one stop per stay.
    if (!minuterie_.isActive()) {
        if (condition_) {
            dc_->chademo->set_cmd_charge(DC_COMMANDE_CHARGE_STOP);
            dc_->combo->set_cmd_charge(DC_COMMANDE_CHARGE_STOP);
            emit event_cmd_stop();
        }
        // Armed even when the condition is false, so no stop is sent later in the same stay.
        armer_minuterie();
    }
    if (!pwm_haut_ || !temperature_haute_) {
        // Stopping the timer lets the next stay send its stop again.
        arreter_minuterie();
        changer_etat(MONITORING);
    }
}

void Guardian::armer_minuterie()
{
    // Restarts the timer from zero; only isActive() is used, so no receiver is needed.
    minuterie_.stop();
    minuterie_.disconnect();
    minuterie_.start(100);
}

void Guardian::arreter_minuterie()
{
    minuterie_.stop();
    minuterie_.disconnect();
}

void Guardian::changer_etat(int etat)
{
    // Asking for the current state writes no console line.
    if (etat == etat_)
        return;
    etat_ = etat;
    ecrireConsole(nom_, CONSOLE_ATTENTION, "nouvel état: " + nom_etat(etat));
}
