// The station's SOAP server under load, on loopback: 8 callers, each on its own kept-alive
// connection (opened again when the server closes it after its 10 requests), send DataTransfer
// requests of the charge point's service for a window (10 s unless given in seconds as the first
// argument); the requests per second and the 50th and 99th percentile latencies are printed.
// Then envelopes of up to 1 MiB made to cost the XML parser, or to leave it waiting for bytes
// that never come, are sent one by one and the time to each answer is printed. Then 1,000
// connections are opened at once and held: the process's threads and resident memory are
// printed before, while they are held (the server serves 16 at once, the others wait in the
// backlog or are refused by the system), and once they are closed.

#include "ocpp/gestion_ocpp.h"
#include "ocpp/serveur_soap_ocpp.h"
#include "enveloppes_soap.h"
#include "ocpp_essai.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

namespace {

class Banc : public OcppEssai {
public:
    void TestBody() override {}
    void monter()
    {
        SetUp();
        plateforme::installerHorloge(nullptr);
        infos.set_url_OCPP("http://central.bench/ocpp", false);
        pdcA()->get_infosOCPP()->set_boot_accepte(true);
        gestion = std::make_unique<GestionOCPP>(nullptr, &infos);
        ecoute = std::make_unique<EcouteOCPP>(gestion.get(), 0, "127.0.0.1",
                                              EcouteOCPP::CONNEXIONS_MAX_DEFAUT);
        ecoute->demarrer();
    }
    void demonter()
    {
        ecoute.reset();
        gestion.reset();
        TearDown();
    }
    std::unique_ptr<GestionOCPP> gestion;
    std::unique_ptr<EcouteOCPP> ecoute;
};

const std::string ENVELOPPE =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:wsa=\"http://www.w3.org/2005/08/addressing\" xmlns:cp=\"urn://Ocpp/Cp/2015/10/\">"
    "<soap:Header><wsa:MessageID>urn:uuid:bench</wsa:MessageID>"
    "<wsa:Action>/DataTransfer</wsa:Action><cp:chargeBoxIdentity>BORNE-A</cp:chargeBoxIdentity>"
    "</soap:Header><soap:Body><cp:dataTransferRequest><cp:vendorId>bench</cp:vendorId>"
    "<cp:messageId>m</cp:messageId><cp:data>d</cp:data></cp:dataTransferRequest></soap:Body>"
    "</soap:Envelope>";

int connecter(int port, bool bloquant)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (bloquant ? 0 : SOCK_NONBLOCK), 0);
    const int un = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &un, sizeof un);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_port = htons(static_cast<uint16_t>(port));
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse);
    return s;
}

