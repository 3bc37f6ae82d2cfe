/*
 * Builds the station controller and then drives it on its own thread. process composes the boards,
 * lanes, OCPP link, managers and worker threads in a fixed order, then loops forever: it delivers
 * queued signals, runs SMS commands and any reset, then makes one boucle pass, every 100 ms.
 * Managers moved to their own threads are bound by cablerTravailleur and deleted by the Qt signals
 * it wires. A reset stops the lanes and waits, in loops that keep the main loop running, for the
 * sequences, the PDCs and the OCPP queue. It then resets the boards and reboots the OS or waits
 * for the screen reset.
 */
#include "gestion_contexte.h"

#include "Configuration/chargepointinfos.h"
#include "Configuration/configuration_produit.h"
#include "Configuration/etat_global.h"
#include "Esclaves/esclave.h"
#include "Contexte/Elements/Actuators/Hatches/side_hatch.h"
#include "Contexte/Elements/Indicators/LEDs/led_panel.h"
#include "Contexte/puissance.h"
#include "Contexte/voiedecharge.h"
#include "Esclaves/gestion_modbus.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/connector_group.h"
#include "Modeles/Elements/PointDeCharges/model.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "Sessions/session.h"
#include "Reprise/charge_restarter.h"
#include "Reprise/charge_sauvegardee.h"
#include "Cartes/collecteur_station.h"
#include "Boucle/connecteurs_autorises.h"
#include "common/log.h"
#include "common/passage_fil.h"
#include "Boucle/demandes_distantes.h"
#include "Boucle/echange_ecran_contexte.h"
#include "Boucle/echange_ecran_session.h"
#include "Cartes/gestion_aru.h"
#include "Cartes/gestion_can.h"
#include "Cartes/gestion_defauts.h"
#include "Cartes/gpu_token.h"
#include "Boucle/identifiant_sms.h"
#include "identification/gestion_id_validation.h"
#include "Boucle/lancement_sessions.h"
#include "Contexte/requetes_voies.h"
#include "Boucle/paiements_nfc.h"
#include "Boucle/sauvegarde_infos_borne.h"
#include "Bancaire/nfc_io_gateway.h"
#include "ihm/config_ihm.h"
#include "ihm/interactions_qml_cpp.h"
#include "ihm/meg.h"
#include "ocpp/avant_redemarrage.h"
#include "ocpp/client_soap_ocpp.h"
#include "ocpp/gestion_ocpp.h"
#include "Boucle/mise_a_jour_firmware.h"
#include "remote_management/commandes_sms.h"
#include "remote_management/firmware_updator.h"
#include "remote_management/gestionnaire_smart_charging.h"
#include "Cartes/screen_buffer.h"
#include "system/atomic_file.h"
#include "system/clock.h"
#include "system/command_runner.h"
#include "system/crash_point.h"
#include "system/station_path.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <climits>
#include <iostream>
#include <unistd.h>

