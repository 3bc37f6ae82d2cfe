/*
 * Tracks fault codes declared on a board's C register table, and on each period decides for each
 * code whether it turns on or off against the rule table returned by chercherRegle. Turning on or
 * off logs an ON or OFF line, and turning on records the rule's master code. Resettable codes turn
 * off once their value leaves the value they turned on with. Permanent codes latch on and can
 * request the under-voltage coil. Each activation places a copy in a notification list, at most
 * one per master code, and opens a timed window; once the window ends, the list is emptied.
 * mutexDefauts guards the declared faults and mutexANotifier guards the copies and the window, and
 * master codes are shown as a 160-bit hex string.
 */
#include "Cartes/gestion_defauts.h"

#include "Esclaves/esclave.h"
#include "common/log.h"
#include "Cartes/defauts_cartes.h"
#include "system/clock.h"

#include <QDebug>
#include <QString>

#include <array>
#include <cstdint>
#include <cstdio>
#include <iomanip>
#include <sstream>

// ---- CodeDefaut

CodeDefaut::CodeDefaut(e_codedef_type type, Esclave* origine, std::string nom_, int groupe,
                       int registre)
    : nom(std::move(nom_)),
      typeDeDefaut(type),
      psurObjetOrigine(origine),
      indiceGroupeParametres(groupe),
      indiceTableauFonctionnement(registre)
{
}

int CodeDefaut::valeur() const
{
    // creerDefaut only accepts a group and register that the origin's C table contains, so this
    // read stays in range.
    return psurObjetOrigine->C().lire(indiceGroupeParametres, indiceTableauFonctionnement);
}

std::string CodeDefaut::texteLigne(const char* etat) const
{
    std::ostringstream texte;
    texte << etat << " | ";
    // When masquerCarte is set, a fixed label replaces the board type and hex address.
    if (masquerCarte) {
        texte << champLogGauche("ORVANTA", 3);
    } else {
        texte << champLogGauche(psurObjetOrigine->get_typeTexte(), 3) << "| x" << std::hex
              << std::nouppercase << std::setw(2) << std::setfill('0')
              << psurObjetOrigine->getAdresse();
    }
    texte << " | " << nom;
    return texte.str();
}

void CodeDefaut::activer(const std::string& tag, const std::string& detail) const
{
    std::string texte = texteLigne("| ON ");
    // An empty detail adds no parentheses.
    if (!detail.empty())
        texte += " (" + detail + ")";
    qDebug().noquote() << QString::fromStdString(enteteLog(tag, NIVEAU_DEFAUT_ON))
                       << QString::fromStdString(texte);
}

void CodeDefaut::desactiver(const std::string& tag) const
{
    qDebug().noquote() << QString::fromStdString(enteteLog(tag, NIVEAU_DEFAUT_OFF))
                       << QString::fromStdString(texteLigne("| OFF"));
}

// ---- GestionDefauts

GestionDefauts::GestionDefauts(GestionOCPP* ocpp) : gestionOCPP(ocpp)
{
}

// The copies go first, under their own mutex, and then the declared faults, which this object
// owns.
GestionDefauts::~GestionDefauts()
{
    viderListeANotifier();
    std::lock_guard<std::mutex> verrou(mutexDefauts);
    for (CodeDefaut* defaut : listeDefauts)
        delete defaut;
}

void GestionDefauts::process()
{
    // The first pass runs before any sleep; the loop ends when arret.dormir returns false.
    do {
        repetable();
        testSiEnvoiStatutnotif();
    } while (arret.dormir(PERIODE));
    emit finished();
}

CodeDefaut* GestionDefauts::creerDefaut(e_codedef_type type, Esclave* origine,
                                        const std::string& nomDefaut, int groupe, int registre)
{
    // A null origin or a register outside the C table is logged and refused with nullptr, and
    // nothing is added.
    if (origine == nullptr || !origine->C().contient(groupe, registre)) {
        journaliser(nom, NIVEAU_ERREUR,
                    "déclaration refusée: " + nomDefaut + " C[" + std::to_string(groupe) + "][" +
                        std::to_string(registre) + "] hors table de " +
                        (origine != nullptr ? origine->getNom() : std::string("(aucune carte)")));
        return nullptr;
    }
    std::lock_guard<std::mutex> verrou(mutexDefauts);
    // The list owns the new fault, which the destructor deletes.
    listeDefauts.push_back(new CodeDefaut(type, origine, nomDefaut, groupe, registre));
    return listeDefauts.back();
}

