#include "remote_management/transferts.h"

#include "common/log.h"
#include "system/clock.h"
#include "system/command_runner.h"
#include "system/station_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <iostream>
#include <limits>
#include <mutex>

namespace {

const char* const TAG = "TR";

// Guards outilEnCours, which a test may replace while attempts read it; an empty program there
// stands for the station's xferctl.
std::mutex mutexOutil;
OutilTransfert outilEnCours;

// Percent-encodes every byte but the unreserved ones (and those of `garder`).
std::string encoder(const std::string& texte, const char* garder)
{
    // Each byte outside the kept set becomes '%' and two upper-case hex digits, e.g. a space
    // (0x20) gives %20 and '@' (0x40) gives %40.
    static const char chiffres[] = "0123456789ABCDEF";
    std::string resultat;
    // Bytes are taken as unsigned so that isalnum gets a valid argument and both nibbles of a byte
    // at or above 0x80 index within 0..15.
    for (const unsigned char c : texte) {
        // The c != 0 test matters because strchr also finds the terminator of garder, so without
        // it a NUL byte would be kept; with it a NUL byte is always encoded.
        if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~' ||
            (c != 0 && std::strchr(garder, c) != nullptr)) {
            resultat += static_cast<char>(c);
        } else {
            resultat += '%';
            resultat += chiffres[c >> 4];
            resultat += chiffres[c & 0x0f];
        }
    }
    return resultat;
}

std::string chemin_url(const std::string& chemin)
{
    // Only '/' is kept, so the path's components stay separate while a space or '#' inside a name
    // is escaped.
    return encoder(chemin, "/");
}

}  // namespace

std::string TR_InfosConnexion::get_nom_protocole() const
{
    switch (protocole) {
    case AUCUN: return "AUCUN";
    case FTP: return "FTP";
    case HTTP: return "HTTP";
    case LOCAL: return "LOCAL";
    default: return "INCONNU";
    }
}

std::string texte_code_retour(int code)
{
    // The index is the tool's exit code: 0 gives the empty text that callers read as success, and
    // 1 to 6 give a fixed reason. Any other code, negative ones included, gives the unknown text
    // with its number, e.g. 9 gives " erreur inconnue : 9".
    static const char* const textes[] = {"",
                                         " erreur serveur",
                                         " erreur proxy",
                                         " erreur contenu",
                                         " erreur protocol",
                                         " erreur fichier",
                                         " erreur timeout"};
    if (code >= 0 && code <= 6)
        return textes[code];
    return " erreur inconnue : " + std::to_string(code);
}

OutilTransfert outil_transfert()
{
    // Copies under the lock so the caller gets a program and a limit from the same installation.
    // The default path is filled in the copy only, so outilEnCours keeps its empty program.
    std::lock_guard<std::mutex> verrou(mutexOutil);
    OutilTransfert outil = outilEnCours;
    if (outil.programme.empty())
        outil.programme = plateforme::stationPath("/home/root/xferctl");
    return outil;
}

void installer_outil_transfert(const OutilTransfert& outil)
{
    std::lock_guard<std::mutex> verrou(mutexOutil);
    outilEnCours = outil;
}

std::string lancer_outil_transfert(const std::vector<std::string>& arguments)
{
    const OutilTransfert outil = outil_transfert();
    // argv[0] is the program, followed by the caller's arguments unchanged, passed as a vector.
    std::vector<std::string> argv{outil.programme};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    plateforme::CommandOptions options;
    // The tool's limit becomes the command timeout; a run that goes past it comes back as
    // TimedOut.
    options.timeout = outil.limite;
    const plateforme::CommandResult r = plateforme::runCommand(argv, options);
    // Only a normal exit goes through the code table; FailedToStart leaves the switch and gets the
    // launch error text.
    switch (r.issue) {
    case plateforme::CommandResult::Issue::Exited: return texte_code_retour(r.exitCode);
    case plateforme::CommandResult::Issue::Signaled:
        return " erreur signal : " + std::to_string(r.signal);
    case plateforme::CommandResult::Issue::TimedOut: return " erreur timeout";
    case plateforme::CommandResult::Issue::FailedToStart: break;
    }
    return " erreur lancement : " + r.error;
}

std::string url_ftp(const TR_InfosConnexion_FTP& c, const std::string& chemin)
{
    // Without user and password the tool logs in anonymously.
    const std::string identifiants =
        c.utilisateur.empty() && c.mot_de_passe.empty()
            ? std::string()
            : encoder(c.utilisateur, "") + ":" + encoder(c.mot_de_passe, "") + "@";
    return "ftp://" + identifiants + c.hote + ":" + std::to_string(c.port) + chemin_url(chemin);
}

