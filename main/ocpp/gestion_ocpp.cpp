#include "ocpp/gestion_ocpp.h"

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "Modeles/Elements/PointDeCharges/sysmodel.h"
#include "charge_sauvegardee.h"
#include "common/log.h"
#include "gestion_contexte.h"

#include <QDebug>

#include <iostream>

GestionOCPP::GestionOCPP(GestionContexte* contexte_, ChargePointInfos* infosBorne_)
    : contexte(contexte_), infosBorne(infosBorne_)
{
    set_gestionOCPP(this);
}

GestionOCPP::~GestionOCPP()
{
    if (get_gestionOCPP() == this)
        set_gestionOCPP(nullptr);
}

void GestionOCPP::log(int niveau, const std::string& texte) const
{
    std::cout << enteteLog(tag, niveau) << texte << std::endl;
}

void GestionOCPP::arreterService()
{
    tracer_etat_service(0);
}

void GestionOCPP::tracer_etat_service(int etat)
{
    std::lock_guard<std::mutex> verrou(mutex);
    if (etat == etatService)
        return;
    const char* texte = etat == 0 ? "is now stopped" : etat == 1 ? "is now started"
                                                                  : "is in an undefined state";
    qDebug().noquote() << "OCPP messaging service" << texte;
    etatService = etat;
}

int GestionOCPP::get_etat_service() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return etatService;
}

bool GestionOCPP::get_pompeSuspendue() const
{
    return get_etat_service() != 1;
}

std::string GestionOCPP::identitePDC(unsigned voie) const
{
    std::string identite;
    if (SysModel* modele = contexte != nullptr ? contexte->get_modele() : nullptr) {
        if (PDC* pdc = modele->get_PDC(voie / 10 * 10))
            identite = pdc->get_infosOCPP()->get_identity();
    }
    if (identite.empty() && infosBorne != nullptr)
        identite = infosBorne->get_identity();
    return identite;
}

void GestionOCPP::envoyer_StopTransaction_sauvegardee(const ChargeSauvegardee& charge)
{
    Requete requete;
    requete.action = "StopTransaction";
    requete.identite = identitePDC(charge.get_voie());
    requete.transactionId = charge.get_tid();
    requete.meterStop = charge.get_meterStopArrondi();
    requete.timestamp = charge.get_timestamp();
    log(NIVEAU_ENVOYE, "StopTransaction pour identifiant: " + requete.identite +
                           " et Tid: " + std::to_string(requete.transactionId));
    std::lock_guard<std::mutex> verrou(mutex);
    file.push_back(requete);
}

std::vector<GestionOCPP::Requete> GestionOCPP::get_file() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return file;
}
