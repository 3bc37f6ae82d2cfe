/*
 * Keeps the charging profiles in a table with one slot per purpose (0 to 2) and stack level (0 to
 * 10), plus an insertion order per slot, and mirrors the table in the XML profile file. ajouter()
 * and supprimer() change the table under an exclusive lock and then save through enregistrer(). At
 * construction, the parser's lireDocument() fills the table from the file. ecrireDocument() writes
 * get_profils() newest first, and lireDocument() adds them in reverse, so reading back restores
 * the same order. Readers take the lock shared and receive shared pointers to profiles that never
 * change.
 */
#include "remote_management/stock_profils_charge.h"

#include "common/log.h"
#include "system/station_path.h"

#include <algorithm>
#include <filesystem>

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace {

const char* const RACINE = "PROFILES";
const char* const TAG_XML = "XML";

template <class T>
bool lireAttribut(const XMLElement* e, const char* nom, T& valeur)
{
    return e != nullptr && ParseurXML::lireEntier(e->Attribute(nom), valeur) == ParseurXML::Nombre::lu;
}

// An optional attribute: absent is fine, present must be a number.
template <class T>
bool lireOptionnel(const XMLElement* e, const char* nom, std::optional<T>& valeur)
{
    if (e == nullptr || e->Attribute(nom) == nullptr)
        return true;
    // The value is read into a local first, so a present but unreadable attribute leaves valeur as
    // it was.
    T v{};
    if (!lireAttribut(e, nom, v))
        return false;
    valeur = v;
    return true;
}

bool lireDateOptionnelle(const XMLElement* e, const char* nom, std::optional<Instant>& valeur)
{
    if (e == nullptr || e->Attribute(nom) == nullptr)
        return true;
    // A date that lireDate cannot read empties valeur and makes the read fail, just as an
    // unreadable number does.
    valeur = lireDate(e->Attribute(nom));
    return valeur.has_value();
}

// Writes the same elements and attributes that lireProfil reads, so a saved profile reads back
// whole. The optional parts (recurrency, validity bounds, tid, schedule start, duration, phases,
// chargingRate) are written only when present.
void ecrireProfil(XMLElement* racine, const ProfilCharge& p)
{
    XMLElement* e = racine->InsertNewChildElement("profile");
    e->SetAttribute("id", p.get_id());
    e->SetAttribute("stackLvl", p.get_priorite());
    e->SetAttribute("purpose", p.get_but());
    e->SetAttribute("kind", p.get_type());
    e->SetAttribute("connectorID", p.get_idConnecteur());
    if (p.get_recurrence())
        e->SetAttribute("recurrency", *p.get_recurrence());
    if (p.get_debutValidite() || p.get_finValidite()) {
        XMLElement* v = e->InsertNewChildElement("validity");
        if (p.get_debutValidite())
            v->SetAttribute("start", texteDate(*p.get_debutValidite()).c_str());
        if (p.get_finValidite())
            v->SetAttribute("end", texteDate(*p.get_finValidite()).c_str());
    }
    if (p.get_idTransaction())
        e->InsertNewChildElement("charge")->SetAttribute("tid", *p.get_idTransaction());
    const PlanningCharge& planning = p.get_planning();
    XMLElement* limite = e->InsertNewChildElement("limit");
    limite->SetAttribute("type", planning.unite);
    if (planning.debut)
        limite->InsertNewChildElement("start")->SetAttribute("date", texteDate(*planning.debut).c_str());
    if (planning.duree)
        limite->InsertNewChildElement("duration")->SetAttribute("sec", *planning.duree);
    for (const PeriodeCharge& periode : planning.periodes) {
        XMLElement* pe = limite->InsertNewChildElement("period");
        pe->SetAttribute("start", periode.debut);
        pe->SetAttribute("value", periode.texteLimite().c_str());
        if (periode.nombrePhases)
            pe->InsertNewChildElement("phases")->SetAttribute("value", *periode.nombrePhases);
    }
    if (planning.tauxMinimum)
        limite->InsertNewChildElement("chargingRate")
            ->SetAttribute("value", planning.tauxMinimum->c_str());
}

}  // namespace

ParseurXML_SmartCharging::ParseurXML_SmartCharging(const std::string& chemin,
                                                   StockProfilsCharge& stock_)
    : ParseurXML(chemin), stock(stock_)
{
}

