/*
 * Decodes one JSON request of the energy-management service, applies or answers it against the
 * session record and writes the compact JSON reply. Process checks in order the JSON text, the
 * presence and integer type of cmd_id, the command's members and then the session reference. The
 * first check that fails picks the error reply through the two Generate functions, and
 * reponseErreur builds the three-member object both use.
 */
#include "Sessions/evse_request.h"

#include "Sessions/evse.h"
#include "Sessions/journal_evse.h"
#include "messway/ipc_json_base.h"

#include <iostream>

namespace {

#define JOURNAL(fonction, niveau, ...) journalEVSE("EVSERequest", fonction, niveau, __VA_ARGS__)

enum Commande { kConsignes = 1, kStatut = 2 };

// False, leaving valeur untouched, when the member is missing or not convertible; asInt is reached
// only after the check.
bool lireEntier(const Json::Value& requete, const char* nom, int& valeur)
{
    if (!requete.isMember(nom) || !requete[nom].isConvertibleTo(Json::intValue))
        return false;
    valeur = requete[nom].asInt();
    return true;
}

bool lireTexte(const Json::Value& requete, const char* nom, std::string& valeur)
{
    if (!requete.isMember(nom) || !requete[nom].isConvertibleTo(Json::stringValue))
        return false;
    valeur = requete[nom].asString();
    return true;
}

Json::Value reponseErreur(int cmdId, int statut, int code)
{
    Json::Value objet(Json::objectValue);
    objet["cmd_id"] = cmdId;
    objet["status"] = statut;
    objet["error_code"] = code;
    return objet;
}

}  // namespace

int EVSERequest::Process(ServeurEVSE* record, const std::string& requete, std::string& reponse)
{
    JOURNAL("Process", LOG_INFO, "Request: %s", requete.c_str());
    Json::Value racine;
    if (!messway::ParseJson(requete, racine)) {
        JOURNAL("Process", LOG_ERR, "Cannot decode request JSON data !");
        GenerateSyntaxErrorResponse(0, 0, reponse);
        return -1;
    }
    const Json::Value& json = racine;
    // A JSON value that is not an object (an array, a number) gets the same reply as a missing
    // cmd_id: cmd_id 0, status 5, error 1.
    if (!json.isObject() || !json.isMember("cmd_id")) {
        JOURNAL("Process", LOG_ERR, "Cannot find field 'cmd_id' in request !");
        GenerateSyntaxErrorResponse(0, 1, reponse);
        return -1;
    }
    int cmdId = 0;
    if (!lireEntier(json, "cmd_id", cmdId)) {
        JOURNAL("Process", LOG_ERR, "Cannot get valid command ID in request !");
        GenerateSyntaxErrorResponse(0, 1, reponse);
        return -1;
    }
    Json::Value servie(Json::objectValue);
    std::string ref;
    if (cmdId == kConsignes) {
        int courant = 0;
        int puissance = 0;
        // All three members are read before anything is stored, so a request missing one changes
        // no set-point.
        if (!lireEntier(json, "max_current", courant) || !lireEntier(json, "max_power", puissance) ||
            !lireTexte(json, "session_ref", ref)) {
            GenerateSyntaxErrorResponse(kConsignes, 2, reponse);
            return -1;
        }
        // Compared with the reference of the session now open: a request for an earlier session
        // gets status 4, error 1, and its set-points are dropped.
        if (ref != record->get_session_ref()) {
            JOURNAL("Process", LOG_ERR, "Session is not active anymore !");
            GenerateEVSEErrorResponse(kConsignes, 1, reponse);
            return -1;
        }
        // Raises the flag the session takes on its next pass, even for a grant of 0.
        record->recevoirConsignes(courant, puissance);
        JOURNAL("Process", LOG_INFO, "Setpoints have been received!");
        JOURNAL("Process", LOG_INFO, "    Max current = %d", courant);
        JOURNAL("Process", LOG_INFO, "    Max power = %d", puissance);
        std::cout << ("Setpoints have been received!\n    Max current = " +
                      std::to_string(courant) + "\n    Max power = " + std::to_string(puissance) +
                      "\n")
                  << std::flush;
        servie["cmd_id"] = kConsignes;
        servie["status"] = 1;
    } else if (cmdId == kStatut) {
        if (!lireTexte(json, "session_ref", ref)) {
            GenerateSyntaxErrorResponse(kStatut, 2, reponse);
            return -1;
        }
        if (ref != record->get_session_ref()) {
            JOURNAL("Process", LOG_ERR, "Session is not active anymore !");
            GenerateEVSEErrorResponse(kStatut, 1, reponse);
            return -1;
        }
        // The configuration is copied once under the record's lock, so its members come from one
        // StartSession. The measured values and set-points are read one by one and may come from
        // different moments.
        const EVSESessionConf c = record->get_configuration();
        servie["charge_mode"] = c.charge_mode;
        servie["cmd_id"] = kStatut;
        servie["ev_current"] = record->get_ev_current();
        servie["ev_voltage"] = record->get_ev_voltage();
        servie["max_current"] = c.max_current;
        servie["max_current_setpoint"] = record->get_max_current_setpoint();
        servie["max_power_setpoint"] = record->get_max_power_setpoint();
        // Written as 64-bit integers, whatever the field's own type.
        servie["min_charging_time"] = Json::Int64{c.min_charging_time};
        servie["min_current"] = c.min_current;
        servie["phase_id"] = c.phase_id;
        servie["status"] = 1;
        servie["user_parking_time"] = Json::Int64{c.user_parking_time};
    } else {
        GenerateSyntaxErrorResponse(0, 1, reponse);
        return -1;
    }
    reponse = messway::WriteCompact(servie);
    JOURNAL("Process", LOG_INFO, "Response: %s", reponse.c_str());
    return 1;
}

// Status 5 with the given command and error code; the cmd_id is 0 when no valid command was read.
void EVSERequest::GenerateSyntaxErrorResponse(int cmdId, int codeErreur, std::string& reponse)
{
    reponse.clear();
    reponse = messway::WriteCompact(reponseErreur(cmdId, 5, codeErreur));
    JOURNAL("GenerateSyntaxErrorResponse", LOG_ERR, "Syntax error response: %s", reponse.c_str());
}

// Status 4: the request was well formed, but the session does not serve it.
void EVSERequest::GenerateEVSEErrorResponse(int cmdId, int codeErreur, std::string& reponse)
{
    reponse.clear();
    reponse = messway::WriteCompact(reponseErreur(cmdId, 4, codeErreur));
    JOURNAL("GenerateEVSEErrorResponse", LOG_ERR, "EVSE Module error response: %s", reponse.c_str());
}
