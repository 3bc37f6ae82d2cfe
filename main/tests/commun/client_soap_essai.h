#pragma once
// A central system calling the station's SOAP server, for the tests and the benchmark: the npm
// `soap` caller of tools/ocpp_schema_peer (soap_peer.js, session mode) built from the charge
// point's service description (NODE_EXECUTABLE, SOAP_PEER_SCRIPT and CP_WSDL name the program,
// the script and the description). Calls are sent at once and may run in parallel; each answer
// is read on a thread of its own and waited for by its id.

#include "attente_essai.h"
#include "lancer_programme.h"

#include <json/json.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

// A JSON object of those fields, for the requests given to the caller.
inline Json::Value objet(std::initializer_list<std::pair<const char*, Json::Value>> champs)
{
    Json::Value v(Json::objectValue);
    for (const auto& [cle, valeur] : champs)
        v[cle] = valeur;
    return v;
}

class ClientSoapEssai {
public:
    explicit ClientSoapEssai(const std::string& url)
    {
        int sortie[2];
        int entreeTube[2];
        if (::pipe2(sortie, O_CLOEXEC) != 0 || ::pipe2(entreeTube, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        pid = lancerProgramme({NODE_EXECUTABLE, SOAP_PEER_SCRIPT, "session", "--wsdl", CP_WSDL,
                               "--url", url},
                              [&](posix_spawn_file_actions_t& actions) {
                                  posix_spawn_file_actions_adddup2(&actions, sortie[1], STDOUT_FILENO);
                                  posix_spawn_file_actions_adddup2(&actions, entreeTube[0],
                                                                   STDIN_FILENO);
                              });
        if (pid < 0)
            throw std::runtime_error("spawn");
        ::close(sortie[1]);
        ::close(entreeTube[0]);
        entree = entreeTube[1];
        lecteur = std::thread([this, fd = sortie[0]] { lire(fd); });
    }
    ~ClientSoapEssai()
    {
        ::close(entree);
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        lecteur.join();
    }
    ClientSoapEssai(const ClientSoapEssai&) = delete;
    ClientSoapEssai& operator=(const ClientSoapEssai&) = delete;

    // Sends a call ({"action", "args", "identity", "header", "messageId"}); its id.
    int envoyer(Json::Value appel)
    {
        std::lock_guard<std::mutex> verrou(mutex);
        const int id = ++dernierId;
        appel["id"] = id;
        Json::StreamWriterBuilder ecrivain;
        ecrivain["indentation"] = "";
        const std::string ligne = Json::writeString(ecrivain, appel) + "\n";
        if (::write(entree, ligne.data(), ligne.size()) != static_cast<ssize_t>(ligne.size()))
            throw std::runtime_error("soap client input");
        return id;
    }
    // The answer of that call; a null value when none came within the limit.
    Json::Value attendre(int id, std::chrono::milliseconds limite = std::chrono::seconds(30))
    {
        Json::Value reponse;
        attendreQue(
            [&] {
                std::lock_guard<std::mutex> verrou(mutex);
                auto it = reponses.find(id);
                if (it == reponses.end())
                    return false;
                reponse = it->second;
                return true;
            },
            limite);
        return reponse;
    }
    // One call and its answer.
    Json::Value appeler(const std::string& action, const Json::Value& args,
                        const std::string& identite, const std::string& entete = "cp")
    {
        Json::Value appel;
        appel["action"] = action;
        appel["args"] = args;
        appel["identity"] = identite;
        appel["header"] = entete;
        return attendre(envoyer(appel));
    }

private:
    void lire(int fd)
    {
        std::string tampon;
        char bloc[4096];
        ssize_t n;
        while ((n = ::read(fd, bloc, sizeof bloc)) > 0) {
            tampon.append(bloc, static_cast<size_t>(n));
            size_t fin;
            while ((fin = tampon.find('\n')) != std::string::npos) {
                const std::string ligne = tampon.substr(0, fin);
                tampon.erase(0, fin + 1);
                Json::Value v;
                std::string erreurs;
                std::istringstream flux(ligne);
                Json::CharReaderBuilder lecteurJson;
                if (Json::parseFromStream(lecteurJson, flux, &v, &erreurs) && v.isMember("id")) {
                    std::lock_guard<std::mutex> verrou(mutex);
                    reponses[v["id"].asInt()] = v;
                }
            }
        }
        ::close(fd);
    }

    pid_t pid = -1;
    int entree = -1;
    std::thread lecteur;
    std::mutex mutex;
    int dernierId = 0;
    std::map<int, Json::Value> reponses;
};
