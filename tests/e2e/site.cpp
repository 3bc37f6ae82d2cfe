#include "site.h"

#include "clavier_ecran.h"
#include "commande_essai.h"
#include "port_libre.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

std::string lireFichier(const std::string& chemin)
{
    std::ifstream f(chemin, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void remplacer(const RacineStation& racine, const std::string& cheminStation,
               const std::string& motif, const std::string& par)
{
    racine.ecrire(cheminStation,
                  std::regex_replace(racine.lire(cheminStation), std::regex(motif), par));
}

// Ends the process (SIGTERM, then SIGKILL after 5 s) and reaps it.
void arreter(pid_t& pid, int signal = SIGTERM)
{
    if (pid <= 0)
        return;
    ::kill(pid, signal);
    if (!attendreQue([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 5s, 10ms)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

// Runs the program to its end; true when it exited with status 0.
bool executer(const std::vector<std::string>& args)
{
    const pid_t pid = lancerProgramme(args, [](posix_spawn_file_actions_t&) {});
    int statut = -1;
    return pid > 0 && ::waitpid(pid, &statut, 0) == pid && WIFEXITED(statut) &&
           WEXITSTATUS(statut) == 0;
}

// A 4-byte word of the data at that place, -1 past its end.
long motDe(const std::string& donnees, std::size_t debut, bool grandBout)
{
    if (debut + 4 > donnees.size())
        return -1;
    const auto* o = reinterpret_cast<const unsigned char*>(donnees.data()) + debut;
    return grandBout ? (long(o[0]) << 24) | (o[1] << 16) | (o[2] << 8) | o[3]
                     : (long(o[3]) << 24) | (o[2] << 16) | (o[1] << 8) | o[0];
}

// The screen as an xwd dump of the whole display shows it.
struct ImageEcran {
    bool lue = false;
    std::string octets;
    // Where the pixels start (4 bytes each, row after row), the bytes a row, their byte order.
    std::size_t pixels = 0;
    long ligne = 0;
    bool grandBout = false;
};

ImageEcran capturerEcran(const std::string& fichier)
{
    ImageEcran image;
    if (!executer({"xwd", "-root", "-silent", "-out", fichier}))
        return image;
    image.octets = lireFichier(fichier);
    // The dump's header: 4-byte big-endian fields (size, byte order, bits per pixel, bytes per
    // line, colour count), then the colour map (12 bytes a colour), then the pixels.
    const long entete = motDe(image.octets, 0, true), ordre = motDe(image.octets, 28, true);
    const long bits = motDe(image.octets, 44, true), couleurs = motDe(image.octets, 76, true);
    image.ligne = motDe(image.octets, 48, true);
    if (entete < 0 || bits != 32 || image.ligne < 0 || couleurs < 0)
        return image;
    image.pixels = static_cast<std::size_t>(entete + couleurs * 12);
    image.grandBout = ordre == 1;
    image.lue = true;
    return image;
}

// One touch at that point of the screen.
bool toucher(int x, int y)
{
    return executer({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

// The colour (0xRRGGBB) of the screen at that point, -1 when it cannot be read.
long couleur(const ImageEcran& image, long x, long y)
{
    if (!image.lue)
        return -1;
    const auto debut = image.pixels + static_cast<std::size_t>(y * image.ligne + x * 4);
    const long pixel = motDe(image.octets, debut, image.grandBout);
    return pixel < 0 ? -1 : pixel & 0xffffff;
}

// The value of a line "...<prefix>N..." of the file, once it is there.
int nombreApres(const std::string& fichier, const std::regex& motif)
{
    int n = 0;
    attendreQue([&] {
        std::smatch m;
        const std::string texte = lireFichier(fichier);
        if (!std::regex_search(texte, m, motif))
            return false;
        n = std::stoi(m[1].str());
        return true;
    }, Site::attenteSite, 20ms);
    return n;
}

// The station and gridwarden reach each other at the station's own address: eth0's, loopback
// without it (the sessions announce the product's Ethernet address).
std::string interfaceStation()
{
    ifaddrs* liste = nullptr;
    if (::getifaddrs(&liste) != 0)
        return "lo";
    std::string choisie = "lo";
    for (const ifaddrs* a = liste; a != nullptr; a = a->ifa_next)
        if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_INET && std::string(a->ifa_name) == "eth0")
            choisie = "eth0";
    ::freeifaddrs(liste);
    return choisie;
}

}  // namespace

std::string champ(const Json::Value& requete, const std::string& nom)
{
    std::smatch m;
    const std::string e = requete["envelope"].asString();
    return std::regex_search(e, m, std::regex("<(?:\\w+:)?" + nom + ">([^<]*)<")) ? m[1].str() : "";
}

Site::Site(const std::string& nom, const Options& options)
    : options_(options), sorties_(std::string(E2E_SORTIES) + "/" + nom)
{
    std::filesystem::remove_all(sorties_);
    std::filesystem::create_directories(sorties_);
    centrale = std::make_unique<CentraleOCPP>(sorties_);
    try {
        preparerRacine();
        lancerGridwarden();
        lancerCartes();
        if (options_.ecran)
            lancerEcran();
    } catch (...) {
        arreterTout();
        throw;
    }
}

Site::~Site()
{
    arreterTout();
}

void Site::arreterTout()
{
    appelant_.reset();
    arreter(station_);
    arreter(xvfb_);
    arreter(cartes_);
    arreter(gridwarden_);
    centrale.reset();
    ::unsetenv("CAN_SIM_DIR");
    ::unsetenv("GRIDWARDEN_PORT");
    ::unsetenv("DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
}

void Site::preparerRacine()
{
    if (!executer({"bash", STATION_SAMPLE, racine.chemin()}))
        throw std::runtime_error("the sample station could not be set up");
    // The central system of the test, the SOAP server on a free port, and the short intervals
    // of a site under test: meter values every 3 s.
    remplacer(racine, "/home/root/BornePrincipale.txt", "http://127.0.0.1:8180/ocpp",
              centrale->url());
    racine.ecrire("/home/root/BornePrincipale.txt",
                  racine.lire("/home/root/BornePrincipale.txt") + options_.borne);
    portSoap = portLibre();
    remplacer(racine, "/home/root/setup.xml", "<portEcoute>8080</portEcoute>",
              "<portEcoute>" + std::to_string(portSoap) + "</portEcoute>");
    remplacer(racine, "/home/root/setup.xml", "valueSampleInterval=\"60\"",
              "valueSampleInterval=\"3\"");
    for (const auto& [motif, par] : options_.setup)
        remplacer(racine, "/home/root/setup.xml", motif, par);
    // Pending first, then Accepted with a 3 s heartbeat and a clock an hour ahead of the
    // station's, which the station takes; transaction ids in order.
    Json::Value script;
    Json::Value pending;
    pending["status"] = "Pending";
    pending["interval"] = 1;
    Json::Value accepte;
    accepte["status"] = "Accepted";
    accepte["interval"] = 3;
    accepte["offset"] = 3600;
    script["BootNotification"].append(pending);
    script["BootNotification"].append(accepte);
    for (int id : options_.transactions) {
        Json::Value reponse;
        reponse["transactionId"] = id;
        script["StartTransaction"].append(reponse);
    }
    for (const std::string& action : options_.premieresReponses.getMemberNames()) {
        Json::Value reponses = options_.premieresReponses[action];
        if (script.isMember(action))
            for (const Json::Value& reponse : script[action])
                reponses.append(reponse);
        else
            reponses.append(Json::Value(Json::objectValue));  // the action's usual answer
        script[action] = reponses;
    }
    centrale->scripter(Json::writeString(Json::StreamWriterBuilder(), script));
    // The machine's commands (clock, reboot, network...) are recorded, never run.
    for (const char* commande : {"date", "hwclock", "reboot", "sync", "ip", "ifconfig", "kill", "pidof"})
        installerCommandeEssai(racine, commande);
}

void Site::lancerGridwarden()
{
    racine.ecrire("/etc/db/ems-model.sql", lireFichier(GRIDWARDEN_MODEL));
    const std::string interface = interfaceStation();
    racine.ecrire("/etc/quenvarutils/connectivity.conf", "ems=" + interface + "\neth=" + interface + "\n");
    ::setenv("GRIDWARDEN_PORT", "0", 1);
    ::setenv("DLT_LOCAL_PRINT_MODE", "FORCE_ON", 1);
    const std::string sortie = sorties_ + "/gridwarden.log";
    gridwarden_ = lancerVers({GRIDWARDEN_BINARY}, sortie);
    ::unsetenv("DLT_LOCAL_PRINT_MODE");
    portGridwarden_ = nombreApres(sortie, std::regex("waiting for connection on port (\\d+)\\.\\.\\."));
    if (portGridwarden_ <= 0)
        throw std::runtime_error("gridwarden did not start: " + lireFichier(sortie));
    ::setenv("GRIDWARDEN_PORT", std::to_string(portGridwarden_).c_str(), 1);
}

void Site::lancerCartes()
{
    std::filesystem::create_directories(racine.chemin() + "/can");
    ::setenv("CAN_SIM_DIR", (racine.chemin() + "/can").c_str(), 1);
    cartes_ = lancerVers({BOARD_SIM, "--no-stdin", "--commands", racine.chemin() + "/board_sim.cmd"},
                         sorties_ + "/board_sim.log");
    if (!attendreCartes("ready on can0") ||
        !attendreQue([&] { return std::filesystem::is_fifo(racine.chemin() + "/board_sim.cmd"); }))
        throw std::runtime_error("the board simulator did not start: " + sortieCartes());
}

void Site::lancerEcran()
{
    int tube[2];
    if (::pipe(tube) != 0)
        throw std::runtime_error("pipe");
    // Xvfb picks a free display and writes its number on descriptor 3.
    xvfb_ = lancerProgramme({"Xvfb", "-displayfd", "3", "-screen", "0", "800x480x24", "-nolisten", "tcp"},
                            [&](posix_spawn_file_actions_t& actions) {
                                posix_spawn_file_actions_addclose(&actions, tube[0]);
                                posix_spawn_file_actions_adddup2(&actions, tube[1], 3);
                                posix_spawn_file_actions_addopen(&actions, 2, (sorties_ + "/xvfb.log").c_str(),
                                                                 O_WRONLY | O_CREAT | O_TRUNC, 0644);
                            });
    ::close(tube[1]);
    std::string numero;
    char c;
    while (::read(tube[0], &c, 1) == 1 && c != '\n')
        numero += c;
    ::close(tube[0]);
    if (xvfb_ <= 0 || numero.empty())
        throw std::runtime_error("Xvfb did not start: " + lireFichier(sorties_ + "/xvfb.log"));
    affichage_ = ":" + numero;
}

void Site::demarrerStation(const std::string& pointDeCoupure)
{
    ++executions_;
    pointDeCoupure_ = pointDeCoupure;
    if (!pointDeCoupure.empty())
        ::setenv("STATION_CRASH_AT", pointDeCoupure.c_str(), 1);
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanTest = asan != nullptr ? asan : "";
    if (options_.ecran) {
        ::setenv("DISPLAY", affichage_.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // The X keyboard library reads a name with strndup past its end, which strict string
        // checks take for an overflow: the controller on X runs without them (every other
        // check stays on).
        ::setenv("ASAN_OPTIONS", (asanTest + ":strict_string_checks=0").c_str(), 1);
    } else {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    station_ = lancerVers({PROGRAMME}, sortieStation(executions_));
    ::unsetenv("STATION_CRASH_AT");
    if (asan != nullptr)
        ::setenv("ASAN_OPTIONS", asanTest.c_str(), 1);
    if (station_ <= 0)
        throw std::runtime_error("the controller could not be started");
}

void Site::tuerStation()
{
    arreter(station_, SIGKILL);
}

bool Site::attendreCoupure(std::chrono::seconds limite)
{
    int statut = 0;
    if (station_ <= 0 ||
        !attendreQue([&] { return ::waitpid(station_, &statut, WNOHANG) == station_; }, limite, 20ms))
        return false;
    station_ = -1;
    if (!WIFSIGNALED(statut) || WTERMSIG(statut) != SIGKILL || pointDeCoupure_.empty())
        return false;
    // The controller names the point it ends at, without the count of times.
    const std::string point = pointDeCoupure_.substr(0, pointDeCoupure_.rfind(':'));
    const std::string ligne = "STATION_CRASH_AT: power cut at " + point + "\n";
    return lireFichier(sortieStation(executions_)).find(ligne) != std::string::npos;
}

void Site::installer(const std::string& source, const std::string& cheminStation) const
{
    const std::string cible = racine.chemin(cheminStation);
    std::filesystem::create_directories(std::filesystem::path(cible).parent_path());
    std::filesystem::copy_file(source, cible, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(cible, std::filesystem::perms::owner_all |
                                            std::filesystem::perms::group_read |
                                            std::filesystem::perms::group_exec);
}

void Site::cartes(const std::string& commande) const
{
    std::ofstream(racine.chemin() + "/board_sim.cmd") << commande << '\n';
}

Json::Value Site::appeler(const std::string& action, const Json::Value& args,
                          const std::string& identite)
{
    if (!appelant_)
        appelant_ = std::make_unique<ClientSoapEssai>("http://127.0.0.1:" + std::to_string(portSoap) + "/");
    return appelant_->appeler(action, args, identite);
}

bool Site::toucherJusqua(Point point, const std::string& panneau)
{
    const std::string ligne = "Panneau affiché: " + panneau + "\n";
    const int avant = compter(console(), ligne);
    const std::string depart = dernierPanneau();
    // A touch on the page shown is kept until the station's step reads it, however busy its
    // thread: a touch given again could act on the next page. Some pages drop what was touched
    // before their first step, though, so a touch is given again after a long wait, once the
    // screens have caught up, and only while the controller still names the page touched.
    // Once it has left the page, the wait goes on for the panel, through the pages the
    // controller shows on the way (a check of the badge, say).
    for (const std::chrono::seconds attente : {15s, 60s, attenteSite}) {
        if (!attendreEcransAJour())
            return false;
        if (dernierPanneau() != depart)
            break;
        toucher(point.x, point.y);
        if (attendreConsole(ligne, avant + 1, attente))
            return true;
        std::cerr << "touch at " << point.x << "," << point.y << " for " << panneau << ": " << depart
                  << " still named after " << attente.count() << " s\n";
    }
    return attendreConsole(ligne, avant + 1);
}

bool Site::attendreEcransAJour() const
{
    // The controller names a page on its own thread, and the screens load it later from their
    // queue: a touch in between would act on the page before. The top bar's clock blinks every
    // second, from a timer of the same queue: drawn anew twice from now on, the screens have run
    // every order queued before, and show the page. The screen is read every 200 ms: reading it
    // costs the X server a whole dump.
    std::string barre = imageBarre();
    for (int changements = 0; changements < 2; ++changements) {
        const std::string precedente = barre;
        if (!attendreDeLaStation([&] {
                barre = imageBarre();
                return !barre.empty() && barre != precedente;
            }, attenteSite, 200ms))
            return false;
    }
    return true;
}

std::string Site::dernierPanneau() const
{
    // This run's only: after a restart the last run's last page (its standby, say) is no page
    // of the new one, whose screens may still be booting.
    static const std::string prefixe = "Panneau affiché: ";
    const std::string texte = executions_ > 0 ? lireFichier(sortieStation(executions_)) : std::string();
    const auto debut = texte.rfind(prefixe);
    if (debut == std::string::npos)
        return {};
    const auto fin = texte.find('\n', debut);
    return texte.substr(debut + prefixe.size(), fin == std::string::npos ? fin : fin - debut - prefixe.size());
}

bool Site::stationEnMarche() const
{
    siginfo_t etat{};
    return station_ > 0 && ::waitid(P_PID, station_, &etat, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           etat.si_pid == 0;
}

bool Site::attendreDeLaStation(const std::function<bool()>& condition, std::chrono::seconds limite,
                               std::chrono::milliseconds periode) const
{
    bool vu = false;
    attendreQue([&] {
        vu = condition();
        return vu || !stationEnMarche();
    }, limite, periode);
    return vu;
}

bool Site::attendreVeille() const
{
    return attendreDeLaStation([&] { return dernierPanneau() == "VEILLE"; }, attenteSite);
}

bool Site::allerAIdentification()
{
    const int lecteur = compter(sortieCartes(), "reader: on");
    return attendreVeille() && toucherJusqua(veille, "PRISE__SELECTION") &&
           toucherJusqua(premierBouton, "BADGE__ACQUISITION") && attendreCartes("reader: on", lecteur + 1);
}

bool Site::allerAArret()
{
    const int lecteur = compter(sortieCartes(), "reader: on");
    return attendreVeille() && toucherJusqua(veille, "PRISE__SELECTION") &&
           toucherJusqua(premierBouton, "SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS") &&
           toucherJusqua(arreterCharge, "BADGE__ACQUISITION") && attendreCartes("reader: on", lecteur + 1);
}

std::string Site::imageBarre() const
{
    constexpr long hauteurBarre = 56;
    const ImageEcran image = capturerEcran(sorties_ + "/ecran.xwd");
    const auto taille = static_cast<std::size_t>(hauteurBarre * image.ligne);
    return image.lue && image.pixels + taille <= image.octets.size()
               ? image.octets.substr(image.pixels, taille)
               : std::string();
}

bool Site::taperCode(const std::string& code)
{
    // The keypad drawn, not what the page before had there: keys 1 and 2 filled (away from
    // their digits) with the screen's background in the gap between them. Each key is then
    // taken as it comes.
    const clavier_ecran::Point un = clavier_ecran::touche('1');
    const clavier_ecran::Point deux = clavier_ecran::touche('2');
    const bool dessine = attendreQue([&] {
        const ImageEcran ecran = capturerEcran(sorties_ + "/ecran.xwd");
        return couleur(ecran, un.x - 25, un.y) == 0x2a6f97 &&
               couleur(ecran, deux.x - 25, deux.y) == 0x2a6f97 &&
               couleur(ecran, (un.x + deux.x) / 2, un.y) == 0x10324a;
    }, attenteSite, 50ms);
    if (!dessine)
        return false;
    for (const char c : code) {
        const clavier_ecran::Point p = clavier_ecran::touche(c);
        if (!toucher(p.x, p.y))
            return false;
    }
    return toucherJusqua({clavier_ecran::valider.x, clavier_ecran::valider.y}, "BADGE__VALIDATION");
}

bool Site::chargerAuxEcrans(const std::string& badge)
{
    const int lancements = compter(sortieCartes(), "ac: side 0 command 3");
    if (!allerAIdentification())
        return false;
    const int acceptes = compter(console(), "Panneau affiché: TEMPS_STATIONNEMENT__SELECTION\n");
    cartes("badge " + badge);
    if (!attendrePanneau("TEMPS_STATIONNEMENT__SELECTION", acceptes + 1) ||
        !toucherJusqua(trenteMinutes, "VE__ATTENTE_BRANCHEMENT"))
        return false;
    cartes("plug 12");
    return attendreDeLaStation([&] { return compter(sortieCartes(), "ac: side 0 command 3") >= lancements + 1; },
                               attenteSite);
}

bool Site::arreterAuxEcrans(const std::string& badge)
{
    const int arrets = compter(console(), "commande stop sur voie 12");
    if (!allerAArret())
        return false;
    cartes("badge " + badge);
    return attendreConsole("commande stop sur voie 12", arrets + 1);
}

std::string Site::console() const
{
    std::string texte;
    for (int i = 1; i <= executions_; ++i)
        texte += lireFichier(sortieStation(i));
    return texte;
}

std::string Site::sortieStation(int execution) const
{
    return sorties_ + "/station-" + std::to_string(execution) + ".log";
}

std::string Site::sortieCartes() const
{
    return lireFichier(sorties_ + "/board_sim.log");
}

std::string Site::sortieGridwarden() const
{
    return lireFichier(sorties_ + "/gridwarden.log");
}

bool Site::attendreConsole(const std::string& texte, int fois, std::chrono::seconds limite) const
{
    return attendreDeLaStation([&] { return compter(console(), texte) >= fois; }, limite);
}

bool Site::attendreCartes(const std::string& texte, int fois, std::chrono::seconds limite) const
{
    return attendreQue([&] { return compter(sortieCartes(), texte) >= fois; }, limite, 20ms);
}

bool Site::attendrePanneau(const std::string& panneau, int fois, std::chrono::seconds limite) const
{
    return attendreConsole("Panneau affiché: " + panneau + "\n", fois, limite);
}

std::vector<Json::Value> Site::requetes(const std::string& action, const std::string& identite) const
{
    std::vector<Json::Value> choisies;
    for (const Json::Value& r : centrale->requetes(action))
        if (identite.empty() || r["identity"].asString() == identite)
            choisies.push_back(r);
    return choisies;
}

bool Site::attendreRequetes(const std::string& action, std::size_t n, const std::string& identite,
                            std::chrono::seconds limite) const
{
    return attendreQue([&] { return requetes(action, identite).size() >= n; }, limite, 50ms);
}
