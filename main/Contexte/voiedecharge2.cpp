// The lane update of each main-loop pass (transaction tracking, flags to the connector, the
// connector from its board, the power unit's and the emergency stop's edges), the amount and
// billing time of the running charge, the steps of the lane's status notifier and presence
// tracker, and the lane's two save files under /home/root/: the last status notified and the
// running charge.

#include "Contexte/voiedecharge.h"

#include "Contexte/fil_meter.h"
#include "Contexte/puissance.h"
#include "Contexte/suivi_presence_ve.h"
#include "Contexte/suivi_statut_notif.h"
#include "Esclaves/esclave.h"
#include "Configuration/etat_global.h"
#include "Configuration/fichier_station.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/outils_modele.h"
#include "Sessions/session.h"
#include "Reprise/charge_sauvegardee.h"
#include "ihm/config_ihm.h"
#include "ocpp/gestion_ocpp.h"
#include "system/atomic_file.h"
#include "system/clock.h"
#include "system/crash_point.h"
#include "system/station_path.h"

#include <QDebug>

#include <chrono>
#include <sstream>

namespace {

constexpr int STATUT_PAR_DEFAUT = 3;

const char* nomStatut(int valeur)
{
    static const char* const noms[] = {"AVAILABLE", "OCCUPIED",  "RESERVED",       "UNAVAILABLE",
                                       "FAULTED",   "CHARGING",  "PREPARING",      "SUSPENDED_EVSE",
                                       "SUSPENDED_EV", "FINISHING"};
    return valeur >= 0 && valeur <= 9 ? noms[valeur] : "UNAVAILABLE";
}

long maintenantSecondesMur()
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(
                                 plateforme::horloge().wall().time_since_epoch())
                                 .count());
}

}  // namespace

std::string VoieDeCharge::get_cheminStatut() const
{
    return "/home/root/statut_save_" + std::to_string(id) + ".txt";
}

std::string VoieDeCharge::get_cheminCharge() const
{
    return "/home/root/charge_save_" + std::to_string(id) + ".txt";
}

// ---- Lane update

void VoieDeCharge::actualiser_voie()
{
    suivreTransaction();

    Connecteur* connecteur = get_connecteur();
    if (connecteur != nullptr) {
        connecteur->set_enCharge(get_sequenceEnCours());
        connecteur->set_chargeLancee(get_chargeLancee());
        connecteur->set_finSequenceEnCours(get_finSequenceEnCours());
    }
    // Read once a pass: the availability below and the edges after it share them.
    const int gpuEnARU = lireRegistreGPU(0);
    const bool defautGPU =
        puissance != nullptr && (puissance->gpuEnDefaut() || puissance->gpuNeCommuniquePas());
    if (puissance != nullptr && connecteur != nullptr)
        connecteur->set_unitePuissanceDisponible(!(defautGPU || gpuEnARU == 1));
    if (connecteur != nullptr && carte != nullptr)
        connecteur->actualiserDepuisCarte(*carte, datagroup);

    if (estIndependante())
        return;

    auto tracer = [this](int niveau, const std::string& texte) {
        qDebug().noquote() << QString::fromStdString(enteteLog(tag, niveau) + texte);
    };
    if (traceGPUenARU && gpuEnARU == 0) {
        tracer(NIVEAU_INFO, " --> a détecté que le GPU n'est plus commandé en aru");
        traceGPUenARU = false;
    } else if (!traceGPUenARU && gpuEnARU == 1) {
        tracer(NIVEAU_ATTENTION, " --> a détecté que le GPU est commandé en aru");
        traceGPUenARU = true;
    }
    if (traceSituationARU && !get_situationARU()) {
        tracer(NIVEAU_INFO, " --> a détecté la sortie de situation d'aru");
        traceSituationARU = false;
    } else if (!traceSituationARU && get_situationARU()) {
        tracer(NIVEAU_ATTENTION, " --> a détecté une situation d'aru");
        traceSituationARU = true;
    }
    // Without a power manager there is no power unit to watch.
    if (puissance == nullptr)
        return;
    if (traceGPUenDefaut && !defautGPU) {
        tracer(NIVEAU_INFO, "--> a détecté que le GPU n'est plus en défaut et est joignable");
        traceGPUenDefaut = false;
    } else if (!traceGPUenDefaut && defautGPU) {
        if (puissance->gpuEnDefautPermanent())
            tracer(NIVEAU_ATTENTION, "--> a détecté GPU en défaut non résétable");
        if (puissance->gpuEnDefautResetable())
            tracer(NIVEAU_ATTENTION, "--> a détecté GPU en défaut résétable");
        if (puissance->gpuNeCommuniquePas())
            tracer(NIVEAU_ATTENTION, "--> a détecté GPU injoignable");
        traceGPUenDefaut = true;
    }
}