std::optional<DonneesProfil> ParseurXML_SmartCharging::lireProfil(const XMLElement* e,
                                                                 int rang) const
{
    DonneesProfil d;
    const XMLElement* limite = e->FirstChildElement("limit");
    const XMLElement* validite = e->FirstChildElement("validity");
    std::string faute;
    // The conditions run in order, and only the first fault is kept for the log.
    if (!lireAttribut(e, "id", d.id) || !lireAttribut(e, "stackLvl", d.priorite) ||
        !lireAttribut(e, "purpose", d.but) || !lireAttribut(e, "kind", d.type))
        faute = "id, stackLvl, purpose ou kind illisible";
    else if (!lireAttribut(e, "connectorID", d.idConnecteur))
        faute = "connectorID illisible";
    else if (!lireOptionnel(e, "recurrency", d.recurrence))
        faute = "recurrency illisible";
    else if (!lireOptionnel(e->FirstChildElement("charge"), "tid", d.idTransaction))
        faute = "tid illisible";
    else if (!lireDateOptionnelle(validite, "start", d.debutValidite) ||
             !lireDateOptionnelle(validite, "end", d.finValidite))
        faute = "date de validité illisible";
    else if (limite == nullptr || !lireAttribut(limite, "type", d.planning.unite) ||
             (d.planning.unite != UNITE_W && d.planning.unite != UNITE_A))
        faute = "limit ou son type illisible";
    else if (!lireOptionnel(limite->FirstChildElement("duration"), "sec", d.planning.duree) ||
             !lireDateOptionnelle(limite->FirstChildElement("start"), "date", d.planning.debut))
        faute = "durée ou début illisible";
    if (faute.empty()) {
        // limite cannot be null here, because a missing limit element was already a fault above.
        if (const XMLElement* taux = limite->FirstChildElement("chargingRate");
            taux != nullptr && taux->Attribute("value") != nullptr)
            d.planning.tauxMinimum = taux->Attribute("value");
        // Reading stops at the first unreadable period. That period is still pushed, but the whole
        // profile is then refused below.
        for (const XMLElement* pe = limite->FirstChildElement("period"); pe != nullptr && faute.empty();
             pe = pe->NextSiblingElement("period")) {
            PeriodeCharge periode;
            if (!lireAttribut(pe, "start", periode.debut) || !periode.lireLimite(pe->Attribute("value")) ||
                !lireOptionnel(pe->FirstChildElement("phases"), "value", periode.nombrePhases))
                faute = "période illisible";
            d.planning.periodes.push_back(periode);
        }
    }
    // Only a profile read without fault goes through refus(). Either way, a rejected profile is
    // logged with its rank in the file, counted from 1, as in "profil 3 refusé".
    if (faute.empty())
        faute = ProfilCharge::refus(d);
    if (!faute.empty()) {
        journaliser(TAG_XML, NIVEAU_ERREUR,
                    std::string(RACINE) + " profil " + std::to_string(rang) + " refusé: " + faute);
        return std::nullopt;
    }
    return d;
}

int ParseurXML_SmartCharging::lireDocument(XMLDocument& document)
{
    const XMLElement* racine = document.FirstChildElement(RACINE);
    if (racine == nullptr) {
        journaliser(TAG_XML, NIVEAU_ERREUR,
                    std::string(RACINE) + "Balise de tete de document non trouvée : " + RACINE);
        return 1;
    }
    std::vector<DonneesProfil> lus;
    int refus = 0;
    int rang = 0;
    for (const XMLElement* e = racine->FirstChildElement("profile"); e != nullptr;
         e = e->NextSiblingElement("profile")) {
        // rang counts every profile element, refused ones included, so the logged rank matches the
        // element's place in the file.
        if (std::optional<DonneesProfil> d = lireProfil(e, ++rang))
            lus.push_back(std::move(*d));
        else
            refus = 1;
    }
    // The newest comes first in the file: added last, it wins over an older one of its slot.
    for (auto it = lus.rbegin(); it != lus.rend(); ++it)
        stock.ajouter(std::make_shared<const ProfilCharge>(std::move(*it)), false);
    // One refused profile makes the result 1, while the readable ones are still added. They are
    // added with sauver false, so reading never writes the file back.
    return refus;
}

int ParseurXML_SmartCharging::ecrireDocument(XMLDocument& document)
{
    XMLElement* racine = document.NewElement(RACINE);
    document.InsertEndChild(racine);
    // get_profils() comes sorted newest first, the order that lireDocument() expects when it reads
    // the file.
    for (const StockProfilsCharge::Profil& p : stock.get_profils())
        ecrireProfil(racine, *p);
    return 0;
}

StockProfilsCharge::StockProfilsCharge(const std::string& chemin)
    : parseur(std::make_unique<ParseurXML_SmartCharging>(plateforme::stationPath(chemin), *this))
{
    // A station without profiles yet is no error: its file is created empty.
    std::error_code erreur;
    // The file is written when it is absent or when parser() reports a non-zero result; it is then
    // rewritten with the profiles the store holds at that point.
    if (!std::filesystem::exists(plateforme::stationPath(chemin), erreur) || parseur->parser() != 0)
        enregistrer();
}