std::string url_http(const TR_InfosConnexion_HTTP& c, const std::string& chemin)
{
    return "http://" + c.hote + ":" + std::to_string(c.port) + chemin_url(chemin);
}

// --- TransfertDistant ---------------------------------------------------------------------------

TransfertDistant::TransfertDistant(std::string chemin_source, std::string dossier_destination,
                                   std::string nom_destination,
                                   std::unique_ptr<TR_InfosConnexion> connexion,
                                   uint32_t nombreTentativesMax, uint32_t interval,
                                   RappelsTransfert rappels)
    : chemin_source(std::move(chemin_source)), dossier_destination(std::move(dossier_destination)),
      nom_destination(std::move(nom_destination)), connexion(std::move(connexion)),
      nombreTentativesMax(nombreTentativesMax), interval(interval), rappels(std::move(rappels))
{
}

bool TransfertDistant::est_a_lancer() const
{
    // The first attempt is due at once; later ones wait until cumuler_temps has brought
    // intervalEcoule up to interval.
    return numeroTentative == 1 || est_intervalle_ecoule();
}

void TransfertDistant::tentative_suivante()
{
    // Stops below the maximum so that numeroTentative never wraps to 0, which would bring back the
    // first-attempt shortcut and undo est_termine.
    if (numeroTentative < std::numeric_limits<uint32_t>::max() - 1)
        ++numeroTentative;
}

void TransfertDistant::cumuler_temps(uint32_t d)
{
    // The atomic is read once, so the test and the sum use the same value. Near overflow the count
    // restarts at 0; otherwise it grows only while below interval, e.g. interval 30 and steps of
    // 20 give 20, then 40, then it stays at 40.
    const uint32_t ecoule = intervalEcoule;
    if (ecoule >= std::numeric_limits<uint32_t>::max() - d)
        intervalEcoule = 0;
    else if (ecoule < interval)
        intervalEcoule = ecoule + d;
}

void TransfertDistant::completer_nom_destination()
{
    if (!nom_destination.empty())
        return;
    // The name is what follows the last '/', e.g. /fw/image.tar gives image.tar; a source without
    // '/' is used whole.
    const size_t barre = chemin_source.rfind('/');
    nom_destination = barre == std::string::npos ? chemin_source : chemin_source.substr(barre + 1);
}

// --- Downloads -----------------------------------------------------------------------------------

std::string TR_Download::get_prefixe_log() const
{
    return enteteLog(TAG, NIVEAU_INFO) + "[DOWNLOAD]";
}

void TR_Download::log(const std::string& texte) const
{
    journaliser(TAG, NIVEAU_INFO, "[DOWNLOAD]" + texte);
}

void TR_Download::executer()
{
    // Only FTP and HTTP can download; any other protocol fails the attempt without running the
    // tool.
    switch (connexion->get_protocole()) {
    case TR_InfosConnexion::FTP: telecharger_ftp(); return;
    case TR_InfosConnexion::HTTP: telecharger_http(); return;
    default:
        log("[PROCESS] -> protocole" + connexion->get_nom_protocole() +
            "inconnu ou non géré- résultat = erreur");
        etat = ECHEC;
    }
}

void TR_Download::telecharger_http()
{
    // The cast relies on the protocol switch in executer: a connection that reports HTTP is taken
    // to be a TR_InfosConnexion_HTTP.
    telecharger("[PROCESS][HTTP] tentative ",
                url_http(static_cast<const TR_InfosConnexion_HTTP&>(*connexion), chemin_source));
}

void TR_Download::telecharger_ftp()
{
    telecharger("[PROCESS][FTP] tentative ",
                url_ftp(static_cast<const TR_InfosConnexion_FTP&>(*connexion), chemin_source));
}

void TR_Download::telecharger(const std::string& tag, const std::string& url)
{
    const std::string t = tag + std::to_string(numeroTentative);
    log(t + " - début (" + chemin_source + ")");
    completer_nom_destination();
    log(t + " - downloadé sous le nom " + nom_destination);
    log(t + " - downloadé vers " + dossier_destination);
    // Folder and name are joined as they are, so dossier_destination must end with '/' for the
    // file to land inside it.
    const std::string local = dossier_destination + nom_destination;
    log(t + " - download de " + chemin_source);
    // With -d the URL comes before the local path; the upload reverses that order.
    const std::string erreur = lancer_outil_transfert({"-b", "-d", url, local});
    if (erreur.empty()) {
        etat = TERMINE;
        return;
    }
    log(t + " - download de " + chemin_source + erreur);
    etat = ECHEC;
}