// Sends one request and reads its answer; false when the connection failed. fermee: the server
// closes the connection after this answer.
bool echanger(int s, const std::string& requete, bool& fermee)
{
    if (::send(s, requete.data(), requete.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(requete.size()))
        return false;
    std::string lu;
    char bloc[4096];
    size_t finEntetes = std::string::npos;
    size_t attendu = 0;
    while (finEntetes == std::string::npos || lu.size() < finEntetes + 4 + attendu) {
        const ssize_t n = ::recv(s, bloc, sizeof bloc, 0);
        if (n <= 0)
            return false;
        lu.append(bloc, static_cast<size_t>(n));
        if (finEntetes == std::string::npos && (finEntetes = lu.find("\r\n\r\n")) != std::string::npos) {
            const size_t longueur = lu.find("Content-Length: ");
            attendu = longueur != std::string::npos && longueur < finEntetes
                          ? std::strtoul(lu.c_str() + longueur + 16, nullptr, 10)
                          : 0;
        }
    }
    fermee = lu.find("Connection: close") < finEntetes;
    return lu.compare(0, 12, "HTTP/1.1 200") == 0;
}

std::string valeurStatut(const char* cle)
{
    std::ifstream f("/proc/self/status");
    std::string ligne;
    while (std::getline(f, ligne))
        if (ligne.rfind(cle, 0) == 0)
            return ligne.substr(std::string(cle).size() + 1);
    return "?";
}

// The report, printed once the console is the terminal's again.
std::string rapport;

template <class... Arguments>
void ajouter(const char* format, Arguments... arguments)
{
    char ligne[256];
    std::snprintf(ligne, sizeof ligne, format, arguments...);
    rapport += ligne;
}

// Sends that envelope on a new connection and waits for the answer or the close: the answer's
// status line ("closed" when none came) and the time it took.
std::pair<std::string, double> envoyerUneFois(int port, const std::string& enveloppe)
{
    const std::string requete = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                "application/soap+xml; charset=utf-8\r\nConnection: close\r\n"
                                "Content-Length: " +
                                std::to_string(enveloppe.size()) + "\r\n\r\n" + enveloppe;
    const auto t0 = std::chrono::steady_clock::now();
    const int s = connecter(port, true);
    for (size_t envoye = 0; envoye < requete.size();) {
        const ssize_t n = ::send(s, requete.data() + envoye, requete.size() - envoye, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        envoye += static_cast<size_t>(n);
    }
    std::string lu;
    char bloc[4096];
    ssize_t n;
    while ((n = ::recv(s, bloc, sizeof bloc, 0)) > 0)
        lu.append(bloc, static_cast<size_t>(n));
    ::close(s);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return {lu.empty() ? "closed" : lu.substr(0, lu.find("\r\n")), ms};
}

// Envelopes of up to 1 MiB made to cost the XML parser as much as they can, or cut short.
std::vector<std::pair<const char*, std::string>> enveloppesCouteuses()
{
    constexpr size_t MIO = 1024 * 1024 - 512;
    // What the request's element does not know is read and skipped.
    const std::string& debut = DEBUT_DATATRANSFER;
    const std::string& fin = FIN_DATATRANSFER;
    std::vector<std::pair<const char*, std::string>> liste;

    std::string attributs;
    for (int i = 0; attributs.size() < MIO - 200; ++i)
        attributs += " a" + std::to_string(i) + "=''";
    liste.emplace_back("one element, ~100,000 attributes", debut + "<x" + attributs + "/>" + fin);

    // 31 namespace declarations on each of 15 nested elements, then tiny prefixed elements.
    std::string ouvertures;
    std::string fermetures;
    for (int niveau = 0; niveau < 15; ++niveau) {
        ouvertures += "<n" + std::to_string(niveau);
        for (int d = 0; d < 31; ++d)
            ouvertures += " xmlns:p" + std::to_string(niveau) + "_" + std::to_string(d) +
                          "=\"urn:" + std::to_string(d) + "\"";
        ouvertures += ">";
        fermetures = "</n" + std::to_string(niveau) + ">" + fermetures;
    }
    std::string petits;
    while (petits.size() < MIO - 30000)
        petits += "<p0_30:a/>";
    liste.emplace_back("15 levels of 31 namespaces, then tiny elements",
                       debut + ouvertures + petits + fermetures + fin);

    std::string freres;
    while (freres.size() < MIO)
        freres += "<a/>";
    liste.emplace_back("~260,000 sibling elements", debut + freres + fin);

    std::string profond;
    std::string fermees;
    while (profond.size() < MIO * 3 / 7) {
        profond += "<a>";
        fermees += "</a>";
    }
    liste.emplace_back("nesting ~150,000 deep", debut + profond + fermees + fin);
    liste.emplace_back("nesting ~150,000 deep, never closed", debut + profond + fin);
    liste.emplace_back("nesting ~150,000 deep, never closed, at the top", profond);
    liste.emplace_back("an envelope cut short", debut);

    const std::string nom(MIO - 400, 'n');
    liste.emplace_back("one element named by 1 MiB", debut + "<" + nom + "/>" + fin);
    liste.emplace_back("one attribute named by 1 MiB", debut + "<x " + nom + "=''/>" + fin);

    liste.emplace_back("DataTransfer with 1 MiB of data",
                       debut + "<cp:data>" + std::string(MIO - 400, 'd') + "</cp:data>" + fin);
    return liste;
}

void imprimerProcessus(const char* moment)
{
    ajouter("  %-28s threads %4s  resident memory %s\n", moment, valeurStatut("Threads:").c_str(),
            valeurStatut("VmRSS:").c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    const int fenetre = argc > 1 ? std::atoi(argv[1]) : 10;
    Banc banc;
    banc.monter();
    if (!attendreQue([&] { return banc.ecoute->get_port_lie() != 0; })) {
        banc.demonter();
        std::fprintf(stderr, "bench_serveur_soap: the server did not bind\n");
        return 1;
    }
    const int port = banc.ecoute->get_port_lie();
    const std::string requete =
        "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/soap+xml; charset=utf-8; "
        "action=\"/DataTransfer\"\r\nConnection: keep-alive\r\nContent-Length: " +
        std::to_string(ENVELOPPE.size()) + "\r\n\r\n" + ENVELOPPE;

    constexpr int APPELANTS = 8;
    std::vector<std::vector<double>> latences(APPELANTS);
    std::atomic<int> echecs{0};
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(fenetre);
    std::vector<std::thread> appelants;
    for (int a = 0; a < APPELANTS; ++a) {
        appelants.emplace_back([&, a] {
            int s = connecter(port, true);
            while (std::chrono::steady_clock::now() < fin) {
                bool fermee = false;
                const auto t0 = std::chrono::steady_clock::now();
                const bool ok = echanger(s, requete, fermee);
                latences[a].push_back(
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
                if (!ok)
                    ++echecs;
                if (!ok || fermee) {
                    ::close(s);
                    s = connecter(port, true);
                }
            }
            ::close(s);
        });
    }
    for (std::thread& t : appelants)
        t.join();
    std::vector<double> toutes;
    for (const auto& l : latences)
        toutes.insert(toutes.end(), l.begin(), l.end());
    std::sort(toutes.begin(), toutes.end());
    auto centile = [&](double p) { return toutes.empty() ? 0.0 : toutes[static_cast<size_t>(p * (toutes.size() - 1))]; };
    ajouter("SOAP server, %d kept-alive callers, %d s: %.0f requests/s, p50 %.0f us, p99 %.0f us, "
                "%d failed\n",
                APPELANTS, fenetre, toutes.size() / static_cast<double>(fenetre), centile(0.50),
                centile(0.99), echecs.load());

    ajouter("Envelopes of up to 1 MiB made to cost the parser (answer, time to it):\n");
    for (const auto& [nom, enveloppe] : enveloppesCouteuses()) {
        const auto [statut, ms] = envoyerUneFois(port, enveloppe);
        ajouter("  %-48s %7zu bytes  %-32s %8.1f ms\n", nom, enveloppe.size(), statut.c_str(), ms);
    }

    ajouter("1,000 connections opened at once:\n");
    imprimerProcessus("before");
    std::vector<int> flot;
    for (int i = 0; i < 1000; ++i)
        flot.push_back(connecter(port, false));
    attendreQue([&] { return banc.ecoute->get_connexions() == EcouteOCPP::CONNEXIONS_MAX_DEFAUT; });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    imprimerProcessus("held (16 served at once)");
    ajouter("  %-28s %u\n", "connections served", banc.ecoute->get_connexions());
    for (int s : flot)
        ::close(s);
    attendreQue([&] { return banc.ecoute->get_connexions() == 0; }, std::chrono::seconds(20));
    imprimerProcessus("closed");
    banc.demonter();
    std::fputs(rapport.c_str(), stdout);
    return 0;
}
