#include "remote_management/gestion_sms.h"

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "common/log.h"
#include "remote_management/actions_sms.h"
#include "system/nom_fil.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <sstream>
#include <vector>

namespace {

constexpr std::size_t NB_ARGUMENTS = 20;
using Arguments = std::array<std::string, NB_ARGUMENTS>;

// Reads the text as a standard input stream reads a number: leading blanks skipped, a sign
// taken, up to the first character that cannot continue it; 0 when it does not begin with one.
template <class T>
T lireNombre(const std::string& texte)
{
    std::istringstream lecture(texte);
    T valeur{};
    if (!(lecture >> valeur))
        return T{};
    return valeur;
}

// The year this program was built in, from the compiler's date ("Mmm dd yyyy").
int anneeCompilation()
{
    static const int annee = std::atoi(__DATE__ + 7);
    return annee;
}

// The new time of SETDT: a whole number of seconds since 1970, from the start of the year the
// program was built in to three decades later (and within a signed 32-bit time); nothing for
// any other text, which would set the clock to 1970 or 1901.
std::optional<int32_t> lireDateSMS(const std::string& texte)
{
    if (texte.empty() || texte.size() > 10 || !estNumerique(texte))
        return std::nullopt;
    std::tm debut{};
    debut.tm_year = anneeCompilation() - 1900;
    debut.tm_mday = 1;
    std::tm fin = debut;
    fin.tm_year += 30;
    const long long secondes = std::stoll(texte);
    if (secondes < static_cast<long long>(::timegm(&debut)) ||
        secondes > std::min<long long>(::timegm(&fin), INT32_MAX))
        return std::nullopt;
    return static_cast<int32_t>(secondes);
}

// The number of fields of the argument part (which ends with ";") up to its last non-empty one,
// however many there are: empty fields at its end hold nothing.
std::size_t compterChamps(const std::string& texte)
{
    std::size_t champs = 0;
    std::size_t numero = 0;
    std::size_t debut = 0;
    for (std::size_t fin = texte.find(';'); fin != std::string::npos;
         debut = fin + 1, fin = texte.find(';', debut)) {
        ++numero;
        if (fin > debut)
            champs = numero;
    }
    return champs;
}

// The texts between the ";" of the argument part (which ends with ";"), at most 20.
Arguments decouper(const std::string& texte)
{
    Arguments arguments;
    std::size_t debut = 0;
    for (std::size_t i = 0; i < NB_ARGUMENTS; ++i) {
        const std::size_t fin = texte.find(';', debut);
        if (fin == std::string::npos)
            break;
        arguments[i] = texte.substr(debut, fin - debut);
        debut = fin + 1;
    }
    return arguments;
}

struct Commande {
    uint32_t code;
    const char* texte;
    // Arguments 1 to `requis` must not be empty.
    std::size_t requis;
    // The fields of its record, as the decoder writes them: a text with more holds a value cut
    // at a ";" (its pieces would shift into the fields after it), or is not what it claims to
    // be, and is refused.
    std::size_t champs;
    // Null: the code is refused. The action made, or null when its arguments are refused.
    std::function<std::unique_ptr<ActionSMS>(const Arguments&, GestionOCPP*)> creer;
};

const std::vector<Commande>& commandes()
{
    using A = const Arguments&;
    using O = GestionOCPP*;
    static const std::vector<Commande> table = {
        {0, ") Test ", 0, 0, [](A, O) { return std::make_unique<ASMS_Test>(); }},
        {100, ") Configuration de l'APN, login et password de la carte SIM' ", 0, 3,
         [](A a, O) { return std::make_unique<ASMS_Config_APN_LOGIN_PASSWORD>(a[0], a[1], a[2]); }},
        {101, ") Configuration des adresses DNS", 0, 2, nullptr},
        {102, ") Configuration de l'ID OCPP", 1, 1,
         [](A a, O) { return std::make_unique<ASMS_Config_OCPP_ID>(get_infosBorne(), a[0]); }},
        // The URL alone, or with the two fields the decoder writes after it (unused here).
        {103, ") Configuration de l'URL OCPP", 1, 3,
         [](A a, O) -> std::unique_ptr<ActionSMS> {
             // The decoder writes both fields or neither: a second alone is the rest of a URL
             // cut at a ";".
             if (a[1].empty() != a[2].empty())
                 return nullptr;
             // An address the station cannot use, or one a line end has cut, is never stored.
             if (!ChargePointInfos::estUrlCentrale(a[0]))
                 return nullptr;
             return std::make_unique<ASMS_Config_OCPP_Url>(get_infosBorne(), a[0]);
         }},
        {104, ") Configuration de l'heure/date du système", 1, 1,
         [](A a, O) -> std::unique_ptr<ActionSMS> {
             const std::optional<int32_t> date = lireDateSMS(a[0]);
             if (!date)
                 return nullptr;
             return std::make_unique<ASMS_Config_System_DateTime>(get_infosBorne(), *date);
         }},
        {200, ") Commande de reboot soft", 0, 0, [](A, O) { return std::make_unique<ASMS_Reboot_Soft>(); }},
        {201, ") Commande de reboot hard", 0, 0, [](A, O) { return std::make_unique<ASMS_Reboot_Hard>(); }},
        {202, ") Commande de déverrouillage", 0, 1, nullptr},
        {203, ") Commande de verrouillage", 0, 1, nullptr},
        {204, ") Commande de démarrage d'une charge", 1, 1,
         [](A a, O o) {
             return std::make_unique<ASMS_Transaction_Start>(o, lireNombre<uint32_t>(a[0]), "FORCED");
         }},
        {205, ") Commande d'arrêt d'une charge", 1, 1,
         [](A a, O o) { return std::make_unique<ASMS_Charge_Stop>(o, lireNombre<uint32_t>(a[0])); }},
        {206, ") Commande d'annulation des réservations", 0, 0,
         [](A, O) { return std::make_unique<ASMS_Reservation_AnnulerToutes>(); }},
        {207, ") Commande d'arrêt des transactions", 0, 0,
         [](A, O o) { return std::make_unique<ASMS_Transaction_ArreterToutes>(o); }},
        {300, ") Commande de réinitialisation de la connexion gsm", 0, 0,
         [](A, O o) { return std::make_unique<ASMS_DemandeDeConnexion>(o); }},
        {301, ") Commande OCPP: ClearCache", 0, 0,
         [](A, O o) { return std::make_unique<ASMS_ClearCache>(o); }},
        {302, ") Commande OCPP: ReserveNow", 4, 4,
         [](A a, O o) {
             return std::make_unique<ASMS_ReserveNow>(o, lireNombre<int32_t>(a[1]), a[2],
                                                      lireNombre<int32_t>(a[3]),
                                                      lireNombre<int32_t>(a[0]));
         }},
        {303, ") Commande OCPP: RemoteStartTransaction", 2, 2,
         [](A a, O o) {
             return std::make_unique<ASMS_Transaction_Start>(o, lireNombre<uint32_t>(a[1]), a[0]);
         }},
        {304, ") Commande OCPP: ChangeAvailability", 2, 2,
         [](A a, O o) {
             return std::make_unique<ASMS_ChangeAvailability>(o, lireNombre<uint32_t>(a[0]),
                                                              lireNombre<uint32_t>(a[1]));
         }},
        {305, ") Commande OCPP: RemoteStopTransaction", 1, 1,
         [](A a, O o) {
             return std::make_unique<ASMS_Transaction_Stop>(o, lireNombre<uint32_t>(a[0]));
         }},
    };
    return table;
}

// The code text read as a code: 1 to 10 digits and at most the largest 32-bit value.
bool lireCode(const std::string& texte, uint32_t& code)
{
    if (texte.empty() || texte.size() > 10 || !estNumerique(texte))
        return false;
    const unsigned long long valeur = std::stoull(texte);
    if (valeur > UINT32_MAX)
        return false;
    code = static_cast<uint32_t>(valeur);
    return true;
}

}  // namespace

