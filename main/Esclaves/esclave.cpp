/*
 * Models the station's boards: each board is built from its kind's constants, sizing three
 * register tables (A, B and C) and a Modbus window, and logs its kind and addresses once at
 * creation. On each pass it can follow its CAN life counter to mark communication as lost or back.
 * A vehicle-presence sensor board is polled over Modbus, and its two read values land in table C.
 * Each kind hands its fault declarations to the fault manager, and two free functions look boards
 * up in listeEsclaves.
 */
#include "Esclaves/esclave.h"

#include "Configuration/configuration_produit.h"
#include "Configuration/etat_global.h"
#include "Esclaves/gestion_modbus.h"
#include "common/log.h"
#include "Cartes/defauts_cartes.h"
#include "Cartes/gestion_defauts.h"

#include <QDebug>
#include <QString>

#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

// Vehicle-presence sensors at these Modbus addresses or below are not polled.
constexpr int ADRESSE_MODBUS_CEP_MIN = 11;
constexpr int INTERVALLE_CEP_MS = 10000;
constexpr int TIMEOUT_CEP_US = 60000;

}  // namespace

Esclave::Esclave(const Constantes& k, const std::string& typeTexte_, const std::string& nom_,
                 int identifiant_, int adresse_, int adresseModbus_,
                 const std::string& proprietaireNom_, const std::string& proprietaireNumero_,
                 GestionDefauts* gestionDefauts_, GestionModbus* gestionModbus_)
    : nom(nom_),
      typeCarte(k.type),
      typeTexte(typeTexte_),
      nombreGroupes(k.groupes),
      modbusDebut(k.modbusDebut),
      modbusLongueur(k.modbusLongueur),
      identifiant(identifiant_),
      adresse(adresse_),
      adresseModbus(adresseModbus_),
      tableA(nom_ + ".A", k.groupes, k.largeurA),
      tableB(nom_ + ".B", k.groupes, k.largeurB),
      tableC(nom_ + ".C", k.groupes, k.largeurC),
      proprietaireNom(proprietaireNom_),
      proprietaireNumero(proprietaireNumero_),
      gestionDefauts(gestionDefauts_),
      gestionModbus(gestionModbus_)
{
    // The log line pads the kind to 8 characters, then prints the hex address and the Modbus
    // address right-aligned on 3 characters; for example, Modbus address 7 prints as "  7".
    std::ostringstream ligne;
    ligne << champLogGauche(typeTexte, 8) << " | x" << texteAdresse() << " / " << std::setw(3)
          << std::setfill(' ') << adresseModbus << " | " << nom;
    journaliser(tag, NIVEAU_INFO, ligne.str());
}

std::string Esclave::texteAdresse() const
{
    std::ostringstream texte;
    // Lowercase hex, at least 2 digits with zero fill: address 10 gives "0a" and 3 gives "03",
    // while values above 0xff print more digits.
    texte << std::hex << std::nouppercase << std::setw(2) << std::setfill('0') << adresse;
    return texte.str();
}

// When communication is not in state 1, any change of the received counter since the last one seen
// brings it back to 1 and logs once. In state 1, passes with an unchanged counter are counted, and
// any change resets that count.
void Esclave::can_surveillerCommunication()
{
    // The counter is read once so that the comparison and the stored value are the same number.
    const int recu = compteurVieRecu;
    if (etatCommunication != 1) {
        if (recu == compteurVieVu)
            return;
        passesSilencieuses = 0;
        compteurVieVu = recu;
        etatCommunication = 1;
        qDebug().noquote() << QString::fromStdString(
            enteteLog(tag, NIVEAU_INFO) + "Carte " + typeTexte + " ( 0x" + texteAdresse() +
            " ) -> communique de nouveau en CAN");
        return;
    }
    if (recu == compteurVieVu) {
        // Pre-increment: with a limit of N, the N-th silent pass in a row drops communication to
        // 0, logs once, and restarts the count.
        if (++passesSilencieuses < static_cast<unsigned>(LIMITE_PASSES_SILENCIEUSES))
            return;
        passesSilencieuses = 0;
        etatCommunication = 0;
        qDebug().noquote() << QString::fromStdString(
            enteteLog(tag, NIVEAU_ERREUR) + "Carte " + typeTexte + " ( 0x" + texteAdresse() +
            " ) -> ne communique plus en CAN");
        return;
    }
    passesSilencieuses = 0;
    compteurVieVu = recu;
}

