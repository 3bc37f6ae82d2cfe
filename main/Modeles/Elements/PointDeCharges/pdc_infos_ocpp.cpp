/*
 * Keeps one charge point's OCPP identity, BootNotification descriptions and client state, and
 * saves the descriptions through the set-up parser given at construction. Text fields go through
 * two helpers that take a pointer to member, so each text is read and written under the one mutex.
 * The other fields are atomics set directly. A save runs only when the caller asks for one, after
 * the value is stored and outside the lock.
 */
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Modeles/Elements/PointDeCharges/parseurxml_pdcconfig.h"
#include "ocpp/gestion_ocpp.h"

#include <QTimer>

#include <limits>

PDC_Infos_OCPP::PDC_Infos_OCPP(int n, ParseurXML_PDCConfig* parseur_) : numero(n), parseur(parseur_)
{
    // Charge point 1 takes the station's identity from its set-up element; the others are
    // named after the station, with the letter of their number.
    if (n != 1) {
        const ChargePointInfos* infos = get_infosBorne();
        // n + 64 turns the number into its capital letter: charge point 2 gets the station
        // identity followed by 'B'. Without station information the identity is the letter alone.
        identity = (infos ? infos->get_identity() : std::string()) + static_cast<char>(n + 64);
    }
    // The single shot is bound to this object, so Qt drops it if the object is destroyed first; it
    // only raises the flag.
    QTimer::singleShot(5000, this, &PDC_Infos_OCPP::envoyer_statuts_demarrage);
}

void PDC_Infos_OCPP::envoyer_statuts_demarrage()
{
    set_statutsDemarrageEnvoyes(true);
}

bool PDC_Infos_OCPP::sauvegarder()
{
    // False both when there is no parser and when the parser reports a failed write.
    return parseur != nullptr && parseur->enregistrer() == 0;
}

bool PDC_Infos_OCPP::ecrireTexte(std::string PDC_Infos_OCPP::*champ, const std::string& valeur,
                                 bool sauver)
{
    {
        // The scope releases the mutex before the save, so the save never runs while this object's
        // lock is held.
        std::lock_guard<std::mutex> verrou(mutex);
        this->*champ = valeur;
    }
    // Without sauver the result is always true.
    return !sauver || sauvegarder();
}

std::string PDC_Infos_OCPP::lireTexte(std::string PDC_Infos_OCPP::*champ) const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return this->*champ;
}

bool PDC_Infos_OCPP::set_identity(const std::string& v, bool s)
{
    return ecrireTexte(&PDC_Infos_OCPP::identity, v, s);
}
bool PDC_Infos_OCPP::set_chargePointVendor(const std::string& v, bool s)
{
    return ecrireTexte(&PDC_Infos_OCPP::chargePointVendor, v, s);
}
bool PDC_Infos_OCPP::set_chargePointModel(const std::string& v, bool s)
{
    return ecrireTexte(&PDC_Infos_OCPP::chargePointModel, v, s);
}
bool PDC_Infos_OCPP::set_chargePointSerialNumber(const std::string& v, bool s)
{
    return ecrireTexte(&PDC_Infos_OCPP::chargePointSerialNumber, v, s);
}
bool PDC_Infos_OCPP::set_chargeBoxSerialNumber(const std::string& v, bool s)
{
    return ecrireTexte(&PDC_Infos_OCPP::chargeBoxSerialNumber, v, s);
}
bool PDC_Infos_OCPP::set_meterType(const std::string& v, bool s)
{
    return ecrireTexte(&PDC_Infos_OCPP::meterType, v, s);
}
bool PDC_Infos_OCPP::set_meterSerialNumber(const std::string& v, bool s)
{
    return ecrireTexte(&PDC_Infos_OCPP::meterSerialNumber, v, s);
}
bool PDC_Infos_OCPP::set_meterValueSampleInterval(int v, bool s)
{
    // The interval is atomic, so it needs no mutex.
    meterValueSampleInterval = v;
    return !s || sauvegarder();
}

std::string PDC_Infos_OCPP::get_identity() const
{
    return lireTexte(&PDC_Infos_OCPP::identity);
}
std::string PDC_Infos_OCPP::get_chargePointVendor() const
{
    return lireTexte(&PDC_Infos_OCPP::chargePointVendor);
}
std::string PDC_Infos_OCPP::get_chargePointModel() const
{
    return lireTexte(&PDC_Infos_OCPP::chargePointModel);
}
std::string PDC_Infos_OCPP::get_chargePointSerialNumber() const
{
    return lireTexte(&PDC_Infos_OCPP::chargePointSerialNumber);
}
std::string PDC_Infos_OCPP::get_chargeBoxSerialNumber() const
{
    return lireTexte(&PDC_Infos_OCPP::chargeBoxSerialNumber);
}
std::string PDC_Infos_OCPP::get_meterType() const
{
    return lireTexte(&PDC_Infos_OCPP::meterType);
}
std::string PDC_Infos_OCPP::get_meterSerialNumber() const
{
    return lireTexte(&PDC_Infos_OCPP::meterSerialNumber);
}
std::string PDC_Infos_OCPP::get_demarrage_distant_id() const
{
    return lireTexte(&PDC_Infos_OCPP::demarrageDistantId);
}
void PDC_Infos_OCPP::set_demarrage_distant_id(const std::string& idTag)
{
    // The remote start and stop tags are never saved, and the result is dropped.
    ecrireTexte(&PDC_Infos_OCPP::demarrageDistantId, idTag, false);
}
std::string PDC_Infos_OCPP::get_arret_distant_id() const
{
    return lireTexte(&PDC_Infos_OCPP::arretDistantId);
}
void PDC_Infos_OCPP::set_arret_distant_id(const std::string& idTag)
{
    ecrireTexte(&PDC_Infos_OCPP::arretDistantId, idTag, false);
}

bool PDC_Infos_OCPP::set_heartbeat_interval(int secondes)
{
    // Only 0 is refused; a negative interval is stored.
    if (secondes == 0)
        return false;
    heartbeatInterval = secondes;
    return true;
}

void PDC_Infos_OCPP::cumulerTemps(uint32_t secondes)
{
    const uint32_t ecoule = heartbeatEcoule;
    // When adding would reach or pass the 32-bit maximum, the count restarts at 0 instead of
    // wrapping.
    if (ecoule >= std::numeric_limits<uint32_t>::max() - secondes)
        heartbeatEcoule = 0;
    else if (static_cast<int64_t>(ecoule) < heartbeatInterval)
        heartbeatEcoule = ecoule + secondes;
}

bool PDC_Infos_OCPP::estEnLigne() const
{
    const GestionOCPP* ocpp = get_gestionOCPP();
    // All three conditions are needed: a manager, its service state 1, and this charge point's
    // server reachable.
    return ocpp != nullptr && ocpp->get_etat_service() == 1 && serveurJoignable;
}
