#pragma once
// Base of an XML configuration file of the tool: checks that the file loads, parses it, creates
// it when missing, and reads typed values from child elements and attributes, logging each
// value read and each problem. A concrete file fills in remplir() and analyser().

#include <tinyxml2.h>

#include <cstdint>
#include <string>
#include <vector>

class LecteurXML {
public:
    struct ItemBalise {
        tinyxml2::XMLElement* parent = nullptr;
        std::string nom;
        tinyxml2::XMLElement* trouvee = nullptr;
    };
    struct ItemBooleen {
        tinyxml2::XMLElement* element = nullptr;
        std::string attribut;
        std::string texte;
    };
    struct ItemAttribut {
        tinyxml2::XMLElement* element = nullptr;
        std::string attribut;
        std::string valeur;
    };

    explicit LecteurXML(std::string nom);
    virtual ~LecteurXML();

    void affecter_fichier(const std::string& chemin);
    void set_contexte(const std::string& contexte) { contexte_ = contexte; }

    bool verifier();
    int parser();
    int creer();

    int lire_uint(const std::string& nom, tinyxml2::XMLElement* parent, uint32_t& valeur);
    int lire_int(const std::string& nom, tinyxml2::XMLElement* parent, int32_t& valeur);
    int lire_bool(const std::string& nom, tinyxml2::XMLElement* parent, bool& valeur);
    int lire_texte(const std::string& nom, tinyxml2::XMLElement* parent, std::string& valeur);
    uint32_t lire_uint_defaut(const std::string& nom, tinyxml2::XMLElement* parent, uint32_t defaut);

    std::string entete(unsigned niveau) const;
    std::string entete_libelle(const std::string& libelle, unsigned niveau) const;
    tinyxml2::XMLElement* trouver_balise(tinyxml2::XMLDocument* document, tinyxml2::XMLElement* parent,
                                         const std::string& nom, bool signaler);
    int lire_balises(std::vector<ItemBalise>& items, const std::string& libelle,
                     std::string precision, bool signaler);
    bool verifier_booleens(const std::vector<ItemBooleen>& items, const std::string& libelle,
                           bool signaler);
    int lire_attributs(std::vector<ItemAttribut>& items, const std::string& libelle,
                       std::string precision, bool signaler);

protected:
    virtual int remplir(tinyxml2::XMLDocument& document) = 0;
    virtual int analyser(tinyxml2::XMLDocument& document) = 0;

private:
    // Tag of the lines: the name, or the empty tag while no file is set.
    std::string tag() const;
    void journal(unsigned niveau, const std::string& texte) const;
    template <typename T, typename Conversion, typename Affichage>
    int lire(const std::string& nom, tinyxml2::XMLElement* parent, T& valeur, Conversion convertir,
             Affichage afficher);

    std::string nom_;
    bool fichier_affecte_ = false;
    std::string chemin_;
    std::string contexte_;
};
