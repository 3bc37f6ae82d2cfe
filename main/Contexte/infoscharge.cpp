/*
 * Implements a lane's charge and transaction records. Energy enters through InfosCharge, which
 * copies it into the transaction's meterStart as whole Wh until the transaction has started. The
 * chronometer measures billing time on the monotonic clock under its own mutex. Transaction flags
 * and meter values change through exchange, so only real changes are traced. A non-zero
 * transaction id makes the lane rewrite its charge file.
 */
#include "Contexte/infoscharge.h"

#include "Contexte/voiedecharge.h"
#include "Modeles/Elements/PointDeCharges/outils_modele.h"
#include "system/station_path.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

int32_t energieEnWhEntiers(double wh)
{
    if (std::isnan(wh))
        return 0;
    // The ceiling is taken before clamping: 12.1 gives 13, -0.5 gives 0, 3e9 gives INT32_MAX, and
    // infinities clamp the same way.
    const double plafond = std::ceil(wh);
    if (plafond >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (plafond <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(plafond);
}

std::string texteEnergieWh(double wh)
{
    if (!std::isfinite(wh))
        return "0";
    char texte[400];
    // Three fixed decimals first, then trailing zeros and a bare point are cut: "1234.500" becomes
    // "1234.5" and "1000.000" becomes "1000".
    std::snprintf(texte, sizeof texte, "%.3f", wh);
    std::string resultat = texte;
    resultat.erase(resultat.find_last_not_of('0') + 1);
    if (!resultat.empty() && resultat.back() == '.')
        resultat.pop_back();
    // A tiny negative value such as -0.0001 prints "-0.000", is trimmed to "-0" and is written
    // "0".
    return resultat == "-0" ? "0" : resultat;
}

namespace {

int64_t maintenantMs()
{
    // A monotonic clock, so a change of wall-clock time never alters a billing duration.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               plateforme::horloge().monotonic().time_since_epoch())
        .count();
}

}  // namespace

Chronometre::Chronometre(VoieDeCharge* voie_)
    : voie(voie_), debutMs(maintenantMs()), finMs(debutMs)
{
}

void Chronometre::redemarrer()
{
    std::lock_guard<std::mutex> verrou(mutex);
    debutMs = maintenantMs();
    arrete = false;
}

void Chronometre::arreter()
{
    std::lock_guard<std::mutex> verrou(mutex);
    // A second stop keeps the first stop's time, so a late stop does not stretch the duration.
    if (arrete)
        return;
    finMs = maintenantMs();
    arrete = true;
}

void Chronometre::remettreAZero()
{
    std::lock_guard<std::mutex> verrou(mutex);
    debutMs = finMs = maintenantMs();
    arrete = true;
}

bool Chronometre::estArrete() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return arrete;
}

int64_t Chronometre::elapsed() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    // Started at 1000 ms and stopped at 61000 ms, it reads 60000 until the next start or reset.
    return (arrete ? finMs : maintenantMs()) - debutMs;
}

void InfosTransaction::tracer(const std::string& libelle, int32_t valeur) const
{
    journaliser(get_tag(), NIVEAU_INFO, libelle + std::to_string(valeur));
}

void InfosTransaction::set_cmdStart(bool b)
{
    // exchange returns the previous value, so a trace appears only on an actual change, with the
    // bool logged as 0 or 1.
    if (cmdStart.exchange(b) != b)
        tracer("i__transaction_cmdstart ", b);
}

void InfosTransaction::set_cmdStop(bool b)
{
    if (cmdStop.exchange(b) != b)
        tracer("i__transaction_cmdstop ", b);
}

void InfosTransaction::set_meterStart(int32_t n)
{
    if (meterStart.exchange(n) != n)
        tracer("i__transaction_meterstart ", n);
}

void InfosTransaction::set_meterStop(int32_t n)
{
    if (meterStop.exchange(n) != n)
        tracer("i__transaction_meterstop ", n);
}

void InfosTransaction::set_started(bool b)
{
    if (started.exchange(b) != b)
        tracer("i__transaction_started ", b);
}

void InfosTransaction::set_stopped(bool b)
{
    if (stopped.exchange(b) != b)
        tracer("i__transaction_stopped ", b);
}

InfosTransaction::InfosTransaction(VoieDeCharge* voie_) : voie(voie_) {}

void InfosTransaction::set_transactionId(int32_t n)
{
    transactionId = n;
    if (n != 0)
        voie->reecrireCharge();
}

