#pragma once
// A scripted energy-management service on loopback for the session tests: answers each request
// with the reply the test chose for its command, records the requests, and can stay mute
// (connections closed without a reply, as an unreachable service). The service's pushes to a
// session's set-point server go through the service's own client (EVSEClient).

#include "Configuration/configuration_produit.h"
#include "baycall/evse_client.h"
#include "messway/ipc_json_base.h"
#include "messway/ipc_server.h"

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The connectivity map of a station root under which the model's sessions serve the station's
// own address (eth0, or loopback without it) and reach the service there, where its pushes come
// from too.
inline std::string connectiviteEssai()
{
    return ConfigurationProduit::instance().get_adresseEthernet() != "127.0.0.1"
               ? "ems=eth0\neth=eth0\n"
               : "ems=lo\neth=lo\n";
}

class ServiceEMSEssai {
public:
    ServiceEMSEssai()
    {
        // Every address of the machine: the sessions reach it at their "ems" address.
        serveur.Init(0);
        reponses[1] = "{\"cmd_id\":1,\"session_ref\":\"R1\",\"status\":1}";
        reponses[2] = "{\"cmd_id\":2,\"status\":1}";
        reponses[3] = "{\"cmd_id\":3,\"status\":1}";
        reponses[4] = "{\"cmd_id\":4,\"enabled\":true,\"status\":1}";
        fil = std::thread([this] { servir(); });
    }
    ~ServiceEMSEssai()
    {
        serveur.Shutdown();
        fil.join();
    }
    int port() const { return serveur.GetPort(); }
    void repondre(int cmdId, const std::string& reponse)
    {
        std::lock_guard<std::mutex> garde(verrou);
        reponses[cmdId] = reponse;
    }
    void rendreMuet(bool oui)
    {
        std::lock_guard<std::mutex> garde(verrou);
        muet = oui;
    }
    // The requests received with that command, oldest first.
    std::vector<Json::Value> requetes(int cmdId) const
    {
        std::lock_guard<std::mutex> garde(verrou);
        std::vector<Json::Value> choisies;
        for (const Json::Value& r : recues)
            if (r["cmd_id"].asInt() == cmdId)
                choisies.push_back(r);
        return choisies;
    }
    // Pushes set-points to a session's server as the service does; the reply's status.
    static int pousser(int port, const std::string& ref, int courant,
                       const std::string& adresse = "127.0.0.1")
    {
        EVSEClient client;
        EVSEMaxSetpoints consignes{courant, 0};
        return client.SetMaxSetpoints(consignes, ref, port, adresse);
    }

private:
    void servir()
    {
        int connexion = -1;
        while (serveur.WaitClientConnection(connexion) >= 0) {
            std::string requete;
            if (IpcServer::GetDataFromClient(connexion, requete, 5) > 0) {
                Json::Value json;
                std::string reponse;
                bool silence = false;
                {
                    std::lock_guard<std::mutex> garde(verrou);
                    silence = muet;
                    if (messway::ParseJson(requete, json) && json.isObject()) {
                        recues.push_back(json);
                        reponse = reponses[json["cmd_id"].asInt()];
                    }
                }
                if (!silence)
                    IpcServer::SendDataToClient(connexion, reponse, 5);
            }
            IpcServer::CloseClientConnection(connexion);
        }
    }

    IpcServer serveur;
    mutable std::mutex verrou;
    std::map<int, std::string> reponses;
    std::vector<Json::Value> recues;
    bool muet = false;
    std::thread fil;
};
