/*
 * Builds log headers from the date, a level marker and a right-aligned tag, and writes each line
 * to standard output in one insertion. journaliser and journaliserAvecSuite go through enteteLog
 * and ligneAffichable. Alongside are text helpers: control characters shown as ?, card numbers,
 * unique codes, message tails and URL passwords masked, and small tests on strings.
 * masquer_mot_de_passe_url relies on finIdentifiantsUrl to find where a URL's user information
 * ends.
 */
#include "common/log.h"

#include "system/clock.h"

#include <algorithm>
#include <ctime>
#include <iostream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Indexed by the level; a level past the table's end gets NIVEAU_INFO's marker.
const char* const marqueurs[] = {
    "[   ]", "[ X ]", "[<  ]", "[  >]", " /// ", " \\\\\\ ", "[ + ]",
    "[ - ]", "( ! )", " \u00b0\u00b0\u00b0 ", "[ # ]", " *** ", "[(\u26a1)]",
};
constexpr unsigned nombreMarqueurs = sizeof marqueurs / sizeof marqueurs[0];
constexpr std::string::size_type largeurTag = 7;

// Pads with blanks to largeur on the side away from the alignment, never cuts, and adds one blank:
// ab at width 5, to the left, gives ab and three blanks, then the separating blank.
std::string champ(const std::string& texte, int largeur, bool aGauche)
{
    const std::string::size_type manque =
        largeur > 0 && texte.size() < static_cast<std::string::size_type>(largeur)
            ? static_cast<std::string::size_type>(largeur) - texte.size()
            : 0;
    const std::string blancs(manque, ' ');
    return (aGauche ? texte + blancs : blancs + texte) + ' ';
}

}  // namespace

std::string formaterDateLocale(const char* format)
{
    return formaterDateLocale(
        static_cast<long>(std::chrono::system_clock::to_time_t(plateforme::horloge().wall())),
        format);
}

std::string formaterDateLocale(long date, const char* format)
{
    const std::time_t t = static_cast<std::time_t>(date);
    std::tm local{};
    localtime_r(&t, &local);
    char texte[64];
    // strftime gives 0 when the result and its terminator do not fit in 64 bytes; the date is then
    // empty.
    if (std::strftime(texte, sizeof texte, format, &local) == 0)
        texte[0] = '\0';
    return texte;
}

std::string formaterEnteteLog(std::string tag, unsigned niveau)
{
    const std::string date = formaterDateLocale("%d/%m/%Y %H:%M:%S");
    // Tags shorter than seven characters are right-aligned with leading blanks; longer ones stay
    // whole.
    if (tag.size() < largeurTag)
        tag.insert(0, largeurTag - tag.size(), ' ');

    std::string entete;
    entete.reserve(40);
    entete += '[';
    entete += date;
    entete += ']';
    entete += marqueurs[niveau < nombreMarqueurs ? niveau : NIVEAU_INFO];
    entete += '[';
    entete += tag;
    entete += "] ";
    return entete;
}

std::string enteteLog(const std::string& tag, int niveau)
{
    // A negative level becomes a huge unsigned value and so falls back to the info marker.
    return formaterEnteteLog(tag, static_cast<unsigned>(niveau));
}

std::string enteteLogSansTag()
{
    return formaterEnteteLog(std::string(), NIVEAU_INFO);
}