namespace {

// Wall-clock seconds, so the start-up counter and the reset waits follow changes of the clock; the
// callers guard against it going back.
time_t maintenant()
{
    return std::chrono::system_clock::to_time_t(plateforme::horloge().wall());
}

// Binds a manager moved to a thread of its own to that thread, which takes that name: the
// manager's process() runs when the thread starts; its finished() ends the thread, and both are
// deleted afterwards.
template <class Manager>
void cablerTravailleur(Manager* manager, QThread* thread, const char* nom)
{
    thread->setObjectName(nom);
    // finished both quits the thread and schedules the manager's deletion; the thread deletes
    // itself once finished, so after start no owner holds either pointer.
    QObject::connect(manager, &Manager::finished, thread, &QThread::quit);
    QObject::connect(manager, &Manager::finished, manager, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // process runs only once the caller starts the thread, so connections made between this call
    // and start are in place for its first pass.
    QObject::connect(thread, &QThread::started, manager, &Manager::process);
    annoncerFinDeFil(thread);
}

}  // namespace

GestionContexte::GestionContexte(InteractionsQMLCPP* bridge_)
    : bridge(bridge_), firmwareUpdator(std::make_unique<FirmwareUpdator>(this))
{
}

// The fault manager is deleted here only while it was never launched; once moved to its thread,
// the deleteLater wired by cablerTravailleur owns it.
GestionContexte::~GestionContexte()
{
    if (!defautsLances)
        delete gestionDefauts;
}

void GestionContexte::log(int niveau, const std::string& texte) const
{
    journaliser(tag, niveau, texte);
}

// Never returns: the context thread stays in this loop for the life of the process, with about 100
// ms between passes plus the pass itself.
void GestionContexte::process()
{
    composer();
    for (;;) {
        // Queued signals of the other threads reach this thread's objects here, once a cycle.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // SMS commands and the reset run before the cycle's boucle. A reset that goes ahead does
        // not return here: gererReset ends in a reboot or an endless waiting loop.
        executerCommandesEtReset();
        boucle();
        ::usleep(100000);
    }
}

void GestionContexte::composer()
{
    // Token and collector come first: creerCAN connects their signals to the CAN manager later on.
    creerJetonEtCollecteur();
    creerModele();
    creerOCPP();
    // The boards must exist before the lanes, which find theirs by name, and before the fault
    // manager's thread is launched.
    creerCartes();
    creerVoies();
    // Needs the lanes, the model's sessions and the OCPP manager made above; runs before the link
    // starts.
    restaurerCharges();
    // The link starts once the charges a cut interrupted are closed. A StartTransaction
    // answered before leaves the store and its id lives in memory only: a cut before the
    // restoration saved its StopTransaction would leave a charge file that nothing can give an
    // id again. The answers also read the lanes, which exist from here on.
    ocpp->demarrer();
    // Sensor boards are added to the board list after the lanes, so creerVoies never matches a
    // lane to one; lierCapteurs binds them next.
    creerCapteursPresence();
    lierCapteurs();
    // After the sensors, so their faults and Modbus requests are declared with the station
    // boards'.
    declarerCartes();
    // The power object must exist before lancerARU, which hands it to the ARU manager.
    creerPuissance();
    creerMEG();
    gestionModbus->lancer();
    // Creates the CAN manager without starting its thread; lancerARU and creerPanneauxEtTrappes
    // use its pointer.
    creerCAN();
    lancerARU();
    lancerDefauts();
    // The identifier validation and the CAN manager start half a second after the workers
    // launched before them.
    ::usleep(500000);
    // lancerDefauts has already run, and it connects to the ARU manager, so lancerARU must precede
    // it.
    lancerValidationID();
    lancerCAN();
    numeroterPaiementsNFC(*modele);
    creerPanneauxEtTrappes();
    smartCharging = std::make_unique<Gestionnaire_Smart_Charging>();
    // Both boot flags are raised only after every manager and thread above exists.
    meg->set_boot_termine(true);
    screenBuffer->set_boot_termine(true);
    screenBuffer->set_registreEcran1(false);
    modele->restaurerMaintenance();
    lancerPaiementsNFC();
    // The central system's calls read the lanes and the managers made above: the server opens
    // once they all exist.
    ocpp->ouvrir_ecoute();
}

void GestionContexte::lancerPaiementsNFC()
{
    gatewayNFC = new NFCIOGateway();
    const ConfigIHM* config = get_configIHM();
    // The deposit is set only when the card option is on and its maximum is positive; without a
    // configuration the gateway keeps its default.
    if (config != nullptr && config->get_cbnfc() && config->get_Cmax() > 0.0)
        gatewayNFC->set_caution(config->get_Cmax());
    auto* thread = new QThread();
    journaliser(gatewayNFC->get_nom(), NIVEAU_INFO, "Lancement gestion");
    gatewayNFC->moveToThread(thread);
    cablerTravailleur(gatewayNFC, thread, "paiements-nfc");
    // Model and gateway are linked before the thread starts, so process runs with the links in
    // place.
    relierPaiementsNFC(*modele, *gatewayNFC);
    thread->start(QThread::InheritPriority);
}

void GestionContexte::creerJetonEtCollecteur()
{
    jeton = std::make_unique<GPU_Token>();
    set_gpuToken(jeton.get());
    // The collector wires its own signals and those of its device map at construction.
    collecteur = std::make_unique<CollecteurStation>();
    collecteur->relancerMinuterie();
    set_collecteurStation(collecteur.get());
}

void GestionContexte::creerModele()
{
    // Built and printed before it is published; set_model takes the raw pointer, which stays valid
    // after the move since the object itself does not move.
    auto model = std::make_unique<Model>();
    model->afficherArmature();
    model->construireModele();
    model->afficherModele();
    set_model(model.get());
    modele = std::move(model);
    // The restarter keeps a pointer to the model owned here, so it must not outlive modele.
    chargeRestarter = std::make_unique<ChargeRestarter>(modele.get());
}

void GestionContexte::creerOCPP()
{
    ChargePointInfos* infos = get_infosBorne();
    // When schema_https accepts the OCPP URL, the screen configuration's security setting is
    // turned on before the OCPP manager is made; without infos or configuration nothing changes.
    if (infos != nullptr && schema_https(infos->get_url_OCPP())) {
        if (ConfigIHM* config = get_configIHM())
            config->set_securite(true, false);
    }
    ocpp = std::make_unique<GestionOCPP>(this, infos);
    ocpp->set_firmwareUpdator(firmwareUpdator.get());
    commandesSMS = std::make_unique<CommandesSMS>(ocpp.get(), infos);
}

GestionSMS* GestionContexte::get_gestionSMS() const
{
    // Null until creerOCPP has run.
    return commandesSMS ? &commandesSMS->get_gestionSMS() : nullptr;
}

void GestionContexte::creerCartes()
{
    // The Modbus and fault managers are raw pointers: the fault manager is freed by the destructor
    // or by its thread's wiring.
    gestionModbus = new GestionModbus();
    // Handed to every board, which declares its faults to it.
    gestionDefauts = new GestionDefauts(ocpp.get());
    GestionDefauts* defauts = gestionDefauts;

    auto* dc = new EsclaveDC("dc0", 2, 0, 1, "Borne", "1", defauts, gestionModbus);
    dc->A().ecrire(0, 0, dc->get_adresseModbus());
    dc->B().ecrire(0, 9, 1);
    dc->B().ecrire(0, 10, 0);
    dc->B().ecrire(0, 8, 100);
    dc->B().ecrire(1, 8, 100);

    auto* ac = new EsclaveAC("ac0", 1, 200, 1, "Borne", "1", defauts, gestionModbus);
    // Both groups of the AC board get the same values, except register 9: 16 for group 0, 10 for
    // group 1.
    for (int groupe = 0; groupe <= 1; ++groupe) {
        ac->A().ecrire(groupe, 0, ac->get_adresseModbus());
        ac->A().ecrire(groupe, 1, 1);
        ac->A().ecrire(groupe, 2, 1);
        ac->A().ecrire(groupe, 3, 10);
        for (int registre : {4, 7, 8, 10, 11, 12})
            ac->A().ecrire(groupe, registre, 0);
        ac->A().ecrire(groupe, 9, groupe == 0 ? 16 : 10);
        ac->C().ecrire(groupe, 52, 1);
        ac->C().ecrire(groupe, 55, 0);
        ac->C().ecrire(groupe, 56, 0);
        ac->C().ecrire(groupe, 30, 1);
        ac->C().ecrire(groupe, 31, 255);
    }

    auto* gpu = new EsclaveGPU("gpu0", 7, 0, 1, "Borne", "1", defauts, gestionModbus);
    gpu->A().ecrire(0, 0, gpu->get_adresseModbus());
    gpu->A().ecrire(0, 1, 1);
    // Without station infos the GPU current registers keep their defaults. Register 17 gets the DC
    // maximum divided by 100 in integer arithmetic: 12500 gives 125, 199 gives 1.
    if (ChargePointInfos* infos = get_infosBorne()) {
        const auto maxDC = static_cast<int>(infos->get_maxCurrentDC());
        gpu->B().ecrire(0, 16, maxDC);
        gpu->B().ecrire(0, 17, maxDC / 100);
        gpu->B().ecrire(0, 20, static_cast<int>(infos->get_maxCurrentAC()));
    }
    gpu->C().ecrire(0, 59, 99);
    gpu->C().ecrire(0, 60, 99);
    gpu->set_valeurCAN1(0);

    auto* mbmu = new EsclaveMBMU("mbmu0", 8, 0, 1, "Borne", "1", defauts, gestionModbus);
    mbmu->A().ecrire(0, 0, mbmu->get_adresseModbus());
    mbmu->A().ecrire(0, 1, 1);

    // The screen board serves the screen exchange only: it is not in the board list.
    carteEcran = std::make_unique<EsclaveECRAN>("scrn0", 200, 0, 1, "Borne", "1", defauts,
                                                gestionModbus);
    // The screen buffer holds the screen board's pointer; the board is owned here by carteEcran.
    screenBuffer = std::make_unique<ScreenBuffer>(carteEcran.get());

    // The order matters for the lookups: chercherEsclave returns the first board whose name
    // matches, trouverCarteACPrincipale the last matching AC board.
    listeEsclaves.push_back(dc);
    listeEsclaves.push_back(ac);
    listeEsclaves.push_back(gpu);
    listeEsclaves.push_back(mbmu);

    // Written once the boards are in the list, after their other initial values.
    dc->A().ecrire(0, 3, 1);
    dc->A().ecrire(1, 3, 1);
    ac->A().ecrire(0, 6, 1);
    ac->A().ecrire(1, 6, 1);
}

void GestionContexte::creerVoies()
{
    // One lane per connector whose linked board name is set and matches a listed board; at this
    // point the list holds only the four station boards.
    for (PDC* pdc : modele->get_PDCs()) {
        for (Connecteur* connecteur : pdc->get_enfants()) {
            CarteLiee& carteLiee = connecteur->get_carteLiee();
            const std::string nomCarte = carteLiee.get_uuid();
            // A connector with no board name gets no lane and no log.
            if (nomCarte.empty())
                continue;
            // Only the four boards of the station can serve a lane.
            Esclave* carte = chercherEsclave(nomCarte);
            if (carte == nullptr) {
                log(NIVEAU_ERREUR, "connecteur " + std::to_string(connecteur->get_id()) +
                                       " : carte " + nomCarte + " inconnue - pas de voie");
                continue;
            }
            // The lane takes the connector's id, which later code uses to find the connector, the
            // saved-charge file and the PDC number.
            auto* voie = new VoieDeCharge(carteLiee.get_datagroup(), connecteur->get_id(), true,
                                          carte, ocpp.get(), modele.get());
            listeVoies.push_back(voie);
            screenBuffer->ajouterVoie(voie);
        }
    }
}

void GestionContexte::restaurerCharges()
{
    const std::string debut = "Restoration: saved charge's data -> ";
    // Disabled lanes are skipped: their saved charge and earlier sessions stay untouched.
    for (VoieDeCharge* voie : listeVoies) {
        if (!voie->get_enabled())
            continue;
        const std::string chemin =
            "/home/root/charge_save_" + std::to_string(voie->get_id()) + ".txt";
        Connecteur* connecteur = modele->get_connecteur(voie->get_id());
        Session* session = connecteur != nullptr ? connecteur->get_session() : nullptr;
        // What writes cut short by the power loss left beside the files.
        plateforme::removeTemporaryLeftovers(plateforme::stationPath(chemin));
        // Temporaries beside the charge file and beside the session record are removed before
        // either is read.
        if (session != nullptr)
            plateforme::removeTemporaryLeftovers(
                plateforme::stationPath(session->get_cheminSessionEMS()));
        log(NIVEAU_PROCEDURE, debut + "processing " + plateforme::stationPath(chemin));
        ChargeSauvegardee charge(chemin);
        // No valid line: only the session recorded for the connector, if any, is stopped, with an
        // empty reference.
        if (!charge.lire()) {
            log(NIVEAU_PROCEDURE, debut + "file not found");
            // A session the service may still hold for the connector, no charge with it.
            if (session != nullptr)
                session->arreterSessionsAnterieures(std::string());
            continue;
        }
        log(NIVEAU_PROCEDURE, debut + "generating OCPP StopTransaction message");
        // The charge file is the only record of the transaction until its end is on disk (a
        // charge that had ended carries its end: its StopTransaction is that one); once it is,
        // the file is emptied at once, under the saved requests' lock, so that a cut during
        // what follows cannot close the transaction a second time (the record in hand serves
        // the rest). Until then the lane holds the end: no launch writes over the file.
        plateforme::crashPoint("restauration-stop-avant");
        // The lane holds the end before the send, so no launch can write over the charge file
        // meanwhile.
        voie->reprendreFin(charge);
        // The callback empties the file once the StopTransaction is on disk. When this fails, the
        // lane drops the end and skips the session stop and the restart: the file stays, so the
        // next start-up processes it again.
        if (!ocpp->envoyer_StopTransaction_sauvegardee(
                charge, [voie] { return voie->effacerSauvegardeCharge(); })) {
            log(NIVEAU_PROCEDURE, debut + "StopTransaction not saved, file kept");
            voie->oublierFin();
            continue;
        }
        plateforme::crashPoint("restauration-stop-apres");
        log(NIVEAU_PROCEDURE,
            debut + (voie->finEnAttente()
                         ? "StopTransaction not on disk yet, file kept until it is or it is answered"
                         : "resetting file"));
        // Without a connector's session nothing is stopped on the service and the charge is not
        // restarted.
        if (session == nullptr) {
            log(NIVEAU_PROCEDURE, debut + "connector not found");
            continue;
        }
        // The charge's session, and the one recorded for the connector if it differs; kept
        // until the service has their end.
        log(NIVEAU_PROCEDURE, debut + "generating EMS StopSession message");
        // Stops both the charge's session and the recorded one if different; those the service
        // cannot be reached for are retried at later session steps.
        session->arreterSessionsAnterieures(charge.get_sessionRef());
        // A charge that had ended before the cut (its vehicle left, or it was stopped) is not
        // started again.
        if (charge.get_raisonArret() >= 0) {
            log(NIVEAU_PROCEDURE, debut + "charge ended before the cut, no restart");
        } else {
            log(NIVEAU_PROCEDURE, debut + "registering charge's data for a restart");
            chargeRestarter->enregistrer(charge);
        }
        plateforme::crashPoint("restauration-fin");
    }
}

void GestionContexte::creerCapteursPresence()
{
    // Without station infos the list is empty and no sensor is created.
    const std::string texte = get_infosBorne() != nullptr
                                  ? get_infosBorne()->get_capteursPresenceVE()
                                  : std::string();
    log(NIVEAU_PROCEDURE, "VE detection sensors : configuration list :");
    std::vector<std::string> entrees;
    // An entry is taken only when followed by '/': "3-7:9-x/12/" gives "3-7:9-x" and "12", while
    // "3-7/12" gives only "3-7".
    for (std::size_t debut = 0, fin; (fin = texte.find('/', debut)) != std::string::npos;
         debut = fin + 1)
        entrees.push_back(texte.substr(debut, fin - debut));
    for (const std::string& entree : entrees)
        log(NIVEAU_PROCEDURE, "-> " + entree);
    if (entrees.empty()) {
        log(NIVEAU_PROCEDURE,
            "Liste des configurations de capteurs ---> VIDE, aucun capteur à créer");
        return;
    }

    int compteurCapteurs = 0;
    for (const std::string& entree : entrees) {
        // Lane is the text before the first '-'; addresses lie between the first and the second
        // '-'. With "3-7:9-x" the lane is "3", the addresses "7:9", and "x" is ignored.
        const std::size_t tiret = entree.find('-');
        const std::string voie = entree.substr(0, tiret);
        std::string adresses = entree;
        // Without '-' both lane and addresses are the whole entry: "12" gives a sensor at address
        // 12 on lane 12.
        if (tiret != std::string::npos) {
            const std::size_t suivant = entree.find('-', tiret + 1);
            adresses = entree.substr(tiret + 1, suivant == std::string::npos
                                                    ? std::string::npos
                                                    : suivant - tiret - 1);
        }
        if (voie.empty() || adresses.empty())
            continue;
        // Identifiers restart at 100 for each entry, while board names cep0, cep1... keep counting
        // across entries; "3-7:9/12/" gives cep0 (100, address 7), cep1 (101, 9), cep2 (100, 12).
        int identifiant = 100;
        for (std::size_t debut = 0;;) {
            const std::size_t fin = adresses.find(':', debut);
            const std::string adresse = adresses.substr(debut, fin == std::string::npos
                                                                   ? std::string::npos
                                                                   : fin - debut);
            // At most 9 digits, so that the number always fits an int.
            if (adresse.empty() || adresse.size() > 9 || !estNumerique(adresse)) {
                log(NIVEAU_ERREUR, "VE detection sensors : adresse Modbus \"" + adresse +
                                       "\" invalide pour la voie " + voie + " - ignorée");
            } else {
                // Sensors get no fault manager and are owned by lane number as text, which
                // lierCapteurs compares with the lane id.
                listeEsclaves.push_back(new EsclaveCEP(
                    "cep" + std::to_string(compteurCapteurs++), identifiant++, 0,
                    std::stoi(adresse), "Voie", voie, nullptr, gestionModbus));
            }
            if (fin == std::string::npos)
                break;
            debut = fin + 1;
        }
    }
}

void GestionContexte::lierCapteurs()
{
    // Each sensor goes to every lane whose decimal id equals its owner text exactly: an owner
    // "012" matches no lane 12.
    for (Esclave* carte : listeEsclaves) {
        if (!carte->estCEP())
            continue;
        for (VoieDeCharge* voie : listeVoies) {
            if (std::to_string(voie->get_id()) == carte->get_proprietaireNumero())
                voie->lierCapteur(carte);
        }
    }
    // Every lane's sensors are switched on, with or without a linked sensor.
    for (VoieDeCharge* voie : listeVoies)
        voie->set_capteursActifs(true);
}

void GestionContexte::creerPuissance()
{
    // Both boards exist whenever creerCartes ran, so neither lookup returns null; every lane
    // shares this one object.
    puissance = std::make_unique<Puissance>(chercherEsclave("mbmu0"), chercherEsclave("gpu0"),
                                            nullptr);
    for (VoieDeCharge* voie : listeVoies)
        voie->set_puissance(puissance.get());
}

void GestionContexte::creerPanneauxEtTrappes()
{
    // Panel or hatch number 1 is side 0 of the AC board, 2 is side 1; other numbers get none.
    for (ConnectorACBoardLEDGroup* groupe : modele->get_groupesLED()) {
        // Panel or hatch 1 maps to side 0 of the CAN board at 200, 2 to side 1; groups driven by
        // another board get none.
        const unsigned numero = groupe->get_idPanneau();
        if (groupe->estPiloteePar("ac0") && (numero == 1 || numero == 2))
            groupe->lier(new LEDCANPanel(gestionCAN, 200, numero - 1));
    }
    for (ConnectorSideHatchGroup* groupe : modele->get_groupesTrappe()) {
        const unsigned numero = groupe->get_idTrappe();
        if (groupe->estPiloteePar("ac0") && (numero == 1 || numero == 2))
            groupe->lier(new SideCANHatch(gestionCAN, 200, numero - 1));
    }
}

void GestionContexte::declarerCartes()
{
    // All faults are declared on every board before any Modbus request is created.
    for (Esclave* carte : listeEsclaves)
        carte->declarerDefauts();
    // Sensor boards made by creerCapteursPresence are included in both passes.
    for (Esclave* carte : listeEsclaves)
        carte->modbus_creerRequete();
}

void GestionContexte::lancerValidationID()
{
    // Started half a second after the earlier workers, by composer's pause.
    gestionIDValidation = new GestionID_Validation(ocpp.get());
    auto* thread = new QThread();
    gestionIDValidation->moveToThread(thread);
    journaliser(gestionIDValidation->get_nom(), NIVEAU_INFO, "Lancement gestion");
    cablerTravailleur(gestionIDValidation, thread, "validation-id");
    thread->start(QThread::InheritPriority);
}

void GestionContexte::creerMEG()
{
    meg = std::make_unique<MEG>(this);
    // Without the bridge the MEG runs with no panels linked.
    if (bridge == nullptr)
        return;
    bridge->set_meg(meg.get());
    meg->relierPanneaux(bridge);
}

void GestionContexte::lancerARU()
{
    // Gets the lane list as it is now: lanes are all created before this call.
    gestionARU = new GestionARU(listeVoies, puissance.get());
    auto* thread = new QThread();
    gestionARU->moveToThread(thread);
    std::cout << GestionARU::entete() + "Lancement gestion\n" << std::flush;
    cablerTravailleur(gestionARU, thread, "aru");
    // These three signals cross threads and are queued to this object; they reach it at the next
    // processEvents of the loop.
    connect(gestionARU, &GestionARU::sigARU_nonResetable, this,
            &GestionContexte::ARU_nonResetable_TRUE_detecte);
    connect(gestionARU, &GestionARU::sigARU_resetable_detecte, this,
            &GestionContexte::ARU_resetable_TRUE_detecte);
    connect(gestionARU, &GestionARU::sigARU_resetable_annule, this,
            &GestionContexte::ARU_resetable_FALSE_detecte);
    // The supervision commands the boards from its own thread (the manager's commands are safe
    // across threads, and refuse until its bus is up): a stop never waits for the main loop.
    // Wired before the thread starts, so that its first pass, however early, finds them.
    connect(gestionARU, &GestionARU::commandeAC, gestionCAN, &GestionCAN::slot_CAN_commande_ac,
            Qt::DirectConnection);
    // The lambda copies the CAN manager's pointer and runs in the ARU thread, like commandeAC,
    // because of the direct connections.
    connect(
        gestionARU, &GestionARU::modeARU, gestionCAN,
        [can = gestionCAN](bool actif) {
            if (actif)
                can->slot_commander_all_modeAru_on();
            else
                can->slot_commander_all_modeAru_off();
        },
        Qt::DirectConnection);
    // Started only after all its connections, so its first pass finds them.
    thread->start(QThread::InheritPriority);
}

void GestionContexte::lancerDefauts()
{
    auto* thread = new QThread();
    gestionDefauts->moveToThread(thread);
    journaliser(gestionDefauts->get_nom(), NIVEAU_INFO, "Lancement gestion");
    cablerTravailleur(gestionDefauts, thread, "defauts");
    // The ARU manager must already exist: lancerARU runs before this in composer.
    connect(gestionDefauts, &GestionDefauts::sigCommandebobineAMinima, gestionARU,
            &GestionARU::bobineAMinima);
    // Set before start, so the destructor no longer deletes the fault manager.
    defautsLances = true;
    thread->start(QThread::InheritPriority);
}

void GestionContexte::creerCAN()
{
    gestionCAN = new GestionCAN();
    // The thread is only created here; lancerCAN starts it later, after composer's half-second
    // pause.
    filCAN = new QThread();
    gestionCAN->moveToThread(filCAN);
    cablerTravailleur(gestionCAN, filCAN, "can");
    // The token and collector live on this thread and the manager on filCAN, so these connections
    // are queued to the CAN thread.
    connect(jeton.get(), &GPU_Token::event_requete_commande, gestionCAN,
            &GestionCAN::slot_CAN_commande_gpu);
    connect(jeton.get(), &GPU_Token::event_requete_commande_stop, gestionCAN,
            &GestionCAN::slot_CAN_commande_gpu_off);
    connect(collecteur.get(), &CollecteurStation::event_envoi_trame, gestionCAN,
            &GestionCAN::slot_CAN_station_tors);
}

void GestionContexte::lancerCAN()
{
    journaliser(gestionCAN->get_nom(), NIVEAU_INFO, "Lancement gestion");
    filCAN->start(QThread::InheritPriority);
}

Esclave* GestionContexte::chercherEsclave(const std::string& nom)
{
    // Returns the first board whose testNom accepts the name, or null.
    for (Esclave* carte : listeEsclaves) {
        if (carte->testNom(nom))
            return carte;
    }
    return nullptr;
}

Esclave* GestionContexte::trouverCarteACPrincipale()
{
    Esclave* principale = nullptr;
    // The last AC board reporting address 200 wins; null when none does.
    for (Esclave* carte : listeEsclaves) {
        if (carte->estAC() && carte->getAdresse() == 200)
            principale = carte;
    }
    return principale;
}

void GestionContexte::boucle()
{
    actualiserMiseAJourFirmware(*firmwareUpdator, gestionCAN);
    jeton->actualiser();
    collecteur->actualiser();
    // activerStatusNotifications waits until the start-up delay has counted 10 seconds; meanwhile
    // each call closes hatches.
    if (temporisationDemarrage())
        activerStatusNotifications();
    configurerCartesStation();
    surveillerCartes();
    actualiserVoies();
    gererPaiements();
    detecterCableBranche();
    compterConnecteursOccupes();
    autoriserConnecteurs();
    actualiserSessionDC();
    lireIdentifiantSMS();
    sauverInfosBorneEnAttente();
    transmettreEtatARU();
    // Deferred charges are launched before the screen exchange, and those it cancelled are removed
    // after it, within the same cycle.
    chargesDifferees.lancer();
    chargeRestarter->actualiser();
    sortiesSansCharge.actualiser(listeVoies, chargeRestarter.get());
    if (screenBuffer)
        traiterEchangeEcran(*screenBuffer, gestionIDValidation, chargesDifferees);
    chargesDifferees.retirerAnnulees();
    if (screenBuffer)
        actualiserMEG(*screenBuffer, *meg, gestionCAN);
    transmettreDemandesDistantes(*modele, *meg);
    // The MEG processes last, after the remote requests have been handed to it.
    meg->process();
}

void GestionContexte::executerCommandesEtReset()
{
    if (commandesSMS)
        commandesSMS->lancerActions();
    gererReset();
}

void GestionContexte::lireIdentifiantSMS()
{
    if (meg)
        ::lireIdentifiantSMS(*meg);
}

bool GestionContexte::temporisationDemarrage()
{
    // Once the delay ended, it returns true at once and stops counting and closing hatches.
    if (!temporisationEnCours)
        return true;
    fermerTrappesDemarrage();
    // From the 10th counted second on, e.g. counts 1 to 9 return false and count 10 ends the
    // delay.
    if (secondesComptees < 10)
        return false;
    temporisationEnCours = false;
    log(NIVEAU_INFO, "Tempo 10sec écoulée");
    return true;
}

void GestionContexte::fermerTrappesDemarrage()
{
    // Counts one per change of wall second, in either direction, however many cycles fall within
    // it.
    const time_t seconde = maintenant();
    if (seconde == derniereSeconde)
        return;
    derniereSeconde = seconde;
    // Saturates at INT_MAX so the counter cannot overflow.
    if (secondesComptees < INT_MAX)
        ++secondesComptees;
    // Hatches of the ac0 board are commanded closed during the first five counted seconds, at each
    // new second.
    if (secondesComptees > 5 || !modele)
        return;
    for (ConnectorSideHatchGroup* groupe : modele->get_groupesTrappe()) {
        if (groupe->estPiloteePar("ac0") && groupe->get_trappe() != nullptr)
            groupe->get_trappe()->commander(TRAPPE_FERMER, true);
    }
}

void GestionContexte::configurerCartesStation()
{
    if (puissance)
        puissance->actualiserEtatGPU();
    Esclave* carteDC = carteDeLaBorne(Esclave::TYPE_DC);
    Esclave* carteAC = carteDeLaBorne(Esclave::TYPE_AC);
    // Copied each cycle from DC board to AC board, only when both exist.
    if (carteDC != nullptr && carteAC != nullptr)
        carteAC->B().ecrire(0, 2, carteDC->B().lire(0, 3));
    Esclave* gpu = puissance ? puissance->get_carteGPU() : nullptr;
    if (gpu == nullptr)
        return;
    // Every DC board's groups 0 and 1 receive the two GPU values each cycle; without a GPU board
    // nothing is copied.
    for (Esclave* carte : listeEsclaves) {
        if (!carte->estDC())
            continue;
        for (int groupe = 0; groupe <= 1; ++groupe) {
            carte->C().ecrire(groupe, 50, gpu->C().lire(0, 45));
            carte->C().ecrire(groupe, 51, gpu->C().lire(0, 43));
        }
    }
}

void GestionContexte::surveillerCartes()
{
    Esclave* principale = nullptr;
    bool cartePerdue = false;
    for (Esclave* carte : listeEsclaves) {
        if (carte->estAC() && carte->getAdresse() == 200)
            principale = carte;
        // Sensors, the screen and the MBMU are not checked for communication; any other board
        // reporting state 0 raises the alert.
        if (carte->estCEP() || carte->estECRAN() || carte->estMBMU())
            continue;
        carte->can_surveillerCommunication();
        if (carte->get_etatCommunication() == 0)
            cartePerdue = true;
    }
    // The alert is written only when it changes.
    if (cartePerdue && !get_alerteCartes())
        set_alerteCartes(true);
    else if (!cartePerdue && get_alerteCartes())
        set_alerteCartes(false);
    if (principale == nullptr)
        return;
    // Written on every cycle, with the alert state as 1 or 0.
    principale->C().ecrire(0, 57, get_alerteCartes() ? 1 : 0);
    if (!modele)
        return;
    for (ConnectorSideHatchGroup* groupe : modele->get_groupesTrappe()) {
        SideHatch* trappe = groupe->get_trappe();
        if (trappe == nullptr || !groupe->estPiloteePar(principale->getNom()))
            continue;
        // Register 34 of the side's group is non-zero while the hatch is open; the CAN hatch
        // takes the board's "closed" indication.
        const int ligne = groupe->estCote(1) ? 0 : groupe->estCote(2) ? 1 : -1;
        // Side 1 reads row 0, side 2 row 1, any other side leaves the hatch alone; a zero register
        // gives the hatch a closed state.
        if (ligne >= 0)
            trappe->set_etat(principale->C().lire(ligne, 34) == 0);
    }
}

void GestionContexte::actualiserVoies()
{
    // Online state is taken from the first PDC only, and counts as offline when there is no PDC or
    // no OCPP infos.
    const std::vector<PDC*> pdcs = modele->get_PDCs();
    const PDC_Infos_OCPP* premier = pdcs.empty() ? nullptr : pdcs.front()->get_infosOCPP();
    const bool enLigne = premier != nullptr && premier->estEnLigne();
    for (VoieDeCharge* voie : listeVoies) {
        if (!voie->get_enabled())
            continue;
        // The smart-charging limit is computed before the lane's update, so that update uses this
        // cycle's limit.
        if (smartCharging)
            smartCharging->calculer_limite(*voie);
        voie->actualiser_voie();
        // Offline, only a faulted or unavailable connector is worth a notification: the queue
        // keeps it for the central system's return.
        const int statut = voie->get_statutConnecteur();
        // Online, every lane's status is updated; offline, only a faulted or unavailable one.
        if (enLigne || statut == STATUT_EN_DEFAUT || statut == STATUT_INDISPONIBLE)
            voie->actualiser_statutNotif();
        voie->actualiser_presenceVE();
        voie->libererPriseSiSessionFermee();
        // The AC command is taken once and run directly in this thread, not queued to the CAN
        // thread.
        if (voie->get_carte()->estAC() && voie->prendreCommandeACDemandee()) {
            QMetaObject::invokeMethod(gestionCAN, "slot_CAN_commande_ac", Qt::DirectConnection,
                                      Q_ARG(uint, voie->get_datagroup()));
        }
    }
}

void GestionContexte::gererPaiements()
{
    modele->actualiser();
    lancerSessionsConfirmees(*modele);
    const ConfigIHM* config = get_configIHM();
    // Without a screen configuration the default vendor id of card reports is used.
    cloturerPaiements(*modele, ocpp.get(),
                      config != nullptr ? config->get_vendorIdRapportsCarte()
                                        : ConfigIHM::VENDOR_ID_RAPPORTS_CARTE);
}

void GestionContexte::detecterCableBranche()
{
    bool branche = false;
    // Stops at the first lane whose connector has a plugged cable.
    for (VoieDeCharge* voie : listeVoies) {
        const Connecteur* c = modele->get_connecteur(voie->get_id());
        if (c != nullptr && c->get_cables().estBranche()) {
            branche = true;
            break;
        }
    }
    if (meg)
        meg->set_cableBranche(branche);
}

void GestionContexte::compterConnecteursOccupes()
{
    int occupes = 0;
    // Every lane receives the same station-wide total, e.g. 2 when two lanes see a vehicle.
    for (const VoieDeCharge* voie : listeVoies)
        occupes += voie->vehiculePresent() ? 1 : 0;
    for (VoieDeCharge* voie : listeVoies)
        voie->set_nombreVehiculesPresents(occupes);
}

void GestionContexte::activerStatusNotifications()
{
    for (PDC* pdc : modele->get_PDCs()) {
        PDC_Infos_OCPP* infos = pdc->get_infosOCPP();
        // Only PDCs with the OCPP flag and a pending start-up flag are handled.
        if (infos == nullptr || !infos->get_drapeauOCPP() || !infos->get_statutsDemarrageEnvoyes())
            continue;
        // Cleared first, so each PDC's notifications are activated once.
        infos->set_statutsDemarrageEnvoyes(false);
        log(NIVEAU_INFO, "Activation: StatusNotifications pour PDC " + infos->get_numeroTexte());
        for (VoieDeCharge* voie : listeVoies) {
            // A lane belongs to PDC id / 10: lane 12 to PDC 1, lane 25 to PDC 2.
            if (static_cast<int>(voie->get_id() / 10) != infos->get_numero())
                continue;
            voie->demanderStatusNotification(true);
            voie->set_statutsNotifDemarres(true);
        }
    }
}

void GestionContexte::autoriserConnecteurs()
{
    ::autoriserConnecteurs(*modele, listeVoies, get_infosBorne());
}

void GestionContexte::actualiserSessionDC()
{
    // True when any DC lane's connector is in use; rewritten each cycle, so it drops back once
    // none is.
    bool sessionDC = false;
    for (VoieDeCharge* voie : listeVoies) {
        if (!voie->get_carte()->estDC())
            continue;
        Connecteur* c = modele->get_connecteur(voie->get_id());
        if (c != nullptr && c->enUsage())
            sessionDC = true;
    }
    collecteur->get_mapDev().set_session_dc(sessionDC, 1);
}

void GestionContexte::transmettreEtatARU()
{
    // Non-resettable takes precedence (1), then resettable (2), else 0; aruNonResetable, once set,
    // keeps the state at 1.
    if (screenBuffer)
        screenBuffer->set_etatARU(aruNonResetable ? 1 : aruResetable ? 2 : 0);
}

void GestionContexte::ARU_nonResetable_TRUE_detecte()
{
    // Called through the queued connection, on this thread, during the loop's processEvents.
    aruNonResetable = true;
}

void GestionContexte::ARU_resetable_TRUE_detecte()
{
    aruResetable = true;
}

void GestionContexte::ARU_resetable_FALSE_detecte()
{
    aruResetable = false;
}

// ---------------------------------------------------------------------------------------------
// Reset handling.

void GestionContexte::cycleAttente()
{
    // One main-loop cycle without SMS commands or reset handling, so waits during a reset keep
    // lanes, screens and OCPP running and never enter gererReset again.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    boucle();
    ::usleep(100000);
}

template <class Condition>
void GestionContexte::attendreAuPlus(const std::string& quoi, Condition condition)
{
    // Bound measured on the monotonic clock, unaffected by changes of wall time.
    const auto limite = plateforme::horloge().monotonic() + ATTENTE_MAX_RESET;
    for (;;) {
        cycleAttente();
        // Checked after each cycle, so at least one cycle runs even when the condition already
        // holds.
        if (condition())
            return;
        // Past the bound it logs and returns; the caller carries on as if the condition held.
        if (plateforme::horloge().monotonic() >= limite) {
            log(NIVEAU_ERREUR, "************ RESET -> " + quoi + ": pas de fin après " +
                                   std::to_string(ATTENTE_MAX_RESET.count()) +
                                   " sec, reset poursuivi");
            return;
        }
    }
}

void GestionContexte::attendreSecondes(int secondes, bool auMoins)
{
    // Example with 5 seconds from t = 100: with auMoins it checks first and returns at t = 105;
    // otherwise it cycles first and returns at t = 106.
    time_t reference = maintenant();
    for (;;) {
        if (!auMoins)
            cycleAttente();
        const time_t t = maintenant();
        if (auMoins ? t >= reference + secondes : t > reference + secondes)
            return;
        // A wall clock set back moves the reference down, so the wait does not stretch by the
        // jump.
        if (t < reference)
            reference = t;
        if (auMoins)
            cycleAttente();
    }
}

void GestionContexte::synchroniser(const std::string& prefixe)
{
    // The result only chooses the log level; the reset carries on either way.
    if (synchroniserFS())
        log(NIVEAU_ATTENTION, prefixe + "sync OK");
    else
        log(NIVEAU_ERREUR, prefixe + "sync NOK");
}

void GestionContexte::redemarrerOS()
{
    // Retries after a cycle until the command succeeds; a success returns to the caller, which
    // keeps cycling until the machine goes down.
    for (;;) {
        const plateforme::CommandResult resultat =
            plateforme::runMachineCommand({"reboot", "-f"});
        if (resultat.succeeded())
            return;
        log(NIVEAU_ERREUR, "[REBOOT] reboot -f : " + plateforme::describe(resultat));
        cycleAttente();
    }
}

void GestionContexte::gererReset()
{
    if (!get_resetDemande())
        return;
    const int type = get_typeReset();
    // Only 1 (soft) and 2 (hard) are handled; any other type clears both request and type and is
    // dropped.
    if (type != 1 && type != 2) {
        log(NIVEAU_INFO,
            "************ RESET -> type " + std::to_string(type) + " non géré, annulé ");
        set_resetDemande(false);
        set_typeReset(0);
        return;
    }
    // Cleared before the long sequence below, which never returns to the main loop.
    set_resetDemande(false);
    log(NIVEAU_INFO, "************ RESET ************* ");

    // A DC launch still letting the power unit stop is cancelled by the stop, and waited for as
    // the launched charges are: nothing of it may come after the disk check below.
    arreterVoiesPourReset(type == 1 ? RAISON_SOFT_RESET : RAISON_HARD_RESET);
    bool voieOuverte = false;
    // voieOuverte records whether any check saw an unclosed sequence.
    attendreAuPlus("attente de la clôture des séquences", [&voieOuverte] {
        bool ouverte = false;
        for (VoieDeCharge* voie : listeVoies)
            ouverte = ouverte || !voie->get_sequenceCloturee();
        voieOuverte = voieOuverte || ouverte;
        return !ouverte;
    });
    // A lane seen open gets five more seconds of cycles once all sequences have closed.
    if (voieOuverte)
        attendreSecondes(5, true);

    if (modele) {
        bool refus = false;
        // Every PDC is made unavailable, then the wait gives them the bounded time to report
        // Inoperative.
        modele->forcerIndisponibilite(0, true, refus, false);
        attendreAuPlus("attente des PDC en Inoperative", [this] {
            if (!modele->aucunPDCOperatif())
                return false;
            log(NIVEAU_INFO, "Tous les PDC détectés en Inoperative, attente terminée");
            return true;
        });
    }

    // The disk comes to hold exactly what memory holds (what it refused is written, or answered
    // and removed) before the service and its pump stop, within the wait's bound.
    AvantRedemarrage avantRedemarrage(ocpp ? ocpp->get_file_messages() : nullptr, tag,
                                      "************ RESET -> ");
    // Cycles until the OCPP queue reports ready; no time bound is applied here.
    while (!avantRedemarrage.pret())
        cycleAttente();

    // The service stops first; the pump wait is skipped when it is already suspended.
    if (ocpp) {
        ocpp->arreterService();
        if (!ocpp->get_pompeSuspendue())
            attendreAuPlus("attente de la suspension de la pompe OCPP",
                           [this] { return ocpp->get_pompeSuspendue(); });
    }

    log(NIVEAU_INFO, "Attente formulation messages OCPP");
    // Ten seconds of cycles, strictly more than ten by the wall clock, let the stop messages be
    // formed before the disk is synced.
    attendreSecondes(10, false);
    synchroniser("");
    log(NIVEAU_INFO, "Attente - terminée");
    // Without station infos nothing is locked.
    if (ChargePointInfos* infos = get_infosBorne())
        infos->verrouiller();

    log(NIVEAU_INFO, type == 1 ? "[REBOOT] ************ reset SOFT"
                               : "[REBOOT] ************ reset HARD");
    if (gestionCAN != nullptr) {
        // Variant 0 resets through one CAN command, other products through a reset of every board.
        if (ConfigurationProduit::instance().estVariante0())
            gestionCAN->slot_CAN_arm7_reset();
        else
            gestionCAN->slot_commander_all_Reset();
    }
    ::usleep(1000);

    // A hard reset does not reboot the OS here: it syncs and hands over to the CAN manager, then
    // waits below.
    if (type == 2) {
        log(NIVEAU_INFO, "[REBOOT] ************ reset HARD -> reset écran");
        synchroniser("[REBOOT] ************ ");
        if (gestionCAN != nullptr)
            QMetaObject::invokeMethod(gestionCAN, "slot_CAN_Periodique_resetHard_success",
                                      Qt::DirectConnection);
    } else {
        log(NIVEAU_INFO, "[REBOOT] ************ reset SOFT -> redémarrage de l'OS");
        synchroniser("[REBOOT] ************ ");
        // A soft reset reboots at once; if the command returns, the loop below still runs.
        redemarrerOS();
    }

    // Keeps the main loop going while waiting for the machine to go down; with a clock set back
    // the reference follows it.
    time_t reference = maintenant();
    for (;;) {
        cycleAttente();
        const time_t t = maintenant();
        if (t < reference)
            reference = t;
        // After 15 seconds with no end, every further cycle syncs and calls the OS reboot again.
        if (t > reference + 15) {
            log(NIVEAU_ERREUR,
                "[REBOOT] ************ reset HARD -> 15 sec écoulée -> redémarrage SOFT de l'OS");
            synchroniser("[REBOOT] ************ ");
            redemarrerOS();
        }
    }
}
