/*
 * Keeps the state shared by the station controller's threads in file-local variables, reachable
 * only through the free functions below. Each plain value sits in its own Gardee, so a getter
 * returns a copy taken under that value's mutex. The lane stop bytes and the badge bytes each have
 * one mutex per table, while the badge count and the object pointers are atomics. Lane ids are
 * checked before any table access. get_rfid_arm_ID() reads the badge and then wipes it, so one
 * read consumes it.
 */
#include "Configuration/etat_global.h"

#include "common/log.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>

namespace {

const char* const tag = "GBL";

// One value and the mutex that guards it.
template <class T>
class Gardee {
public:
    // Assigns under the lock, so a reader in get() never sees a half-written value such as a
    // string being copied.
    void set(const T& valeur)
    {
        std::lock_guard<std::mutex> verrou(mutex);
        this->valeur = valeur;
    }
    // Returns a copy made while locked; the caller keeps using it after the lock is released.
    T get() const
    {
        std::lock_guard<std::mutex> verrou(mutex);
        return valeur;
    }

private:
    // mutable so that the const get() can still lock it.
    mutable std::mutex mutex;
    // Value-initialised: false, 0 or an empty string until the first set().
    T valeur{};
};

Gardee<bool> connexionOCPP;
Gardee<std::string> idAValider;
Gardee<int> reponseValidationID;
Gardee<bool> resetDemande;
Gardee<int> typeReset;
Gardee<bool> aruResetable;
Gardee<bool> porteOuverte;
Gardee<bool> d1Abaisse;
Gardee<bool> alerteCartes;

std::mutex mutexChargeEnCours;
// One stop byte per lane id, indexed directly by the id; zero-initialised, so each lane starts at
// 0.
std::array<uint8_t, NOMBRE_VOIES_MAX> chargeEnCours{};

std::mutex mutexBadge;
std::array<uint8_t, TAILLE_BADGE_MAX> badge{};
// Count of valid badge bytes; atomic so get_rfid_arm_ID() can test for an empty badge without
// taking mutexBadge.
std::atomic<int> tailleBadge{0};

// Atomic pointers: any thread reads the whole pointer value without a lock.
std::atomic<ChargePointInfos*> infosBorne{nullptr};
std::atomic<ConfigIHM*> configIHM{nullptr};
std::atomic<GestionOCPP*> gestionOCPP{nullptr};
std::atomic<Model*> model{nullptr};
std::atomic<GPU_Token*> gpuToken{nullptr};
std::atomic<CollecteurStation*> collecteurStation{nullptr};
std::atomic<StockProfilsCharge*> stockProfilsCharge{nullptr};

// The only guard in front of the indexed table: lane 89 passes, while lane 90 is logged and
// refused.
bool voieValide(unsigned voie)
{
    if (voie < NOMBRE_VOIES_MAX)
        return true;
    journaliser(tag, NIVEAU_ERREUR, "voie " + std::to_string(voie) + " hors table - ignorée");
    return false;
}

}  // namespace

std::deque<VoieDeCharge*> listeVoies;
std::deque<Esclave*> listeEsclaves;

// Restores the values given at definition: flags false, numbers 0, texts empty, tables zeroed,
// badge count reset under the badge mutex, and pointers null.
void razEtatGlobal()
{
    connexionOCPP.set(false);
    idAValider.set(std::string());
    reponseValidationID.set(0);
    resetDemande.set(false);
    typeReset.set(0);
    aruResetable.set(false);
    porteOuverte.set(false);
    d1Abaisse.set(false);
    alerteCartes.set(false);
    {
        std::lock_guard<std::mutex> verrou(mutexChargeEnCours);
        chargeEnCours.fill(0);
    }
    {
        std::lock_guard<std::mutex> verrou(mutexBadge);
        badge.fill(0);
        tailleBadge = 0;
    }
    infosBorne = nullptr;
    gestionOCPP = nullptr;
    configIHM = nullptr;
    model = nullptr;
    gpuToken = nullptr;
    collecteurStation = nullptr;
}

