/*
 * Answers the QML screens by three routes. Machine values and inputs go through ordonner and
 * demander, which call the MEG object by method name and run the call at once on the caller's
 * thread. Layout, colours and settings are read from the station model, ConfigIHM and
 * ChargePointInfos through the static helpers, each of which turns an absent object or a zero id
 * into a neutral answer. Numbers are rewritten for display: locale or point decimals, padded
 * passwords, countdown texts. getTime relies on set_corps_actuel for the watchdog feed, and
 * badCableIsPluggedWhileWaitingEVCablePlugged relies on reinitBadCablePluggedTest for the moment
 * it compares plug times against.
 */
#include "ihm/interactions_qml_cpp.h"

#include "Bancaire/paiement_config.h"
#include "Configuration/chargepointinfos.h"
#include "Configuration/configuration_produit.h"
#include "Configuration/etat_global.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/connector_group.h"
#include "Modeles/Elements/PointDeCharges/model.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/sysmodel.h"
#include "Sessions/session.h"
#include "common/log.h"
#include "ihm/config_ihm.h"
#include "ihm/meg.h"
#include "ihm/traducteur.h"
#include "system/clock.h"
#include "system/station_path.h"
#include "Cartes/watchdog.h"

#include <QDateTime>
#include <QDebug>
#include <QLocale>
#include <QMetaObject>

#include <chrono>
#include <climits>
#include <fstream>

namespace {

// Wall time of the platform clock, truncated to whole seconds since the epoch; both the clock
// display and the cable-plug comparison use this same source.
std::time_t maintenant()
{
    return std::chrono::system_clock::to_time_t(plateforme::horloge().wall());
}

QString decimal(long long n)
{
    return QString::number(n);
}

// Fixed notation, two decimals: in the current default locale, or with a point.
QString montantLocale(double montant)
{
    // QLocale() is the application's default locale at the moment of the call, so a change of
    // default locale changes the next amount formatted, e.g. 15 gives "15.00" or "15,00".
    return QLocale().toString(montant, 'f', 2);
}

QString montantSimple(double montant)
{
    return QString::number(montant, 'f', 2);
}

// A figure the station keeps in fixed notation with a point ("0.18"), written as the selected
// language writes it ("0,18" in French); a text that is no figure (none yet) is kept.
QString chiffreLocale(const QString& fixe)
{
    bool lu = false;
    const double valeur = fixe.toDouble(&lu);
    return lu ? montantLocale(valeur) : fixe;
}

}  // namespace

InteractionsQMLCPP::InteractionsQMLCPP(Watchdog* watchdog_)
    : watchdog(watchdog_), debut_test_cable(maintenant())
{
}

void InteractionsQMLCPP::set_meg(MEG* m)
{
    meg = m;
}

void InteractionsQMLCPP::ordonner(const char* methode, QGenericArgument a0, QGenericArgument a1)
{
    // Before set_meg, or after it is given null, the call is silently dropped.
    if (meg != nullptr)
        QMetaObject::invokeMethod(meg, methode, Qt::DirectConnection, a0, a1);
}

void InteractionsQMLCPP::demander(const char* methode, QGenericReturnArgument resultat,
                                  QGenericArgument a0)
{
    // The result slot is written only if the call is made; callers preset it so a dropped call
    // yields their initial value.
    if (meg != nullptr)
        QMetaObject::invokeMethod(meg, methode, Qt::DirectConnection, resultat, a0);
}

QString InteractionsQMLCPP::demanderTexte(const char* methode)
{
    QString texte;
    demander(methode, Q_RETURN_ARG(QString, texte));
    return texte;
}

int InteractionsQMLCPP::demanderEntier(const char* methode)
{
    int n = 0;
    demander(methode, Q_RETURN_ARG(int, n));
    return n;
}

bool InteractionsQMLCPP::demanderBooleen(const char* methode)
{
    bool oui = false;
    demander(methode, Q_RETURN_ARG(bool, oui));
    return oui;
}

// --- Clock, page body and the state machine.