void GestionDefauts::repetable()
{
    std::lock_guard<std::mutex> verrou(mutexDefauts);
    for (CodeDefaut* defaut : listeDefauts) {
        switch (defaut->get_typeDeDefaut()) {
        case CODEDEF_RESETABLE: evaluerDefautsResetables(*defaut); break;
        case CODEDEF_PERMANENT: evaluerDefautsPermanents(*defaut); break;
        // Mixed codes are evaluated as resettable first; once either check turns them on, the
        // permanent check returns early.
        case CODEDEF_MIXTE:
            evaluerDefautsResetables(*defaut);
            evaluerDefautsPermanents(*defaut);
            break;
        }
    }
}

void GestionDefauts::activer(CodeDefaut& defaut, const RegleDefaut& regle)
{
    defaut.activer(nom, regle.detail);
    defaut.set_actif(true);
    defaut.set_masterCode(regle.masterCode);
}

void GestionDefauts::evaluerDefautsPermanents(CodeDefaut& defaut)
{
    // Once on, a permanent code is never checked again.
    if (defaut.get_actif())
        return;
    const RegleDefaut* regle = chercherRegle(defaut.get_psurObjetOrigine()->get_type(),
                                             defaut.get_indiceGroupeParametres(),
                                             defaut.get_indiceTableauFonctionnement(),
                                             defaut.valeur(), true);
    if (regle == nullptr)
        return;
    activer(defaut, *regle);
    // A fault that is not deactivatable is skipped by the off branch of evaluerDefautsResetables,
    // so this latch holds for a mixed code as well.
    defaut.set_desactivable(false);
    if (regle->bobine)
        emit sigCommandebobineAMinima();
    ajouterDefautANotifier(defaut);
}

void GestionDefauts::evaluerDefautsResetables(CodeDefaut& defaut)
{
    const int v = defaut.valeur();
    if (defaut.get_actif()) {
        // Example: turned on at value 4, it stays on while the value reads 4 and turns off at any
        // other value, clearing its master code.
        if (defaut.get_desactivable() && v != defaut.get_valeurActivation()) {
            defaut.desactiver(nom);
            defaut.set_actif(false);
            defaut.set_masterCode(0);
        }
        return;
    }
    const RegleDefaut* regle = chercherRegle(defaut.get_psurObjetOrigine()->get_type(),
                                             defaut.get_indiceGroupeParametres(),
                                             defaut.get_indiceTableauFonctionnement(), v, false);
    if (regle == nullptr)
        return;
    activer(defaut, *regle);
    // The activation value is stored for the off test above.
    defaut.set_valeurActivation(v);
    ajouterDefautANotifier(defaut);
}

void GestionDefauts::ajouterDefautANotifier(const CodeDefaut& defaut)
{
    std::lock_guard<std::mutex> verrou(mutexANotifier);
    bool present = false;
    // A copy whose master code matches marks the fault as present, so a second fault with that
    // code adds nothing; the window is still opened or kept.
    for (const CodeDefaut* copie : listeANotifier)
        present = present || copie->get_masterCode() == defaut.get_masterCode();
    if (!present) {
        auto* copie = new CodeDefaut(defaut.get_typeDeDefaut(), defaut.get_psurObjetOrigine(),
                                     defaut.get_nom(), defaut.get_indiceGroupeParametres(),
                                     defaut.get_indiceTableauFonctionnement());
        copie->set_valeurActivation(defaut.get_valeurActivation());
        copie->set_desactivable(defaut.get_desactivable());
        copie->set_actif(defaut.get_actif());
        copie->set_masterCode(defaut.get_masterCode());
        listeANotifier.push_back(copie);
    }
    // The window lasts 5 s from the first fault raised in it: a running one is not restarted.
    const auto maintenant = plateforme::horloge().monotonic();
    // A window that has ended while still pending is restarted by the next fault.
    if (!notificationEnAttente || maintenant >= finNotification) {
        finNotification = maintenant + FENETRE_NOTIFICATION;
        notificationEnAttente = true;
    }
}

