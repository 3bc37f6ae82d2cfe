#include "Boucle/lancement_sessions.h"

#include "Configuration/temps_stationnement.h"
#include "Contexte/requetes_voies.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/sysmodel.h"
#include "Sessions/session.h"
#include "common/log.h"

void lancerSessionsConfirmees(const SysModel& modele)
{
    for (PDC* pdc : modele.get_PDCs()) {
        for (Connecteur* connecteur : pdc->get_enfants()) {
            if (connecteur == nullptr)
                continue;
            Session* session = connecteur->get_session();
            if (!session->pretPourLancement())
                continue;
            session->notifierLancement();
            // The charge restart opens its sessions as resumed: their start is forced.
            const bool force = session->estReprise();
            // The time the user picked on the screens limits the charge; a session without one
            // (the charge restart, a remote start, a time the screens set themselves) gets its
            // lane's longest time.
            VoieDeCharge* voie = trouverVoie(connecteur->get_id());
            if (voie == nullptr)
                continue;
            if (!lancerCharge(*voie, session->get_userID(),
                              texteStationnement(session->get_tempsChoisi() / 60), 0, "", force)) {
                // Whoever opened the session, the charge will not come: left open, it would hold
                // the connector (every later start finds a session there) and the service's
                // share of the grid until the next reboot.
                journaliser(session->get_tag(), NIVEAU_ATTENTION,
                            session->prefixeReference() + "lancement refusé par la voie " +
                                std::to_string(connecteur->get_id()) + " -> fermeture");
                session->demanderFermeture();
            }
        }
    }
}