QString InteractionsQMLCPP::getTime()
{
    // Without a watchdog, only the time text is produced and the page-body counter never moves.
    if (watchdog != nullptr) {
        if (corps_actuel.empty()) {
            // Each call with no page body counts one tick and leaves the watchdog unfed; calls 1
            // to 10 raise the counter from 0 to 10, call 11 logs the warning once, syncs the
            // filesystem and sets 11, and later calls do nothing until a body reappears.
            if (ticks_sans_corps <= 9) {
                ++ticks_sans_corps;
            } else if (ticks_sans_corps == 10) {
                ++ticks_sans_corps;
                journaliser("WTCHDG", NIVEAU_ATTENTION,
                            "Watchdog imminent (pas de corps affiché en QML)");
                synchroniserFS();
            }
        } else {
            // A shown page body resets the count, so the warning can fire again after the next run
            // of 11 empty calls.
            ticks_sans_corps = 0;
            watchdog->rafraichir();
        }
    }
    // The colon blinks: at 14:05:06 the text is "14:05", at 14:05:07 it is "14 05".
    const QTime heure = QDateTime::fromSecsSinceEpoch(maintenant()).time();
    return heure.toString(heure.second() % 2 == 0 ? QStringLiteral("HH:mm")
                                                  : QStringLiteral("HH mm"));
}

QString InteractionsQMLCPP::getDate()
{
    return QLocale().toString(QDateTime::fromSecsSinceEpoch(maintenant()).date(),
                              QStringLiteral("ddd dd MMM"));
}

void InteractionsQMLCPP::set_corps_actuel(const QString& url)
{
    corps_actuel = url.toStdString();
}

QString InteractionsQMLCPP::get_session_id()
{
    return demanderTexte("aff_session_ID");
}

void InteractionsQMLCPP::set_session_TempsSelectionne(const QString& valeur)
{
    ordonner("set_session_TempsSelectionne", Q_ARG(QString, valeur));
}

QString InteractionsQMLCPP::get_session_TempsSelectionne()
{
    std::string temps;
    // The machine answers a std::string, so that type must be returned by its method for the match
    // below to see anything other than an empty text.
    demander("get_session_TempsSelectionne", Q_RETURN_ARG(std::string, temps));
    static const std::pair<const char*, const char*> decomptes[] = {
        {"5 min", "05:00"}, {"15 min", "15:00"}, {"30 min", "30:00"},
        {"45 min", "45:00"}, {"1 h", "01:00:00"}, {"2 h", "02:00:00"}};
    // Exact, case-sensitive comparison; "5min" or "5 Min" fall through to the default.
    for (const auto& [choix, decompte] : decomptes)
        if (temps == choix)
            return QString::fromLatin1(decompte);
    return QStringLiteral("15:00");
}

void InteractionsQMLCPP::set_session_BoutonRETOUR_appuye()
{
    ordonner("set_session_BoutonRETOUR_appuye", Q_ARG(bool, true));
}

void InteractionsQMLCPP::set_session_BoutonSTOP_appuye()
{
    ordonner("set_session_BoutonSTOP_appuye", Q_ARG(bool, true));
}

void InteractionsQMLCPP::set_session_BoutonGENERIQUE_appuye()
{
    ordonner("set_session_BoutonGENERIQUE_appuye", Q_ARG(bool, true));
}

void InteractionsQMLCPP::set_session_BoutonGENERIQUE_appuye(int numero)
{
    // Two arguments: the button number, then the pressed flag, for the machine's two-argument
    // overload.
    ordonner("set_session_BoutonGENERIQUE_appuye", Q_ARG(int, numero), Q_ARG(bool, true));
}

void InteractionsQMLCPP::set_session_BoutonGENERIQUEII_appuye()
{
    ordonner("set_session_BoutonGENERIQUEII_appuye", Q_ARG(bool, true));
}

void InteractionsQMLCPP::set_session_BoutonVALIDER_ARUresetable_sortie_appuye()
{
    ordonner("set_session_BoutonVALIDER_ARUresetable_sortie", Q_ARG(bool, true));
}

void InteractionsQMLCPP::set_session_saisieTOTP(const QString& saisieFinale)
{
    // The code goes to the machine as std::string, not QString, matching the argument type its
    // method takes.
    ordonner("set_session_otp_saisieClavier", Q_ARG(std::string, saisieFinale.toStdString()));
}

void InteractionsQMLCPP::set_session_toucheSaisie()
{
    ordonner("relancerAttenteIdentification");
}

