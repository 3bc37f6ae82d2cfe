/*
 * Each main-loop step refreshes the lane's presence result and, once the monotonic deadline has
 * passed, reads the state from the source the lane names. It sends a DataTransfer only when that
 * state differs from the last one recorded, then moves the deadline on by the source's period. A
 * missing sensor or a bad AC channel clears actif, and nothing in this file sets it again, so
 * tracking stops for good.
 */
#include "Contexte/suivi_presence_ve.h"

#include "Esclaves/esclave.h"
#include "common/log.h"
#include "ocpp/gestion_ocpp.h"
#include "system/clock.h"

#include <QDebug>

#include <ctime>

namespace {

constexpr int ETAT_INCONNU = 0;
constexpr int ETAT_LIBRE = 1;
constexpr int ETAT_OCCUPE = 2;

constexpr int SOURCE_CARTE_AC = 0;
constexpr int SOURCE_CAPTEURS = 1;

// The AC board (board number 1) and its vehicle-detection register of table C.
constexpr int IDENTIFIANT_CARTE_AC = 1;
// Read at row canal - 1 of table C: channel 1 reads row 0, and channel 2 reads row 1.
constexpr int REGISTRE_DETECTION = 31;
// Neither 0 nor 1, so a missing AC board maps to the unknown state.
constexpr int LECTURE_INCONNUE = 255;

constexpr std::chrono::seconds PERIODE_CAPTEURS{10};
constexpr std::chrono::seconds PERIODE_CARTE_AC{1};

// Tries the sensors' DataTransfer twice at most: a presence report is soon out of date.
constexpr int TENTATIVES_MAX = 2;

long maintenantSecondesMur()
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(
                                 plateforme::horloge().wall().time_since_epoch())
                                 .count());
}

// The current UTC time as "2024-01-31T12:00:00Z".
std::string horodatageUTC()
{
    const std::time_t t = std::chrono::system_clock::to_time_t(plateforme::horloge().wall());
    std::tm tm{};
    // gmtime_r breaks the time down as UTC, so the trailing Z holds whatever the local zone is.
    gmtime_r(&t, &tm);
    char texte[32];
    std::strftime(texte, sizeof texte, "%FT%TZ", &tm);
    return texte;
}

}  // namespace

// etatPlace starts from the lane's current detection value, so a sensor state already present at
// start is not reported. The deadline starts at now, so the first step checks at once.
SuiviPresenceVE::SuiviPresenceVE(VoieDeCharge* voie)
    : voieDeCharge(voie),
      numeroVoie(static_cast<int>(voie->get_id())),
      etatPlace(voie->get_presence().modeDetection),
      prochainControle(plateforme::horloge().monotonic())
{
}

void SuiviPresenceVE::actualiser()
{
    if (!voieDeCharge->aCapteurs() && actif) {
        journaliser(tag, NIVEAU_INFO,
                    "Voie " + std::to_string(numeroVoie) + " - no sensor linked, end");
        actif = false;
    }
    // The refresh runs on every step, even while tracking is stopped or the check is not yet due.
    voieDeCharge->actualiserPresence();
    const auto maintenant = plateforme::horloge().monotonic();
    if (!actif || maintenant < prochainControle)
        return;
    const VoieDeCharge::Presence presence = voieDeCharge->get_presence();
    mode = presence.source;
    if (mode == SOURCE_CAPTEURS)
        suivreCapteurs(presence, maintenant);
    else if (mode == SOURCE_CARTE_AC)
        suivreCanalCarteAC(presence, maintenant);
}

void SuiviPresenceVE::suivreCapteurs(const VoieDeCharge::Presence& presence,
                                     std::chrono::steady_clock::time_point maintenant)
{
    // Any new value is recorded, but only free and occupied are reported. A pass through another
    // value makes a return to the earlier state count as a change.
    if (presence.modeDetection != etatPlace) {
        etatPlace = presence.modeDetection;
        if (etatPlace == ETAT_LIBRE || etatPlace == ETAT_OCCUPE) {
            const long instant = maintenantSecondesMur();
            // For example, wall time 1000 and valeurAgregee 940 give 60, which goes out as the
            // message's last field.
            const long changement = instant - presence.valeurAgregee;
            auto tracer = [this](const std::string& texte) {
                qDebug().noquote() << QString::fromStdString(enteteLog(tag, NIVEAU_INFO) + texte);
            };
            tracer(std::to_string(instant) + " (current timestamp)");
            tracer(std::to_string(changement) + " (last state change detection)");
            envoyer("parking", "voie:" + std::to_string(numeroVoie) +
                                   (etatPlace == ETAT_LIBRE ? ":place_libre:" : ":place_occupee:") +
                                   std::to_string(changement));
        }
    }
    // The deadline moves on even when nothing changed, so sensors are checked once per period.
    prochainControle = maintenant + PERIODE_CAPTEURS;
}

void SuiviPresenceVE::suivreCanalCarteAC(const VoieDeCharge::Presence& presence,
                                         std::chrono::steady_clock::time_point maintenant)
{
    canal = presence.canalCarteAC;
    if (canal != 1 && canal != 2) {
        journaliser(tag, NIVEAU_ERREUR,
                    "Voie " + std::to_string(numeroVoie) +
                        " - bad value for sensor channel on AC card, end");
        actif = false;
        return;
    }
    Esclave* carteAC = nullptr;
    get_esclave(&carteAC, IDENTIFIANT_CARTE_AC);
    // Written by the CAN thread; the table's cells are atomics.
    const int lecture =
        carteAC != nullptr ? carteAC->C().lire(canal - 1, REGISTRE_DETECTION) : LECTURE_INCONNUE;
    const int etat = lecture == 1 ? ETAT_OCCUPE : lecture == 0 ? ETAT_LIBRE : ETAT_INCONNU;
    if (etat == ETAT_INCONNU) {
        // Unknown is recorded silently, so the next valid reading counts as a change and is logged
        // as a first value.
        etatPlace = ETAT_INCONNU;
    } else if (etat != etatPlace) {
        qDebug().noquote() << QString::fromStdString(
            enteteLog(tag, NIVEAU_INFO) + "Voie " + std::to_string(numeroVoie) +
            " -> Vehicle detection : state " + std::to_string(lecture) +
            (etatPlace == ETAT_INCONNU ? " (first value acquired)" : ""));
        etatPlace = etat;
        // The JSON state carries the raw reading (0 or 1), not etatPlace's 1 or 2.
        envoyer("park_sensor_v1", "{\"connectorIds\":0,\"name\":\"Vehicle\",\"state\":" +
                                      std::to_string(lecture) + ",\"timestamp\":\"" +
                                      horodatageUTC() + "\"}");
    }
    prochainControle = maintenant + PERIODE_CARTE_AC;
}

void SuiviPresenceVE::envoyer(const std::string& messageId, const std::string& donnees) const
{
    GestionOCPP* ocpp = voieDeCharge->get_gestionOCPP();
    // The report is dropped and not retried, because etatPlace already holds the new state.
    if (ocpp == nullptr) {
        journaliser(tag, NIVEAU_ERREUR, "DataTransfer -> pas de gestionnaire OCPP");
        return;
    }
    ocpp->envoyer_DataTransfer(voieDeCharge, voieDeCharge->get_vendeurPDC(), messageId, donnees,
                               voieDeCharge->get_identitePDC(), TENTATIVES_MAX);
}