TR_FirmwareUpdate::TR_FirmwareUpdate(std::string chemin_source, std::string dossier_destination,
                                     std::string nom_destination, time_t retrieveDate,
                                     std::unique_ptr<TR_InfosConnexion> connexion,
                                     uint32_t nombreTentativesMax, uint32_t interval,
                                     RappelsTransfert rappels)
    : TR_Download(std::move(chemin_source), std::move(dossier_destination),
                  std::move(nom_destination), std::move(connexion), nombreTentativesMax, interval,
                  std::move(rappels)),
      retrieveDate(retrieveDate)
{
}

bool TR_FirmwareUpdate::est_a_lancer() const
{
    const time_t maintenant =
        std::chrono::system_clock::to_time_t(plateforme::horloge().wall());
    // The retrieve date is compared with the station's wall clock in seconds; before that date no
    // attempt starts, not even the first.
    return retrieveDate <= maintenant && TransfertDistant::est_a_lancer();
}

// --- Uploads -------------------------------------------------------------------------------------

std::string TR_Upload::get_prefixe_log() const
{
    return enteteLog(TAG, NIVEAU_INFO) + "[UPLOAD]";
}

void TR_Upload::log(const std::string& texte) const
{
    journaliser(TAG, NIVEAU_INFO, "[UPLOAD]" + texte);
}

void TR_Upload::preparer()
{
    // pret is cleared first, so a failed open leaves the upload not ready even after an earlier
    // success.
    pret = false;
    // Opening for reading and writing checks that the file exists and is writable; the descriptor
    // is closed at once.
    const int fd = ::open(chemin_source.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        log("-> fichier" + chemin_source + "- erreur ouverture");
        return;
    }
    ::close(fd);
    pret = true;
}

void TR_Upload::executer()
{
    // preparer is virtual: for a diagnostic it builds the archive, and for a plain upload it only
    // checks the file.
    preparer();
    if (!pret) {
        log("[PROCESS] -> fichier" + chemin_source + " manquant ou inaccessible");
        etat = ECHEC;
        return;
    }
    // Uploads go only over FTP; any other protocol fails after the file has been made ready.
    if (connexion->get_protocole() == TR_InfosConnexion::FTP) {
        televerser_ftp();
        return;
    }
    log("[PROCESS] -> protocole" + connexion->get_nom_protocole() +
        "inconnu ou non géré- résultat = erreur");
    etat = ECHEC;
}

void TR_Upload::televerser_ftp()
{
    const std::string t = "[PROCESS][FTP] tentative " + std::to_string(numeroTentative);
    log(t + " - début (" + chemin_source + ")");
    completer_nom_destination();
    log(t + " - uploadé sous le nom " + nom_destination);
    log(t + " - uploadé vers " + dossier_destination);
    const std::string url = url_ftp(static_cast<const TR_InfosConnexion_FTP&>(*connexion),
                                    dossier_destination + nom_destination);
    log(t + " - upload de " + chemin_source);
    // With -u the local file comes before the URL.
    const std::string erreur = lancer_outil_transfert({"-b", "-u", chemin_source, url});
    if (erreur.empty()) {
        etat = TERMINE;
        return;
    }
    log(t + " - upload de " + chemin_source + erreur);
    etat = ECHEC;
}

TR_Diagnostic::TR_Diagnostic(std::string chemin_source, std::string dossier_destination,
                             std::string nom_destination, time_t startTime, time_t stopTime,
                             std::unique_ptr<TR_InfosConnexion> connexion,
                             uint32_t nombreTentativesMax, uint32_t interval,
                             RappelsTransfert rappels)
    : TR_Upload(std::move(chemin_source), std::move(dossier_destination),
                std::move(nom_destination), std::move(connexion), nombreTentativesMax, interval,
                std::move(rappels)),
      startTime(startTime), stopTime(stopTime)
{
}

void TR_Diagnostic::preparer()
{
    // pret stays set across attempts, so the script runs once per transfer and every later attempt
    // uploads the same archive.
    if (pret) {
        log("[PROCESS] Fichier de diagnostique: déjà créé");
        return;
    }
    log("[PROCESS] Fichier de diagnostique: création -> lancement");
    const plateforme::CommandResult r =
        plateforme::runCommand({plateforme::stationPath("/home/root/diagnostic.sh")});
    // A failure leaves pret false, so the next attempt runs the script again.
    if (!r.succeeded()) {
        log("[PROCESS] Fichier de diagnostique: création -> erreur (" + plateforme::describe(r) +
            ")");
        return;
    }
    std::cout << "\n" << std::flush;
    log("[PROCESS] Fichier de diagnostique: création -> ok");
    pret = true;
}