namespace {

bool estControle(char c)
{
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

// The text as one line shows it: its control characters as "?", the line ends that close it kept.
std::string ligneAffichable(const std::string& texte)
{
    // Only the run of line feeds at the end is kept: a, tab, b, line feed shows as a?b and the
    // line feed; a text of line feeds only gives npos and is kept whole.
    const auto fin = texte.find_last_not_of('\n');
    const auto taille = fin == std::string::npos ? 0 : fin + 1;
    return texteAffichable(texte.substr(0, taille)) + texte.substr(taille);
}

}  // namespace

void journaliser(const std::string& tag, int niveau, const std::string& texte)
{
    // One insertion reaches stdout in one write under the stream's lock; a chain of insertions
    // is several writes, between which another thread's line can slip.
    std::cout << (enteteLog(tag, niveau) + ligneAffichable(texte) + '\n') << std::flush;
}

void journaliserAvecSuite(const std::string& tag, int niveau, const std::string& texte,
                          const std::string& suite)
{
    std::string description = suite;
    // The continuation keeps its own line feeds and so may span several lines; every other control
    // character, tab included, becomes ?.
    for (char& c : description)
        if (c != '\n' && estControle(c))
            c = '?';
    std::cout << (enteteLog(tag, niveau) + ligneAffichable(texte) + '\n' + description + '\n')
              << std::flush;
}

std::string champLogGauche(const std::string& texte, int largeur)
{
    return champ(texte, largeur, true);
}

std::string champLogDroite(const std::string& texte, int largeur)
{
    return champ(texte, largeur, false);
}

bool synchroniserFS()
{
    // Called directly, not through a shell: sync() has no failure to report.
    ::sync();
    return true;
}

bool estVide(const std::string& s)
{
    return s.empty();
}

bool estEgal(const std::string& a, const std::string& b)
{
    return a == b;
}

bool estVrai(const std::string& s)
{
    return s == "true" || s == "TRUE";
}

bool estFaux(const std::string& s)
{
    return s == "false" || s == "FALSE";
}

bool estBooleen(const std::string& s)
{
    return estVrai(s) || estFaux(s);
}

bool estNumeriqueDecimal(const std::string& s)
{
    return s.find_first_not_of("0123456789.") == std::string::npos;
}

bool estNumerique(const std::string& s)
{
    return s.find_first_not_of("0123456789") == std::string::npos;
}

bool fichierExiste(const std::string& chemin)
{
    struct stat st {};
    return ::stat(chemin.c_str(), &st) == 0;
}

std::string masquerCarte(const std::string& carte)
{
    constexpr std::size_t visibles = 4;
    // Four characters or fewer are all masked; otherwise only the last four stay, so 1234567890
    // gives ******7890.
    if (carte.size() <= visibles)
        return std::string(carte.size(), '*');
    return std::string(carte.size() - visibles, '*') + carte.substr(carte.size() - visibles);
}

namespace {
constexpr std::string_view PREFIXE_CODE_UNIQUE = "c/";
}  // namespace

bool estCodeUnique(const std::string& id)
{
    return id.compare(0, PREFIXE_CODE_UNIQUE.size(), PREFIXE_CODE_UNIQUE) == 0;
}

std::string identifiantJournal(const std::string& id)
{
    static const std::string prefixe = "EMVCO*";
    if (id.compare(0, prefixe.size(), prefixe) == 0)
        return prefixe + masquerCarte(id.substr(prefixe.size()));
    if (!estCodeUnique(id))
        return id;
    constexpr std::size_t chiffres = 6;
    const std::size_t debut = PREFIXE_CODE_UNIQUE.size();
    const std::size_t masques = std::min(chiffres, id.size() - debut);
    return id.substr(0, debut) + std::string(masques, '*') + id.substr(debut + masques);
}

void retirerRetourChariot(std::string& ligne)
{
    if (!ligne.empty() && ligne.back() == '\r')
        ligne.pop_back();
}

std::string messageIdentificationJournal(const std::string& message)
{
    const auto premier = message.find(' ');
    const auto second = premier == std::string::npos ? premier : message.find(' ', premier + 1);
    // Everything after the second blank is replaced, so A B C D gives A B ***; with fewer than two
    // blanks the message is unchanged.
    return second == std::string::npos ? message : message.substr(0, second + 1) + "***";
}

std::string parentJournal(const std::string& parent)
{
    const auto marque = parent.find("M:");
    if (marque == std::string::npos)
        return parent;
    // Only the message after the first M: is shortened: x M:A B C gives x M:A B ***.
    return parent.substr(0, marque + 2) + messageIdentificationJournal(parent.substr(marque + 2));
}

std::string texteAffichable(const std::string& texte)
{
    std::string affiche = texte;
    for (char& c : affiche)
        if (estControle(c))
            c = '?';
    return affiche;
}

bool contientControle(const std::string& texte)
{
    return std::any_of(texte.begin(), texte.end(), estControle);
}

int valeurHexa(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::size_t finIdentifiantsUrl(const std::string& url)
{
    const auto schema = url.find("://");
    if (schema == std::string::npos)
        return std::string::npos;
    const auto debut = schema + 3;
    const auto fin = url.find_first_of("/?#", debut);
    const auto deuxPoints = url.find(':', debut);
    // fin lies after "://": fin - 1 is a position of the text.
    const auto arobase =
        deuxPoints < fin || fin == std::string::npos ? url.rfind('@') : url.rfind('@', fin - 1);
    return arobase != std::string::npos && arobase >= debut ? arobase : std::string::npos;
}

std::string masquer_mot_de_passe_url(const std::string& texte)
{
    std::string masque;
    std::size_t copie = 0;  // what comes before it is in masque already
    std::size_t schema = texte.find("://");
    while (schema != std::string::npos) {
        // The URL read from its "://": what precedes it does not change where its user
        // information ends.
        const std::string url = texte.substr(schema);
        const auto arobase = finIdentifiantsUrl(url);
        // Searching from 3 skips the colon of :// itself, so the first colon of the user
        // information is found.
        const auto deux_points = url.find(':', 3);
        std::size_t suite = schema + 3;
        // Only user information with a password is masked; a URL with u@h and no colon before its
        // @ is copied as it is.
        if (arobase != std::string::npos && deux_points < arobase) {
            masque += texte.substr(copie, schema + deux_points + 1 - copie) + "***";
            copie = schema + arobase;
            suite = copie;
        }
        schema = texte.find("://", suite);
    }
    return masque + texte.substr(copie);
}