void set_connexionOCPP(bool valeur) { connexionOCPP.set(valeur); }
bool get_connexionOCPP() { return connexionOCPP.get(); }
void set_idAValider(const std::string& valeur) { idAValider.set(valeur); }
std::string get_idAValider() { return idAValider.get(); }
void set_reponseValidationID(int valeur) { reponseValidationID.set(valeur); }
int get_reponseValidationID() { return reponseValidationID.get(); }
void set_resetDemande(bool valeur) { resetDemande.set(valeur); }
bool get_resetDemande() { return resetDemande.get(); }
void set_typeReset(int valeur) { typeReset.set(valeur); }
int get_typeReset() { return typeReset.get(); }
void set_aruResetable(bool valeur) { aruResetable.set(valeur); }
bool get_aruResetable() { return aruResetable.get(); }
void set_porteOuverte(bool valeur) { porteOuverte.set(valeur); }
bool get_porteOuverte() { return porteOuverte.get(); }
void set_d1Abaisse(bool valeur) { d1Abaisse.set(valeur); }
bool get_d1Abaisse() { return d1Abaisse.get(); }
void set_alerteCartes(bool valeur) { alerteCartes.set(valeur); }
bool get_alerteCartes() { return alerteCartes.get(); }

void set_chargeEnCours(unsigned voie, uint8_t valeur)
{
    if (!voieValide(voie))
        return;
    std::lock_guard<std::mutex> verrou(mutexChargeEnCours);
    chargeEnCours[voie] = valeur;
}

uint8_t get_chargeEnCours(unsigned voie)
{
    if (!voieValide(voie))
        return 1;
    std::lock_guard<std::mutex> verrou(mutexChargeEnCours);
    return chargeEnCours[voie];
}

// Copies exactly TAILLE_BADGE_MAX bytes whatever the count, so the caller's array must hold that
// many.
void set_rfid_arm_ID(const uint8_t octets[TAILLE_BADGE_MAX])
{
    std::lock_guard<std::mutex> verrou(mutexBadge);
    std::memcpy(badge.data(), octets, badge.size());
}

void set_tailleBadge(int taille)
{
    // Both ends pass: 0 marks no badge, and 8 uses every byte.
    if (taille < 0 || taille > TAILLE_BADGE_MAX) {
        journaliser(tag, NIVEAU_ERREUR,
                    "taille de badge " + std::to_string(taille) + " hors limites - ignorée");
        return;
    }
    tailleBadge = taille;
}

std::string get_rfid_arm_ID()
{
    // Read once, so the early exit and the loop use the same count even if another thread sets a
    // new one meanwhile.
    const int taille = tailleBadge;
    if (taille == 0)
        return {};
    std::string texte;
    {
        std::lock_guard<std::mutex> verrou(mutexBadge);
        char hex[3];
        for (int i = 0; i < taille; ++i) {
            // Each byte gives two hex digits plus the terminator, hence the three-char buffer:
            // bytes 0x0A 0xFF give "0AFF".
            std::snprintf(hex, sizeof hex, "%02X", badge[static_cast<std::size_t>(i)]);
            texte += hex;
        }
        journaliser(tag, NIVEAU_INFO, "get_rfid_arm_ID: -> " + texte);
    }
    // Count first, then bytes: with the count at 0, a second call returns empty at once. The zeros
    // go through set_rfid_arm_ID() so they are written under mutexBadge.
    tailleBadge = 0;
    const uint8_t zeros[TAILLE_BADGE_MAX] = {};
    set_rfid_arm_ID(zeros);
    return texte;
}

void set_infosBorne(ChargePointInfos* infos) { infosBorne = infos; }
ChargePointInfos* get_infosBorne() { return infosBorne; }
void set_configIHM(ConfigIHM* config) { configIHM = config; }
ConfigIHM* get_configIHM() { return configIHM; }
void set_gestionOCPP(GestionOCPP* ocpp) { gestionOCPP = ocpp; }
GestionOCPP* get_gestionOCPP() { return gestionOCPP; }
void set_model(Model* m) { model = m; }
Model* get_model() { return model; }
void set_gpuToken(GPU_Token* jeton) { gpuToken = jeton; }
GPU_Token* get_gpuToken() { return gpuToken; }
void set_collecteurStation(CollecteurStation* collecteur) { collecteurStation = collecteur; }
CollecteurStation* get_collecteurStation() { return collecteurStation; }
void set_stockProfilsCharge(StockProfilsCharge* stock) { stockProfilsCharge = stock; }
StockProfilsCharge* get_stockProfilsCharge() { return stockProfilsCharge; }
