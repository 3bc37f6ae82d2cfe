#include "Contexte/suivi_statut_notif.h"

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Contexte/voiedecharge.h"
#include "Esclaves/esclave.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/connector_group.h"
#include "Modeles/Elements/PointDeCharges/unitedecontrole.h"
#include "common/log.h"
#include "Cartes/gestion_defauts.h"
#include "ocpp/gestion_ocpp.h"
#include "system/clock.h"

namespace {

// The information text of the status: the master codes of the station's active faults for a
// faulted connector, and for an unavailable one while some fault is active. A connector taken
// out of service while nothing is wrong (the central system's Inoperative) is not an error: its
// text stays empty, so it goes out with NoError. Empty as well without a fault manager.
std::string texteDefautsActifs(const VoieDeCharge& voie, int statut)
{
    if (statut != STATUT_EN_DEFAUT && statut != STATUT_INDISPONIBLE)
        return std::string();
    const Esclave* carte = voie.get_carte();
    GestionDefauts* defauts = carte != nullptr ? carte->get_gestionDefauts() : nullptr;
    if (defauts == nullptr)
        return std::string();
    std::string texte = defauts->getMasterCode_pourDefautsActifs();
    if (statut == STATUT_INDISPONIBLE && texte == GestionDefauts::AUCUN_DEFAUT)
        texte.clear();
    return texte;
}


}  // namespace

SuiviStatutNotif::SuiviStatutNotif(VoieDeCharge* voie)
    : voieDeCharge(voie),
      statutEnvoye(voie->restaurerStatut()),
      statutCandidat(voie->get_statutConnecteur()),
      depuis(plateforme::horloge().monotonic())
{
}

SuiviStatutNotif::Notification SuiviStatutNotif::notificationPour(int statut,
                                                                  const std::string& texteDefauts)
{
    Notification n;
    switch (statut) {
    case STATUT_DISPONIBLE: n.statut = "Available"; break;
    case STATUT_RESERVE: n.statut = "Reserved"; break;
    case STATUT_INDISPONIBLE:
        n.statut = "Unavailable";
        n.info = texteDefauts;
        break;
    case STATUT_EN_DEFAUT:
        n.statut = "Faulted";
        n.info = texteDefauts;
        break;
    case STATUT_EN_CHARGE: n.statut = "Charging"; break;
    case STATUT_PREPARATION: n.statut = "Preparing"; break;
    case STATUT_PAUSE_EVSE: n.statut = "SuspendedEVSE"; break;
    case STATUT_PAUSE_EV: n.statut = "SuspendedEV"; break;
    case STATUT_FIN_DE_CHARGE: n.statut = "Finishing"; break;
    default: n.statut = "Unavailable"; break;  // OCCUPE among them
    }
    n.codeErreur = n.info.empty() ? "NoError" : "OtherError";
    return n;
}

int SuiviStatutNotif::statutPourDisponible()
{
    Connecteur* connecteur = voieDeCharge->get_connecteur();
    if (connecteur == nullptr)
        return STATUT_DISPONIBLE;
    ConnectorStatusGroup* groupe = connecteur->get_groupeStatut();
    int statut = groupe != nullptr && groupe->actualiser() ? STATUT_PREPARATION : STATUT_DISPONIBLE;
    occupe = false;
    const ChargePointInfos* infos = get_infosBorne();
    const int enCours = voieDeCharge->get_nombreVehiculesPresents();
    if (infos != nullptr && enCours >= 0 &&
        static_cast<uint32_t>(enCours) >= infos->get_concurrent_charges_max())
        statut = STATUT_PREPARATION;
    return statut;
}

int SuiviStatutNotif::statutVu()
{
    const int statut = voieDeCharge->get_statutConnecteur();
    if (statut == STATUT_DISPONIBLE)
        return statutPourDisponible();
    occupe = estStatutOccupe(statut);
    return statut;
}

void SuiviStatutNotif::actualiser()
{
    const auto maintenant = plateforme::horloge().monotonic();
    if (voieDeCharge->get_statusNotificationDemandee()) {
        voieDeCharge->demanderStatusNotification(false);
        statutCandidat = statutVu();
        depuis = maintenant;
        statutEnvoye = statutCandidat;
        notifier();
        return;
    }
    if (changementEnAttente && maintenant < depuis + delai)
        return;
    const int v = statutVu();
    if (changementEnAttente) {
        changementEnAttente = false;
        // A status that changed again during its wait is not reported: the next step starts a
        // new wait for it.
        if (statutCandidat == v) {
            statutEnvoye = statutCandidat;
            notifier();
        }
        return;
    }
    if (statutEnvoye == v)
        return;
    changementEnAttente = true;
    statutCandidat = v;
    depuis = maintenant;
}

void SuiviStatutNotif::notifier()
{
    const Notification n =
        notificationPour(statutCandidat, texteDefautsActifs(*voieDeCharge, statutCandidat));
    GestionOCPP* ocpp = voieDeCharge->get_gestionOCPP();
    if (ocpp == nullptr) {
        // Not saved either: the status file must only hold a status that was reported.
        journaliser(voieDeCharge->get_tag(), NIVEAU_ERREUR,
                    "StatusNotification -> pas de gestionnaire OCPP");
        return;
    }
    ocpp->envoyer_StatusNotification(voieDeCharge, voieDeCharge->get_connecteurOCPP(), n.statut, n.codeErreur,
                                     n.info, voieDeCharge->get_identitePDC(),
                                     voieDeCharge->get_vendeurPDC());
    voieDeCharge->sauvegarderStatut(statutEnvoye);
}
