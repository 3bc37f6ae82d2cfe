#pragma once
// What the tests of the SOAP transport share: the OCPP-J transport's fixture (station root, test
// clock, captured lines, outcomes) with a SOAP manager listening on a free port, and the npm soap
// peers built from the published service descriptions (soap_peer.js).
#include "OcppSoapManager.h"
#include "transport_support.h"

#include <fstream>

inline std::string Wsdl(const std::string& service, const char* version = "1.6")
{
    return std::string(TIDEWIRE_WSDL_DIR) + "/OCPP_" + service + "Service_" + version + ".wsdl";
}

class SoapTransport : public Transport {
protected:
    // The SOAP manager of `protocol`, listening on a free port, started with the handlers given.
    OcppSoapManager* StartSoap(e_OcppProtocol protocol = OCPP16_SOAP,
                               const std::map<std::string, OcppManager::t_InCallbackParameters>& handlers = {})
    {
        auto* manager = dynamic_cast<OcppSoapManager*>(GetOcppManagerInstance(protocol));
        manager->SetSoapServerListenPort(0);
        for (const auto& [action, handler] : handlers)
            manager->SetCallbackParameters(action, &handler);
        EXPECT_EQ(manager->Init(), 1);
        return manager;
    }

    // A soap central system of the 1.6 (or 1.5) description, scripted by the file `script_`.
    std::unique_ptr<CentralSystem> Central(const char* version = "1.6", const std::vector<std::string>& more = {})
    {
        std::vector<std::string> options{"central", "--wsdl", Wsdl("CentralSystem", version), "--script", script_};
        options.insert(options.end(), more.begin(), more.end());
        return std::make_unique<CentralSystem>(options, SOAP_PEER_SCRIPT);
    }
    void Script(const std::string& json) { std::ofstream(script_) << json; }

    // The soap client of the charge point's description calling the manager's server; one answer
    // per call, each a JSON line.
    std::vector<Json::Value> Call(const std::string& calls, const char* version = "1.6", const std::string& identity = "CP1")
    {
        const std::string url = "http://127.0.0.1:" +
                                std::to_string(dynamic_cast<OcppSoapManager*>(OcppManager::m_pOcppManager)->GetListenPort()) +
                                "/";
        const std::string output = CentralSystem::RunScript({SOAP_PEER_SCRIPT, "call", "--wsdl", Wsdl("ChargePoint", version),
                                                             "--url", url, "--identity", identity, "--calls", calls});
        std::vector<Json::Value> answers;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);)
            answers.push_back(Payload(line));
        return answers;
    }

    std::string script_ = root_.path() + "/script.json";
};
