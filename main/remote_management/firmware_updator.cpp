/*
 * Drives firmware installation from the main loop: executer() first reads the last line of the
 * install-result file, then steps a state machine that starts in CONSTRUCTEUR, moves to
 * ATTENTE_RELANCE, and on a request goes through CONDITIONNEMENT and INSTALLATION back to
 * ATTENTE_RELANCE. demander_installation() stores the paths and identity under the mutex, and the
 * waiting state picks up the flag. Conditioning forces the station Inoperative, with a marker file
 * saved first, until no charge point is operative, or cancels when the forcing is refused or time
 * runs out. Installation waits for the pre-restart preparation, then writes the ready file. The
 * results "inProgress", "failed" and "succeed" become OCPP firmware statuses, and the last two
 * release the forcing.
 */
#include "remote_management/firmware_updator.h"

#include "Configuration/etat_global.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "Modeles/Elements/PointDeCharges/model.h"
#include "common/log.h"
#include "ocpp/gestion_ocpp.h"
#include "system/atomic_file.h"
#include "system/clock.h"
#include "system/station_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace {

const char* const RESULTAT = "/tarn/update/install_result";
const char* const PRET = "/tarn/update/install_ready";
// Present while the station stands out of service by this updater's forcing: the forcing is
// saved with the station's availability, so whether the updater has to release it is saved
// too, and an installation that restarts the controller still releases the station. It holds
// "true", then on a line of its own the identity that asked for the update, under which the
// statuses that follow a restart still go (a file of an earlier version has none).
const char* const FORCAGE = "/home/root/firmware_forcage.txt";

// The identity kept with the forcing; empty when there is none.
std::string identiteForcage()
{
    // The first line ("true") is skipped and the rest of the file is the identity: "true\nCP01"
    // gives "CP01". A missing file gives "".
    std::ifstream fichier(plateforme::stationPath(FORCAGE));
    std::string ligne;
    std::getline(fichier, ligne);
    return std::string(std::istreambuf_iterator<char>(fichier), std::istreambuf_iterator<char>());
}

// Indexed by status code: 4 InstallationFailed, 5 Installed, 6 Installing.
const char* const STATUTS[] = {"Downloaded",         "DownloadFailed", "Downloading", "Idle",
                               "InstallationFailed", "Installed",      "Installing"};

}  // namespace

FirmwareUpdator::FirmwareUpdator(GestionContexte* contexte_)
    : machine(std::make_unique<MachineEtats<FirmwareUpdator>>(this)),
      contexte(contexte_),
      forcageApplique(fichierExiste(plateforme::stationPath(FORCAGE)))
{
    machine->set_etat_courant(FSM_FirmwareUpdator__MAIN__CONSTRUCTEUR::instance());
    if (forcageApplique) {
        // A station found forced at start-up takes back the identity kept with the forcing, so
        // later statuses go under it.
        demande.identite = identiteForcage();
        log(NIVEAU_INFO, "Station hors service par la mise à jour: libérée à la fin de l'installation");
    }
}

FirmwareUpdator::~FirmwareUpdator() = default;

void FirmwareUpdator::log(int niveau, const std::string& texte) const
{
    journaliser(nom, niveau, texte);
}

void FirmwareUpdator::executer()
{
    // The result file is read before the state machine steps, on every pass.
    surveillerResultat();
    machine->mettre_a_jour();
}

void FirmwareUpdator::demander_installation(const std::string& cheminTelechargement,
                                            const std::string& cheminArchive,
                                            const std::string& cheminMd5,
                                            const std::string& identite)
{
    {
        std::lock_guard<std::mutex> verrou(mutex);
        // The whole request is replaced under the mutex. The flag raised after it is read under
        // the same mutex, so a state that sees the flag finds the new paths.
        demande = Demande{cheminTelechargement, cheminArchive, cheminMd5, identite};
    }
    set_demandeInstallation(true);
}

FirmwareUpdator::Demande FirmwareUpdator::copie() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return demande;
}

bool FirmwareUpdator::get_demandeInstallation() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return demandeInstallation;
}