GestionSMS::GestionSMS(GestionOCPP* ocpp_, std::string prefixe_)
    : ocpp(ocpp_), prefixe(std::move(prefixe_))
{
}

GestionSMS::~GestionSMS()
{
    {
        std::lock_guard<std::mutex> verrou(mutex);
        arret = true;
    }
    reveil.notify_all();
    if (fil.joinable())
        fil.join();
}

void GestionSMS::lancer()
{
    if (fil.joinable())
        return;
    fil = std::thread(&GestionSMS::boucleActions, this);
    plateforme::nommerFil(fil.native_handle(), "actions-sms");
}

void GestionSMS::log(int niveau, const std::string& texte) const
{
    // The texts come from an SMS: a control character is shown as "?", and a URL's password
    // as "***" wherever it stands.
    journaliser(tag, niveau, texteAffichable(masquer_mot_de_passe_url(texte)));
}

bool GestionSMS::lireCommande(const std::string& code, uint32_t& numero) const
{
    return prefixe.size() == 6 && code.compare(0, prefixe.size(), prefixe) == 0 &&
           lireCode(code.substr(prefixe.size()), numero);
}

std::string GestionSMS::argumentsPourJournal(const std::string& code, const std::string& arguments) const
{
    // The SIM settings hide their login and password, shown or not; a text that is not a
    // command may have been meant as one: every value after its first is hidden.
    uint32_t numero = 0;
    const bool commande = lireCommande(code, numero);
    if (commande && numero != 100)
        return arguments;
    const std::size_t toujoursMasques = commande ? 2 : 0;
    std::vector<std::string> champs;
    std::size_t position = 0;
    for (;;) {
        const std::size_t fin = arguments.find(';', position);
        champs.push_back(arguments.substr(position, fin == std::string::npos ? std::string::npos
                                                                              : fin - position));
        if (fin == std::string::npos)
            break;
        position = fin + 1;
    }
    // The APN comes first; the login and the password follow it, however many separators they
    // hold: every field after the APN is hidden (an empty one beyond them holds nothing).
    std::string texte = champs[0];
    for (std::size_t i = 1; i < champs.size(); ++i)
        texte += ";" + std::string(i <= toujoursMasques || !champs[i].empty() ? "***" : "");
    return texte;
}

