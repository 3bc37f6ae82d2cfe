#pragma once
// A plain-text diagnostic report of the station, written every 20 seconds of the station clock:
// disk and log space, reboot history and uptime, the Ethernet and modem addresses, the modem
// program's version and process, a few texts of the interface, the software reference and the
// main program's process. Each report is gathered in a temporary file (folder +
// "diagnostic.tmp"), then copied into the export file, which it replaces; when the export file
// cannot be written the temporary file keeps growing, so the next export that works holds every
// report since the last one.
//
// Each command runs as an argument vector through the command runner (the network interface
// through its machine-command seam); the line filters are applied here. Nothing in the station
// constructs a report writer yet.

#include "system/clock.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class RapportDIAG {
public:
    // Starts the worker, whose first report is made at once.
    RapportDIAG(const std::string& nomFichier, const std::string& dossier);
    // Stops the worker and waits for it.
    ~RapportDIAG();
    RapportDIAG(const RapportDIAG&) = delete;
    RapportDIAG& operator=(const RapportDIAG&) = delete;

    // One report: appended to the temporary file, then exported.
    void exporter();
    bool get_exporte() const { return exporte; }

    // One item's command: its arguments, the text a line must hold to be kept (none: every
    // line), whether it acts on the machine's interfaces, and the folder it runs in.
    struct Commande {
        Commande(std::vector<std::string> arguments_, std::string filtre_ = {},
                 bool machine_ = false, std::string dossier_ = {})
            : arguments(std::move(arguments_)), filtre(std::move(filtre_)), machine(machine_),
              dossier(std::move(dossier_))
        {
        }
        std::vector<std::string> arguments;
        std::string filtre;
        bool machine;
        std::string dossier;
    };

private:
    void boucle();
    void ajouterLigne(const std::string& ligne) const;
    void ajouterSortie(const Commande& commande) const;
    void ajouterRapport() const;

    const std::string nom = "DIAG";
    const std::string cheminExport;
    const std::string cheminTemporaire;
    std::atomic<bool> exporte{false};
    // Nothing sets these yet; their lines stay empty.
    const std::string dernierBadge;
    const std::string ecranAffiche;
    const std::string etapeActuelle;
    std::atomic<bool> arret{false};
    plateforme::Dormeur dormeur;
    std::thread thread;
};