void StockProfilsCharge::log(int niveau, const std::string& texte) const
{
    journaliser(nom, niveau, texte);
}

int StockProfilsCharge::ajouter(Profil profil, bool sauver)
{
    // A null profile, or a purpose or stack level that would index outside the table, is rejected
    // with -1 before anything changes.
    if (profil == nullptr)
        return -1;
    const int but = profil->get_but();
    const int priorite = profil->get_priorite();
    if (but < 0 || but > 2 || priorite < 0 || priorite > ProfilCharge::PRIORITE_MAX)
        return -1;
    {
        std::unique_lock<std::shared_mutex> verrou(mutex);
        // An id is unique across the table. Any profile with this id is first cleared from
        // whatever slot it held, then the new one takes its own slot, replacing whatever profile
        // was there. Adding id 7 at TxDefault level 2 clears id 7 from, say, ChargePointMax level
        // 0, and drops the profile that held TxDefault level 2.
        for (Ligne& ligne : table)
            for (Profil& place : ligne)
                if (place != nullptr && place->get_id() == profil->get_id())
                    place.reset();
        table[but][priorite] = profil;
        // dernierOrdre only grows, so ordres records when each slot was last filled, for sorting
        // in get_profils().
        ordres[but][priorite] = ++dernierOrdre;
    }
    // The exclusive lock ends before logging and saving. get_profils(), which ecrireDocument()
    // uses, takes the same mutex shared, and a held exclusive lock would block it.
    journaliserAvecSuite(nom, NIVEAU_AJOUT, "Ajout d'un profil de charge", profil->decrire());
    if (sauver)
        enregistrer();
    return 0;
}

int StockProfilsCharge::supprimer(std::optional<int32_t> id, std::optional<uint32_t> connecteur,
                                  std::optional<int32_t> priorite, std::optional<int> but)
{
    // At least one criterion is needed; with none, nothing is removed and the call returns -1.
    if (!id && !connecteur && !priorite && !but)
        return -1;
    std::string rapport;
    {
        std::unique_lock<std::shared_mutex> verrou(mutex);
        for (Ligne& ligne : table)
            for (Profil& place : ligne) {
                if (place == nullptr)
                    continue;
                const ProfilCharge& p = *place;
                // An id, when given, decides alone and the other criteria are ignored. Otherwise
                // every criterion that is given must match. A connector that is a multiple of ten
                // also matches the connectors of its ten: 20 matches 20, 21 and 23, while 21
                // matches only 21.
                const bool choisi =
                    id ? p.get_id() == *id
                       : (!but || p.get_but() == *but) && (!priorite || p.get_priorite() == *priorite) &&
                             (!connecteur || p.get_idConnecteur() == *connecteur ||
                              (*connecteur % 10 == 0 && p.get_idConnecteur() / 10 == *connecteur / 10));
                if (choisi) {
                    rapport += "suppresion du profile n°" + std::to_string(p.get_id());
                    place.reset();
                }
            }
    }
    // When nothing matched, the call returns -1 without saving; the file is written only when a
    // profile was removed.
    if (rapport.empty()) {
        log(NIVEAU_RETRAIT, "Aucun profils trouvés correspondants aux critères");
        return -1;
    }
    log(NIVEAU_RETRAIT, rapport);
    enregistrer();
    return 0;
}

StockProfilsCharge::Ligne StockProfilsCharge::get_ligne(int but) const
{
    std::shared_lock<std::shared_mutex> verrou(mutex);
    // Returns a copy of the row, taken under the shared lock. A purpose outside 0 to 2 gives a row
    // of empty slots.
    return but >= 0 && but <= 2 ? table[but] : Ligne{};
}

std::vector<StockProfilsCharge::Profil> StockProfilsCharge::get_profils() const
{
    std::vector<std::pair<uint64_t, Profil>> tous;
    {
        std::shared_lock<std::shared_mutex> verrou(mutex);
        for (size_t b = 0; b < table.size(); ++b)
            for (size_t s = 0; s < table[b].size(); ++s)
                if (table[b][s] != nullptr)
                    tous.emplace_back(ordres[b][s], table[b][s]);
    }
    // Sorts by order descending, newest first: slots filled as orders 3, 7 and 5 come out as 7, 5,
    // 3.
    std::sort(tous.begin(), tous.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Profil> profils;
    for (auto& [ordre, p] : tous)
        profils.push_back(std::move(p));
    return profils;
}

void StockProfilsCharge::enregistrer()
{
    // mutexFichier makes saves from several callers run one at a time. It is separate from the
    // table's mutex, so readers of the table are not held up by a write to the file.
    std::lock_guard<std::mutex> verrou(mutexFichier);
    parseur->sauvegarder();
}
