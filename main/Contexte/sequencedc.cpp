#include "Contexte/sequencedc.h"

#include "Configuration/etat_global.h"
#include "Contexte/temps_restant.h"
#include "Contexte/voiedecharge.h"
#include "Esclaves/esclave.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/connecteur_chademo.h"
#include "Modeles/Elements/PointDeCharges/connecteur_combo.h"
#include "Modeles/Elements/PointDeCharges/outils_modele.h"
#include "Sessions/session.h"
#include "Cartes/gpu_token.h"
#include "system/clock.h"

#include <QCoreApplication>

#include <algorithm>
#include <sstream>

namespace {

constexpr int COULEUR_LED_BLEU = 3;
constexpr int COMMANDE_DC_REPOS = 0;
constexpr int COMMANDE_DC_LANCEMENT = 1;
constexpr int COMMANDE_DC_FIN = 2;
constexpr int CONDITION_SOUS_PUISSANCE = 3;  // the charger ends for its under-power limit
constexpr int ETAT_GPU_ARRETE = 0;
constexpr int PERIODE_REPETABLE_MS = 50;
constexpr int PERIODE_VERIF_MS = 100;
constexpr int PERIODE_CONFIRMATION_MS = 1000;
constexpr int DELAI_REPORTS_MS = 500;
constexpr int PERIODE_FIN_MS = 200;
constexpr auto DUREE_DEBRANCHEMENT_SIMULE = std::chrono::seconds(46);
constexpr auto PAS_ATTENTE = std::chrono::milliseconds(100);
constexpr const char* MOTIF_URGENCE = "arrêt d'urgence";

// Registers of the lane's group of the DC board.
constexpr int DC_COMMANDE = 0;
constexpr int DC_PHASE = 25;
// Registers of the power unit (group 0).
constexpr int GPU_COPIE_C9 = 3, GPU_COPIE_C8 = 4, GPU_COPIE_C7 = 5;
constexpr int GPU_PUISSANCE_W = 16;
constexpr int GPU_PUISSANCE_CW = 17;
constexpr int GPU_MARCHE = 19;
constexpr int GPU_CARTE_SERVIE = 21;
constexpr int GPU_TENSION = 43;
constexpr int GPU_COURANT = 45;
constexpr int GPU_ETAT = 58;

int typeDe(const Connecteur* connecteur)
{
    return dynamic_cast<const ConnecteurCOMBO*>(connecteur) != nullptr ? SequenceDC::TYPE_COMBO
                                                                        : SequenceDC::TYPE_CHADEMO;
}

// The lane's hold on the power unit's token.
void activerJeton(const VoieDeCharge& voie, bool actif)
{
    if (GPU_Token* jeton = get_gpuToken())
        jeton->set_actif(voie.get_id(), actif);
}

}  // namespace

SequenceDC::SequenceDC(VoieDeCharge* voie_, EsclaveGPU* carteGPU_)
    : timerRepetable(this),
      timerVerif(this),
      minuterieConfirmation(this),
      voie(voie_),
      numeroCharge(voie_->get_numeroCharge()),
      carteGPU(carteGPU_),
      connecteur(voie_->get_connecteur()),
      type(typeDe(connecteur)),
      texteType(type == TYPE_COMBO ? "COMBO" : "CHADEMO")
{
    minuterieConfirmation.setSingleShot(true);
    connect(&minuterieConfirmation, &QTimer::timeout, this, &SequenceDC::confirmer_charge);
    connect(&timerRepetable, &QTimer::timeout, this, &SequenceDC::repetable);

    voie->get_infosTransaction()->raz();
    appliquerConsigneEMS();
    // The power unit still runs for an earlier charge: it is released now and claimed for this
    // one once it had time to stop (process()). The release reaches the unit in the frames that
    // the main loop's token step asks for, so the loop that runs this must not wait for it.
    liberationGPU = carteGPU != nullptr && lireGPU('B', GPU_MARCHE) != 0;
    if (liberationGPU) {
        arretsAvantLiberation = voie->get_arretsDemandes();
        sessionOuverteALiberation = sessionOuverte();
        cableVuBranche = type == TYPE_COMBO && connecteur != nullptr &&
                         connecteur->get_cables().estBranche();
        voie->set_lancementEnAttente(true);
        voie->set_sequenceCloturee(false);
        ecrireGPU(GPU_MARCHE, 0);
    } else {
        tracerLancement(lancer());
    }
}