void InfosTransaction::demanderDemarrage()
{
    // Started is cleared before the command is raised, so a reader that sees the command does not
    // also see the last transaction's started flag.
    set_started(false);
    set_cmdStart(true);
}

void InfosTransaction::demanderArret(int32_t valeur, long heure, int raison)
{
    // Stopped first; arreter ignores a chronometer that its sequence has already stopped.
    voie->get_infosCharge()->get_chronometre()->arreter();
    set_stopped(false);
    set_meterStop(valeur);
    heureArret = heure;
    raisonArret = raison;
    // The stop command goes up last, once meter value, time and reason are in place.
    set_cmdStop(true);
}

void InfosTransaction::raz()
{
    set_cmdStart(false);
    set_cmdStop(false);
    set_meterStart(0);
    set_meterStop(0);
    heureArret = 0;
    raisonArret = -1;
    set_started(false);
    set_stopped(false);
}

void InfosTransaction::set_tag(const std::string& texte)
{
    std::lock_guard<std::mutex> verrou(mutex);
    tag = texte;
    tagAffecte = true;
}

std::string InfosTransaction::get_tag() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return tag;
}

bool InfosTransaction::poserTransactionIdDuStart(const std::string& uuid, int32_t n)
{
    {
        std::lock_guard<std::mutex> verrou(mutex);
        // An empty uuid never matches, whatever is stored.
        if (uuid.empty() || idMessageStart != uuid)
            return false;
        transactionId = n;
    }
    if (n != 0)
        voie->reecrireCharge();
    return true;
}

int32_t InfosTransaction::terminerTransaction()
{
    std::lock_guard<std::mutex> verrou(mutex);
    // Because this runs under the mutex, a concurrent poserTransactionIdDuStart either lands
    // before the clear, and its id becomes the last id, or finds the uuid gone.
    dernierTransactionId = transactionId.load();
    transactionId = 0;
    idMessageStart.clear();
    return dernierTransactionId;
}

void InfosTransaction::set_idMessageStart(const std::string& texte)
{
    std::lock_guard<std::mutex> verrou(mutex);
    idMessageStart = texte;
}

std::string InfosTransaction::get_idMessageStart() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return idMessageStart;
}

InfosCharge::InfosCharge(VoieDeCharge* voie_) : voie(voie_), chronometre(voie_) {}

void InfosCharge::set_idTag(const std::string& texte)
{
    std::lock_guard<std::mutex> verrou(mutex);
    idTag = texte;
}

std::string InfosCharge::get_idTag() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return idTag;
}

bool InfosCharge::estIdentifiant(const std::string& id) const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return idTag == id;
}

void InfosCharge::set_parentId(const std::string& texte)
{
    std::lock_guard<std::mutex> verrou(mutex);
    // "NR" stores an empty parent id, which estParentId never matches.
    parentId = texte == "NR" ? std::string() : texte;
}

std::string InfosCharge::get_parentId() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return parentId;
}

bool InfosCharge::estParentId(const std::string& id) const
{
    if (id.empty())
        return false;
    std::lock_guard<std::mutex> verrou(mutex);
    return parentId == id;
}

void InfosCharge::set_energie(float wh)
{
    energie = wh;
    InfosTransaction* transaction = voie->get_infosTransaction();
    // Once the transaction has started, meterStart is frozen; before that, 1500.2 Wh sets it to
    // 1501.
    if (!transaction->get_started())
        transaction->set_meterStart(energieEnWhEntiers(wh));
}

void InfosCharge::razEnergie()
{
    energie = 0.0f;
    voie->get_infosTransaction()->set_meterStart(0);
}

void InfosCharge::debuterCharge()
{
    // Energy and meterStart return to 0 and the chronometer is left stopped at zero; it runs only
    // after redemarrer.
    razEnergie();
    chronometre.remettreAZero();
}

std::string InfosCharge::get_energieTexte() const
{
    char texte[64];
    // Wh divided by 1000, so 1500 Wh reads "1.50".
    std::snprintf(texte, sizeof texte, "%.2f", static_cast<double>(energie.load()) / 1000.0);
    return texte;
}

std::string InfosCharge::get_cheminSauvegarde() const
{
    // One file per lane id: lane 2 saves to charge_save_2.txt under the station path.
    return plateforme::stationPath("/home/root/charge_save_" + std::to_string(voie->get_id()) +
                                   ".txt");
}
