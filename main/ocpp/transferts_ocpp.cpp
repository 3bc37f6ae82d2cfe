/*
 * Turns OCPP UpdateFirmware and GetDiagnostics requests, and a stored picture URL, into queued
 * transfers, and reports each transfer step to the central system. The planners check the
 * location, take the FTP credentials, host, port and path out of it, bound the retries and
 * interval, then give a connection description and a set of handlers to the transfer manager
 * reached through file. Each handler logs the attempt and sends a status notification under the
 * identity it captured. The firmware success handler first runs verifier_firmware, which moves the
 * archive into the installer's folder, writes its digest file, checks the MD5 and passes the
 * result to the updater. statut_firmware and statut_diagnostic report the first transfer state of
 * each kind; for firmware, when that state is not one of the three it maps, they fall back to the
 * install result.
 */
#include "ocpp/transferts_ocpp.h"

#include "Configuration/chargepointinfos.h"
#include "common/log.h"
#include "ocpp/file_messages_ocpp.h"
#include "ocpp/gestion_ocpp.h"
#include "remote_management/firmware_updator.h"
#include "remote_management/gestion_transferts.h"
#include "system/atomic_file.h"
#include "system/command_runner.h"
#include "system/station_path.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iostream>
#include <regex>
#include <vector>

const char* const DOSSIER_FIRMWARE = "/home/root/firmware/";
const char* const DOSSIER_DEPOT = "/tarn/update/";
const char* const ARCHIVE_DIAGNOSTIC = "/home/root/diagnostic/diagnostic.zip";