SequenceDC::Lancement SequenceDC::lancer()
{
    Lancement fait;
    if (carteGPU != nullptr) {
        // Marked before the request is up, so that no reader finds the request and not the mark.
        voie->set_puissanceDemandee(true);
        ecrireGPU(GPU_MARCHE, 1);
        const Esclave* carte = voie->get_carte();
        ecrireGPU(GPU_CARTE_SERVIE, carte != nullptr ? carte->getAdresse() : 0);
    }
    if (type == TYPE_CHADEMO)
        fait.priseVerrouillee = voie->ecrireVerrouPrise(true);
    set_chargeEnCours(voie->get_id(), 0);
    voie->set_compteurConfirmation(0);
    voie->get_infosCharge()->debuterCharge();
    commanderCarteDC(COMMANDE_DC_LANCEMENT);
    if (type == TYPE_CHADEMO && connecteur != nullptr)
        fait.cableSimuleBranche = connecteur->get_cables().get_cableSimule().changerBranchement(true);
    voie->razEtatCommande();
    return fait;
}

void SequenceDC::tracerLancement(const Lancement& lancement) const
{
    if (lancement.priseVerrouillee)
        voie->tracerVerrouPrise(true);
    if (lancement.cableSimuleBranche)
        connecteur->get_cables().get_cableSimule().tracerBranchement(true);
}

void SequenceDC::ouvrirSequence()
{
    voie->set_finSequenceEnCours(false);
    voie->set_chargeLancee(false);
    voie->set_sequenceCloturee(false);
    voie->set_sequenceEnCours(true);
}

void SequenceDC::tracer(const std::string& texte, int niveau) const
{
    journaliser(tag, niveau, "voie " + std::to_string(voie->get_id()) + " - " + texte);
}

int SequenceDC::lireDC(int registre) const
{
    const Esclave* carte = voie->get_carte();
    return carte == nullptr ? 0 : carte->C().lire(static_cast<int>(voie->get_datagroup()), registre);
}

void SequenceDC::ecrireDC(int registre, int valeur)
{
    if (Esclave* carte = voie->get_carte())
        carte->B().ecrire(static_cast<int>(voie->get_datagroup()), registre, valeur);
}

int SequenceDC::lireGPU(char table, int registre) const
{
    if (carteGPU == nullptr)
        return 0;
    return (table == 'B' ? carteGPU->B() : carteGPU->C()).lire(0, registre);
}

void SequenceDC::ecrireGPU(int registre, int valeur)
{
    if (carteGPU != nullptr)
        carteGPU->B().ecrire(0, registre, valeur);
}

Session* SequenceDC::session() const
{
    return connecteur == nullptr ? nullptr : connecteur->get_session();
}

bool SequenceDC::sessionOuverte() const
{
    const Session* s = session();
    return s != nullptr && s->estOuverte();
}

void SequenceDC::marquerCableSimule(bool branche)
{
    if (connecteur != nullptr)
        connecteur->get_cables().get_cableSimule().set_branche(branche);
}

bool SequenceDC::chargeArretee() const
{
    return connecteur == nullptr || connecteur->estChargeArretee();
}