QString InteractionsQMLCPP::get_countdown()
{
    uint secondes = 0;
    // The machine's count is unsigned; it is rendered as plain decimal text, e.g. 90 gives "90".
    demander("get_countdown_aAfficher", Q_RETURN_ARG(uint, secondes));
    return decimal(secondes);
}

QString InteractionsQMLCPP::get_chargeDifferee_positionSelectionnee()
{
    return decimal(demanderEntier("get_chargeDifferee_position"));
}

QString InteractionsQMLCPP::get_chargeDifferee_positionSuivante()
{
    return decimal(demanderEntier("get_chargeDifferee_prochaine_position"));
}

QString InteractionsQMLCPP::get_chargeDifferee_estimationSelectionnee()
{
    return demanderTexte("get_chargeDifferee_estimationTemps");
}

QString InteractionsQMLCPP::get_chargeDifferee_estimationSuivante()
{
    return demanderTexte("get_chargeDifferee_prochaine_estimationTemps");
}

QString InteractionsQMLCPP::getMessageID()
{
    // All three values are fetched before the code is checked, one machine call each.
    const int code = demanderEntier("get_session_ID_message_CODE");
    const int identifiant = demanderEntier("get_session_ID_message_ID");
    const int motDePasse = demanderEntier("get_session_ID_message_PASS");
    // Code 0 means no message: the screens get an empty text.
    if (code == 0)
        return {};
    const QString message = QString::fromStdString(getMessageAssocieACode(code));
    // An unknown code (empty message) and code 4 show the message line alone, without identifier
    // or password.
    if (message.isEmpty() || code == 4)
        return message;
    QString texte = message;
    // A zero identifier is left out, but the password is always appended once a message exists.
    if (identifiant != 0)
        texte += QStringLiteral(" Identifiant: ") + decimal(identifiant);
    return texte + QStringLiteral(" Mot de passe: ") +
           QStringLiteral("%1").arg(motDePasse, 4, 10, QLatin1Char('0'));
}

int InteractionsQMLCPP::get_motifRefus()
{
    return demanderEntier("get_session_ID_motifRefus");
}

bool InteractionsQMLCPP::identification_pour_arret()
{
    return demanderBooleen("get_identificationPourArret");
}

std::string InteractionsQMLCPP::getMessageAssocieACode(int code)
{
    // The file is opened anew at each call, so edits to messages.txt show without restart.
    std::ifstream fichier(plateforme::stationPath("/home/root/messages.txt"));
    if (!fichier) {
        qDebug().noquote() << QString::fromStdString(enteteLog(nom, NIVEAU_ERREUR)) +
                                  "[getMessageAssocieACode] Impossible d'ouvrir le fichier "
                                  "messages.txt en lecture";
        return {};
    }
    std::string ligne;
    // Lines are read only up to the wanted one; a code of 0 or less never enters the loop and ends
    // in the not-found log.
    for (int numero = 1; numero <= code && std::getline(fichier, ligne); ++numero) {
        retirerRetourChariot(ligne);
        if (numero == code) {
            journaliser(nom, NIVEAU_INFO,
                        "[getMessageAssocieACode] pour code " + std::to_string(code) +
                            " -> message: [" + ligne + "]");
            return ligne;
        }
    }
    // Reached when the file has fewer lines than the code, e.g. code 7 in a five-line file.
    journaliser(nom, NIVEAU_ERREUR,
                "[getMessageAssocieACode] pour code " + std::to_string(code) +
                    " -> message non trouvé dans la liste messages.txt");
    return {};
}

bool InteractionsQMLCPP::test_voie_estAutorisee_estDispo(uint connectorInternalID)
{
    bool resultat = false;
    demander("test_voie_estAutorisee_estDispo", Q_RETURN_ARG(bool, resultat),
             Q_ARG(uint, connectorInternalID));
    return resultat;
}

bool InteractionsQMLCPP::test_voie_estAutorisee_estEnCharge(uint connectorInternalID)
{
    bool resultat = false;
    demander("test_voie_estAutorisee_estEnCharge", Q_RETURN_ARG(bool, resultat),
             Q_ARG(uint, connectorInternalID));
    return resultat;
}

int InteractionsQMLCPP::get_voie_charge_en_cours()
{
    return demanderEntier("get_charge_voie");
}