void FirmwareUpdator::set_demandeInstallation(bool d)
{
    {
        std::lock_guard<std::mutex> verrou(mutex);
        demandeInstallation = d;
    }
    log(NIVEAU_INFO, std::string("Installation -> ") + (d ? "start" : "end"));
}

void FirmwareUpdator::set_installationEnCours(bool enCours)
{
    // Only a change is logged and stored.
    if (installationEnCours == enCours)
        return;
    log(NIVEAU_INFO, std::string("The installation process ") +
                         (enCours ? "is in progress" : "is finished"));
    installationEnCours = enCours;
}

bool FirmwareUpdator::notifier_installReady()
{
    // On a failed write, the download, archive and checksum files are all removed.
    if (plateforme::writeFileAtomically(plateforme::stationPath(PRET), "1\n")) {
        log(NIVEAU_INFO, "Notification: install ready -> ok");
        return true;
    }
    log(NIVEAU_ERREUR, "Notification: install ready -> erreur");
    nettoyer(true);
    return false;
}

void FirmwareUpdator::annuler()
{
    log(NIVEAU_INFO, "Annulation de la mise à jour");
    // 4 is InstallationFailed. The files are then removed and the station is released if this
    // updater forced it.
    envoyer_statut(4);
    nettoyer(true);
    liberer();
}

void FirmwareUpdator::nettoyer(bool tous)
{
    const Demande d = copie();
    // Without tous only the download file goes; with it, the archive and checksum files are
    // removed too. An empty or missing path is skipped.
    std::vector<std::string> chemins{d.cheminTelechargement};
    if (tous) {
        chemins.push_back(d.cheminArchive);
        chemins.push_back(d.cheminMd5);
    }
    for (const std::string& chemin : chemins) {
        struct stat infos {};
        if (chemin.empty() || ::stat(chemin.c_str(), &infos) != 0)
            continue;
        if (::unlink(chemin.c_str()) == 0)
            log(NIVEAU_INFO, "Clean: supprimé: " + chemin);
        else
            log(NIVEAU_INFO, "Clean: suppression de " + chemin + " impossible");
    }
}

// nullopt when the file cannot be opened. Otherwise the last line: "inProgress\nsucceed" gives
// "succeed", and an empty file gives "".
std::optional<std::string> lire_install_result()
{
    std::ifstream fichier(plateforme::stationPath(RESULTAT));
    if (!fichier)
        return std::nullopt;
    std::string ligne;
    std::string derniere;
    while (std::getline(fichier, ligne))
        derniere = ligne;
    return derniere;
}

std::string FirmwareUpdator::lireResultat()
{
    const std::optional<std::string> texte = lire_install_result();
    // A file that could not be opened is created empty by the truncating open, and the result read
    // is "".
    if (!texte)
        viderResultat();
    return texte.value_or("");
}

void FirmwareUpdator::viderResultat()
{
    std::ofstream(plateforme::stationPath(RESULTAT), std::ios::trunc);
}

void FirmwareUpdator::surveillerResultat()
{
    const std::string texte = lireResultat();
    if (texte == "inProgress") {
        set_installationEnCours(true);
        // Installing is sent once per installation. The flag is set again after a final result.
        if (installingANotifier) {
            installingANotifier = false;
            envoyer_statut(6);
        }
    } else if (texte == "failed" || texte == "succeed") {
        set_installationEnCours(false);
        // failed sends 4 and succeed sends 5. The file is emptied so the same result is not sent
        // again, and the station is released. Any other text is ignored.
        envoyer_statut(texte == "failed" ? 4 : 5);
        viderResultat();
        installingANotifier = true;
        liberer();
    }
}

void FirmwareUpdator::envoyer_statut(unsigned code)
{
    // Codes 0 to 6 index STATUTS; anything higher is refused before the lookup.
    if (code > 6) {
        log(NIVEAU_ERREUR, "OCPP -> inconnu ou non géré");
        return;
    }
    log(NIVEAU_INFO, std::string("OCPP -> ") + STATUTS[code]);
    GestionOCPP* ocpp = get_gestionOCPP();
    if (ocpp == nullptr) {
        log(NIVEAU_ERREUR, "OCPP -> pas de gestionnaire OCPP");
        return;
    }
    // A result with neither a request of this run nor one kept with the forcing goes under the
    // first charge point's identity.
    std::string identite = copie().identite;
    SysModel* modele = get_model();
    if (identite.empty() && modele != nullptr && !modele->get_PDCs().empty())
        identite = modele->get_PDCs().front()->get_infosOCPP()->get_identity();
    ocpp->envoyer_FirmwareStatusNotification(this, code, identite);
}