void SequenceDC::appliquerConsigneEMS()
{
    if (!sessionOuverte()) {
        if (connecteur != nullptr)
            connecteur->set_limiteNulle(false);
        return;
    }
    const unsigned consigne = session()->get_consigneCharge();
    // The charging profiles in force cap it, in the whole kW the power unit takes. A set-point
    // of 0 ends the charge; a profile that allows less than 1 kW holds it, the power unit at
    // 0 W, until a limit allows power again.
    const std::optional<unsigned> watts = connecteur->get_limitesEnergie().get_limiteProfils();
    const unsigned kW = watts ? std::min(consigne, *watts / 1000) : consigne;
    connecteur->set_limiteNulle(consigne != 0 && kW == 0);
    set_puissanceMax(static_cast<uint16_t>(kW));
}

int SequenceDC::get_puissanceMax() const
{
    return lireGPU('B', GPU_PUISSANCE_W);
}

void SequenceDC::set_puissanceMax(uint16_t kW)
{
    const int w = std::min(65535, kW * 1000);
    const int cw = std::min(65535, kW * 10);
    if (get_puissanceMax() == w)
        return;
    tracer("puissance max -> " + std::to_string(kW) + " -> " + std::to_string(w) + "W (" +
           std::to_string(cw) + "cW)");
    ecrireGPU(GPU_PUISSANCE_W, w);
    ecrireGPU(GPU_PUISSANCE_CW, cw);
}

void SequenceDC::commanderCarteDC(int valeur)
{
    ecrireDC(DC_COMMANDE, valeur);
}

bool SequenceDC::estSuspendueParChargeur() const
{
    const auto* chademo = dynamic_cast<const ConnecteurCHADEMO*>(connecteur);
    return chademo != nullptr && chademo->get_etatChademo() == CONDITION_SOUS_PUISSANCE;
}

bool SequenceDC::peutReprendre() const
{
    const auto* chademo = dynamic_cast<const ConnecteurCHADEMO*>(connecteur);
    return chademo == nullptr || chademo->estHorsFinDeCharge();
}

std::string SequenceDC::motifAnnulation()
{
    // A button pressed before the release and still held: no stop was counted since.
    if (voie->get_situationARU())
        return MOTIF_URGENCE;
    if (voie->get_arretsDemandes() != arretsAvantLiberation) {
        // The supervision stops the lanes from its own thread: an emergency stop has told the DC
        // board to stop and given the stop its reason, whether or not its button is still down.
        const bool urgence =
            voie->get_etatCommandePositionnee() && voie->get_etatCommande() == RAISON_EMERGENCY_STOP;
        return urgence ? MOTIF_URGENCE : "arrêt demandé";
    }
    if (sessionOuverteALiberation && !sessionOuverte())
        return "fermeture de la session";
    if (type == TYPE_COMBO && connecteur != nullptr) {
        const bool branche = connecteur->get_cables().estBranche();
        if (cableVuBranche && !branche)
            return "câble débranché";
        cableVuBranche = cableVuBranche || branche;
    }
    return {};
}

bool SequenceDC::attendreLiberationGPU()
{
    std::string motif;
    plateforme::patienterSauf(ATTENTE_LIBERATION_GPU, PAS_ATTENTE, [&] {
        motif = motifAnnulation();
        return !motif.empty();
    });
    if (motif.empty()) {
        // A stop that comes now waits for the launch's register writes, then stops the charge.
        // The lane counts as running before it stops waiting, so that no reader finds it idle.
        Lancement fait;
        if (voie->lancerSaufArretDepuis(arretsAvantLiberation, [this, &fait] {
                ouvrirSequence();
                voie->set_lancementEnAttente(false);
                fait = lancer();
            })) {
            tracerLancement(fait);
            return true;
        }
        motif = motifAnnulation();
    }
    annulerLancement(motif);
    return false;
}