void Esclave::modbus_creerRequete()
{
    // Only presence-sensor boards at Modbus address 11 and up, with a Modbus manager, get a
    // periodic request; others are never queued.
    if (!estCEP() || adresseModbus < ADRESSE_MODBUS_CEP_MIN || gestionModbus == nullptr)
        return;
    requetesModbus.push_back(gestionModbus->creerRequete(this, 1, Modbus_Requete::TYPE_PERIODIQUE,
                                                         INTERVALLE_CEP_MS, TIMEOUT_CEP_US, 0,
                                                         true));
}

// groupe counts from 1 and maps to row groupe-1 of table C. The method returns -1 when the board
// is not a presence sensor, has no manager, the group is outside the table, the read fails, or
// fewer than 2 values come back; otherwise it stores the first two values in registers 0 and 1 and
// returns 0.
int Esclave::modbus_lire(int groupe, int timeout)
{
    if (!estCEP() || gestionModbus == nullptr)
        return -1;
    if (!tableC.contient(groupe - 1, 1)) {
        journaliser(tag, NIVEAU_ERREUR, nom + ": groupe Modbus " + std::to_string(groupe) +
                                            " hors table - lecture ignorée");
        return -1;
    }
    std::vector<std::string> valeurs;
    if (gestionModbus->lireRegistres(adresseModbus, modbusDebut, valeurs, modbusLongueur,
                                     timeout) != 0 ||
        valeurs.size() < 2)
        return -1;
    // strtol parses base 10 and gives 0 for text with no leading digits, so such a value is stored
    // as 0.
    tableC.recevoir(groupe - 1, 0, static_cast<int>(std::strtol(valeurs[0].c_str(), nullptr, 10)));
    tableC.recevoir(groupe - 1, 1, static_cast<int>(std::strtol(valeurs[1].c_str(), nullptr, 10)));
    return 0;
}

// ---- kinds

EsclaveAC::EsclaveAC(const std::string& nom, int identifiant, int adresse, int adresseModbus,
                     const std::string& proprietaireNom, const std::string& proprietaireNumero,
                     GestionDefauts* gestionDefauts, GestionModbus* gestionModbus)
    : Esclave({TYPE_AC, 15, 4, 59, 2, 220, 41}, "AC", nom, identifiant, adresse, adresseModbus,
              proprietaireNom, proprietaireNumero, gestionDefauts, gestionModbus)
{
}

EsclaveDC::EsclaveDC(const std::string& nom, int identifiant, int adresse, int adresseModbus,
                     const std::string& proprietaireNom, const std::string& proprietaireNumero,
                     GestionDefauts* gestionDefauts, GestionModbus* gestionModbus)
    : Esclave({TYPE_DC, 4, 11, 52, 2, 221, 34}, "DC", nom, identifiant, adresse, adresseModbus,
              proprietaireNom, proprietaireNumero, gestionDefauts, gestionModbus)
{
    // Registers 15, 16 and 17 of groups 0 and 1 in table C start at 999 until real values are
    // written.
    for (int groupe = 0; groupe < 2; ++groupe)
        for (int registre : {15, 16, 17})
            C().ecrire(groupe, registre, 999);
}

void EsclaveDC::declarerDefauts()
{
    declarer(declarationsDC());
}

void EsclaveAC::declarerDefauts()
{
    declarerDefautsVariante(ConfigurationProduit::instance().get_variante());
}