int VoieDeCharge::lireRegistreGPU(int registre) const
{
    // A power manager without power unit (a station of AC lanes only) reads as not commanded.
    const Esclave* gpu = puissance != nullptr ? puissance->get_carteGPU() : nullptr;
    return gpu == nullptr ? 0 : gpu->B().lire(0, registre);
}

void VoieDeCharge::suivreTransaction()
{
    if (!infosTransaction.get_tagAffecte())
        infosTransaction.set_tag(tag);
    if (infosTransaction.get_cmdStart() && !infosTransaction.get_started()) {
        infosCharge.get_chronometre()->redemarrer();
        envoyerStartTransaction();
        infosTransaction.set_started(true);
    }
    Connecteur* connecteur = get_connecteur();
    PaiementConfig* paiement = connecteur != nullptr ? &connecteur->get_paiementConfig() : nullptr;
    // The running amount of a charge paid by card, as the tariff makes it.
    if (infosTransaction.get_started() && paiement != nullptr && paiement->estNFCActif())
        paiement->get_paiementNFC().get_phase2().set_montant(calculerMontant());
    if (!infosTransaction.get_cmdStop())
        return;
    if (infosTransaction.get_started() && !infosTransaction.get_stopped()) {
        envoyerStopTransaction();
        infosTransaction.set_stopped(true);
    } else {
        // No transaction to end: nothing to wait for.
        abandonnerFin();
    }
    journaliser(tag, NIVEAU_INFO, "Temps de facturation: " + get_tempsEcouleTexte());
    // The charge is over: its payment, if it has one, is to be closed. A charge without payment
    // leaves no request behind, which the next user's card payment would take for its own.
    if (paiement != nullptr && paiement->get_mode() != PaiementConfig::MODE_AUCUN)
        paiement->demanderPaiement();
    infosTransaction.raz();
}

void VoieDeCharge::envoyerStartTransaction()
{
    if (ocpp == nullptr) {
        journaliser(tag, NIVEAU_ERREUR, "StartTransaction -> pas de gestionnaire OCPP");
        return;
    }
    // The charge file is written after the StartTransaction's time is taken and before it is
    // queued: a StopTransaction restored from the file is never stamped before its
    // StartTransaction. The lane holds the request's uuid before it can be answered. A charge
    // closed before its StartTransaction was made keeps the end its file holds: its start is
    // not dated after it.
    long debut = maintenantSecondesMur();
    const long fin = infosTransaction.get_cmdStop() ? infosTransaction.get_heureArret() : 0;
    if (fin != 0 && fin < debut)
        debut = fin;
    reecrireCharge();
    ocpp->envoyer_StartTransaction(
        this, get_connecteurOCPP(), infosCharge.get_idTag(), get_identitePDC(),
        infosTransaction.get_meterStart(), debut,
        [this](const std::string& uuid) { infosTransaction.set_idMessageStart(uuid); });
}

void VoieDeCharge::envoyerStopTransaction()
{
    if (ocpp == nullptr) {
        journaliser(tag, NIVEAU_ERREUR, "StopTransaction -> pas de gestionnaire OCPP");
        abandonnerFin();
    } else {
        {
            // An end the disk refused at the close is written again first, so that the file
            // holds it while the StopTransaction cannot be saved.
            std::lock_guard<std::mutex> verrou(verrouCharge);
            if (chargeFermee && finCharge && !finEcrite)
                finEcrite = ecrireSansVerrou(ligneFin());
        }
        // A charge its sequence closed ends as its saved file says.
        const long heure = infosTransaction.get_heureArret();
        const int raison = infosTransaction.get_raisonArret();
        plateforme::crashPoint("stop-transaction-avant");
        // The file is emptied under the saved requests' lock, right after the StopTransaction's
        // record: the link cannot send it (and have it answered and removed) while the file
        // still holds the end, which a cut would then close a second time. A StopTransaction the
        // disk refuses is sent from memory all the same; the file keeps the end (and the lane
        // refuses launches) until the request is on disk or answered.
        const FileMessagesOCPP::Ajout ajout = ocpp->envoyer_StopTransaction(
            heure != 0 ? heure : maintenantSecondesMur(), this, infosCharge.get_idTag(),
            infosTransaction.get_transactionId(), infosTransaction.get_meterStop(),
            get_connecteurOCPP(), raison >= 0 ? raison : get_etatCommande(), get_identitePDC(),
            [this] { return effacerSauvegardeCharge(); });
        plateforme::crashPoint("stop-transaction-apres");
        if (ajout == FileMessagesOCPP::Ajout::enMemoire)
            journaliser(tag, NIVEAU_ERREUR,
                        "StopTransaction non sauvegardé -> fin de charge gardée dans " +
                            plateforme::stationPath(get_cheminCharge()) +
                            " jusqu'à sa sauvegarde ou sa réponse");
        // Dropped at intake (OCPP off on the charge point): no StopTransaction will ever be.
        if (ajout == FileMessagesOCPP::Ajout::ecarte)
            abandonnerFin();
    }
    razEtatCommande();
    infosTransaction.terminerTransaction();
}