void FirmwareUpdator::preparerRedemarrage()
{
    GestionOCPP* ocpp = get_gestionOCPP();
    // Built on the OCPP message queue, or on none when there is no OCPP manager.
    avantRedemarrage.emplace(ocpp != nullptr ? ocpp->get_file_messages() : nullptr, nom,
                             "Installation -> ");
}

bool FirmwareUpdator::pretARedemarrer()
{
    // With no preparation begun there is nothing to wait for.
    return !avantRedemarrage || avantRedemarrage->pret();
}

void FirmwareUpdator::memoriserForcage(bool applique)
{
    const std::string chemin = plateforme::stationPath(FORCAGE);
    // Applied: "true" and the identity are written atomically. Released: the marker is deleted,
    // and a marker already gone counts as success. The file system is synced in both cases.
    const bool ok = applique ? plateforme::writeFileAtomically(chemin, "true\n" + copie().identite)
                             : ::unlink(chemin.c_str()) == 0 || errno == ENOENT;
    if (!ok)
        log(NIVEAU_ERREUR, "Forçage: sauvegarde impossible (" + chemin + ")");
    synchroniserFS();
}

void FirmwareUpdator::forcer()
{
    SysModel* modele = get_model();
    bool refus = false;
    bool enPlace = false;
    // Saved before the forcing: a restart in between finds the marker and a release that
    // changes nothing, never a forced station that nobody releases.
    memoriserForcage(true);
    forcageApplique =
        modele != nullptr && modele->forcerIndisponibilite(0, true, refus, true, &enPlace) == 1;
    if (!forcageApplique)
        memoriserForcage(false);
    // Refused when the forcing was neither applied nor reported as in place by enPlace; the next
    // conditioning check then cancels.
    forcageRefuse = !forcageApplique && !enPlace;
    // The start of the time limit checked by conditionnement_echoue().
    debutConditionnement = plateforme::horloge().monotonic();
    log(NIVEAU_PROCEDURE, std::string("connectorId: 0 + Type: Inoperative") +
                              (forcageApplique ? " -> changement ok" : " -> pas de changement effectué"));
}

void FirmwareUpdator::liberer()
{
    // Only a forcing made by this updater is released. The flag is cleared first, so a second call
    // does nothing.
    if (!forcageApplique)
        return;
    forcageApplique = false;
    SysModel* modele = get_model();
    bool refus = false;
    const bool libere = modele != nullptr && modele->forcerIndisponibilite(0, false, refus, true) == 1;
    // The marker is removed even when the release did not succeed.
    memoriserForcage(false);
    log(NIVEAU_PROCEDURE, std::string("connectorId: 0 + Type: Operative") +
                              (libere ? " -> changement ok" : " -> pas de changement effectué"));
}

bool FirmwareUpdator::conditionnement_echoue() const
{
    // Fails on a refused forcing or once the monotonic time since the forcing exceeds
    // dureeConditionnementMax.
    return forcageRefuse ||
           plateforme::horloge().monotonic() - debutConditionnement > dureeConditionnementMax;
}

// --- States --------------------------------------------------------------------------------------

FSM_FirmwareUpdator__MAIN__CONSTRUCTEUR* FSM_FirmwareUpdator__MAIN__CONSTRUCTEUR::instance()
{
    // One static instance per state, shared by every use of the machine.
    static FSM_FirmwareUpdator__MAIN__CONSTRUCTEUR etat;
    return &etat;
}

void FSM_FirmwareUpdator__MAIN__CONSTRUCTEUR::executer(FirmwareUpdator* f)
{
    // Leaves the start state on the first step.
    f->get_machine()->changer_etat(FSM_FirmwareUpdator__MAIN__ATTENTE_RELANCE::instance());
}

