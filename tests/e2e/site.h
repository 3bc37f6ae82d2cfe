#pragma once
// The station as a site runs it, for the scenarios: one temporary station root filled with the
// sample station, every program a process of its own under it (gridwarden, the board simulator
// on the simulated CAN bus, the scripted central system, the station controller, offscreen or on
// an Xvfb display of its own), and only the station's outside interfaces to act and look: the
// boards' commands, touches on the screen, the central system's record, the programs' output.
// Each program's output goes to a file of the test's output folder, kept after the run; the
// processes are stopped and the root removed with the object.

#include "attente_essai.h"
#include "centrale_ocpp.h"
#include "client_soap_essai.h"
#include "lancer_programme.h"
#include "racine_station.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Site {
public:
    struct Options {
        // The controller on an Xvfb display (touches possible), else offscreen.
        bool ecran = false;
        // The answers the central system gives StartTransaction, in order, per charge point.
        std::vector<int> transactions = {101, 102, 103, 104, 105, 106};
        // Lines added to the station information (key, then value).
        std::string borne;
        // Changes to the sample's setup.xml: each pattern (a regular expression) replaced.
        std::vector<std::pair<std::string, std::string>> setup;
        // Answers the central system gives first, per action (entries of its script, see
        // tools/central_ocpp/central.js), before its usual ones: {"StopTransaction":
        // [{"behaviour": "http503"}]} fails the first StopTransaction only.
        Json::Value premieresReponses;
    };

    // nom: the test's output folder under the build's e2e outputs.
    Site(const std::string& nom, const Options& options);
    ~Site();
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    // The controller started (again) on the root; each run's output has a file of its own. With
    // a crash point (STATION_CRASH_AT's "name[/detail][:n]"), that run ends there as in a power
    // cut.
    void demarrerStation(const std::string& pointDeCoupure = {});
    // True once the controller has ended by itself with SIGKILL at the crash point it was
    // started with, having written that point's line, within the limit; it is then no longer
    // running. Any other end (another signal, an exit, a SIGKILL without the point's line) is
    // false too.
    bool attendreCoupure(std::chrono::seconds limite);
    // The power cut: SIGKILL, nothing saved on the way out.
    void tuerStation();
    // The controller's process id (-1 when it is not running).
    pid_t pidStation() const { return station_; }

    // A program installed at that station path (copied, executable).
    void installer(const std::string& source, const std::string& cheminStation) const;

    // A command line to the board simulator.
    void cartes(const std::string& commande) const;
    // Where the sample's screens (800x480) take touches.
    struct Point {
        int x;
        int y;
    };
    static constexpr Point veille{400, 250};
    static constexpr Point premierBouton{135, 164};  // the first side, "Valider"
    static constexpr Point deuxiemeReponse{379, 164};  // the second answer of a two-answer page
    static constexpr Point trenteMinutes{473, 164};
    static constexpr Point arreterCharge{135, 280};  // below the charge's four lines
    // "Valider" of the release page, below its title and its text line.
    static constexpr Point validerSortieArretUrgence{135, 212};

    // Touches that point once the screens have drawn the page the controller names, and waits
    // until the controller names that panel (given again after long waits, only while the
    // controller still names the page touched; Xvfb only).
    bool toucherJusqua(Point point, const std::string& panneau);
    // From standby, the first side: the identification page for a charge on socket 12, once the
    // badge reader waits.
    bool allerAIdentification();
    // From standby, the first side's running charge, its stop: the identification page of the
    // stop, once the badge reader waits.
    bool allerAArret();
    // A code typed on the identification page's keypad once it is drawn, then sent: true once
    // the station checks it.
    bool taperCode(const std::string& code);
    // A charge on socket 12 through the screens, as a user starts it: standby, the first side,
    // the badge, 30 minutes, the vehicle plugged; true once the AC board was told to charge.
    bool chargerAuxEcrans(const std::string& badge);
    // The running charge of socket 12 stopped by that badge from the charge's information;
    // true once the station took the stop (the vehicle is still plugged).
    bool arreterAuxEcrans(const std::string& badge);

    // Everything the controller printed, every run in turn.
    std::string console() const;
    // The last panel the controller's current run named ("Panneau affiché: <name>"), empty
    // before its first.
    std::string dernierPanneau() const;
    std::string sortieCartes() const;
    std::string sortieGridwarden() const;
    // How long a wait for what the site must do gives it: a wait ends as soon as its event
    // comes, so only a failing wait costs this, and a machine loaded many times over (the
    // whole suite at three times the cores beside busy loops) still gets there.
    static constexpr std::chrono::seconds attenteSite{300};
    // Waits until the text is in the controller's output at least `fois` times.
    bool attendreConsole(const std::string& texte, int fois = 1,
                         std::chrono::seconds limite = attenteSite) const;
    bool attendreCartes(const std::string& texte, int fois = 1,
                        std::chrono::seconds limite = attenteSite) const;
    bool attendrePanneau(const std::string& panneau, int fois = 1,
                         std::chrono::seconds limite = attenteSite) const;
    // Waits until the central system recorded `n` requests of that action (from that charge
    // point when given).
    bool attendreRequetes(const std::string& action, std::size_t n,
                          const std::string& identite = {},
                          std::chrono::seconds limite = attenteSite) const;
    std::vector<Json::Value> requetes(const std::string& action,
                                      const std::string& identite = {}) const;

    // A request of the central system to the station's SOAP server, addressed to that charge
    // point; its answer ({"result": ...} or {"fault": ...}).
    Json::Value appeler(const std::string& action, const Json::Value& args, const std::string& identite);

    // The folder where the programs' outputs are kept.
    const std::string& sorties() const { return sorties_; }
    const std::vector<int>& transactions() const { return options_.transactions; }

    RacineStation racine;
    std::unique_ptr<CentraleOCPP> centrale;
    // The port of the station's SOAP server.
    int portSoap = 0;