namespace {

// Tag and line prefixes shared by every log line of the firmware check and of the firmware
// planner.
const char* const TAG = "OCPP";
const char* const PROCESS = "[UpdateFirmware][FILEPROCESS] ";
const char* const PLAN_FIRMWARE = "[UpdateFirmware][PLAN]";

void ligne_ocpp(int niveau, const std::string& texte)
{
    journaliser(TAG, niveau, texte);
}

// A handler's first line: the attempt counter less one, between the two texts.
void ligne_transfert(const std::string& entete, const char* debut, const TransfertDistant* t,
                     const char* fin)
{
    // Example: on an attempt counter of 3, TR_FIRMWARE with ") - DOWNLOAD [ OK ]" prints
    // "...TENTATIVE(2) - DOWNLOAD [ OK ]". The line goes to standard output and is flushed at
    // once, not through journaliser.
    std::cout << entete + debut + std::to_string(t->get_numero_tentative() - 1) + fin + "\n"
              << std::flush;
}

void ligne_transfert(const char* debut, const TransfertDistant* t, const char* fin)
{
    ligne_transfert(enteteLog(TAG, NIVEAU_INFO), debut, t, fin);
}

// Each prefix ends with an open parenthesis; ligne_transfert puts the attempt number after it, and
// every suffix passed in starts with ")".
const char* const TR_FIRMWARE = "___________TRANSFERT FIRMWAREUPDATE - TENTATIVE(";
const char* const TR_DIAGNOSTIC = "___________TRANSFERT GETDIAGNOSTIC - TENTATIVE(";
const char* const TR_OTP = "___________TRANSFERT IMAGE INSTRUCTIONS OTP - TENTATIVE(";

// After a diagnostics upload: the script removes its files; when it cannot, the folder goes.
void nettoyer_diagnostic(const TransfertDistant* t)
{
    // The script's exit status alone decides the branch. remove_all takes an error_code, so a
    // folder that cannot be removed leaves no exception, and nothing is logged for it.
    const plateforme::CommandResult r =
        plateforme::runCommand({plateforme::stationPath("/home/root/diagnostic.sh"), "--clean"});
    if (r.succeeded()) {
        ligne_transfert(TR_DIAGNOSTIC, t, ") Fichier de diagnostique: nettoyage ok");
        return;
    }
    ligne_transfert(TR_DIAGNOSTIC, t, ") Fichier de diagnostique: erreur au nettoyage");
    std::error_code erreur;
    std::filesystem::remove_all(plateforme::stationPath("/home/root/diagnostic"), erreur);
}

// Removes one file of the check, with its line.
void supprimer(const std::string& chemin)
{
    // The outcome is only logged, never returned, so one failed removal does not stop the cleanup
    // of the other files in verifier_firmware.
    if (::unlink(chemin.c_str()) == 0)
        ligne_ocpp(NIVEAU_INFO, PROCESS + std::string("supprimé: ") + chemin);
    else
        ligne_ocpp(NIVEAU_INFO, PROCESS + std::string("suppression de ") + chemin + " impossible");
}

// The user information of an FTP location: the text between "ftp://" and the end of the
// credentials (the one rule every URL mask shares), split at its first ":". A location without
// it logs in anonymously: user and password stay empty. debutHote: where the host begins. False
// (logged) when there is no "ftp://" or the pair has no ":".
bool lire_identifiants(const std::string& location, const std::string& prefixe, int niveau,
                       const std::string& tag, std::string& utilisateur, std::string& motDePasse,
                       size_t& debutHote)
{
    const size_t debut = location.find("ftp://");
    if (debut == std::string::npos) {
        journaliser(tag, niveau, prefixe + "- balise ftp non trouvée");
        return false;
    }
    const size_t autorite = debut + 6;
    const size_t arobase = finIdentifiantsUrl(location);
    // A credentials end found before the authority, such as one from an earlier part of the text,
    // counts as no credentials.
    if (arobase == std::string::npos || arobase < autorite) {
        utilisateur.clear();
        motDePasse.clear();
        debutHote = autorite;
        journaliser(tag, NIVEAU_INFO, prefixe + "- identifiants absents: connexion anonyme");
        return true;
    }
    // The pair is split at its first ":" only, so a password may itself contain ":".
    const std::string paire = location.substr(autorite, arobase - autorite);
    const size_t deuxPoints = paire.find(':');
    if (deuxPoints == std::string::npos) {
        journaliser(tag, niveau, prefixe + "- séparateur : de paire user/pass non trouvé");
        return false;
    }
    utilisateur = paire.substr(0, deuxPoints);
    motDePasse = paire.substr(deuxPoints + 1);
    debutHote = arobase + 1;
    return true;
}

// Host, port (the scheme's own when none is written) and path as the URI reader gives them;
// false with the reader's reason for a text it refuses (a port that is not a number included).
bool lire_uri(const std::string& texte, std::string& hote, int& port, std::string& chemin,
              std::string& erreur)
{
    try {
        const Poco::URI uri(texte);
        hote = uri.getHost();
        port = uri.getPort();
        chemin = uri.getPath();
        return true;
    } catch (const Poco::Exception& e) {
        erreur = e.message();
        return false;
    }
}

// The station folder of the firmware downloads, private to the station.
bool preparer_dossier(const std::string& dossier)
{
    std::error_code erreur;
    std::filesystem::create_directories(dossier, erreur);
    // An existing folder is accepted: create_directories then reports no error, and is_directory
    // confirms that the path really is a folder.
    return !erreur && std::filesystem::is_directory(dossier, erreur);
}

}  // namespace

bool nom_firmware_valide(const std::string& nom)
{
    // The character class has no "/", so a name cannot carry path parts. The leading-dot test also
    // rejects names such as ".." or ".a-…zip" that the class alone would allow.
    static const std::regex motif("^[A-Za-z0-9._-]+-[0-9a-f]{32}\\.zip$");
    return !nom.empty() && nom.front() != '.' && std::regex_match(nom, motif);
}

uint32_t borner_tentatives(int32_t retries)
{
    // Example: 0 or a negative retries value becomes 1 and 25 becomes 10; an interval of -5
    // becomes 0 and 7200 becomes 3600.
    return static_cast<uint32_t>(std::clamp<int32_t>(retries, 1, 10));
}

uint32_t borner_intervalle(int32_t retryInterval)
{
    return static_cast<uint32_t>(std::clamp<int32_t>(retryInterval, 0, 3600));
}

