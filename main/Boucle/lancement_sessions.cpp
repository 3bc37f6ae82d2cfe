#include "Boucle/lancement_sessions.h"

#include "Configuration/temps_stationnement.h"
#include "Contexte/requetes_voies.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/sysmodel.h"
#include "Sessions/session.h"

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
            if (VoieDeCharge* voie = trouverVoie(connecteur->get_id()))
                lancerCharge(*voie, session->get_userID(),
                             texteStationnement(session->get_tempsChoisi() / 60), 0, "", force);
        }
    }
}