// ---- Amount and billing time

double VoieDeCharge::montantPourMinutes(long minutes, int tFree, int tContract, double cContract,
                                        double cMinute, double cMax)
{
    double montant = 0.0;
    if (minutes < tFree)
        montant = 0.0;
    else if (minutes < tContract)
        montant = cContract;
    else
        montant = cContract + static_cast<double>(minutes - tContract + 1) * cMinute;
    return montant > cMax ? cMax : montant;
}

double VoieDeCharge::calculerMontant() const
{
    const ConfigIHM* config = get_configIHM();
    if (config == nullptr || !config->get_cbnfc())
        return 0.0;
    const long minutes =
        infosTransaction.get_started()
            ? static_cast<long>(infosCharge.get_chronometre()->elapsed() / 60000)
            : 0;
    return montantPourMinutes(minutes, config->get_Tfree(), config->get_Tcontract(),
                              config->get_Ccontract(), config->get_Cminute(), config->get_Cmax());
}

QString VoieDeCharge::get_tempsEcoule() const
{
    const Chronometre& chronometre = *infosCharge.get_chronometre();
    if (!infosTransaction.get_started() && !chronometre.estArrete())
        return QStringLiteral("00:00:00");
    const int64_t ms = chronometre.elapsed();
    return QTime(0, 0, 0).addMSecs(static_cast<int>(ms % (24LL * 3600 * 1000))).toString("hh:mm:ss");
}

std::string VoieDeCharge::get_tempsEcouleTexte() const
{
    return get_tempsEcoule().toStdString();
}

// ---- Status notifications and presence

void VoieDeCharge::actualiser_statutNotif()
{
    if (suiviStatutNotif != nullptr && get_statutsNotifDemarres())
        suiviStatutNotif->actualiser();
}

void VoieDeCharge::actualiser_presenceVE()
{
    if (suiviPresenceVE != nullptr)
        suiviPresenceVE->actualiser();
}

bool VoieDeCharge::vehiculePresent() const
{
    return suiviStatutNotif != nullptr && suiviStatutNotif->estOccupe();
}

void VoieDeCharge::demanderStatusNotification(bool demande)
{
    journaliser(tag, NIVEAU_INFO, demande ? "StatusNotification ponctuel -> demande de l'envoi"
                                          : "StatusNotification ponctuel -> demande prise en compte");
    statusNotificationDemandee = demande;
}

// ---- Status file

int VoieDeCharge::restaurerStatut() const
{
    const std::string chemin = plateforme::stationPath(get_cheminStatut());
    journaliser(tag, NIVEAU_INFO, "Last known status restored from (" + chemin + ")");
    std::string contenu;
    if (!lireFichierStation(tag, chemin, contenu, true)) {
        journaliser(tag, NIVEAU_INFO,
                    "Last known status : import location cannot be read, status set by default to " +
                        std::to_string(STATUT_PAR_DEFAUT) + " ( " + nomStatut(STATUT_PAR_DEFAUT) +
                        " )");
        return STATUT_PAR_DEFAUT;
    }
    int statut = STATUT_PAR_DEFAUT;
    std::istringstream fichier(contenu);
    std::string ligne;
    while (std::getline(fichier, ligne)) {
        if (ligne.size() == 1 && ligne[0] >= '0' && ligne[0] <= '9')
            statut = ligne[0] - '0';
    }
    journaliser(tag, NIVEAU_INFO, "Last known status restored to " + std::to_string(statut) +
                                      " ( " + nomStatut(statut) + " )");
    return statut;
}

void VoieDeCharge::sauvegarderStatut(int valeur) const
{
    // A status file that cannot be written is skipped: the next notification writes it again.
    plateforme::writeFileAtomically(plateforme::stationPath(get_cheminStatut()),
                                    std::to_string(valeur));
}

// ---- Charge file

ChargeSauvegardee::Donnees VoieDeCharge::ligneCharge(double energie, long heure) const
{
    Connecteur* connecteur = get_connecteur();
    Session* session = connecteur != nullptr ? connecteur->get_session() : nullptr;
    ChargeSauvegardee::Donnees ligne;
    ligne.voie = id;
    ligne.id = infosCharge.get_idTag();
    ligne.pmax =
        connecteur != nullptr ? connecteur->get_infosPuissance().get_puissanceMaxSouhaitee() : 0;
    ligne.tid = static_cast<unsigned>(infosTransaction.get_transactionId());
    ligne.meterStop = energie;
    // A charge without parent id is saved with "NR" in its place; the saved-charge record
    // writes "NR" for an empty session reference.
    ligne.parentID = infosCharge.get_parentId();
    if (ligne.parentID.empty())
        ligne.parentID = ChargeSauvegardee::kSansValeur;
    ligne.sessionRef = session != nullptr ? session->get_referenceSession() : std::string();
    ligne.timestamp = heure;
    return ligne;
}