int InteractionsQMLCPP::get_voie_charge_indep_en_cours()
{
    return demanderEntier("get_chargeIndep_voie");
}

QString InteractionsQMLCPP::get_charge_temps_ecoule()
{
    return demanderTexte("get_charge_temps_ecoule");
}

QString InteractionsQMLCPP::get_charge_conso()
{
    return chiffreLocale(demanderTexte("get_charge_conso"));
}

QString InteractionsQMLCPP::get_charge_instantPower()
{
    return chiffreLocale(demanderTexte("get_charge_instantPower"));
}

QString InteractionsQMLCPP::get_charge_resume_duree()
{
    return demanderTexte("get_charge_resume_duree");
}

QString InteractionsQMLCPP::get_charge_resume_conso()
{
    return chiffreLocale(demanderTexte("get_charge_resume_conso"));
}

bool InteractionsQMLCPP::chargeOuverteParCode()
{
    return demanderBooleen("get_charge_ouverteParCode");
}

QString InteractionsQMLCPP::get_session_tempsRestant()
{
    // Always empty; the machine is not asked.
    return {};
}

void InteractionsQMLCPP::setSelectedConnectorIID(int connectorInternalID)
{
    ordonner("set_session_VoieSelectionnee", Q_ARG(int, connectorInternalID));
}

uint InteractionsQMLCPP::getSelectedConnectorIID()
{
    // The machine's signed value is reinterpreted as unsigned.
    return static_cast<uint>(demanderEntier("get_session_VoieSelectionnee"));
}

QString InteractionsQMLCPP::getSelectedConnectorIIDAsQString()
{
    return decimal(demanderEntier("get_session_VoieSelectionnee"));
}

void InteractionsQMLCPP::setSelectedDisplayGroup(uint displayGroupIID)
{
    ordonner("set_session_displayGroupSelected", Q_ARG(uint, displayGroupIID));
}

uint InteractionsQMLCPP::getSelectedDisplayGroup()
{
    uint groupe = 0;
    demander("get_session_displayGroupSelected", Q_RETURN_ARG(uint, groupe));
    return groupe;
}

bool InteractionsQMLCPP::sessionIDComesFromRemoteRequest()
{
    return demanderBooleen("remoteStart_ouvre_session");
}

// --- Station layout and connector state.

SysModel* InteractionsQMLCPP::modele()
{
    return get_model();
}

Connecteur* InteractionsQMLCPP::connecteur(uint id)
{
    SysModel* m = modele();
    // Id 0 means nothing selected and is answered null without asking the model.
    return m == nullptr || id == 0 ? nullptr : m->get_connecteur(id);
}

ConnectorDisplayGroup* InteractionsQMLCPP::groupe(uint id)
{
    SysModel* m = modele();
    return m == nullptr || id == 0 ? nullptr : m->get_groupeAffichage(id);
}

uint InteractionsQMLCPP::getNumberOfConnectors()
{
    SysModel* m = modele();
    return m == nullptr ? 0 : m->get_nombreConnecteurs();
}

uint InteractionsQMLCPP::getConnectorInternalID(uint iterator, uint displayGroupInternalID)
{
    // A non-zero group switches to ranking within that group; 0 ranks over the whole station.
    if (displayGroupInternalID != 0)
        return getConnectorInternalIDInDisplayGroup(iterator, displayGroupInternalID);
    SysModel* m = modele();
    const Connecteur* c = m == nullptr ? nullptr : m->get_connecteurParRang(iterator);
    return c == nullptr ? 0 : c->get_id();
}

uint InteractionsQMLCPP::getNumberOfConnectorsOnScreen()
{
    uint nombre = 0;
    // The connector count is re-read at each pass; rank 1 is the first, as getConnectorInternalID
    // expects.
    for (uint rang = 1; rang <= getNumberOfConnectors(); ++rang) {
        const uint id = getConnectorInternalID(rang);
        // Ranks that resolve to no connector (id 0) and hidden connectors are not counted.
        if (id != 0 && getConnectorSelectionButtonVisibility(id))
            ++nombre;
    }
    return nombre;
}

bool InteractionsQMLCPP::getConnectorSelectionButtonVisibility(uint connectorInternalID)
{
    Connecteur* c = connecteur(connectorInternalID);
    return c != nullptr && c->get_infosEcran().estAffiche();
}

