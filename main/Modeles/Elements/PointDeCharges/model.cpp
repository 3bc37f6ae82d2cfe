/*
 * Builds the station's charge points once. Each of the two AC sides gets a display, LED, hatch and
 * status group, plus a charge point with an EF socket and a mode-3 socket served by board "ac0".
 * One DC charge point then gets CHAdeMO and Combo connectors on board "dc0" under a DC status
 * group. Each connector is linked to its board and data group before it joins its groups.
 */
#include "Modeles/Elements/PointDeCharges/model.h"

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Contexte/Elements/Actuators/Hatches/side_hatch.h"
#include "Contexte/Elements/Indicators/LEDs/led_panel.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/connector_group.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "Sessions/session.h"
#include "quenvarutils/quenvarutils.h"

namespace {

// Chevrons of the screens' icon font (U+F053, U+F054), in UTF-8.
const char* const ICONES_COTES[] = {"\xEF\x81\x93", "\xEF\x81\x94"};

bool cablesAttaches(int cote)
{
    const ChargePointInfos* infos = get_infosBorne();
    if (infos == nullptr)
        return true;  // the record's default
    // Side 1 reads the first charge point's setting; any other side reads the second's.
    return cote == 1 ? infos->get_SetChargepoint1CablesAsAttached()
                     : infos->get_SetChargepoint2CablesAsAttached();
}

void lierCarte(Connecteur& c, const std::string& carte, unsigned groupe)
{
    c.get_carteLiee().set_uuid(carte);
    c.get_carteLiee().set_datagroup(groupe);
}

}  // namespace

void Model::construire()
{
    for (int cote = 1; cote <= 2; ++cote) {
        ConnectorDisplayGroup* affichage = creerGroupeAffichage();
        affichage->set_icone(ICONES_COTES[cote - 1]);
        ConnectorACBoardLEDGroup* led = creerGroupeLEDACEtendu();
        led->configurer("ac0", static_cast<unsigned>(cote));
        ConnectorSideHatchGroup* trappe = creerGroupeTrappe();
        trappe->configurer("ac0", static_cast<unsigned>(cote));
        ConnectorStatusGroup* statut = creerGroupeStatut();
        PDC* pdc = creerPDC();

        PhaseId phase = 0;
        // The grid phase is given to sessions only when this lookup returns 1.
        const bool phaseConnue = QuenvarUtils_GetGridPhaseId(cote == 1 ? 1 : 0, phase) == 1;
        const bool attaches = cablesAttaches(cote);
        // This is the data group, the row of the board's register tables: side 1 uses row 0 and
        // side 2 uses row 1.
        const unsigned groupe = static_cast<unsigned>(cote - 1);

        // Board, cable, screen; the grid phase and the four groups last.
        auto terminer = [&](Connecteur& c) {
            if (phaseConnue)
                c.get_session()->set_phaseReseau(phase);
            led->ajouterConnecteur(&c);
            trappe->ajouterConnecteur(&c);
            statut->ajouterConnecteur(&c);
            affichage->ajouterConnecteur(&c);
        };
        // When a creation returns null, that connector is skipped, but the side's groups still
        // exist.
        if (Connecteur* ef = pdc->creerConnecteurEF()) {
            lierCarte(*ef, "ac0", groupe);
            ef->get_cables().get_cableVehicule().set_attache(attaches);
            // Counting in nombreMD3Utilises requires a vehicle cable that can detect plugging, and
            // this sets it for the EF socket.
            ef->get_cables().get_cableVehicule().set_peutDetecterBranchement(true);
            ef->get_infosEcran().set_affiche(true);
            terminer(*ef);
        }
        if (Connecteur* md3 = pdc->creerConnecteurMD3Type2()) {
            lierCarte(*md3, "ac0", groupe);
            md3->get_cables().get_cableVehicule().set_attache(attaches);
            md3->get_infosEcran().set_affiche(true);
            md3->get_infosEcran().set_icone(ICONE_AC_TYPE3, 2);
            terminer(*md3);
        }
    }

    ConnectorStatusGroup* statutDC = creerGroupeStatutDC();
    PDC* pdc = creerPDC();
    pdc->get_infosOCPP()->raz();
    Connecteur* chademo = pdc->creerConnecteurCHADEMO();
    Connecteur* combo = pdc->creerConnecteurCOMBO();
    // Rows go in order to the connectors that were created. If both exist, CHAdeMO gets 0 and
    // Combo gets 1; if CHAdeMO is missing, Combo gets row 0.
    unsigned groupe = 0;
    for (Connecteur* c : {chademo, combo}) {
        if (c == nullptr)
            continue;
        lierCarte(*c, "dc0", groupe++);
        c->get_cables().get_cableVehicule().set_attache(false);
        // DC connectors stay off the screens and join no display, LED or hatch group.
        c->get_infosEcran().set_affiche(false);
        statutDC->ajouterConnecteur(c);
    }
}
