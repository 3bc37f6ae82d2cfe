/*
 * Holds per-connector records: the screen flag and socket icons, the desired and effective maximum
 * power, the charging limits and the linked board. Each setter compares the new value with the
 * stored one and logs only real changes, under the record's name. Where a mutex guards the icon
 * vector or the uuid string, it is released before the log call.
 */
#include "Modeles/Elements/PointDeCharges/infos_connecteur.h"

#include "Modeles/Elements/PointDeCharges/outils_modele.h"

#include <QDebug>
#include <QString>

namespace {

std::string texteCodeIcone(int code)
{
    // The index equals the IconePrise value, and the range test below keeps the lookup inside the
    // table. For example, 2 gives "AC_TYPE2" and 9 gives "UNKNOWN".
    static const char* const textes[] = {"UNDEFINED", "DC_CHADEMO", "AC_TYPE2", "AC_TYPE3",
                                         "AC_EF",     "DC_COMBO",   "AC_TYPE1"};
    return code >= ICONE_UNDEFINED && code <= ICONE_AC_TYPE1 ? textes[code] : "UNKNOWN";
}

}  // namespace

InfosEcranConnecteur::InfosEcranConnecteur(const std::string& nom_) : nom(nom_) {}

void InfosEcranConnecteur::set_affiche(bool a)
{
    if (a == affiche)
        return;
    affiche = a;
    journaliser(nom, NIVEAU_INFO,
                a ? "connector is now shown on screen" : "connector is now hiden on screen");
}

void InfosEcranConnecteur::set_icone(int code, unsigned numero)
{
    std::unique_lock<std::mutex> verrou(mutex);
    const std::string n = std::to_string(numero);
    const std::size_t nombre = icones.size();
    // Icon numbers must stay contiguous from 1. With one icon stored, number 2 appends, number 1
    // replaces the first and number 3 is refused and logged.
    if (numero > nombre + 1) {
        verrou.unlock();
        journaliser(nom, NIVEAU_ERREUR, "socket icon " + n + " addition failed : no socket icon number " +
                                            n + " on this connector");
    } else if (numero == 0) {
        verrou.unlock();
        journaliser(nom, NIVEAU_ERREUR,
                    "socket icon 0 addition failed : socket icon number 0 is not allowed");
    } else if (numero == nombre + 1) {
        icones.push_back(code);
        verrou.unlock();
        journaliser(nom, NIVEAU_INFO, "socket icon " + n + " added : " + texteCodeIcone(code));
    } else if (icones[numero - 1] != code) {
        const int ancien = icones[numero - 1];
        icones[numero - 1] = code;
        verrou.unlock();
        journaliser(nom, NIVEAU_INFO, "socket icon " + n + " modified : " + texteCodeIcone(ancien) +
                                          " becomes " + texteCodeIcone(code));
    }
}

int InfosEcranConnecteur::get_icone(unsigned numero) const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return numero == 0 || numero > icones.size() ? ICONE_UNDEFINED : icones[numero - 1];
}

unsigned InfosEcranConnecteur::get_nombreIcones() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return static_cast<unsigned>(icones.size());
}

std::string InfosEcranConnecteur::texteIcone(unsigned numero) const
{
    // A number past the last icon gives "UNKNOWN". Number 0 passes this test, and get_icone turns
    // it into "UNDEFINED".
    if (numero > get_nombreIcones())
        return "UNKNOWN";
    return texteCodeIcone(get_icone(numero));
}

InfosPuissance::InfosPuissance(const std::string& nom_) : nom(nom_) {}

void InfosPuissance::set_puissanceMaxSouhaitee(unsigned v)
{
    const unsigned ancienne = puissanceMaxSouhaitee;
    if (v == ancienne)
        return;
    qDebug().noquote() << QString::fromStdString(enteteLog(nom, NIVEAU_INFO))
                       << "desired max power changed from " << ancienne << "W"
                       << " to " << v << "W";
    puissanceMaxSouhaitee = v;
}

void InfosPuissance::set_puissanceMax(unsigned v)
{
    const unsigned souhaitee = puissanceMaxSouhaitee;
    // A wish of 0 leaves the value uncapped. With a wish of 7000 W, a request of 11000 W is stored
    // as 7000 W.
    if (souhaitee != 0 && v >= souhaitee)
        v = souhaitee;
    const unsigned ancienne = puissanceMax;
    // A zero request, or one that ends up equal to the stored value after capping, changes nothing
    // and logs nothing.
    if (v == ancienne || v == 0)
        return;
    qDebug().noquote() << QString::fromStdString(enteteLog(nom, NIVEAU_INFO))
                       << "max power changed from " << ancienne << "W"
                       << " to " << v << "W";
    puissanceMax = v;
}

LimitesEnergie::LimitesEnergie(unsigned numero, int valeur, unsigned limite_)
    : numeroConnecteur(numero), valeurInitiale(valeur), limite(limite_)
{
}

std::optional<unsigned> LimitesEnergie::get_limiteProfils() const
{
    const int64_t watts = limiteProfils;
    // -1 marks "no profile limit". The signed 64-bit store can also hold every unsigned watt
    // value, so 0 keeps its meaning of holding the charge.
    return watts < 0 ? std::nullopt : std::optional<unsigned>(static_cast<unsigned>(watts));
}

void LimitesEnergie::set_limiteProfils(std::optional<unsigned> watts)
{
    limiteProfils = watts ? static_cast<int64_t>(*watts) : -1;
}

void set_limite_connecteur(LimitesEnergie& limites, unsigned watts)
{
    limites.limite = watts;
}

void set_limite_installee(LimitesEnergie& limites, unsigned watts)
{
    limites.limiteInstallee = watts;
    // The installed pMax also becomes the current limit, replacing whatever smart charging stored
    // there.
    limites.limite = watts;
}

CarteLiee::CarteLiee(const std::string& tag_) : tag(tag_) {}

void CarteLiee::set_uuid(const std::string& u)
{
    {
        std::lock_guard<std::mutex> verrou(mutex);
        if (u == uuid)
            return;
        uuid = u;
    }
    journaliser(tag, NIVEAU_INFO, "linked card - uuid : " + u);
}

std::string CarteLiee::get_uuid() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return uuid;
}

void CarteLiee::set_datagroup(unsigned groupe)
{
    // Unlike set_uuid, this logs on every call, even when the group number is unchanged.
    datagroup = groupe;
    journaliser(tag, NIVEAU_INFO, "linked card - datagroup : " + std::to_string(groupe));
}

bool CarteLiee::estVide() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return uuid.empty();
}