uint InteractionsQMLCPP::getConnectorNumberOfSockets(uint connectorInternalID)
{
    Connecteur* c = connecteur(connectorInternalID);
    return c == nullptr ? 0 : c->get_infosEcran().get_nombreIcones();
}

uint InteractionsQMLCPP::getConnectorSocketIcon(uint connectorInternalID, uint connectorSocketNumber)
{
    Connecteur* c = connecteur(connectorInternalID);
    return c == nullptr ? 0 : static_cast<uint>(c->get_infosEcran().get_icone(connectorSocketNumber));
}

QString InteractionsQMLCPP::getConnectorSelectionButtonColor(uint connectorInternalID)
{
    Connecteur* c = connecteur(connectorInternalID);
    if (c == nullptr)
        return QStringLiteral("transparent");
    const int statut = c->get_etat()->get_statut().get_valeur();
    // An open session or an occupied status wins over every status colour, so a reserved connector
    // with an open session shows blue.
    if (c->get_session()->estOuverte() || estStatutOccupe(statut))
        return QStringLiteral("blue");
    switch (statut) {
    case STATUT_DISPONIBLE:
        // A free connector is green only while it is authorised; otherwise grey.
        return c->get_autorise() ? QStringLiteral("#009b00") : QStringLiteral("grey");
    case STATUT_RESERVE:
        return QStringLiteral("orange");
    case STATUT_INDISPONIBLE:
    case STATUT_EN_DEFAUT:
        return QStringLiteral("red");
    default:
        return QStringLiteral("transparent");
    }
}

bool InteractionsQMLCPP::getConnectorSkipButtonVisibilityWhenWaitingForEVPlugged(
    uint connectorInternalID)
{
    Connecteur* c = connecteur(connectorInternalID);
    // Unknown connectors and those whose vehicle cable cannot sense a plug always show the skip
    // button.
    if (c == nullptr || !c->get_cables().get_cableVehicule().peutDetecterBranchement())
        return true;
    const ChargePointInfos* infos = get_infosBorne();
    // Where the plug can be sensed, the button shows only if the station information asks for it.
    return infos != nullptr && infos->get_AlwaysShowSkipButtonOnEVPluggedWaitingScreen();
}

int InteractionsQMLCPP::get_voie_etat(uint connectorInternalID)
{
    Connecteur* c = connecteur(connectorInternalID);
    return c == nullptr ? 0 : c->get_etat()->get_statut().get_valeur();
}

QString InteractionsQMLCPP::getChargepointIIDForConnectorIID(uint connectorInternalID)
{
    // The connector id is rounded down to a multiple of ten: 23 gives "20", 7 gives "0".
    return decimal(connectorInternalID / 10 * 10);
}

bool InteractionsQMLCPP::connectorBelongsToChargepoint(uint connectorInternalID,
                                                       uint chargepointInternalID)
{
    SysModel* m = modele();
    const PDC* pdc = m == nullptr ? nullptr : m->get_PDC(chargepointInternalID);
    return pdc != nullptr && pdc->get_connecteur(connectorInternalID) != nullptr;
}

uint InteractionsQMLCPP::getNumberOfDisplayGroups()
{
    SysModel* m = modele();
    return m == nullptr ? 0 : static_cast<uint>(m->get_groupesAffichage().size());
}

uint InteractionsQMLCPP::getNumberOfConnectorsInDisplayGroup(uint displayGroupInternalID)
{
    const ConnectorDisplayGroup* g = groupe(displayGroupInternalID);
    return g == nullptr ? 0 : g->get_nombreConnecteurs();
}

uint InteractionsQMLCPP::getConnectorInternalIDInDisplayGroup(uint iterator,
                                                              uint displayGroupInternalID)
{
    const ConnectorDisplayGroup* g = groupe(displayGroupInternalID);
    const Connecteur* c = g == nullptr ? nullptr : g->get_connecteur(iterator);
    return c == nullptr ? 0 : c->get_id();
}

