/*
 * Gathers each diagnostic report line by line into the temporary file, then moves its whole text
 * into the export file. The constructor starts a worker thread that calls exporter() at once and
 * then every 20 seconds, until the destructor sets the stop flag and wakes it. exporter() builds
 * the report through ajouterRapport(), which writes headings with ajouterLigne() and command
 * output with ajouterSortie(). Each of these reopens the temporary file in append mode, so no file
 * stays open between lines.
 */
#include "remote_management/rapport_diag.h"

#include "common/log.h"
#include "system/command_runner.h"
#include "system/station_path.h"
#include "system/nom_fil.h"

#include <fstream>
#include <sstream>

namespace {

const char* const REFERENCE = "D-3-8-6-1_MV-2.4";

}  // namespace

RapportDIAG::RapportDIAG(const std::string& nomFichier, const std::string& dossier)
    : cheminExport(dossier + nomFichier), cheminTemporaire(dossier + "diagnostic.tmp")
{
    journaliser(nom, NIVEAU_INFO, cheminExport);
    journaliser(nom, NIVEAU_INFO, "(" + cheminTemporaire + ") fichier temporaire ");
    // The thread starts in the body, after both paths are built, because boucle() reports at once
    // and uses them.
    thread = std::thread(&RapportDIAG::boucle, this);
    plateforme::nommerFil(thread.native_handle(), "rapport-diag");
}

RapportDIAG::~RapportDIAG()
{
    // The flag is set before the wake-up, so the sleeper's predicate sees it and the wait ends at
    // once rather than up to 20 seconds later. join() then waits for any report in progress to
    // finish.
    arret = true;
    dormeur.reveiller();
    thread.join();
}

void RapportDIAG::boucle()
{
    while (!arret) {
        exporter();
        // The deadline is taken on the monotonic clock, so setting the wall clock does not shorten
        // or stretch the 20 seconds.
        dormeur.dormirJusqua(plateforme::horloge().monotonic() + std::chrono::seconds(20),
                             [this] { return arret.load(); });
    }
}

void RapportDIAG::ajouterLigne(const std::string& ligne) const
{
    std::ofstream(cheminTemporaire, std::ios::app) << ligne << '\n';
}

void RapportDIAG::ajouterSortie(const Commande& commande) const
{
    plateforme::CommandOptions options;
    options.captureOutput = true;
    options.workingDirectory = commande.dossier;
    // A command that hangs is bounded to 10 seconds, so one item cannot hold the report up past
    // that.
    options.timeout = std::chrono::seconds(10);
    const plateforme::CommandResult r = commande.machine
                                            ? plateforme::runMachineCommand(commande.arguments, options)
                                            : plateforme::runCommand(commande.arguments, options);
    std::istringstream sortie(r.output);
    std::ofstream fichier(cheminTemporaire, std::ios::app);
    // A line is kept when the filter is empty or occurs anywhere in it. With the filter "inet",
    // only the ifconfig lines holding addresses are kept.
    for (std::string ligne; std::getline(sortie, ligne);)
        if (commande.filtre.empty() || ligne.find(commande.filtre) != std::string::npos)
            fichier << ligne << '\n';
}

void RapportDIAG::ajouterRapport() const
{
    ajouterLigne("#");
    ajouterLigne("#");
    ajouterLigne("#     " + enteteLog(nom, NIVEAU_INFO));
    ajouterLigne("#");
    ajouterLigne("#");
    ajouterLigne("");
    const auto section = [&](const std::string& titre) { ajouterLigne("[ ------ " + titre + " ]"); };
    const auto item = [&](const std::string& titre, const Commande& commande) {
        ajouterLigne("[-] " + titre);
        ajouterSortie(commande);
    };
    const std::string racine = plateforme::stationPath("/home/root");
    section("Mémoire");
    item("Occupée", Commande({"df", "-h"}, "ubi0"));
    item("Logs", Commande({"du", "-hs", plateforme::stationPath("/home/root/logs")}));
    section("Boot");
    item("Liste", Commande({"last", "reboot"}));
    item("Durée d'activité", Commande({"uptime"}));
    section("eth");
    item("Adresse IP", Commande({"ifconfig", "eth0"}, "inet", true));
    section("Modem");
    item("Adresse IP", Commande({"ifconfig", "wwan0"}, "inet", true));
    item("Version", Commande({"./modem", "-v"}, "", false, racine));
    item("PID", Commande({"pidof", "modem"}));
    section("IHM");
    ajouterLigne("[-] Dernier badge acquis:");
    ajouterLigne(dernierBadge);
    ajouterLigne("[-] Ecran affiché:");
    ajouterLigne(ecranAffiche);
    ajouterLigne("[-] Etape actuelle:");
    ajouterLigne(etapeActuelle);
    ajouterLigne("[-] Version:");
    ajouterLigne(REFERENCE);
    item("PID", Commande({"pidof", "Orvanta-v2-2-Kelmo-a2"}));
}

void RapportDIAG::exporter()
{
    ajouterRapport();
    std::ofstream export_(cheminExport, std::ios::trunc);
    if (!export_) {
        journaliser(nom, NIVEAU_INFO, "Export vers " + cheminExport + ": ECHEC");
        exporte = false;
        return;
    }
    std::string texte;
    {
        std::ifstream temporaire(cheminTemporaire);
        for (std::string ligne; std::getline(temporaire, ligne);)
            texte += ligne + '\n';
    }
    // The temporary file is emptied once its text is read, so the next report starts from nothing.
    // When the export file could not be opened, the return above leaves the temporary file as it
    // is, and reports accumulate there.
    std::ofstream(cheminTemporaire, std::ios::trunc);
    export_ << texte;
    export_.close();
    // The export counts as done only if no write error occurred up to the close.
    exporte = static_cast<bool>(export_);
    synchroniserFS();
}
