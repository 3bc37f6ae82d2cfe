#pragma once
// Log-line utility shared by the station's programs: the prefix of every console log line
// (date, level marker, component tag), the writing of a whole line, two column helpers for
// tabular dumps, the flush of the file systems, and a few string predicates. Operators read and
// filter these lines, so the prefix format is part of the programs' output and must not change.

#include <cstddef>
#include <string>

enum NiveauLog : unsigned {
    NIVEAU_INFO = 0,
    NIVEAU_ERREUR = 1,
    NIVEAU_RECU = 2,
    NIVEAU_ENVOYE = 3,
    NIVEAU_DEFAUT_ON = 4,
    NIVEAU_DEFAUT_OFF = 5,
    NIVEAU_AJOUT = 6,
    NIVEAU_RETRAIT = 7,
    NIVEAU_ATTENTION = 8,
    NIVEAU_ARU = 9,
    NIVEAU_PROCEDURE = 10,
    NIVEAU_SMS = 11,
    NIVEAU_SEQUENCE = 12,
};

// "[dd/mm/yyyy HH:MM:SS]" + level marker + "[" + tag right-aligned on 7 + "] ".
// Any level above 12 gets the marker of level 0.
std::string formaterEnteteLog(std::string tag, unsigned niveau);
std::string enteteLog(const std::string& tag, int niveau);
std::string enteteLogSansTag();

// The way to write a log line from any thread: prefix + text + line end go to std::cout in a
// single insertion, then the stream is flushed. Writing the prefix, the text and std::endl as
// separate insertions lets another thread's line land in the middle of this one.
// Text from outside (an identifier, a request's field, a file's line, an SMS) can neither start
// a line of its own nor drive the operator's terminal: every control character of the text is
// shown as "?", but the line ends that close it.
void journaliser(const std::string& tag, int niveau, const std::string& texte);
// That line, then a description of the program's own on the lines that follow, without prefix
// (its control characters but its line ends shown as "?"), in one write.
void journaliserAvecSuite(const std::string& tag, int niveau, const std::string& texte,
                          const std::string& suite);

// The station clock's current local time in the given strftime format (thread-safe).
std::string formaterDateLocale(const char* format);
// That time (seconds since the epoch) as local time in the given strftime format.
std::string formaterDateLocale(long date, const char* format);

// The text in a field of the given width followed by one blank; a longer text is kept whole.
std::string champLogGauche(const std::string& texte, int largeur);
std::string champLogDroite(const std::string& texte, int largeur);

// A card number as log lines show it: all but its last four characters hidden.
std::string masquerCarte(const std::string& carte);
// A one-time code typed on the screen: an identifier that begins with "c/" (its six characters
// and its instructions follow). The validation judges it as a code, never as a badge number; an
// identifier with "c/" further on is no code. The one test of it for every part of the station.
bool estCodeUnique(const std::string& id);
// A user identifier as log lines show it: an identifier read from a bank card ("EMVCO*" and the
// card's text) keeps its prefix and the card's last four characters; a one-time code shows
// "c/******" and its instructions (its characters open a charge until they expire); any other
// stays whole.
std::string identifiantJournal(const std::string& id);
// The identification message a parentIdTag carries after "M:" ("CODE ID PASS") as log lines show
// it: the password, what follows its second blank, is "***".
std::string messageIdentificationJournal(const std::string& message);
// A parentIdTag ("GRP M:1 2 3") as log lines show it: the password of its message hidden.
std::string parentJournal(const std::string& parent);

// Flushes the file systems to disk (after a save file was written). True on success.
bool synchroniserFS();

bool estVide(const std::string& s);
bool estEgal(const std::string& a, const std::string& b);
bool estVrai(const std::string& s);   // exactly "true" or "TRUE"
bool estFaux(const std::string& s);   // exactly "false" or "FALSE"
bool estBooleen(const std::string& s);
bool estNumeriqueDecimal(const std::string& s);  // only digits and points ("" is numeric)
bool estNumerique(const std::string& s);         // only digits ("" is numeric)

// Drops the carriage return that ends a line read from a file written with CRLF line ends.
void retirerRetourChariot(std::string& ligne);

// The text with every control character replaced by "?", for a log line that shows text
// received from outside: it can neither break the line nor drive the operator's terminal.
std::string texteAffichable(const std::string& texte);
// True when the text holds a control character (a line end among them): such a value would cut
// a line of a file or of a log, so a value from outside that holds one is refused.
bool contientControle(const std::string& texte);
// The value of one hexadecimal digit (either case), -1 for any other character.
int valeurHexa(char c);

// Where the user information of a URL ("scheme://user:password@host...") ends: the position of
// its "@", npos when it has none. A password may hold "/ ? # @ :", so once a ":" comes after
// "scheme://" and before any "/ ? #", the user information runs to the text's last "@" (an "@"
// in the path then hides part of it, never shows a password); else to the last "@" before the
// first "/ ? #". Every reader and every mask of a URL's credentials takes this one rule.
std::size_t finIdentifiantsUrl(const std::string& url);
// The password of every URL in the text, wherever it stands (an SMS record, a line's details),
// from the first ":" after "scheme://" to the end of its user information, becomes "***"; the
// rest of the text is returned unchanged.
std::string masquer_mot_de_passe_url(const std::string& texte);

// True when stat() succeeds on the path (a directory counts).
bool fichierExiste(const std::string& chemin);