QString InteractionsQMLCPP::getDisplayGroupDisplayedIcon(uint displayGroupInternalID)
{
    // With zero or one group, no icon is shown, whatever the group holds.
    if (getNumberOfDisplayGroups() <= 1)
        return {};
    const ConnectorDisplayGroup* g = groupe(displayGroupInternalID);
    return g == nullptr ? QString() : QString::fromStdString(g->get_icone());
}

bool InteractionsQMLCPP::connectorBelongsToDisplayGroup(uint connectorInternalID,
                                                        uint displayGroupInternalID)
{
    // Group 0 stands for "no group filter": every connector belongs, even an unknown id.
    if (displayGroupInternalID == 0)
        return true;
    const Connecteur* c = connecteur(connectorInternalID);
    if (groupe(displayGroupInternalID) == nullptr || c == nullptr ||
        c->get_groupeAffichage() == nullptr)
        return false;
    return c->get_groupeAffichage()->get_id() == displayGroupInternalID;
}

QString InteractionsQMLCPP::getDisplayGroupSelectionButtonColor(uint displayGroupIID)
{
    const ConnectorDisplayGroup* g = groupe(displayGroupIID);
    if (g == nullptr)
        return QStringLiteral("red");
    // Checked in this order: open session, then reservation, then out of service; a group with
    // both a session and a reservation is blue.
    if (g->aSessionOuverte())
        return QStringLiteral("blue");
    if (g->aReservation())
        return QStringLiteral("orange");
    return g->estHorsService() ? QStringLiteral("red") : QStringLiteral("green");
}

QString InteractionsQMLCPP::getDisplayGroupIIDForChargePointIID(uint chargePointInternalID)
{
    SysModel* m = modele();
    const PDC* pdc = m == nullptr ? nullptr : m->get_PDC(chargePointInternalID);
    // The group comes from the charge point's first child only; no charge point, no children or no
    // group on that child gives "0".
    if (pdc == nullptr || pdc->get_enfants().empty() ||
        pdc->get_enfants().front()->get_groupeAffichage() == nullptr)
        return QStringLiteral("0");
    return decimal(pdc->get_enfants().front()->get_groupeAffichage()->get_id());
}

bool InteractionsQMLCPP::getDeviceFamilyIsAC()
{
    // Variant 0 of the product configuration is taken as AC; every other variant answers false.
    return ConfigurationProduit::instance().get_variante() == 0;
}

uint InteractionsQMLCPP::getEVCableUnpluggedWaitingTime()
{
    // A fixed 45, not read from any configuration.
    return 45;
}

void InteractionsQMLCPP::reinitBadCablePluggedTest()
{
    debut_test_cable = maintenant();
}

bool InteractionsQMLCPP::badCableIsPluggedWhileWaitingEVCablePlugged()
{
    const uint idChoisi = getSelectedConnectorIID();
    const uint idGroupe = getSelectedDisplayGroup();
    const Connecteur* choisi = connecteur(idChoisi);
    const ConnectorDisplayGroup* groupeChoisi = groupe(idGroupe);
    const uint nombre = getNumberOfConnectors();
    // Ranks run from 1 to the connector count, as getConnectorInternalID expects.
    for (uint rang = 1; rang <= nombre; ++rang) {
        const uint id = getConnectorInternalID(rang);
        Connecteur* c = connecteur(id);
        if (c == nullptr)
            continue;
        // With a selected connector, hidden connectors and the selected one itself are skipped; if
        // the selected id resolves to no connector, none is skipped for being selected.
        if (idChoisi != 0) {
            if (!c->get_infosEcran().estAffiche() || (choisi != nullptr && id == idChoisi))
                continue;
        } else if (idGroupe != 0) {
            if (c->get_groupeAffichage() == nullptr ||
                (groupeChoisi != nullptr && c->get_groupeAffichage()->get_id() == idGroupe))
                continue;
        } else {
            // Only reached once a connector exists; a station with no connectors returns false
            // without this log.
            journaliser(nom, NIVEAU_ERREUR,
                        "[badCableIsPluggedWhileWaitingEVCablePlugged] No connector nor display "
                        "group selected! This should not occur ! ");
            return false;
        }
        const CablePhy& cable = c->get_cables().get_cableVehicule();
        // Cables that cannot sense a plug, or are not plugged, never count.
        if (!cable.peutDetecterBranchement() || !cable.estBranche())
            continue;
        // Strictly later: after reinit at second 100, a plug stamped 100 does not count, one
        // stamped 101 does.
        if (cable.get_heureBranchement() > debut_test_cable)
            return true;
    }
    return false;
}