bool md5_fichier(const std::string& chemin, std::string& empreinte)
{
    const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1;
    // Reads in 256 KiB blocks. A read interrupted by a signal (EINTR) is retried; any other read
    // error ends the loop with ok false.
    std::vector<unsigned char> bloc(1 << 18);
    while (ok) {
        const ssize_t n = ::read(fd, bloc.data(), bloc.size());
        if (n == 0)
            break;
        if (n < 0) {
            ok = errno == EINTR;
            continue;
        }
        ok = EVP_DigestUpdate(ctx, bloc.data(), static_cast<size_t>(n)) == 1;
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int taille = 0;
    // The context is freed and the descriptor closed on every path after open, including a failed
    // EVP_MD_CTX_new, before the result is decided.
    ok = ok && EVP_DigestFinal_ex(ctx, md, &taille) == 1;
    EVP_MD_CTX_free(ctx);
    ::close(fd);
    if (!ok)
        return false;
    static const char chiffres[] = "0123456789abcdef";
    empreinte.clear();
    for (unsigned int i = 0; i < taille; ++i) {
        // Two hex digits per byte, high half first: a byte 0xA7 gives "a7". MD5 gives 16 bytes, so
        // the digest is 32 lower-case digits.
        empreinte += chiffres[md[i] >> 4];
        empreinte += chiffres[md[i] & 0x0f];
    }
    return true;
}

bool deplacer_fichier(const std::string& source, const std::string& cible)
{
    // A rename is tried first. Only EXDEV (source and target on different file systems) falls
    // through to the copy; any other rename error fails at once and leaves both files as they
    // were.
    if (::rename(source.c_str(), cible.c_str()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = ::open(cible.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = out >= 0;
    std::vector<char> bloc(1 << 20);
    while (ok) {
        const ssize_t n = ::read(in, bloc.data(), bloc.size());
        if (n == 0)
            break;
        if (n < 0) {
            ok = errno == EINTR;
            continue;
        }
        // Handles partial writes by going on from the last byte written. A write of 0 bytes, or an
        // error other than EINTR, sets ok false and stops the copy.
        for (ssize_t ecrit = 0; ok && ecrit < n;) {
            const ssize_t m = ::write(out, bloc.data() + ecrit, static_cast<size_t>(n - ecrit));
            ok = m > 0 || (m < 0 && errno == EINTR);
            ecrit += std::max<ssize_t>(m, 0);
        }
    }
    // fsync runs before close, so the copied data is on disk before the source is unlinked.
    ok = ok && ::fsync(out) == 0;
    if (out >= 0)
        ok = ::close(out) == 0 && ok;
    ::close(in);
    // On any copy failure the partial target is unlinked and the source is kept. After a full copy
    // the result is the source's unlink.
    if (!ok) {
        ::unlink(cible.c_str());
        return false;
    }
    return ::unlink(source.c_str()) == 0;
}

unsigned verifier_firmware(const TransfertDistant& t, FirmwareUpdator* updator,
                           const std::string& identite)
{
    const std::string nom = t.get_nom_destination();
    // ".zip" may appear anywhere in the name; this check only looks for its presence.
    // nom_firmware_valide applies the exact form at planning time.
    if (nom.find(".zip") == std::string::npos) {
        ligne_ocpp(NIVEAU_ERREUR, PROCESS + std::string("extension \".zip\" -> non trouvée"));
        return FIRMWARE_DOWNLOAD_FAILED;
    }
    ligne_ocpp(NIVEAU_INFO, PROCESS + std::string("extension \".zip\" -> ok"));

    const std::string dossier = t.get_dossier_destination();
    const std::string telecharge = dossier + nom;
    const std::string depot = plateforme::stationPath(DOSSIER_DEPOT);
    std::string archive;
    std::string fichierMd5;
    // The three flags record what currently exists and must be removed if the check fails: the
    // downloaded file, the archive in the installer's folder, and the digest file next to it.
    bool marqueTelecharge = false;
    bool marqueDepot = false;
    bool marqueMd5 = false;
    const auto verifier = [&]() -> bool {
        if (!fichierExiste(telecharge)) {
            ligne_ocpp(NIVEAU_INFO, PROCESS + std::string("fichier ZIP (") + telecharge + ") manquant");
            return false;
        }
        ligne_ocpp(NIVEAU_INFO, PROCESS + std::string("fichier ZIP (") + telecharge + ") existe");
        marqueTelecharge = true;
        // Example: for "fw-1.2-" followed by 32 hex digits and ".zip", the last "-" gives base
        // "fw-1.2" and suite the digits plus ".zip"; dropping the last 4 characters leaves the
        // expected digest. The archive becomes depot + "fw-1.2.zip", with "fw-1.2.md5" beside it.
        const size_t tiret = nom.rfind('-');
        if (tiret == std::string::npos) {
            ligne_ocpp(NIVEAU_INFO, PROCESS + std::string("partie MD5 manquante (dans nom fichier)"));
            return false;
        }
        const std::string base = nom.substr(0, tiret);
        const std::string suite = nom.substr(tiret + 1);
        // std::min keeps the cut inside suite when it has fewer than 4 characters.
        const std::string empreinte = suite.substr(0, suite.size() - std::min<size_t>(4, suite.size()));
        ligne_ocpp(NIVEAU_INFO, PROCESS + std::string("fichier ->") + base);
        ligne_ocpp(NIVEAU_INFO, PROCESS + std::string("md5     ->") + empreinte);
        const size_t barre = dossier.rfind('/');
        ligne_ocpp(NIVEAU_INFO, PROCESS + std::string("chemin  ->") +
                             (barre == std::string::npos ? std::string() : dossier.substr(0, barre + 1)));
        archive = depot + base + ".zip";
        fichierMd5 = depot + base + ".md5";
        if (!deplacer_fichier(telecharge, archive)) {
            ligne_ocpp(NIVEAU_INFO, PROCESS + std::string("impossible de déplacer ") + telecharge +
                                 " vers " + archive);
            return false;
        }
        ligne_ocpp(NIVEAU_INFO, PROCESS + std::string("déplacement de ") + telecharge + " vers " + archive);
        // After the move the downloaded file no longer exists in the download folder; from here
        // only the installer's folder has to be cleaned.
        marqueTelecharge = false;
        marqueDepot = true;
        // The digest file holds the digest taken from the name, not the one computed, and is
        // written before the comparison.
        if (!plateforme::writeFileAtomically(fichierMd5, empreinte + "\n")) {
            ligne_ocpp(NIVEAU_INFO, PROCESS + std::string("impossible de créer le fichier") + fichierMd5);
            return false;
        }
        ligne_ocpp(NIVEAU_INFO, PROCESS + std::string("fichier") + fichierMd5 + "généré");
        marqueMd5 = true;
        std::string calcule;
        if (!md5_fichier(archive, calcule)) {
            ligne_ocpp(NIVEAU_INFO, PROCESS + std::string("impossible de tester intégrité de ") + archive);
            return false;
        }
        ligne_ocpp(NIVEAU_INFO, PROCESS + archive + " -> md5 (par calcul):  " + calcule);
        ligne_ocpp(NIVEAU_INFO, PROCESS + archive + " -> md5 (nom fichier): " + empreinte);
        // The computed MD5 is lower case, so a digest in the name with upper-case digits never
        // matches.
        if (calcule != empreinte) {
            ligne_ocpp(NIVEAU_INFO, PROCESS + std::string("erreur d'intégrité"));
            return false;
        }
        ligne_ocpp(NIVEAU_INFO, PROCESS + std::string("intégrité ok"));
        ligne_ocpp(NIVEAU_INFO, PROCESS + std::string("téléchargement ok, attente du traitement"));
        // Clearing this flag before the handover keeps the archive and the digest file in place
        // for the updater.
        marqueDepot = false;
        if (updator != nullptr)
            updator->demander_installation(telecharge, archive, fichierMd5, identite);
        return true;
    };
    const bool ok = verifier();
    if (!ok)
        ligne_ocpp(NIVEAU_INFO, PROCESS + std::string("annulation"));
    // The digest file is removed only together with the archive, and only when it was written.
    if (marqueDepot) {
        ligne_ocpp(NIVEAU_INFO, PROCESS + std::string("suppression fichiers de ") + depot);
        supprimer(archive);
        if (marqueMd5)
            supprimer(fichierMd5);
    }
    if (marqueTelecharge) {
        ligne_ocpp(NIVEAU_INFO, PROCESS + std::string("suppression de") + telecharge);
        supprimer(telecharge);
    }
    return ok ? FIRMWARE_DOWNLOADED : FIRMWARE_DOWNLOAD_FAILED;
}

// --- Handlers ------------------------------------------------------------------------------------

GestionTransferts* GestionOCPP::get_transferts() const
{
    return file->get_transferts();
}

unsigned GestionOCPP::statut_diagnostic() const
{
    // Only the first transfer of the type counts. A state outside the three mapped here reports
    // idle.
    switch (get_transferts()->etat_premier(TransfertDistant::TYPE_DIAGNOSTIC).value_or(0)) {
    case TransfertDistant::EN_COURS: return DIAGNOSTIC_UPLOADING;
    case TransfertDistant::ECHEC: return DIAGNOSTIC_UPLOAD_FAILED;
    case TransfertDistant::TERMINE: return DIAGNOSTIC_UPLOADED;
    default: return DIAGNOSTIC_IDLE;
    }
}

unsigned GestionOCPP::statut_firmware() const
{
    // A firmware transfer in progress, failed or finished takes priority over the install result;
    // only otherwise is the last installation outcome reported.
    switch (get_transferts()->etat_premier(TransfertDistant::TYPE_MISE_A_JOUR).value_or(0)) {
    case TransfertDistant::EN_COURS: return FIRMWARE_DOWNLOADING;
    case TransfertDistant::ECHEC: return FIRMWARE_DOWNLOAD_FAILED;
    case TransfertDistant::TERMINE: return FIRMWARE_DOWNLOADED;
    default: break;
    }
    // Read only: the updater alone creates and empties the file.
    const std::string derniere = lire_install_result().value_or("");
    if (derniere == "inProgress")
        return FIRMWARE_INSTALLING;
    if (derniere == "failed")
        return FIRMWARE_INSTALLATION_FAILED;
    if (derniere == "succeed")
        return FIRMWARE_INSTALLED;
    return FIRMWARE_IDLE;
}

RappelsTransfert GestionOCPP::rappels_firmware(const std::string& identite)
{
    RappelsTransfert r;
    // Each handler captures this and a copy of identite, so the identity stays valid however long
    // the transfer waits in the queue. contexte is passed on as the notification context.
    r.debut = [this, identite](void* contexte, TransfertDistant* t) {
        ligne_transfert(TR_FIRMWARE, t, ") - DOWNLOAD [ IN PROGRESS ]");
        envoyer_FirmwareStatusNotification(contexte, FIRMWARE_DOWNLOADING, identite);
    };
    // Downloaded is not sent straight away: the notification carries the outcome of
    // verifier_firmware, so a bad digest or a failed move reaches the central system as a failed
    // download.
    r.ok = [this, identite](void* contexte, TransfertDistant* t) {
        ligne_transfert(TR_FIRMWARE, t, ") - DOWNLOAD [ OK ]");
        envoyer_FirmwareStatusNotification(
            contexte, verifier_firmware(*t, get_firmwareUpdator(), identite), identite);
    };
    // Sent after each failed attempt; echec_final follows the last one, so a failed transfer may
    // notify more than once.
    r.echec = [this, identite](void* contexte, TransfertDistant* t) {
        ligne_transfert(TR_FIRMWARE, t, ") - DOWNLOAD [ FAILED ]");
        envoyer_FirmwareStatusNotification(contexte, FIRMWARE_DOWNLOAD_FAILED, identite);
    };
    r.echec_final = [this, identite](void* contexte, TransfertDistant* t) {
        ligne_transfert(TR_FIRMWARE, t, ") - FINAL DOWNLOAD [ FAILED ]");
        envoyer_FirmwareStatusNotification(contexte, FIRMWARE_DOWNLOAD_FAILED, identite);
    };
    return r;
}

RappelsTransfert GestionOCPP::rappels_diagnostic(const std::string& identite)
{
    RappelsTransfert r;
    r.debut = [this, identite](void* contexte, TransfertDistant* t) {
        ligne_transfert(enteteLogSansTag(), "___________CALLBACK TRANSFERT GETDIAGNOSTIC - TENTATIVE(",
                        t, ") - UPLOAD [ IN PROGRESS ]");
        envoyer_DiagnosticsStatusNotification(contexte, DIAGNOSTIC_UPLOADING, identite);
    };
    // The diagnostics files are cleaned before the uploaded status is sent.
    r.ok = [this, identite](void* contexte, TransfertDistant* t) {
        ligne_transfert(TR_DIAGNOSTIC, t, ") - UPLOAD [ OK ]");
        nettoyer_diagnostic(t);
        envoyer_DiagnosticsStatusNotification(contexte, DIAGNOSTIC_UPLOADED, identite);
    };
    // An intermediate failure does not clean up, so the archive stays for the next attempt; only
    // the ok and final-failure handlers remove it.
    r.echec = [this, identite](void* contexte, TransfertDistant* t) {
        ligne_transfert(TR_DIAGNOSTIC, t, ") - UPLOAD [ FAILED ]");
        envoyer_DiagnosticsStatusNotification(contexte, DIAGNOSTIC_UPLOAD_FAILED, identite);
    };
    r.echec_final = [this, identite](void* contexte, TransfertDistant* t) {
        ligne_transfert(TR_DIAGNOSTIC, t, ") - FINAL UPLOAD [ FAILED ]");
        nettoyer_diagnostic(t);
        envoyer_DiagnosticsStatusNotification(contexte, DIAGNOSTIC_UPLOAD_FAILED, identite);
    };
    return r;
}

// --- Planning ------------------------------------------------------------------------------------

void GestionOCPP::planifier_UpdateFirmware(time_t retrieveDate, const std::string& location,
                                           int type, int32_t retries, int32_t retryInterval,
                                           const std::string& identite)
{
    const auto plan = [](const std::string& texte) {
        ligne_ocpp(NIVEAU_INFO, PLAN_FIRMWARE + texte);
    };
    // A location the station does not take reaches the central system as a failed download.
    const auto refuser = [&](const std::string& texte) {
        // The planner itself is the notification context here, as there is no transfer context
        // yet.
        plan(texte);
        envoyer_FirmwareStatusNotification(this, FIRMWARE_DOWNLOAD_FAILED, identite);
    };
    const uint32_t tentatives = borner_tentatives(retries);
    const uint32_t intervalle = borner_intervalle(retryInterval);
    // Only types 1 and 3 are handled; every other value is refused with a failed download.
    if (type == 1) {
        // A local archive: under /home/root/, named as a download would be, checked and handed
        // over at once.
        const size_t barre = location.rfind('/');
        // With no "/", barre + 1 wraps to 0 and nom is the whole location, but that location then
        // fails the "/home/root/" prefix test.
        const std::string nom = location.substr(barre + 1);
        // The "/../" and "/./" tests keep the path under /home/root/. A trailing ".." or "." ends
        // up in nom, which nom_firmware_valide refuses because it starts with ".".
        const bool sous_racine = location.rfind("/home/root/", 0) == 0 &&
                                 location.find("/../") == std::string::npos &&
                                 location.find("/./") == std::string::npos;
        if (!sous_racine || !nom_firmware_valide(nom)) {
            refuser("- archive locale refusée (" + location + ")");
            return;
        }
        // The transfer is built on the stack and never queued: the success handler runs
        // synchronously with this as context, so the check and the updater handover happen before
        // the planner returns.
        TR_FirmwareUpdate transfert(location, plateforme::stationPath(location.substr(0, barre + 1)),
                                    nom, secondes_station(),
                                    std::make_unique<TR_InfosConnexion>(TR_InfosConnexion::LOCAL),
                                    tentatives, intervalle, {});
        rappels_firmware(identite).ok(this, &transfert);
        return;
    }
    if (type != 3) {
        refuser("- location non gérée (" + masquer_mot_de_passe_url(location) + ")");
        return;
    }
    std::string utilisateur;
    std::string motDePasse;
    size_t debutHote = 0;
    // lire_identifiants logs its own reason, so only the notification is sent here.
    if (!lire_identifiants(location, PLAN_FIRMWARE, NIVEAU_INFO, TAG, utilisateur, motDePasse,
                           debutHote)) {
        envoyer_FirmwareStatusNotification(this, FIRMWARE_DOWNLOAD_FAILED, identite);
        return;
    }
    std::string hote;
    std::string chemin;
    int port = 0;
    std::string erreur;
    // The reader never sees the credentials: its reason cannot repeat them.
    if (!lire_uri("ftp://" + location.substr(debutHote), hote, port, chemin, erreur)) {
        refuser("- location illisible (" + masquer_mot_de_passe_url(location) + "): " + erreur);
        return;
    }
    // An empty path makes rfind return npos and nom empty, which nom_firmware_valide refuses.
    const std::string nom = chemin.substr(chemin.rfind('/') + 1);
    if (!nom_firmware_valide(nom)) {
        refuser("- nom d'archive refusé (" + nom + ")");
        return;
    }
    plan("- user   :" + utilisateur);
    plan("- pass   :****");
    plan("- host   :" + hote);
    plan("- chemin :" + chemin);
    plan("- port   :" + std::to_string(port));
    const std::string dossier = plateforme::stationPath(DOSSIER_FIRMWARE);
    // The download folder is created here, so a missing folder fails at planning time instead of
    // on every download attempt.
    if (!preparer_dossier(dossier)) {
        refuser("- dossier de téléchargement indisponible (" + dossier + ")");
        return;
    }
    // Queued with the requested retrieve date and the bounded retries and interval; the handlers
    // carry the identity through to every notification.
    get_transferts()->ajouter_mise_a_jour(
        chemin, dossier, "", retrieveDate,
        std::make_unique<TR_InfosConnexion_FTP>(utilisateur, motDePasse, hote, port), tentatives,
        intervalle, rappels_firmware(identite));
}

bool GestionOCPP::planifier_GetDiagnostics(const std::string& tag, const std::string& prefixe,
                                           const std::string& location,
                                           const std::string& fileName, int32_t retries,
                                           int32_t retryInterval, time_t startTime,
                                           time_t stopTime, const std::string& identite)
{
    const std::string p = prefixe + "[PLAN] ";
    const auto ligne = [&](int niveau, const std::string& texte) {
        journaliser(tag, niveau, p + texte);
    };
    const std::string montree = masquer_mot_de_passe_url(location);
    bool refuse = true;
    if (location.size() < 7)
        ligne(NIVEAU_ERREUR, "-> location: syntaxe erronée, non gérée (" + montree + ")");
    else if (location.rfind("/home", 0) == 0)
        ligne(NIVEAU_ERREUR, "-> location type LOCAL - non gérée (" + montree + ")");
    else if (location.rfind("http://", 0) == 0)
        ligne(NIVEAU_ERREUR, "-> location type HTTP - non gérée (" + montree + ")");
    else if (location.rfind("ftp://", 0) == 0) {
        ligne(NIVEAU_INFO, "-> location type FTP (" + montree + ")");
        refuse = false;
    } else
        ligne(NIVEAU_ERREUR, "-> location type inconnu, non gérée (" + montree + ")");
    // An empty upload name is refused even when the location was accepted.
    if (fileName.empty()) {
        ligne(NIVEAU_ERREUR, "-> nom d'upload non renseigné");
        refuse = true;
    }
    // A location the station does not take reaches the central system as a failed upload.
    const auto refuser = [&] {
        envoyer_DiagnosticsStatusNotification(this, DIAGNOSTIC_UPLOAD_FAILED, identite);
        return false;
    };
    if (refuse)
        return refuser();
    std::string utilisateur;
    std::string motDePasse;
    size_t debutHote = 0;
    if (!lire_identifiants(location, p, NIVEAU_ERREUR, tag, utilisateur, motDePasse, debutHote))
        return refuser();
    std::string reste = location.substr(debutHote);
    if (reste.empty() || reste.back() != '/')
        reste += '/';
    const size_t barre = reste.find('/');
    std::string hote = reste.substr(0, barre);
    const std::string chemin = reste.substr(barre);
    // 21 is used only when no ":" follows the host; a ":" with an empty port is refused.
    int port = 21;
    const size_t deuxPoints = hote.find(':');
    if (deuxPoints == std::string::npos) {
        ligne(NIVEAU_ATTENTION, "- port indéterminé, 21 par défaut");
    } else {
        const std::string textePort = hote.substr(deuxPoints + 1);
        hote.resize(deuxPoints);
        // The limit of five characters keeps std::stoi within int range for a digit string, and
        // the range check then limits it to 1 to 65535.
        if (textePort.empty() || textePort.size() > 5 || !estNumerique(textePort) ||
            std::stoi(textePort) < 1 || std::stoi(textePort) > 65535) {
            ligne(NIVEAU_ERREUR, "- port non numérique ou hors limites (" + textePort + ")");
            return refuser();
        }
        port = std::stoi(textePort);
    }
    ligne(NIVEAU_INFO, "- user   :" + utilisateur);
    ligne(NIVEAU_INFO, "- pass   :****");
    ligne(NIVEAU_INFO, "- host   :" + hote);
    ligne(NIVEAU_INFO, "- chemin :" + chemin);
    ligne(NIVEAU_INFO, "- port   :" + std::to_string(port));
    // The archive path is fixed; fileName names the upload on the server under the parsed path.
    get_transferts()->ajouter_diagnostic(
        plateforme::stationPath(ARCHIVE_DIAGNOSTIC), chemin, fileName, startTime, stopTime,
        std::make_unique<TR_InfosConnexion_FTP>(utilisateur, motDePasse, hote, port),
        borner_tentatives(retries), borner_intervalle(retryInterval), rappels_diagnostic(identite));
    return true;
}

void GestionOCPP::planifier_image_OTP()
{
    if (infosBorne == nullptr)
        return;
    const std::string url = infosBorne->get_TOTP_Image_instructions_aTelecharge_url();
    if (url.empty())
        return;
    // The stored URL is cleared before any check, so a refused or unreadable URL is not planned
    // again on the next call.
    infosBorne->set_TOTP_Image_instructions_aTelecharge_url("", true);
    if (url.size() < 6) {
        log(NIVEAU_ERREUR, "[OTP] Nouvelle image instruction -> taille supérieure à 5 requise - annulation");
        return;
    }
    // Only plain "http:" is accepted; any other scheme, https included, is refused.
    if (url.rfind("http:", 0) != 0) {
        log(NIVEAU_ERREUR, "[OTP] Nouvelle image instruction -> protocole inconnu - annulation");
        return;
    }
    log(NIVEAU_INFO, "[OTP] Nouvelle image instruction -> par HTTP");
    std::string hote;
    std::string chemin;
    int port = 0;
    std::string erreur;
    if (!lire_uri(url, hote, port, chemin, erreur)) {
        log(NIVEAU_ERREUR, "[OTP] Nouvelle image instruction -> URL illisible: " + erreur);
        return;
    }
    log(NIVEAU_INFO, "[OTP][PLAN]- host   :" + hote);
    log(NIVEAU_INFO, "[OTP][PLAN]- port   :" + std::to_string(port));
    log(NIVEAU_INFO, "[OTP][PLAN]- chemin :" + chemin);
    // No start handler is set and no status is sent: these handlers only log each attempt.
    RappelsTransfert r;
    r.ok = [](void*, TransfertDistant* t) { ligne_transfert(TR_OTP, t, ") - DOWNLOAD [ OK ]"); };
    r.echec = [](void*, TransfertDistant* t) {
        ligne_transfert(TR_OTP, t, ") - DOWNLOAD [ FAILED ]");
    };
    r.echec_final = [](void*, TransfertDistant* t) {
        ligne_transfert(TR_OTP, t, ") - FINAL DOWNLOAD [ FAILED ]");
    };
    const std::string dossier = plateforme::stationPath("/home/root/downloads/");
    // When the folder cannot be prepared the picture is dropped without a log line, and the
    // cleared URL is not restored.
    if (!preparer_dossier(dossier))
        return;
    // Fixed at 3 attempts, 5 s apart, whatever the firmware bounds are; the picture is always
    // saved as otp_instructions.png, replacing any earlier one.
    get_transferts()->ajouter_telechargement(chemin, dossier, "otp_instructions.png",
                                             std::make_unique<TR_InfosConnexion_HTTP>(hote, port),
                                             3, 5, std::move(r));
}