ChargeSauvegardee::Donnees VoieDeCharge::ligneFin() const
{
    ChargeSauvegardee::Donnees ligne =
        ligneCharge(static_cast<double>(finCharge->meterStop), finCharge->heure);
    ligne.raisonArret = finCharge->raison;
    return ligne;
}

bool VoieDeCharge::ecrireSansVerrou(const ChargeSauvegardee::Donnees& ligne)
{
    return ChargeSauvegardee(get_cheminCharge()).ecrire(ligne);
}

void VoieDeCharge::sauvegarderCharge()
{
    std::lock_guard<std::mutex> verrou(verrouCharge);
    if (chargeFermee && finCharge) {
        journaliser(tag, NIVEAU_ERREUR,
                    "Sauvegarde des infos charge -> fin de la charge précédente non sauvegardée, "
                    "fichier gardé");
        return;
    }
    chargeFermee = false;
    ecrireSansVerrou(
        ligneCharge(static_cast<double>(infosCharge.get_energie()), maintenantSecondesMur()));
}

bool VoieDeCharge::reecrireCharge()
{
    std::lock_guard<std::mutex> verrou(verrouCharge);
    if (!chargeFermee) {
        ecrireSansVerrou(
            ligneCharge(static_cast<double>(infosCharge.get_energie()), maintenantSecondesMur()));
        return true;
    }
    // An end restored from the file at start-up: the file is its only copy.
    if (!finCharge || finCharge->reprise)
        return false;
    finEcrite = ecrireSansVerrou(ligneFin());
    return true;
}

bool VoieDeCharge::sauvegarderMesure(double energie, long heure)
{
    std::lock_guard<std::mutex> verrou(verrouCharge);
    if (chargeFermee)
        return false;
    ecrireSansVerrou(ligneCharge(energie, heure));
    return true;
}

void VoieDeCharge::ouvrirSauvegardeCharge()
{
    std::lock_guard<std::mutex> verrou(verrouCharge);
    if (chargeFermee && finCharge)
        return;  // refused, as sauvegarderCharge says
    chargeFermee = false;
}

bool VoieDeCharge::effacerSauvegardeCharge()
{
    std::lock_guard<std::mutex> verrou(verrouCharge);
    if (!chargeFermee)
        return true;
    if (!razEnEchec)
        journaliser(tag, NIVEAU_INFO, "Sauvegarde des infos charge -> raz fichier");
    razEnEchec = !ChargeSauvegardee(get_cheminCharge()).effacer();
    if (razEnEchec)
        return false;
    finCharge.reset();
    return true;
}

void VoieDeCharge::abandonnerFin()
{
    // A file that cannot be emptied is left to the next start-up's restoration.
    effacerSauvegardeCharge();
    oublierFin();
}

void VoieDeCharge::oublierFin()
{
    std::lock_guard<std::mutex> verrou(verrouCharge);
    finCharge.reset();
}

void VoieDeCharge::reprendreFin(const ChargeSauvegardee& charge)
{
    std::lock_guard<std::mutex> verrou(verrouCharge);
    chargeFermee = true;
    finCharge = FinCharge{charge.get_meterStopArrondi(), charge.get_timestamp(),
                          charge.get_raisonArret(), true};
    finEcrite = true;
}

void VoieDeCharge::cloturerCharge(FilMeter& meter)
{
    set_chargeLancee(false);
    // The meter-values worker ends first, so that the end below covers its last MeterValues
    // and none of its saves can follow.
    meter.terminer();
    const int32_t meterStop = energieEnWhEntiers(infosCharge.get_energie());
    const long heure = maintenantSecondesMur();
    const int raison = get_etatCommande();
    {
        std::lock_guard<std::mutex> verrou(verrouCharge);
        if (!chargeFermee) {
            finCharge = FinCharge{meterStop, heure, raison};
            finEcrite = ecrireSansVerrou(ligneFin());
        }
        chargeFermee = true;
    }
    // Asked only once the file holds the end: the lane update may make the StopTransaction and
    // empty the file at once.
    infosTransaction.demanderArret(meterStop, heure, raison);
}

bool VoieDeCharge::finEnAttente() const
{
    std::lock_guard<std::mutex> verrou(verrouCharge);
    return chargeFermee && finCharge.has_value();
}

bool VoieDeCharge::get_chargeFermee() const
{
    std::lock_guard<std::mutex> verrou(verrouCharge);
    return chargeFermee;
}