void SequenceDC::annulerLancement(const std::string& motif)
{
    tracer(motif + " pendant la libération de l'unité de puissance - lancement annulé",
           motif == MOTIF_URGENCE ? NIVEAU_ERREUR : NIVEAU_ATTENTION);
    // The stop that cancelled it, queued behind this, finds the sequence over.
    arretDemande = true;
    finEnCours = true;
    if (sessionOuverte())
        session()->demanderFermeture();
    if (connecteur != nullptr)
        connecteur->set_limiteNulle(false);
    // The lane's flags before the power manager frees it: a launch made from then on sets its
    // own. Closed before it stops waiting, so that whoever waits for the wait's end (an unlock)
    // finds the lane closed.
    voie->marquerFinDeCharge(numeroCharge);
    voie->set_sequenceCloturee(true);
    voie->set_lancementEnAttente(false);
    emit sequencefinie(voie->get_id());
    tracer("---------- FIN DE SEQUENCE " + texteType + " -------FIN", NIVEAU_SEQUENCE);
    emit finished();
}

void SequenceDC::process()
{
    if (liberationGPU) {
        if (!attendreLiberationGPU())
            return;
    } else {
        ouvrirSequence();
    }
    tracer("---------- DEBUT DE SEQUENCE " + texteType + " -------", NIVEAU_SEQUENCE);
    activerJeton(*voie, true);
    if (sessionOuverte())
        session()->notifierChargeLancee();
    timerRepetable.start(PERIODE_REPETABLE_MS);
    minuterieConfirmation.start(PERIODE_CONFIRMATION_MS);
}

void SequenceDC::repetable()
{
    ecrireGPU(GPU_COPIE_C9, lireDC(9));
    ecrireGPU(GPU_COPIE_C8, lireDC(8));
    ecrireGPU(GPU_COPIE_C7, lireDC(7));
    if (lireDC(DC_PHASE) == 1 && connecteur != nullptr)
        connecteur->set_couleurLED(COULEUR_LED_BLEU);
}

void SequenceDC::refuserLancement()
{
    tracer("charge confirmée comme non lancée, arret de la séquence ");
    if (!voie->get_situationARU()) {
        voie->positionnerEtatCommandeSiAucune(RAISON_OTHER);
        voie->executerCommande(COMMANDE_ARRET, false);
    }
    voie->commencerFinDeCharge(numeroCharge);
}

void SequenceDC::confirmer_charge()
{
    if (arretDemande || finEnCours)
        return;
    const int compteur = voie->get_compteurConfirmation() + 1;
    voie->set_compteurConfirmation(compteur);
    const int limite = connecteur != nullptr ? connecteur->get_delaiMaxLancement() : 0;
    if (compteur >= limite) {
        voie->set_compteurConfirmation(0);
        refuserLancement();
        return;
    }
    const int statut = voie->get_statutConnecteur();
    if (statut == STATUT_EN_DEFAUT) {
        refuserLancement();
        return;
    }
    if (statut != STATUT_EN_CHARGE) {
        minuterieConfirmation.start(PERIODE_CONFIRMATION_MS);
        return;
    }
    commanderCarteDC(COMMANDE_DC_REPOS);
    tracer("charge confirmée comme lancée ");
    timerVerif.disconnect();
    connect(&timerVerif, &QTimer::timeout, this, &SequenceDC::repetable_verifcharge);
    threadMeter.demarrer(voie, intervalleMeter);
    timerVerif.start(PERIODE_VERIF_MS);
    voie->get_infosTransaction()->demanderDemarrage();
    voie->sauvegarderCharge();
    voie->set_chargeLancee(true);
}

void SequenceDC::positionnerRaison(int raison)
{
    if (voie->positionnerEtatCommandeSiAucune(raison))
        tracer("raison de fin de charge: affectée à [ " + texteRaisonArret(raison) + " ]");
}