void GestionDefauts::testSiEnvoiStatutnotif()
{
    {
        std::lock_guard<std::mutex> verrou(mutexANotifier);
        // Nothing happens until the window has ended; the flag is cleared under the lock before
        // the copies are freed.
        if (!notificationEnAttente || plateforme::horloge().monotonic() < finNotification)
            return;
        notificationEnAttente = false;
    }
    viderListeANotifier();
}

void GestionDefauts::viderListeANotifier()
{
    std::lock_guard<std::mutex> verrou(mutexANotifier);
    for (CodeDefaut* copie : listeANotifier)
        delete copie;
    listeANotifier.clear();
}

std::string GestionDefauts::texteMasterCode(const std::vector<int>& bits)
{
    std::array<uint32_t, 5> mots{};
    for (int n : bits) {
        if (n >= 0 && n < 160)
            mots[static_cast<std::size_t>(n / 32)] |= uint32_t{1} << (n % 32);
    }
    // With no bit set, AUCUN_DEFAUT is returned instead of forty zeros.
    if (mots == std::array<uint32_t, 5>{})
        return AUCUN_DEFAUT;
    std::string texte;
    // The highest word comes first, so bit 0 ends up as the last hex digit of 40.
    for (int i = 4; i >= 0; --i) {
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", mots[static_cast<std::size_t>(i)]);
        texte += hex;
    }
    return texte;
}

std::string GestionDefauts::texteDeListe(const std::deque<CodeDefaut*>& liste,
                                         get_mcode_type option)
{
    std::vector<int> bits;
    for (const CodeDefaut* defaut : liste) {
        // Faults that are off count only for the active-faults option; the notify option counts
        // every copy.
        if (option == MCODE_DEFAUTS_ACTIFS && !defaut->get_actif())
            continue;
        bits.push_back(numeroMasterCode(defaut->get_masterCode()));
    }
    return texteMasterCode(bits);
}

std::string GestionDefauts::getMasterCode(std::deque<CodeDefaut*> liste, get_mcode_type option)
{
    // The mutex is chosen by option, not by the list passed in: the caller must pass the list that
    // matches the option.
    switch (option) {
    case MCODE_DEFAUTS_ACTIFS: {
        std::lock_guard<std::mutex> verrou(mutexDefauts);
        return texteDeListe(liste, option);
    }
    case MCODE_DEFAUTS_A_NOTIFIER: {
        std::lock_guard<std::mutex> verrou(mutexANotifier);
        return texteDeListe(liste, option);
    }
    }
    return AUCUN_DEFAUT;
}

std::string GestionDefauts::getMasterCode_pourDefautsActifs()
{
    std::lock_guard<std::mutex> verrou(mutexDefauts);
    return texteDeListe(listeDefauts, MCODE_DEFAUTS_ACTIFS);
}

std::string GestionDefauts::getMasterCode_pourDefautsEnListeANotifier()
{
    std::lock_guard<std::mutex> verrou(mutexANotifier);
    return texteDeListe(listeANotifier, MCODE_DEFAUTS_A_NOTIFIER);
}

std::deque<CodeDefaut> GestionDefauts::get_defauts() const
{
    std::lock_guard<std::mutex> verrou(mutexDefauts);
    std::deque<CodeDefaut> copies;
    // Returns value copies made under the lock, so callers never hold pointers into the list.
    for (const CodeDefaut* defaut : listeDefauts)
        copies.push_back(*defaut);
    return copies;
}

std::deque<int> GestionDefauts::get_masterCodesANotifier() const
{
    std::lock_guard<std::mutex> verrou(mutexANotifier);
    std::deque<int> codes;
    for (const CodeDefaut* copie : listeANotifier)
        codes.push_back(copie->get_masterCode());
    return codes;
}

bool GestionDefauts::get_notificationEnAttente() const
{
    std::lock_guard<std::mutex> verrou(mutexANotifier);
    return notificationEnAttente;
}
