/*
 * Runs a queued request from creation to its end: the constructor gives it a fresh MessageID and
 * the action "/" + operation. The pump ages its retry clock with vieillir and calls traiter, which
 * sends it through the subclass's envoyer once it is due. traiter then books the outcome that
 * envoyer left in etat. restaurer sets back the counters of a request rebuilt from the saved file,
 * and the log helpers put the charge point's prefix on each line.
 */
#include "ocpp/message_ocpp.h"

#include "Configuration/etat_global.h"
#include "Modeles/Elements/PointDeCharges/model.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "common/log.h"
#include "ocpp/gestion_ocpp.h"
#include "system/clock.h"

#include <tinyxml2.h>
#include <uuid/uuid.h>

#include <limits>

std::string prefixe_PDC(const std::string& chargeBoxIdentity)
{
    // The identity is looked up in the model on every call. An empty identity, a missing model or
    // an identity that no charge point carries all give the blank prefix.
    if (!chargeBoxIdentity.empty()) {
        if (SysModel* modele = get_model()) {
            if (PDC* pdc = modele->get_PDCParIdentite(chargeBoxIdentity))
                return "[PDC " + pdc->get_infosOCPP()->get_numeroTexte() + "]";
        }
    }
    return "[     ]";
}

time_t secondes_station()
{
    return std::chrono::system_clock::to_time_t(plateforme::horloge().wall());
}

std::string texte_heure_locale(time_t t)
{
    return formaterDateLocale(static_cast<long>(t), "%d/%m/%Y %H:%M:%S(%z)");
}

namespace {

// A new unique identifier, in its 36-character text form: the request's MessageID.
std::string nouvel_uuid()
{
    uuid_t valeur;
    uuid_generate(valeur);
    // 37 bytes hold the 36 characters of the text form and the terminating zero.
    char texte[37] = {};
    uuid_unparse(valeur, texte);
    return texte;
}

}  // namespace

MessageOCPP::MessageOCPP(int priorite_, const std::string& chargeBoxIdentity_,
                         const std::string& url_, uint32_t nombreTentativesMax_,
                         uint32_t interval_, RappelOCPP ok, RappelOCPP echec_, void* demandeur_,
                         GestionOCPP* gestion_, const std::string& operation)
    : priorite(priorite_), chargeBoxIdentity(chargeBoxIdentity_), url(url_),
      nombreTentativesMax(nombreTentativesMax_), interval(interval_), rappel_ok(ok),
      rappel_echec(echec_), demandeur(demandeur_), gestion(gestion_), uuid(nouvel_uuid()),
      action("/" + operation)
{
}

void MessageOCPP::renouveler_uuid()
{
    uuid = nouvel_uuid();
}

std::string MessageOCPP::texte_requete() const
{
    return {};
}

void MessageOCPP::sauvegarder_champs(tinyxml2::XMLElement&) const {}

void MessageOCPP::restaurer(const std::string& uuid_, int priorite_, uint32_t numeroTentative_,
                            uint32_t nombreTentativesMax_, uint32_t interval_,
                            uint32_t intervalEcoule_)
{
    uuid = uuid_;
    priorite = priorite_;
    numeroTentative = numeroTentative_;
    nombreTentativesMax = nombreTentativesMax_;
    interval = interval_;
    intervalEcoule = intervalEcoule_;
}

void MessageOCPP::traiter()
{
    if (est_termine())
        return;
    // Only a request in a_envoyer is sent. One left in echec by an earlier pass is not sent again
    // until raz_etat puts it back to a_envoyer, and one en_cours is never sent twice.
    if (est_du() && etat == a_envoyer) {
        etat = en_cours;
        envoyer();
    }
    // Books the state that envoyer left. The retry clock restarts from 0 so the next attempt waits
    // a full interval. echec counts the attempt; echec_immediat only turns into echec, without
    // counting it in this pass.
    switch (etat) {
    case termine:
        intervalEcoule = 0;
        break;
    case echec_immediat:
        intervalEcoule = 0;
        etat = echec;
        break;
    case echec:
        tentative_suivante();
        intervalEcoule = 0;
        break;
    case a_envoyer:
    case en_cours:
        break;
    }
}

bool MessageOCPP::est_termine() const
{
    // A limit of 0 means no limit. Example: with a limit of 3, attempts 1, 2 and 3 run, and
    // numeroTentative 4 ends the request.
    return etat == termine || (nombreTentativesMax != 0 && numeroTentative > nombreTentativesMax);
}

void MessageOCPP::vieillir(uint32_t secondes)
{
    // The first test keeps the addition from wrapping: near the top of the range the clock
    // restarts at 0. Otherwise it grows only while below the interval. Example: interval 30,
    // elapsed 25, plus 10 gives 35, and later calls leave it at 35.
    if (intervalEcoule >= std::numeric_limits<uint32_t>::max() - secondes)
        intervalEcoule = 0;
    else if (intervalEcoule < interval)
        intervalEcoule += secondes;
}

void MessageOCPP::tentative_suivante()
{
    // The count stops at UINT32_MAX - 1, so it never wraps back to 0.
    if (numeroTentative < std::numeric_limits<uint32_t>::max() - 1)
        ++numeroTentative;
}

ClientSoapOCPP& MessageOCPP::client() const
{
    // gestion must be set before this is used: a request rebuilt from the saved file gets its
    // manager through set_gestion_ocpp.
    return *gestion->get_client();
}

void MessageOCPP::tracer(int niveau, const std::string& texte) const
{
    journaliser(nom, niveau, prefixe_PDC(chargeBoxIdentity) + texte);
}

void MessageOCPP::tracer_ok() const
{
    tracer(NIVEAU_INFO, "[" + get_type() + "] - OK  - " + texte_requete());
}