FSM_FirmwareUpdator__MAIN__ATTENTE_RELANCE* FSM_FirmwareUpdator__MAIN__ATTENTE_RELANCE::instance()
{
    static FSM_FirmwareUpdator__MAIN__ATTENTE_RELANCE etat;
    return &etat;
}

void FSM_FirmwareUpdator__MAIN__ATTENTE_RELANCE::entrer(FirmwareUpdator* f)
{
    f->log(NIVEAU_PROCEDURE, "En attente de nouveau firmware");
}

void FSM_FirmwareUpdator__MAIN__ATTENTE_RELANCE::executer(FirmwareUpdator* f)
{
    if (f->get_demandeInstallation())
        f->get_machine()->changer_etat(FSM_FirmwareUpdator__MAIN__CONDITIONNEMENT::instance());
}

void FSM_FirmwareUpdator__MAIN__ATTENTE_RELANCE::sortir(FirmwareUpdator* f)
{
    f->log(NIVEAU_PROCEDURE, "Début de la procédure d'installation");
}

FSM_FirmwareUpdator__MAIN__CONDITIONNEMENT* FSM_FirmwareUpdator__MAIN__CONDITIONNEMENT::instance()
{
    static FSM_FirmwareUpdator__MAIN__CONDITIONNEMENT etat;
    return &etat;
}

void FSM_FirmwareUpdator__MAIN__CONDITIONNEMENT::entrer(FirmwareUpdator* f)
{
    f->log(NIVEAU_PROCEDURE, "Mise en condition de l'environnement: attente");
    // The station is forced on entering the state, so the time limit starts here.
    f->forcer();
}

void FSM_FirmwareUpdator__MAIN__CONDITIONNEMENT::executer(FirmwareUpdator* f)
{
    SysModel* modele = get_model();
    if (f->conditionnement_echoue()) {
        f->log(NIVEAU_ERREUR, "Mise en condition impossible ou trop longue");
        // Sends InstallationFailed, removes the files and releases the station; the request is
        // then cleared and the machine goes back to waiting.
        f->annuler();
        f->set_demandeInstallation(false);
        f->get_machine()->changer_etat(FSM_FirmwareUpdator__MAIN__ATTENTE_RELANCE::instance());
        return;
    }
    // Without a model this never holds, so the wait ends only through the time limit.
    if (modele != nullptr && modele->aucunPDCOperatif()) {
        f->log(NIVEAU_PROCEDURE, "Tous les PDC détectés en Inoperative, attente terminée");
        f->get_machine()->changer_etat(FSM_FirmwareUpdator__MAIN__INSTALLATION::instance());
    }
}

void FSM_FirmwareUpdator__MAIN__CONDITIONNEMENT::sortir(FirmwareUpdator* f)
{
    f->log(NIVEAU_PROCEDURE, "Mise en condition: terminée");
}

FSM_FirmwareUpdator__MAIN__INSTALLATION* FSM_FirmwareUpdator__MAIN__INSTALLATION::instance()
{
    static FSM_FirmwareUpdator__MAIN__INSTALLATION etat;
    return &etat;
}

void FSM_FirmwareUpdator__MAIN__INSTALLATION::entrer(FirmwareUpdator* f)
{
    f->log(NIVEAU_PROCEDURE, "Communication vers service de mises à jour");
    f->preparerRedemarrage();
}

void FSM_FirmwareUpdator__MAIN__INSTALLATION::executer(FirmwareUpdator* f)
{
    // Checked on every pass until the preparation reports ready.
    if (!f->pretARedemarrer())
        return;
    if (!f->notifier_installReady())
        f->annuler();
    // Back to waiting either way. After a success the station stays forced until the result file
    // reports failed or succeed.
    f->get_machine()->changer_etat(FSM_FirmwareUpdator__MAIN__ATTENTE_RELANCE::instance());
}

void FSM_FirmwareUpdator__MAIN__INSTALLATION::sortir(FirmwareUpdator* f)
{
    // The request is cleared on leaving, whatever the outcome, so a new one is needed to start
    // again.
    f->set_demandeInstallation(false);
    f->log(NIVEAU_PROCEDURE, "Communication: terminée");
}
