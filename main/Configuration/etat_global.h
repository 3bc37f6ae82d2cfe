#pragma once
// Values shared by the station controller's threads, each behind its own mutex; the two global
// lists (charging lanes, boards) filled once at composition; and the process-wide objects built
// at start-up. razEtatGlobal() gives everything its start value before any thread starts.

#include <cstdint>
#include <deque>
#include <string>

class ChargePointInfos;
class ConfigIHM;
class GestionOCPP;
class Model;
class GPU_Token;
class CollecteurStation;
class StockProfilsCharge;
class VoieDeCharge;
class Esclave;

// Lane ids index the meter-values stop bytes; ids from here on are outside the table.
constexpr unsigned NOMBRE_VOIES_MAX = 90;
constexpr int TAILLE_BADGE_MAX = 8;

void razEtatGlobal();

void set_connexionOCPP(bool valeur);
bool get_connexionOCPP();
void set_idAValider(const std::string& valeur);
std::string get_idAValider();
void set_reponseValidationID(int valeur);
int get_reponseValidationID();
void set_resetDemande(bool valeur);
bool get_resetDemande();
void set_typeReset(int valeur);
int get_typeReset();
void set_aruResetable(bool valeur);
bool get_aruResetable();
void set_porteOuverte(bool valeur);
bool get_porteOuverte();
void set_d1Abaisse(bool valeur);
bool get_d1Abaisse();
void set_alerteCartes(bool valeur);
bool get_alerteCartes();

// Meter-values stop byte of a lane: 0 while its meter values run, 1 to stop them. A lane id
// outside the table is logged and ignored; reading one answers 1, which stops a worker.
void set_chargeEnCours(unsigned voie, uint8_t valeur);
uint8_t get_chargeEnCours(unsigned voie);

// Last badge read by the ARM board: 8 bytes, of which the first count are valid.
void set_rfid_arm_ID(const uint8_t octets[TAILLE_BADGE_MAX]);
// A count outside 0..8 is logged and ignored.
void set_tailleBadge(int taille);
// The valid bytes in upper-case hexadecimal; reading consumes the identifier.
std::string get_rfid_arm_ID();

// Filled once at composition, before the threads that read them start.
extern std::deque<VoieDeCharge*> listeVoies;
extern std::deque<Esclave*> listeEsclaves;

// Process-wide objects (set once at start-up, then only read).
void set_infosBorne(ChargePointInfos* infos);
ChargePointInfos* get_infosBorne();
void set_configIHM(ConfigIHM* config);
ConfigIHM* get_configIHM();
void set_gestionOCPP(GestionOCPP* ocpp);
GestionOCPP* get_gestionOCPP();
void set_model(Model* model);
Model* get_model();
void set_gpuToken(GPU_Token* jeton);
GPU_Token* get_gpuToken();
void set_collecteurStation(CollecteurStation* collecteur);
CollecteurStation* get_collecteurStation();
// The charging-profile store: set when the smart-charging manager is built, cleared when it is
// destroyed; razEtatGlobal() leaves it alone.
void set_stockProfilsCharge(StockProfilsCharge* stock);
StockProfilsCharge* get_stockProfilsCharge();