bool InteractionsQMLCPP::moreThanOneConnectorPlugged()
{
    ConnectorDisplayGroup* g = groupe(getSelectedDisplayGroup());
    // The selected group is looked up each call; with no group selected the answer is false.
    return g != nullptr && g->nombreMD3Utilises() > 1;
}

// --- Settings, languages and prices.

Traducteur* InteractionsQMLCPP::traducteur()
{
    const ConfigIHM* config = get_configIHM();
    // No interface configuration means no translator, and every language getter then answers its
    // empty value.
    return config == nullptr ? nullptr : config->get_traducteur();
}

QString InteractionsQMLCPP::getTemplateInterface()
{
    return {};
}

QString InteractionsQMLCPP::getSoftSerialNumber()
{
    // A fixed text, not read from the product or platform.
    return QStringLiteral("D-3-8-6-1_MV-2.4");
}

bool InteractionsQMLCPP::getAffichageIconeOCPP()
{
    return get_connexionOCPP();
}

bool InteractionsQMLCPP::getAffichageIconeReseau()
{
    // A station whose central system answers is on the network, whether or not a program of
    // the platform writes the file.
    if (get_connexionOCPP())
        return true;
    std::ifstream fichier(plateforme::stationPath("/home/root/connection_state.txt"));
    std::string ligne;
    // A missing file, an empty file or any other first line gives false; a line "true" followed by
    // a carriage return does not match either.
    return fichier && std::getline(fichier, ligne) && ligne == "true";
}

QString InteractionsQMLCPP::get_SMS_Enable()
{
    const ChargePointInfos* infos = get_infosBorne();
    // Answered as "y" or "n" text, not as a boolean; no station information gives "n".
    return infos != nullptr && infos->get_sms_enable() ? QStringLiteral("y") : QStringLiteral("n");
}

QString InteractionsQMLCPP::get_SMS_NumeroAAfficher()
{
    const ChargePointInfos* infos = get_infosBorne();
    return infos == nullptr ? QString() : QString::fromStdString(infos->get_sms_number());
}

QString InteractionsQMLCPP::get_SMS_Id()
{
    const ChargePointInfos* infos = get_infosBorne();
    return infos == nullptr ? QString() : QString::fromStdString(infos->get_sms_id_name());
}

QString InteractionsQMLCPP::get_logoPictureURI()
{
    return QString::fromStdString(plateforme::stationPath("/home/root/logo.png"));
}

QString InteractionsQMLCPP::get_otp_imageInstructions()
{
    const ChargePointInfos* infos = get_infosBorne();
    return infos == nullptr ? QString()
                            : QString::fromStdString(infos->get_TOTP_Image_instructions_chemin());
}

bool InteractionsQMLCPP::get_enable_traduction()
{
    const Traducteur* t = traducteur();
    return t != nullptr && t->traduction_activee();
}

int InteractionsQMLCPP::get_nombre_langues()
{
    const Traducteur* t = traducteur();
    return t == nullptr ? 0 : t->nombre_langues();
}

QString InteractionsQMLCPP::get_langue_icone(int index)
{
    const Traducteur* t = traducteur();
    // Index counts from 1: with three languages, 4 gives an empty text.
    if (t == nullptr || index - 1 >= t->nombre_langues())
        return {};
    return QString::fromStdString(t->langue_incone(index));
}

void InteractionsQMLCPP::set_langue_selection(int index)
{
    Traducteur* t = traducteur();
    if (t == nullptr)
        return;
    // Index 0 goes to the translator's default-language selection, not to set_langue_selection.
    if (index == 0)
        t->selectionner_langue_defaut();
    else
        t->set_langue_selection(index);
}

bool InteractionsQMLCPP::id_badge_enable()
{
    const ConfigIHM* config = get_configIHM();
    return config != nullptr && config->get_badge();
}

bool InteractionsQMLCPP::id_otp_enable()
{
    const ConfigIHM* config = get_configIHM();
    return config != nullptr && config->get_otp();
}

bool InteractionsQMLCPP::id_cbnfc_enable()
{
    const ConfigIHM* config = get_configIHM();
    return config != nullptr && config->get_cbnfc();
}