void SequenceDC::repetable_verifcharge()
{
    if (arretDemande || finEnCours)
        return;
    appliquerConsigneEMS();
    const int64_t restantMs = tempsRestantMs(*voie);

    bool arret = false;
    int raison = RAISON_OTHER;
    if (chargeArretee()) {
        tracer("détection statut différent d'en charge (" + voie->get_texteStatut() + ")");
        arret = true;
        // Only a Combo socket tells an unplug (read with the phase, from the same board
        // values); a CHAdeMO plug is locked while it charges.
        const auto* prise = dynamic_cast<const ConnecteurCOMBO*>(connecteur);
        if (prise != nullptr && !prise->estPriseBranchee())
            raison = RAISON_EV_DISCONNECTED;
    }
    if (restantMs < 0) {
        tracer("détection temps sélectionné atteint");
        arret = true;
    }
    if (sessionOuverte() && get_puissanceMax() == 0 && !connecteur->get_limiteNulle()) {
        tracer("détection consigne de serveur d'énergie à 0");
        arret = true;
    }
    if (!sessionOuverte()) {
        tracer("détection de fermeture de la session");
        arret = true;
    }
    if (arret) {
        timerVerif.stop();
        timerVerif.disconnect();
        positionnerRaison(raison);
        if (type == TYPE_COMBO)
            voie->executerCommande(COMMANDE_ARRET, false);
        else
            finDeSequence();
        return;
    }

    surveillerSuspension();
    // The power unit's energy counter is an unsigned 32-bit number of Wh.
    const uint32_t compteurWh =
        carteGPU != nullptr ? static_cast<uint32_t>(carteGPU->get_valeurCAN1()) : 0;
    voie->get_infosCharge()->set_energie(static_cast<float>(compteurWh));
    if (type == TYPE_CHADEMO)
        marquerCableSimule(true);
    if (auto* mesures = dynamic_cast<Session_DC_Mesures*>(session())) {
        mesures->set_courantMesure(static_cast<uint16_t>(lireGPU('C', GPU_COURANT)));
        mesures->set_tensionMesure(static_cast<uint16_t>(lireGPU('C', GPU_TENSION)));
    }
}

void SequenceDC::surveillerSuspension()
{
    if (!suspendue) {
        const bool enPause = estSuspendueParChargeur();
        if (!attenteReprise && enPause) {
            tracer("carte DC: interruption de charge par CHARGER_BY_UNDER_POWER_LIMIT");
            tracer("carte DC: attente de reprise de la séquence");
            suspendue = true;
            attenteReprise = true;
            voie->deverrouillerPrise();
        } else if (attenteReprise && !enPause) {
            attenteReprise = false;
        }
    } else if (peutReprendre()) {
        tracer("carte DC: séquence relancée");
        suspendue = false;
        voie->verrouillerPrise();
    }
}

void SequenceDC::findesequence(uint idVoie)
{
    if (idVoie != voie->get_id())
        return;
    tracer("demande d'arret reçue");
    if (arretDemande)
        return;
    arretDemande = true;
    minuterieConfirmation.stop();
    if (!finEnCours)
        finDeSequence();
}

void SequenceDC::finDeSequence()
{
    finEnCours = true;
    voie->commencerFinDeCharge(numeroCharge);
    // The charge's duration is the one it has now, however long the vehicle then stays.
    voie->get_infosCharge()->get_chronometre()->arreter();
    tracer("---------- FIN DE SEQUENCE " + texteType + " -------DEBUT", NIVEAU_SEQUENCE);
    tracer("DC  - raison de fin de charge:  " + std::to_string(lireDC(11)));
    tracer("DC  - during charge:            " + std::to_string(lireDC(15)));
    tracer("DC  - chademo end:              " + std::to_string(lireDC(16)));
    tracer("DC  - end lock process:         " + std::to_string(lireDC(17)));
    timerVerif.stop();
    timerRepetable.stop();
    minuterieConfirmation.stop();
    if (threadMeter.estDemarre()) {
        tracer("Metervalues: arrêt des envois");
        set_chargeEnCours(voie->get_id(), 1);
    }
    commanderCarteDC(COMMANDE_DC_FIN);
    QTimer::singleShot(DELAI_REPORTS_MS, this, &SequenceDC::repetable_continuer_reports);
}

