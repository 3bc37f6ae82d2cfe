/*
 * Describes the languages offered on the screens and switches the application's translation to the
 * one that is picked. A Langue builds the paths of its flag and translation file from its code,
 * under a fixed folder. A Traducteur holds a fixed number of places, filled by set_langue with
 * 0-based places. Selection and icons use 1-based indexes, and selecting installs the language's
 * QTranslator and makes its QLocale the default.
 */
#include "ihm/traducteur.h"

#include "common/log.h"
#include "system/station_path.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <iostream>

namespace {

// The paths are built from this folder, and stationPath is applied only when a file is checked or
// loaded.
const std::string dossierLangues = "/home/root/langues/";

}  // namespace

Langue::Langue(const std::string& code_)
    : code(code_),
      drapeau(dossierLangues + "flag/" + code_ + ".png"),
      fichierTraduction(dossierLangues + "translate_" + code_ + ".qm"),
      locale(QString::fromStdString(code_))
{
}

// A code such as "fr-FR" or "../fr" is rejected, so the code cannot point a path outside the
// folder.
bool Langue::estCodeLocale(const std::string& code)
{
    // Language, then optional script and territory: "fr", "fr_FR", "zh_Hans_CN", "es_419".
    static const QRegularExpression forme(
        QStringLiteral("^[A-Za-z]{2,3}(_[A-Za-z]{4})?(_([A-Za-z]{2}|[0-9]{3}))?$"));
    return forme.match(QString::fromStdString(code)).hasMatch();
}

bool Langue::est_valide() const
{
    // QLocale turns an unknown name into the C locale, so comparing with that locale rejects a
    // code it does not know.
    return estCodeLocale(code) && locale != QLocale(QLocale::C, QLocale::AnyTerritory) &&
           fichierExiste(plateforme::stationPath(fichierTraduction)) &&
           fichierExiste(plateforme::stationPath(drapeau));
}

Traducteur::Traducteur(int nombreMaxLangues)
    : langues(static_cast<std::size_t>(nombreMaxLangues > 0 ? nombreMaxLangues : 0))
{
}

Traducteur::~Traducteur()
{
    // The translator is removed only if one was installed.
    if (installe)
        QCoreApplication::removeTranslator(&traducteur);
}

void Traducteur::selectionner_langue_defaut()
{
    // Index 1 is place 0: the first language in the document that was valid.
    set_langue_selection(1);
}

void Traducteur::set_traduction_activee(bool activee)
{
    traductionActivee = activee;
}

void Traducteur::set_nombre_langues(int nombre)
{
    nombreLangues = nombre;
}

int Traducteur::get_nombre_max_langues() const
{
    return static_cast<int>(langues.size());
}

bool Traducteur::set_langue(int place, std::unique_ptr<Langue> langue)
{
    if (place < 0 || place >= get_nombre_max_langues())
        return false;
    langues[static_cast<std::size_t>(place)] = std::move(langue);
    return true;
}

bool Traducteur::set_langue_selection(int index)
{
    // Index 0 and anything above the capacity are refused, as is an empty place.
    if (index <= 0 || index > get_nombre_max_langues())
        return false;
    const Langue* langue = langues[static_cast<std::size_t>(index - 1)].get();
    if (langue == nullptr)
        return false;
    // The previous translation is removed before loading the new one, so after a failed load no
    // translation is installed.
    if (installe) {
        QCoreApplication::removeTranslator(&traducteur);
        installe = false;
    }
    const std::string fichier = plateforme::stationPath(langue->get_fichier_traduction());
    if (!traducteur.load(QString::fromStdString(fichier))) {
        // The locale stays as it was, matching the source texts that are now shown.
        std::cout << ("[X] [Traducteur] Erreur de chargement du fichier " + fichier + '\n')
                  << std::flush;
        return false;
    }
    QLocale::setDefault(langue->get_locale());
    QCoreApplication::installTranslator(&traducteur);
    installe = true;
    return true;
}

bool Traducteur::traduction_activee() const
{
    return traductionActivee;
}

std::string Traducteur::langue_incone(int index) const
{
    // Gives an empty path for an index out of range or an empty place.
    if (index < 1 || index > get_nombre_max_langues())
        return {};
    const Langue* langue = langues[static_cast<std::size_t>(index - 1)].get();
    return langue ? plateforme::stationPath(langue->get_drapeau()) : std::string();
}

int Traducteur::nombre_langues() const
{
    // This is the count set by the parser, not a count of the filled places.
    return nombreLangues;
}