bool InteractionsQMLCPP::get_nfc_enable()
{
    // Same flag as id_cbnfc_enable.
    return id_cbnfc_enable();
}

bool InteractionsQMLCPP::infos_charge_enable()
{
    const ConfigIHM* config = get_configIHM();
    return config != nullptr && config->get_infos_charge();
}

int InteractionsQMLCPP::intervalle_maj_infos()
{
    // One second while charge information is enabled, ten seconds otherwise or without
    // configuration.
    return infos_charge_enable() ? 1000 : 10000;
}

QString InteractionsQMLCPP::cbnfc_montant_max()
{
    // The fixed card-payment amounts here and below are formatted in the default locale, e.g. 15
    // gives "15.00" or "15,00".
    return montantLocale(15);
}

QString InteractionsQMLCPP::cbnfc_frais_connexion()
{
    return montantLocale(4);
}

QString InteractionsQMLCPP::cbnfc_frais_utilisation()
{
    return montantLocale(4);
}

QString InteractionsQMLCPP::cbnfc_montant_estime()
{
    return montantLocale(0);
}

QString InteractionsQMLCPP::cbnfc_montant_transaction()
{
    return montantLocale(0);
}

QString InteractionsQMLCPP::get_nfc_cgv()
{
    return QString::fromStdString(plateforme::stationPath("/home/root/nfc/cgv.png"));
}

QString InteractionsQMLCPP::get_nfc_montant_base()
{
    // Point notation whatever the locale: "5.00".
    return montantSimple(5);
}

bool InteractionsQMLCPP::get_charge_modePaiement_estNFC(uint connectorInternalID)
{
    Connecteur* c = connecteur(connectorInternalID);
    // Unknown connectors answer false.
    return c != nullptr && c->get_paiementConfig().estNFCActif();
}

QString InteractionsQMLCPP::get_charge_montant_ttc(uint connectorInternalID)
{
    Connecteur* c = connecteur(connectorInternalID);
    // The amount is written with a point and two decimals; an unknown connector gives an empty
    // text.
    return c == nullptr ? QString() : montantSimple(c->get_paiementConfig().get_montant());
}

QString InteractionsQMLCPP::get_charge_montant_ht(uint)
{
    // Always empty; the connector id is ignored.
    return {};
}

QString InteractionsQMLCPP::get_nfc_facture_ref(uint)
{
    return {};
}

int InteractionsQMLCPP::get_nfc_Tcontract()
{
    const ConfigIHM* config = get_configIHM();
    const int t = config == nullptr ? 0 : config->get_Tcontract();
    // No configuration also gives 0, so 0 cannot tell "no contract time" from "no configuration".
    return t == INT_MAX ? 0 : t;
}

QString InteractionsQMLCPP::get_nfc_Ccontract_str()
{
    // Point notation of the contract cost, e.g. 2.5 gives "2.50"; no configuration gives "0.00".
    return montantSimple(get_nfc_Ccontract());
}

double InteractionsQMLCPP::get_nfc_Ccontract()
{
    const ConfigIHM* config = get_configIHM();
    return config == nullptr ? 0 : config->get_Ccontract();
}

double InteractionsQMLCPP::get_nfc_Cminute()
{
    const ConfigIHM* config = get_configIHM();
    return config == nullptr ? 0 : config->get_Cminute();
}

double InteractionsQMLCPP::get_nfc_Cmax()
{
    const ConfigIHM* config = get_configIHM();
    return config == nullptr ? 0 : config->get_Cmax();
}

void InteractionsQMLCPP::setScreenRotationAngle(uint angle)
{
    // Only the four right angles are kept; 45 or 360 is stored as 90, i.e. portrait.
    angle_rotation = (angle == 0 || angle == 90 || angle == 180 || angle == 270) ? angle : 90;
}

QString InteractionsQMLCPP::getScreenOrientationString()
{
    if (angle_rotation == 0 || angle_rotation == 180)
        return QStringLiteral("landscape");
    // Any value other than the four right angles is reset to 90 here as well, so this getter may
    // change the stored angle.
    if (angle_rotation != 90 && angle_rotation != 270)
        angle_rotation = 90;
    return QStringLiteral("portrait");
}
