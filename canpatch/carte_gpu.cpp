/*
 * Implements the power unit: two declared receptions whose decoders cast the owner pointer back to
 * CarteGPU and feed four setters, each of which acts only when its value changes.
 */
#include "carte_gpu.h"

#include "carte_dc.h"
#include "console.h"

// Carte_CAN takes the owner first, unlike the order of this constructor's parameters.
CarteGPU::CarteGPU(const std::string& uuid, MessagerieCAN* bus, uint8_t adresse,
                   Environnement* proprietaire)
    : Carte_CAN(proprietaire, uuid, bus, adresse)
{
}

void CarteGPU::declarer_receptions()
{
    declarer(BASE_RECEPTION, CODE_IDENTITE, &CarteGPU::decoder_identite);
    declarer(BASE_RECEPTION, CODE_RADIATEUR, &CarteGPU::decoder_radiateur);
}

void CarteGPU::sur_perte_communication()
{
    emit event_dft_defaut_communication(true, uuid());
}

void CarteGPU::sur_retour_communication()
{
    emit event_dft_defaut_communication(false, uuid());
}

void CarteGPU::slot_can_send_commande(u_int16_t, u_int16_t)
{
    // The tool sends nothing to the power unit.
}

void CarteGPU::set_version(u_int16_t valeur)
{
    // version_ starts at 0, so a board reporting version 0 is never logged.
    if (valeur == version_)
        return;
    version_ = valeur;
    ecrireConsole(uuid(), CONSOLE_ATTENTION, "numéro de version: " + hexa4(valeur));
}

void CarteGPU::set_revision(u_int16_t valeur)
{
    if (valeur == revision_)
        return;
    revision_ = valeur;
    ecrireConsole(uuid(), CONSOLE_ATTENTION, "numéro de révision: " + hexa4(valeur));
}

void CarteGPU::set_temperature_radiateur_1(int16_t valeur)
{
    if (valeur == temperature_radiateur_1_)
        return;
    temperature_radiateur_1_ = valeur;
    emit event_maj_temperature_radiateur_1(valeur);
}

void CarteGPU::set_rapport_cyclique(u_int8_t valeur)
{
    if (valeur == rapport_cyclique_)
        return;
    rapport_cyclique_ = valeur;
    emit event_maj_rapport_cyclique(valeur);
}

void CarteGPU::decoder_identite(GestionnaireCAN*, TrameCAN_Recue* trame, void* carte)
{
    const uint8_t* d = trame->donnees;
    auto* gpu = static_cast<CarteGPU*>(carte);
    gpu->set_octet_vie(d[0]);
    // Bytes 2 and 3 are read big-endian, and byte 1 is not used. For example, 0x01 and 0x2A give
    // 0x012A, logged as 012a.
    gpu->set_version(static_cast<u_int16_t>(d[2] << 8 | d[3]));
    gpu->set_revision(static_cast<u_int16_t>(d[4] << 8 | d[5]));
}

void CarteGPU::decoder_radiateur(GestionnaireCAN*, TrameCAN_Recue* trame, void* carte)
{
    const uint8_t* d = trame->donnees;
    auto* gpu = static_cast<CarteGPU*>(carte);
    // The cast keeps the sign: bytes 0xFF and 0xF6 give 0xFFF6, read as -10.
    gpu->set_temperature_radiateur_1(static_cast<int16_t>(d[2] << 8 | d[3]));
    gpu->set_rapport_cyclique(d[4]);
}