void GestionSMS::nouvelle_commande(const std::string& texte)
{
    const std::size_t separateur = texte.find(';');
    if (separateur == std::string::npos) {
        log(NIVEAU_INFO, "Nouvelle commande: " + texte);
        log(NIVEAU_INFO, "Mauvais format -> échec");
        return;
    }
    const std::string code = texte.substr(0, separateur);
    std::string arguments = texte.substr(separateur + 1);
    log(NIVEAU_INFO, "Nouvelle commande: " + code + ";" + argumentsPourJournal(code, arguments));
    if (arguments.empty() || arguments.back() != ';')
        arguments += ';';

    uint32_t numero = 0;
    if (lireCommande(code, numero))
        traiter_commande(code.substr(prefixe.size()), arguments);
    else
        commande_non_geree(code, arguments);
}

void GestionSMS::commande_non_geree(const std::string& code, const std::string& arguments)
{
    log(NIVEAU_ERREUR, "(" + code + ") => non gérée (arguments: " +
                           argumentsPourJournal(code, arguments) + ")");
}

void GestionSMS::traiter_commande(const std::string& codeTexte, const std::string& arguments)
{
    const uint32_t code = lireNombre<uint32_t>(codeTexte);
    log(NIVEAU_INFO, "(" + codeTexte + ") => Truvek");
    const Arguments a = decouper(arguments);
    const std::string numero = "(" + std::to_string(code);

    for (const Commande& commande : commandes()) {
        if (commande.code != code)
            continue;
        log(NIVEAU_INFO, numero + commande.texte);
        if (!commande.creer)
            break;
        for (std::size_t i = 0; i < commande.requis; ++i) {
            if (a[i].empty()) {
                log(NIVEAU_ERREUR, numero + ") échec: manque argument ");
                return;
            }
        }
        const std::size_t champs = compterChamps(arguments);
        if (champs > commande.champs) {
            log(NIVEAU_ERREUR, numero + ") échec: trop d'arguments (" + std::to_string(champs) +
                                   ", au plus " + std::to_string(commande.champs) + ") ");
            return;
        }
        std::unique_ptr<ActionSMS> action = commande.creer(a, ocpp);
        if (!action) {
            log(NIVEAU_ERREUR, numero + ") échec: argument refusé ");
            return;
        }
        ajouter(std::move(action));
        return;
    }
    log(NIVEAU_ERREUR, numero + ") échec: commande non gérée ");
}

void GestionSMS::ajouter(std::unique_ptr<ActionSMS> action)
{
    {
        std::lock_guard<std::mutex> verrou(mutex);
        actions.push_back(std::move(action));
    }
    reveil.notify_one();
}

std::size_t GestionSMS::get_nombreActions() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return actions.size();
}

std::unique_ptr<ActionSMS> GestionSMS::retirerPremiere()
{
    if (actions.empty())
        return nullptr;
    std::unique_ptr<ActionSMS> action = std::move(actions.front());
    actions.pop_front();
    return action;
}

void GestionSMS::executer_actions()
{
    for (;;) {
        std::unique_ptr<ActionSMS> action;
        {
            std::lock_guard<std::mutex> verrou(mutex);
            action = retirerPremiere();
        }
        if (!action)
            return;
        action->executer();
    }
}

void GestionSMS::boucleActions()
{
    for (;;) {
        std::unique_ptr<ActionSMS> action;
        {
            std::unique_lock<std::mutex> verrou(mutex);
            reveil.wait(verrou, [this] { return arret || !actions.empty(); });
            if (arret)
                return;
            action = retirerPremiere();
        }
        action->executer();
    }
}