private:
    // Every process stopped, the environment given to them cleared.
    void arreterTout();
    void preparerRacine();
    void lancerGridwarden();
    void lancerCartes();
    void lancerEcran();
    // The file of the controller's output of that run (the first is 1).
    std::string sortieStation(int execution) const;
    // Waits until the last panel shown is the standby one.
    bool attendreVeille() const;
    // The pixels of the screens' top bar, empty when they cannot be read.
    std::string imageBarre() const;
    // Waits until the screens have run every order the controller queued for them so far (false
    // when the controller ended first).
    bool attendreEcransAJour() const;
    // True while the controller of this run is running (ended, it is not reaped here: the cut
    // is still told by attendreCoupure).
    bool stationEnMarche() const;
    // Waits for what only a running controller can bring about: a wait for it ends as soon as
    // the controller has ended (a cut on the way), not at its limit. The condition is looked at
    // every `periode`.
    bool attendreDeLaStation(const std::function<bool()>& condition, std::chrono::seconds limite,
                             std::chrono::milliseconds periode = std::chrono::milliseconds(20)) const;

    Options options_;
    std::unique_ptr<ClientSoapEssai> appelant_;
    std::string sorties_;
    std::string affichage_;
    int portGridwarden_ = 0;
    int executions_ = 0;
    // The crash point of the controller's current run ("name[/detail][:n]"), empty without.
    std::string pointDeCoupure_;
    pid_t gridwarden_ = -1;
    pid_t cartes_ = -1;
    pid_t xvfb_ = -1;
    pid_t station_ = -1;
};

// A field of a recorded request: the text of its first element of that name.
std::string champ(const Json::Value& requete, const std::string& nom);

// Waits for what the station does within a minute on a quiet machine (central system's retries
// and heartbeats included), given the site's wait for a loaded one.
inline bool attendre(const std::function<bool()>& condition)
{
    return attendreQue(condition, Site::attenteSite, std::chrono::milliseconds(50));
}
