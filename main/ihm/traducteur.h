#pragma once
// Languages offered on the screens and the switch of the application's translation and default
// locale to the one the user picks. Files of a language live under /home/root/langues/.

#include <QLocale>
#include <QObject>
#include <QTranslator>

#include <memory>
#include <string>
#include <vector>

class Langue : public QObject {
    Q_OBJECT
public:
    explicit Langue(const std::string& code);

    // Known locale, translation file and flag picture present, and a code that is a locale
    // name (it becomes part of two paths).
    bool est_valide() const;
    std::string get_drapeau() const { return drapeau; }
    std::string get_fichier_traduction() const { return fichierTraduction; }
    QLocale get_locale() const { return locale; }
    std::string get_code() const { return code; }

    static bool estCodeLocale(const std::string& code);

private:
    std::string code;
    std::string drapeau;
    std::string fichierTraduction;
    QLocale locale;
};

class Traducteur : public QObject {
    Q_OBJECT
public:
    explicit Traducteur(int nombreMaxLangues = 4);
    ~Traducteur() override;

    void selectionner_langue_defaut();
    void set_traduction_activee(bool activee);
    void set_nombre_langues(int nombre);
    int get_nombre_max_langues() const;
    // Puts a language into place index (0-based); an index outside the capacity is refused.
    bool set_langue(int place, std::unique_ptr<Langue> langue);

public slots:
    bool set_langue_selection(int index);
    bool traduction_activee() const;
    std::string langue_incone(int index) const;
    int nombre_langues() const;

private:
    std::vector<std::unique_ptr<Langue>> langues;
    int nombreLangues = 0;
    bool traductionActivee = false;
    QTranslator traducteur;
    bool installe = false;
};