void EsclaveAC::declarerDefautsVariante(int variante)
{
    // The AC fault set depends on whether register 6 of table A is nonzero for each of groups 0
    // and 1, so it reflects that table's contents when this runs.
    declarer(declarationsAC(A().lire(0, 6) != 0, A().lire(1, 6) != 0, variante));
}

void EsclaveGPU::declarerDefauts()
{
    declarer(declarationsGPU());
}

void EsclaveMBMU::declarerDefauts()
{
    declarer(declarationsMBMU());
}

EsclaveGPU::EsclaveGPU(const std::string& nom, int identifiant, int adresse, int adresseModbus,
                       const std::string& proprietaireNom, const std::string& proprietaireNumero,
                       GestionDefauts* gestionDefauts, GestionModbus* gestionModbus)
    : Esclave({TYPE_GPU, 2, 22, 105, 1, 221, 66}, "GPU", nom, identifiant, adresse,
              adresseModbus, proprietaireNom, proprietaireNumero, gestionDefauts, gestionModbus)
{
}

EsclaveMBMU::EsclaveMBMU(const std::string& nom, int identifiant, int adresse, int adresseModbus,
                         const std::string& proprietaireNom,
                         const std::string& proprietaireNumero, GestionDefauts* gestionDefauts,
                         GestionModbus* gestionModbus)
    : Esclave({TYPE_MBMU, 2, 1, 20, 1, 240, 26}, "MBMU", nom, identifiant, adresse,
              adresseModbus, proprietaireNom, proprietaireNumero, gestionDefauts, gestionModbus)
{
}

EsclaveECRAN::EsclaveECRAN(const std::string& nom, int identifiant, int adresse,
                           int adresseModbus, const std::string& proprietaireNom,
                           const std::string& proprietaireNumero,
                           GestionDefauts* gestionDefauts, GestionModbus* gestionModbus)
    : Esclave({TYPE_ECRAN, 0, 64, 24, 1, 221, 61}, "ECRAN", nom, identifiant, adresse,
              adresseModbus, proprietaireNom, proprietaireNumero, gestionDefauts, gestionModbus)
{
}

EsclaveCEP::EsclaveCEP(const std::string& nom, int identifiant, int adresse, int adresseModbus,
                       const std::string& proprietaireNom, const std::string& proprietaireNumero,
                       GestionDefauts* gestionDefauts, GestionModbus* gestionModbus)
    : Esclave({TYPE_CEP, 0, 1, 2, 1, 100, 2}, "CEP", nom, identifiant, adresse, adresseModbus,
              proprietaireNom, proprietaireNumero, gestionDefauts, gestionModbus)
{
}

// Without a fault manager nothing is declared. A null result from creerDefaut is skipped, so the
// hide-board flag is set only on faults that were created.
void Esclave::declarer(const std::vector<DeclarationDefaut>& declarations)
{
    if (gestionDefauts == nullptr)
        return;
    for (const DeclarationDefaut& d : declarations) {
        CodeDefaut* defaut =
            gestionDefauts->creerDefaut(d.type, this, d.nom, d.groupe, d.registre);
        if (defaut != nullptr && d.masquerCarte)
            defaut->set_masquerCarte(true);
    }
}

// The whole list is scanned and the last match wins: if several boards of the type belong to
// "Borne" number "1", the last one in listeEsclaves is returned, or null if none matches.
Esclave* carteDeLaBorne(int type)
{
    Esclave* trouvee = nullptr;
    for (Esclave* carte : listeEsclaves) {
        if (carte->estDeType(type) && carte->get_proprietaireNom() == "Borne" &&
            carte->get_proprietaireNumero() == "1")
            trouvee = carte;
    }
    return trouvee;
}

// *carte is left untouched when no identifier matches, so the caller must preset it; null entries
// are skipped, and when identifiers repeat the last match is kept.
void get_esclave(Esclave** carte, int identifiant)
{
    if (carte == nullptr)
        return;
    for (Esclave* esclave : listeEsclaves)
        if (esclave != nullptr && esclave->get_identifiant() == identifiant)
            *carte = esclave;
}
