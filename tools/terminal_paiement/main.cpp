// terminal_paiement: plays the contactless payment terminal for the station's payment gateway.
//
// Listens on 127.0.0.1 (port 0 by default, or --port N) and prints "listening on port N". Each
// connection carries one framed JSON request, {"cmd": ..., "payment": n, ...}, and gets the answer
// of the behaviour set for its command; every request is printed as
// "request <cmd> payment=<n> amount_cents=<c> reference=<r>" before it is answered.
//
// Standard input sets the behaviours, one line each, "<cmd> <behaviour>":
//   ok            success, with the command's texts (the default)
//   error <n>     the terminal error n (6 session not existing, 8 time-out, 9 refused ...)
//   silent        no answer: the connection stays open until the gateway gives up
//   late <ms>     success after that many milliseconds
//   held          success once the line "release" comes (a test then decides, on its own
//                 clock, when the terminal answers)
//   malformed     an answer that is not JSON
// and "card <text>" sets the card number answered (payBail's "card", readCardUID's "uid");
// "release" lets every held answer go; each line is acknowledged with "set <line>"; "quit" ends
// the program.

#include "messway/ipc_server.h"

#include <json/reader.h>
#include <json/writer.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Comportement {
    std::string genre = "ok";
    int valeur = 0;
};

std::mutex verrou;
std::map<std::string, Comportement> comportements;
std::string carte = "4970100000001234";
int transactions = 0;
// Each "release" adds one; a held answer goes once the count has moved since it was held.
int liberations = 0;
std::condition_variable liberation;
// Readable once main closes its other end at the end, so connections held open unanswered end
// too: every connection's thread is joined before the globals above are destroyed.
int finLecture = -1;

void dire(const std::string& ligne)
{
    std::lock_guard<std::mutex> garde(verrou);
    std::cout << ligne << std::endl;
}

std::string ecrire(const Json::Value& v)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

void lireCommandes(IpcServer& serveur)
{
    std::string ligne;
    while (std::getline(std::cin, ligne)) {
        std::istringstream mots(ligne);
        std::string cmd;
        std::string genre;
        mots >> cmd >> genre;
        if (cmd == "quit")
            break;
        if (cmd.empty())
            continue;
        {
            std::lock_guard<std::mutex> garde(verrou);
            if (cmd == "release") {
                ++liberations;
                liberation.notify_all();
            } else if (cmd == "card") {
                carte = genre;
            } else {
                Comportement c;
                c.genre = genre;
                mots >> c.valeur;
                comportements[cmd] = c;
            }
        }
        dire("set " + ligne);
    }
    serveur.Shutdown();
}

void servir(int connexion)
{
    std::string texte;
    if (IpcServer::GetDataFromClient(connexion, texte, 10) <= 0) {
        IpcServer::CloseClientConnection(connexion);
        return;
    }
    Json::Value requete;
    Json::CharReaderBuilder lecteur;
    std::unique_ptr<Json::CharReader> analyse(lecteur.newCharReader());
    std::string erreurs;
    analyse->parse(texte.data(), texte.data() + texte.size(), &requete, &erreurs);
    const std::string cmd = requete["cmd"].asString();
    // A "release" that follows the request's line lets its answer go.
    int vu = 0;
    {
        std::lock_guard<std::mutex> garde(verrou);
        vu = liberations;
    }
    dire("request " + cmd + " payment=" + std::to_string(requete["payment"].asInt()) +
         " amount_cents=" + std::to_string(requete["amount_cents"].asInt64()) +
         " reference=" + requete["reference"].asString());
    Comportement c;
    Json::Value reponse;
    {
        std::unique_lock<std::mutex> garde(verrou);
        if (const auto it = comportements.find(cmd); it != comportements.end())
            c = it->second;
        reponse["cmd"] = cmd;
        reponse["status"] = 0;
        if (cmd == "payBail") {
            reponse["card"] = carte;
            reponse["transaction"] = "TX-" + std::to_string(++transactions);
        } else if (cmd == "readCardUID") {
            reponse["uid"] = carte;
        } else if (cmd == "readClientTicket") {
            reponse["client"] = "CLIENT TICKET\nCARD ****" + carte.substr(carte.size() - 4);
            reponse["merchant"] = "MERCHANT TICKET \"" + requete["reference"].asString() + "\"";
        }
        if (c.genre == "held")
            liberation.wait(garde, [&] { return liberations != vu; });
    }
    if (c.genre == "silent") {
        // Held open, unanswered, until the gateway closes it (the handle is the socket) or the
        // program ends.
        pollfd attente[2] = {{connexion, POLLIN, 0}, {finLecture, POLLIN, 0}};
        char octet = 0;
        while (::poll(attente, 2, -1) >= 0 && attente[1].revents == 0 &&
               ::recv(connexion, &octet, 1, MSG_PEEK) > 0) {
        }
        IpcServer::CloseClientConnection(connexion);
        return;
    }
    if (c.genre == "late")
        std::this_thread::sleep_for(std::chrono::milliseconds(c.valeur));
    if (c.genre == "error") {
        reponse = Json::Value();
        reponse["cmd"] = cmd;
        reponse["status"] = c.valeur;
    }
    const std::string envoi = c.genre == "malformed" ? std::string("{not json") : ecrire(reponse);
    IpcServer::SendDataToClient(connexion, envoi, 10);
    IpcServer::CloseClientConnection(connexion);
}

}  // namespace

int main(int argc, char* argv[])
{
    int port = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--port") == 0)
            port = std::atoi(argv[i + 1]);
    IpcServer serveur;
    if (serveur.Init(port, "127.0.0.1") != 1) {
        std::cerr << "cannot listen on port " << port << std::endl;
        return 1;
    }
    int fin[2];
    if (::pipe2(fin, O_CLOEXEC) != 0) {
        std::cerr << "pipe: " << std::strerror(errno) << std::endl;
        return 1;
    }
    finLecture = fin[0];
    dire("listening on port " + std::to_string(serveur.GetPort()));
    std::thread commandes([&] { lireCommandes(serveur); });
    std::vector<std::thread> connexions;
    int connexion = -1;
    while (serveur.WaitClientConnection(connexion) >= 0)
        connexions.emplace_back(servir, connexion);
    commandes.join();
    // Held answers and silent connections end with the program, so every thread can be joined.
    {
        std::lock_guard<std::mutex> garde(verrou);
        ++liberations;
    }
    liberation.notify_all();
    ::close(fin[1]);
    for (std::thread& t : connexions)
        t.join();
    ::close(fin[0]);
    return 0;
}