void SequenceDC::repetable_continuer_reports()
{
    repetable();
    appliquerConsigneEMS();
    if (!chargeArretee()) {
        QTimer::singleShot(PERIODE_FIN_MS, this, &SequenceDC::repetable_continuer_reports);
        return;
    }
    if (connecteur != nullptr) {
        if (sessionOuverte())
            session()->notifierChargeTerminee();
        connecteur->set_couleurLED(COULEUR_LED_VERT);
    }
    ecrireGPU(GPU_MARCHE, 0);
    voie->set_puissanceDemandee(false);
    ecrireGPU(GPU_CARTE_SERVIE, 0);
    tracer("DC  - mode convertisseur buck:  " + std::to_string(lireDC(9)));
    tracer("GPU - état DC:                  " + std::to_string(lireGPU('B', GPU_COPIE_C9)));
    std::ostringstream energie;
    energie << voie->get_infosCharge()->get_energie();
    tracer("énergie consommée: " + energie.str());
    tracer("---------- FIN DE SEQUENCE " + texteType + " -------ATTENTE DE CLOTURE");
    QTimer::singleShot(PERIODE_FIN_MS, this, &SequenceDC::attente_ordre_cloture_session);
}

void SequenceDC::attente_ordre_cloture_session()
{
    if (lireGPU('C', GPU_ETAT) == ETAT_GPU_ARRETE)
        activerJeton(*voie, false);
    bool due = false;
    if (type == TYPE_CHADEMO) {
        due = !voie->estPriseVerrouillee();
        if (!voie->get_infosTransaction()->get_started()) {
            voie->deverrouillerPrise();
            due = true;
        }
    } else if (connecteur == nullptr || !connecteur->get_cables().estBranche()) {
        tracer("détection cable débranché");
        due = true;
    }
    if (due || voie->estArreteePourReset())
        cloturer();
    else
        QTimer::singleShot(PERIODE_FIN_MS, this, &SequenceDC::attente_ordre_cloture_session);
}

void SequenceDC::cloturer()
{
    tracer("---------- FIN DE SEQUENCE " + texteType + " -------CLOTURE CONFIRMEE");
    // A stop that came without a reason is no unplug that the sequence saw.
    voie->positionnerEtatCommandeSiAucune(RAISON_OTHER);
    voie->cloturerCharge(threadMeter);
    if (sessionOuverte())
        session()->demanderFermeture();
    // The hold on the power unit's token goes back before the power manager frees the unit: a
    // DC charge launched from then on, on the other lane, keeps the token on.
    activerJeton(*voie, false);
    if (connecteur != nullptr)
        connecteur->set_limiteNulle(false);
    emit sequencefinie(voie->get_id());
    commanderCarteDC(COMMANDE_DC_REPOS);
    if (type == TYPE_CHADEMO)
        simuler_debranchement_cable_chademo();
    // The lane stays busy up to here (a CHAdeMO connector reads Finishing through its simulated
    // unplug, and no start is taken on it), and its flags are the last thing the sequence writes
    // to it: a launch made once it reads free keeps its own.
    voie->set_sequenceEnCours(false);
    voie->set_sequenceCloturee(true);
    tracer("---------- FIN DE SEQUENCE " + texteType + " -------FIN", NIVEAU_SEQUENCE);
    emit finished();
}

void SequenceDC::simuler_debranchement_cable_chademo()
{
    tracer("---------- CABLE SIMULE DEBRANCHE " + texteType + " -------DEBUT");
    // About 46 s on the station clock, handling this thread's events meanwhile.
    plateforme::patienter(DUREE_DEBRANCHEMENT_SIMULE, PAS_ATTENTE,
                          [] { QCoreApplication::processEvents(); });
    if (type == TYPE_CHADEMO)
        marquerCableSimule(false);
    tracer("---------- CABLE SIMULE DEBRANCHE " + texteType + " -------FIN");
}
