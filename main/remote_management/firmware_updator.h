#pragma once
// The firmware updater: takes over a downloaded archive whose MD5 was verified and carries the
// installation through with the station's installer, a program outside this system that watches
// /tarn/update/. It forces the whole station out of service, waits until no charge point is
// Operative, writes install_ready ("1") for the installer, follows install_result
// ("inProgress", "failed", "succeed") and reports each stage with a FirmwareStatusNotification
// under the identity of the charge point that asked, kept with the forcing across a restart.
// It never installs anything itself.
//
// It runs on the context manager's thread, stepped once per main-loop pass; the request comes
// from the transfer manager's thread, so the paths, the identity and the request flag are kept
// under a mutex. The forcing it applied is released after Installed, InstallationFailed or a
// cancel, also when the installation restarted the controller in between (the updater keeps
// on disk that the forcing is its own); a conditioning whose forcing was refused, or that lasts
// longer than its limit (12 h unless set), ends as InstallationFailed.

#include "Setup/FSM/fsm_machine.h"
#include "ocpp/avant_redemarrage.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class GestionContexte;

// The last line of the installer's result file (/tarn/update/install_result); none when the
// file cannot be opened. A final newline adds no empty line.
std::optional<std::string> lire_install_result();

class FirmwareUpdator {
public:
    explicit FirmwareUpdator(GestionContexte* contexte);
    ~FirmwareUpdator();
    FirmwareUpdator(const FirmwareUpdator&) = delete;
    FirmwareUpdator& operator=(const FirmwareUpdator&) = delete;

    // One step: the installer's result, then the state machine.
    void executer();
    // Any thread: the downloaded archive's path as the download left it, the archive and its
    // digest in /tarn/update/, and the identity of the charge point that asked.
    void demander_installation(const std::string& cheminTelechargement,
                               const std::string& cheminArchive, const std::string& cheminMd5,
                               const std::string& identite);
    bool get_installationEnCours() const { return installationEnCours; }
    bool get_demandeInstallation() const;
    void set_demandeInstallation(bool demande);
    void set_installationEnCours(bool enCours);
    void set_dureeConditionnementMax(std::chrono::seconds duree) { dureeConditionnementMax = duree; }

    // Writes install_ready; false (the stored files removed) when it could not.
    bool notifier_installReady();
    // InstallationFailed, the stored files removed, the forcing released.
    void annuler();
    // Removes the downloaded archive and, with tous, the archive and digest of /tarn/update/.
    void nettoyer(bool tous);
    // The last line of install_result (created empty when missing); empty when none.
    std::string lireResultat();
    void viderResultat();
    void surveillerResultat();
    // Logs the status and sends it (codes 0 to 6) under the requesting identity.
    void envoyer_statut(unsigned code);

    // Used by the states.
    void log(int niveau, const std::string& texte) const;
    void forcer();
    // Releases the station when this updater forced it.
    void liberer();
    // The forcing was refused, or the conditioning has outlived its limit.
    bool conditionnement_echoue() const;
    // The installation may restart the controller: install_ready waits until the disk holds
    // the saved OCPP requests exactly as memory does (bounded, see AvantRedemarrage).
    void preparerRedemarrage();
    bool pretARedemarrer();
    MachineEtats<FirmwareUpdator>* get_machine() const { return machine.get(); }
    std::string get_cheminTelechargement() const { return copie().cheminTelechargement; }
    std::string get_cheminArchive() const { return copie().cheminArchive; }
    std::string get_cheminMd5() const { return copie().cheminMd5; }
    std::string get_identite() const { return copie().identite; }

private:
    struct Demande {
        std::string cheminTelechargement;
        std::string cheminArchive;
        std::string cheminMd5;
        std::string identite;
    };
    Demande copie() const;
    // Keeps on disk whether the station's forcing is this updater's.
    void memoriserForcage(bool applique);

    std::unique_ptr<MachineEtats<FirmwareUpdator>> machine;
    GestionContexte* const contexte;
    const std::string nom = "FIRMWR";
    mutable std::mutex mutex;
    bool demandeInstallation = false;
    Demande demande;
    std::atomic<bool> installationEnCours{false};
    bool installingANotifier = true;
    bool forcageApplique = false;
    bool forcageRefuse = false;
    std::chrono::steady_clock::time_point debutConditionnement;
    std::chrono::seconds dureeConditionnementMax{std::chrono::hours(12)};
    std::optional<AvantRedemarrage> avantRedemarrage;
};

// The four states.
class FSM_FirmwareUpdator__MAIN__CONSTRUCTEUR : public FSM_Etat<FirmwareUpdator> {
public:
    static FSM_FirmwareUpdator__MAIN__CONSTRUCTEUR* instance();
    void executer(FirmwareUpdator* f) override;
};
class FSM_FirmwareUpdator__MAIN__ATTENTE_RELANCE : public FSM_Etat<FirmwareUpdator> {
public:
    static FSM_FirmwareUpdator__MAIN__ATTENTE_RELANCE* instance();
    void entrer(FirmwareUpdator* f) override;
    void executer(FirmwareUpdator* f) override;
    void sortir(FirmwareUpdator* f) override;
};
class FSM_FirmwareUpdator__MAIN__CONDITIONNEMENT : public FSM_Etat<FirmwareUpdator> {
public:
    static FSM_FirmwareUpdator__MAIN__CONDITIONNEMENT* instance();
    void entrer(FirmwareUpdator* f) override;
    void executer(FirmwareUpdator* f) override;
    void sortir(FirmwareUpdator* f) override;
};
class FSM_FirmwareUpdator__MAIN__INSTALLATION : public FSM_Etat<FirmwareUpdator> {
public:
    static FSM_FirmwareUpdator__MAIN__INSTALLATION* instance();
    void entrer(FirmwareUpdator* f) override;
    void executer(FirmwareUpdator* f) override;
    void sortir(FirmwareUpdator* f) override;
};
