/*
 * Feeds each byte to a state machine whose state survives between pieces, so a tag or marker may
 * span two calls. A '=' outside quotes counts an attribute, a start tag counts a level of depth
 * and a closing tag gives one back. refuse latches once either bound is passed.
 */
#include "ocpp/bornes_xml.h"

bool BornesXml::lire(const char* octets, std::size_t taille)
{
    for (std::size_t i = 0; i < taille && !refuse; ++i) {
        const char c = octets[i];
        switch (etat) {
        case Etat::Texte:
            if (c == '<') {
                etat = Etat::Ouverture;
                debut.clear();
                attributs = 0;
            }
            break;
        case Etat::Ouverture:
            ouvrir(c);
            break;
        case Etat::Balise:
            if (c == '"' || c == '\'') {
                guillemet = c;
                etat = Etat::Guillemets;
            } else if (c == '=') {
                // With attributsMax 2, the third '=' sets refuse, which also ends the loop.
                refuse = ++attributs > attributsMax;
            } else if (c == '>') {
                // A '/>' start tag opened no element, so its counted level is given back.
                if (ouvrante && barre)
                    --profondeur;
                etat = Etat::Texte;
            }
            barre = c == '/';
            break;
        case Etat::Guillemets:
            if (c == guillemet)
                etat = Etat::Balise;
            break;
        case Etat::Commentaire:
        case Etat::Cdata:
        case Etat::Instruction:
            derniers.push_back(c);
            // Only the last fin.size() characters are kept, so an end marker split across pieces
            // still matches.
            if (derniers.size() > fin.size())
                derniers.erase(0, 1);
            if (derniers == fin)
                etat = Etat::Texte;
            break;
        }
    }
    return !refuse;
}

void BornesXml::ouvrir(char c)
{
    static const std::string COMMENTAIRE = "!--";
    static const std::string CDATA = "![CDATA[";
    debut.push_back(c);
    derniers.clear();
    if (debut == "?") {
        etat = Etat::Instruction;
        fin = "?>";
    } else if (debut == COMMENTAIRE) {
        etat = Etat::Commentaire;
        fin = "-->";
    } else if (debut == CDATA) {
        etat = Etat::Cdata;
        fin = "]]>";
    } else if (COMMENTAIRE.compare(0, debut.size(), debut) != 0 &&
               CDATA.compare(0, debut.size(), debut) != 0) {
        // A tag (or a declaration): its first characters are read as such.
        etat = Etat::Balise;
        ouvrante = debut[0] != '/' && debut[0] != '!';
        if (ouvrante)
            refuse = ++profondeur > profondeurMax;
        else if (debut[0] == '/' && profondeur > 0)
            --profondeur;
        // debut's characters are replayed in Balise state, so a '=', a quote or a '>' among them
        // is handled as in the rest of the tag.
        const std::string lus = debut;
        lire(lus.data(), lus.size());
    }
}
