/*
 * Decodes the CAN frames of the DC board, the AC board, the power unit, the badge reader and the
 * other stations into the boards' register tables and some shared state. Each enregistrer*
 * function installs one handler per frame identifier on the socket manager. For a board frame, the
 * template enregistrer wraps a decoder so that the board is looked up on every frame and nothing
 * happens when it is absent. The decoders cut the bytes into registers of table C through mot16,
 * mot32 and bit, and lesDeux stores one value in both groups. Some frames also feed the
 * collector's local image, the AC firmware version of the station information or the badge state,
 * and the AC variant chosen at registration decides where a few AC bits go.
 */
#include "Cartes/trames_cartes.h"

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Esclaves/esclave.h"
#include "Cartes/collecteur_station.h"
#include "common/log.h"
#include "Cartes/gestionnaire_can.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace trames {
namespace {

// Board identifiers handed to get_esclave: 1 for the AC board, 2 for the DC board, 7 for the power
// unit.
constexpr int ID_AC = 1;
constexpr int ID_DC = 2;
constexpr int ID_GPU = 7;

using Octets = const uint8_t*;

// Looked up on every frame rather than kept: trouvee stays null unless get_esclave sets it, and
// the handler built by enregistrer then drops the frame.
Esclave* carte(int identifiant)
{
    Esclave* trouvee = nullptr;
    get_esclave(&trouvee, identifiant);
    return trouvee;
}

int mot16(Octets d, int i)
{
    // Big-endian 16-bit word from bytes i and i+1: bytes 0x01 0x2C give 1*256 + 44 = 300.
    return d[i] * 256 + d[i + 1];
}

int mot32(Octets d, int i)
{
    // Assembled unsigned, so that shifting a byte into bit 31 is well defined, then read as
    // signed: bytes FF FF FF FE give -2.
    const uint32_t v = static_cast<uint32_t>(d[i]) << 24 | static_cast<uint32_t>(d[i + 1]) << 16 |
                       static_cast<uint32_t>(d[i + 2]) << 8 | d[i + 3];
    return static_cast<int32_t>(v);
}

int bit(uint8_t octet, int rang)
{
    // Bit 0 is the least significant bit, and the result is always 0 or 1.
    return (octet >> rang) & 1;
}

void lesDeux(TableRegistres& c, int registre, int valeur)
{
    // Stores the same value in group 0 and group 1, for values that the board reports once for
    // both sides.
    c.recevoir(0, registre, valeur);
    c.recevoir(1, registre, valeur);
}

MAP_Local* imageLocale()
{
    CollecteurStation* collecteur = get_collecteurStation();
    // Null when there is no collector, and each caller then skips its image update.
    return collecteur != nullptr ? &collecteur->get_mapDev() : nullptr;
}

bool variante12(int variante)
{
    // Variants 1 and 2 share the layout of several AC bits, and variant 0 has its own.
    return variante == 1 || variante == 2;
}

// The handler form of the socket manager for a decoder of one board.
template <class Decodeur>
void enregistrer(Gestionnaire_can& g, uint32_t identifiant, int idCarte, Decodeur decodeur)
{
    // The decoder and the board identifier are captured by value. The manager's byte pointer is
    // passed on as is, and each decoder reads up to 8 bytes from it.
    g.ajouterReception(identifiant, [idCarte, decodeur](Gestionnaire_can*, uint32_t id, uint8_t* d) {
        if (Esclave* e = carte(idCarte))
            decodeur(*e, id, d);
    });
}

// ---- DC board ---------------------------------------------------------------------------

// 0x1400000 (CHAdeMO, group 0) and 0x1400200 (Combo, group 1); byte 2 differs.
void dcCote(Esclave& e, int groupe, int registreOctet2, Octets d)
{
    // Used for both sides: byte 2 goes to register 13 for group 0 and to register 38 for group 1
    // (see enregistrerDC). Bytes 3 and 4 form a single word in register 14.
    TableRegistres& c = e.C();
    c.recevoir(groupe, 11, d[0]);
    c.recevoir(groupe, 12, d[1]);
    c.recevoir(groupe, registreOctet2, d[2]);
    c.recevoir(groupe, 14, mot16(d, 3));
    c.recevoir(groupe, 15, d[5]);
    c.recevoir(groupe, 16, d[6]);
    c.recevoir(groupe, 17, d[7]);
}

void dcStatut(Esclave& e, Octets d)
{
    TableRegistres& c = e.C();
    lesDeux(c, 10, d[0]);
    lesDeux(c, 31, d[1]);
    // Byte 1 is both register 31 and the frame counter given to can_compterTrame.
    e.can_compterTrame(d[1]);
    // Bits 0 to 4 of byte 2 go, in that order, to registers 22, 21, 20, 18 and 28 of both groups.
    // Bit 5 and bit 6 are per-group, both in register 19.
    static const int octet2[] = {22, 21, 20, 18, 28};
    for (int b = 0; b < 5; ++b)
        lesDeux(c, octet2[b], bit(d[2], b));
    c.recevoir(0, 19, bit(d[2], 5));  // CHAdeMO contactor
    c.recevoir(1, 19, bit(d[2], 6));  // Combo contactor
    // Bits 0 to 6 of byte 3 go to registers 39 to 45 of both groups.
    for (int b = 0; b < 7; ++b)
        lesDeux(c, 39 + b, bit(d[3], b));
    lesDeux(c, 29, d[4]);
    lesDeux(c, 30, d[5]);
    lesDeux(c, 36, d[6]);
    // Bits 0 to 3 of byte 7 go to registers 46 to 49.
    for (int b = 0; b < 4; ++b)
        lesDeux(c, 46 + b, bit(d[7], b));
}

// ---- AC board ---------------------------------------------------------------------------

int groupeAC(uint32_t identifiant)
{
    // Bit 20 of the identifier picks the group: 0xE004C8 has it clear (group 0), and 0xF004C8 has
    // it set (group 1).
    return static_cast<int>((identifiant >> 20) & 1);
}

void acVersion(Esclave& e, Octets d)
{
    TableRegistres& c = e.C();
    lesDeux(c, 26, mot16(d, 0));
    lesDeux(c, 27, mot16(d, 2));
    // Builds "L", then register 26 with at least six digits, then register 27 in hexadecimal.
    // Words 1234 and 0x1F give "L0012341F". snprintf truncates to the 32-byte buffer.
    char texte[32];
    std::snprintf(texte, sizeof texte, "L%06d%X", c.lire(0, 26),
                  static_cast<unsigned>(c.lire(0, 27)));
    // Saved by the main loop: this thread never waits for the disk.
    if (ChargePointInfos* infos = get_infosBorne())
        infos->noter_ACBoardFirmwareVersion(texte);
}

void acStatut(Esclave& e, Octets d, int variante)
{
    TableRegistres& c = e.C();
    lesDeux(c, 22, bit(d[0], 0));
    lesDeux(c, 23, bit(d[0], 1));
    lesDeux(c, 24, bit(d[0], 2));
    // Bit 3 of byte 0 goes to register 46 for variants 1 and 2, and to register 53 for variant 0.
    // For any other variant it is not stored.
    if (variante12(variante))
        c.recevoir(0, 46, bit(d[0], 3));
    else if (variante == 0)
        c.recevoir(0, 53, bit(d[0], 3));
    lesDeux(c, 25, d[1]);
    lesDeux(c, 49, bit(d[6], 0));
    lesDeux(c, 50, bit(d[6], 1));
    // The life counter is in byte 2 for variant 0 and in byte 7 for every other variant. It is
    // stored in register 45 and counted.
    const int vie = variante == 0 ? d[2] : d[7];
    lesDeux(c, 45, vie);
    e.can_compterTrame(vie);
}

void acMesures(Esclave& e, int g, Octets d, int variante)
{
    TableRegistres& c = e.C();
    c.recevoir(g, 28, mot16(d, 0));
    c.recevoir(g, 0, mot16(d, 2));
    c.recevoir(g, 1, d[4]);
    c.recevoir(g, 48, d[5]);
    c.recevoir(g, 47, bit(d[6], 0));
    // Only group 0 of variants 1 and 2 mirrors bit 0 of byte 6 into d7 of source 1 of the local
    // image.
    if (g == 0 && variante12(variante)) {
        if (MAP_Local* image = imageLocale())
            image->set_d7(bit(d[6], 0), 1);
    }
}

void acEtatsMD3(Esclave& e, int g, Octets d)
{
    TableRegistres& c = e.C();
    c.recevoir(g, 6, d[0]);
    c.recevoir(g, 7, d[1]);
    c.recevoir(g, 8, d[2]);
    c.recevoir(g, 9, d[3]);
    c.recevoir(g, 17, d[4]);
    c.recevoir(g, 20, d[5]);
    c.recevoir(g, 10, bit(d[7], 0));
}

void acEtatsEF(Esclave& e, int g, Octets d)
{
    TableRegistres& c = e.C();
    for (int i = 0; i < 4; ++i)
        c.recevoir(g, 2 + i, d[i]);
}

void acEntrees(Esclave& e, int g, Octets d, int variante)
{
    TableRegistres& c = e.C();
    // Bits 0 to 6 of byte 0 go to registers 29 to 35. Bit 6 is also the breaker bit used below.
    for (int b = 0; b < 7; ++b)
        c.recevoir(g, 29 + b, bit(d[0], b));
    const int disjoncteur = bit(d[0], 6);
    // Variant 0 copies bit 0 to register 58 and the breaker to register 52 of the frame's group.
    // Variants 1 and 2 send the breaker to register 55 and the image's d1 for group 0, and to
    // register 56 and the image's aru for group 1, both for source 1.
    if (variante == 0) {
        c.recevoir(g, 58, bit(d[0], 0));
        c.recevoir(g, 52, disjoncteur);
    } else if (variante12(variante)) {
        MAP_Local* image = imageLocale();
        if (g == 0) {
            c.recevoir(0, 55, disjoncteur);
            if (image != nullptr)
                image->set_d1(disjoncteur, 1);
        } else {
            c.recevoir(1, 56, disjoncteur);
            if (image != nullptr)
                image->set_aru(disjoncteur, 1);
        }
    }
    // All eight bits of byte 2 go to registers 36 to 43, and bit 0 of byte 3 goes to register 44.
    for (int b = 0; b < 8; ++b)
        c.recevoir(g, 36 + b, bit(d[2], b));
    c.recevoir(g, 44, bit(d[3], 0));
}

void acPortes(Esclave& e, Octets d, int variante)
{
    TableRegistres& c = e.C();
    // Bit 0 of byte 0 always goes to register 54 of group 0. Variants 1 and 2 also mirror it as
    // the door of source 1 and store bit 1 in register 18 of both groups.
    c.recevoir(0, 54, bit(d[0], 0));
    if (variante12(variante)) {
        if (MAP_Local* image = imageLocale())
            image->set_porte(bit(d[0], 0), 1);
        lesDeux(c, 18, bit(d[0], 1));
    }
}

// ---- Power unit -------------------------------------------------------------------------

// Register of each status bit of 0x1800000, by byte and bit; -1: not used.
constexpr int REGISTRES_STATUT_GPU[8][8] = {
    {0, 1, 2, 3, 4, 5, 6, 7},
    {8, 9, 10, 11, 12, 13, 14, 15},
    {16, 17, 61, 62, 63, 86, 87, 88},
    {18, 19, 20, 21, 22, 23, 24, 25},
    {26, 27, 28, 29, 64, 65, 66, 78},
    {79, 89, 90, 91, 92, 93, 94, 95},
    {30, 31, 32, 96, 97, 98, 99, 100},
    {33, 34, 35, 101, 102, 103, 104, -1},
};

void gpuStatut(Esclave& e, Octets d)
{
    TableRegistres& c = e.C();
    // Walks the 8 by 8 table: 63 bits are stored in group 0, and bit 7 of byte 7 is skipped.
    for (int o = 0; o < 8; ++o) {
        for (int b = 0; b < 8; ++b) {
            if (REGISTRES_STATUT_GPU[o][b] >= 0)
                c.recevoir(0, REGISTRES_STATUT_GPU[o][b], bit(d[o], b));
        }
    }
    // Each power unit is a source of its own in the local image: address + 2. An address that
    // gives a source above 4 is ignored by the image.
    if (MAP_Local* image = imageLocale()) {
        // Address 1, for example, gives source 3. The door comes from bit 7 of byte 4, and d1 from
        // bit 0 of byte 5.
        const unsigned source = static_cast<unsigned>(e.getAdresse()) + 2;
        image->set_porte(bit(d[4], 7), source);
        image->set_d1(bit(d[5], 0), source);
    }
}

// A measurement frame of four 16-bit values; -1: not used.
struct Mesures16 {
    uint32_t identifiant;
    // Register of each 16-bit value, in frame order.
    int registres[4];
};
// Five frames. enregistrerGPU registers the first four in a loop and index 4 (0x1800900) after
// 0x1800800.
constexpr Mesures16 MESURES_GPU[] = {
    {0x1800200, {38, 39, 40, -1}}, {0x1800300, {41, 42, 43, 44}},
    {0x1800400, {45, 46, 47, 48}}, {0x1800500, {49, 59, 60, -1}},
    {0x1800900, {53, 73, 74, -1}},
};

void gpuMesures(Esclave& e, const Mesures16& m, Octets d)
{
    // Value i is read from bytes 2i and 2i+1. Entries marked -1 are skipped.
    for (int i = 0; i < 4; ++i) {
        if (m.registres[i] >= 0)
            e.C().recevoir(0, m.registres[i], mot16(d, 2 * i));
    }
}

void gpuEtat(Esclave& e, Octets d)
{
    TableRegistres& c = e.C();
    // Byte 0 is both register 54 and the frame counter.
    c.recevoir(0, 54, d[0]);
    e.can_compterTrame(d[0]);
    c.recevoir(0, 58, d[1]);
    c.recevoir(0, 56, mot16(d, 2));
    c.recevoir(0, 57, mot16(d, 4));
    c.recevoir(0, 67, d[6]);
}

// ---- Badge reader -----------------------------------------------------------------------

void journalRFID(const std::string& texte)
{
    // The whole line is built first and written with one insertion, so lines from other threads do
    // not interleave within it.
    std::cout << (enteteLog("RFID", NIVEAU_RECU) + texte + '\n') << std::flush;
}

void badgeIdentifiant(Gestionnaire_can*, uint32_t, uint8_t* d)
{
    // Eight bytes at two hex digits each make 16 characters, plus the terminator. Each snprintf
    // also writes a NUL, which the next call overwrites, and the last one ends the text.
    char texte[17];
    for (int i = 0; i < 8; ++i)
        std::snprintf(texte + 2 * i, 3, "%02X", d[i]);
    journalRFID(std::string("badge: UID: ") + texte);
    // The raw 8 identifier bytes are handed over. Their meaningful length arrives in the separate
    // size frame.
    set_rfid_arm_ID(d);
}

void badgeTaille(Gestionnaire_can*, uint32_t, uint8_t* d)
{
    // Only a frame whose byte 0 is 1 carries size and type, and every other frame is ignored
    // silently.
    if (d[0] != 1)
        return;
    journalRFID("badge: taille: " + std::to_string(d[1]));
    journalRFID("badge: type:   " + std::to_string(d[2]));
    // The identifier holds 8 bytes: any other count would read past it or mean no badge.
    if (d[1] < 1 || d[1] > TAILLE_BADGE_MAX) {
        std::cout << (enteteLog("RFID", NIVEAU_ERREUR) + "badge: taille " +
                      std::to_string(d[1]) + " hors de 1 à 8 -> ignorée\n")
                  << std::flush;
        return;
    }
    // Only a size within 1 to TAILLE_BADGE_MAX reaches the shared state.
    set_tailleBadge(d[1]);
}

void stationEntrees(Gestionnaire_can*, uint32_t, uint8_t* d)
{
    // Passes the word of bytes 0 and 1, bits 0 to 3 of byte 2 and bit 0 of byte 3. The frame is
    // dropped when there is no collector.
    if (CollecteurStation* collecteur = get_collecteurStation())
        collecteur->slot_reception_trame_station(static_cast<u_int16_t>(mot16(d, 0)),
                                                 bit(d[2], 0), bit(d[2], 1), bit(d[2], 2),
                                                 bit(d[2], 3), bit(d[3], 0));
}

}  // namespace

void enregistrerDC(Gestionnaire_can& g)
{
    enregistrer(g, 0x1400000, ID_DC, [](Esclave& e, uint32_t, Octets d) { dcCote(e, 0, 13, d); });
    // Group 0 extras: bytes 0 to 3 go to registers 25, 26, 35 and 34, and bit 0 of byte 4 goes to
    // register 37.
    enregistrer(g, 0x1400100, ID_DC, [](Esclave& e, uint32_t, Octets d) {
        TableRegistres& c = e.C();
        c.recevoir(0, 25, d[0]);
        c.recevoir(0, 26, d[1]);
        c.recevoir(0, 35, d[2]);
        c.recevoir(0, 34, d[3]);
        c.recevoir(0, 37, bit(d[4], 0));
    });
    enregistrer(g, 0x1400200, ID_DC, [](Esclave& e, uint32_t, Octets d) { dcCote(e, 1, 38, d); });
    // Group 1 counterpart of 0x1400100, with only three bytes: registers 25, 26 and 34.
    enregistrer(g, 0x1400300, ID_DC, [](Esclave& e, uint32_t, Octets d) {
        TableRegistres& c = e.C();
        c.recevoir(1, 25, d[0]);
        c.recevoir(1, 26, d[1]);
        c.recevoir(1, 34, d[2]);
    });
    // Three words stored in both groups.
    enregistrer(g, 0x1400500, ID_DC, [](Esclave& e, uint32_t, Octets d) {
        lesDeux(e.C(), 23, mot16(d, 0));
        lesDeux(e.C(), 24, mot16(d, 2));
        lesDeux(e.C(), 27, mot16(d, 4));
    });
    // Two words stored in group 0 only.
    enregistrer(g, 0x1400600, ID_DC, [](Esclave& e, uint32_t, Octets d) {
        e.C().recevoir(0, 32, mot16(d, 0));
        e.C().recevoir(0, 33, mot16(d, 2));
    });
    enregistrer(g, 0x1400700, ID_DC, [](Esclave& e, uint32_t, Octets d) { dcStatut(e, d); });
}

void enregistrerAC(Gestionnaire_can& g, int v)
{
    // The variant v is captured by value, so the AC layout is fixed when the handlers are
    // registered.
    enregistrer(g, 0xE001C8, ID_AC, [](Esclave& e, uint32_t, Octets d) { acVersion(e, d); });
    enregistrer(g, 0xE000C8, ID_AC, [v](Esclave& e, uint32_t, Octets d) { acStatut(e, d, v); });
    enregistrer(g, 0xE006C8, ID_AC, [v](Esclave& e, uint32_t, Octets d) { acPortes(e, d, v); });
    // Each of these four frames exists for both groups, at base 0xE00000 or 0xF00000. groupeAC
    // recovers the group from the received identifier: 0xF004C8 runs acEtatsEF for group 1.
    for (uint32_t base : {0xE00000u, 0xF00000u}) {
        enregistrer(g, base | 0x2C8, ID_AC, [v](Esclave& e, uint32_t id, Octets d) {
            acMesures(e, groupeAC(id), d, v);
        });
        enregistrer(g, base | 0x3C8, ID_AC,
                    [](Esclave& e, uint32_t id, Octets d) { acEtatsMD3(e, groupeAC(id), d); });
        enregistrer(g, base | 0x4C8, ID_AC,
                    [](Esclave& e, uint32_t id, Octets d) { acEtatsEF(e, groupeAC(id), d); });
        enregistrer(g, base | 0x5C8, ID_AC, [v](Esclave& e, uint32_t id, Octets d) {
            acEntrees(e, groupeAC(id), d, v);
        });
    }
}

void enregistrerGPU(Gestionnaire_can& g)
{
    enregistrer(g, 0x1800000, ID_GPU, [](Esclave& e, uint32_t, Octets d) { gpuStatut(e, d); });
    enregistrer(g, 0x1800100, ID_GPU, [](Esclave& e, uint32_t, Octets d) {
        // Two signed 32-bit values, in registers 36 and 37.
        e.C().recevoir(0, 36, mot32(d, 0));
        e.C().recevoir(0, 37, mot32(d, 4));
    });
    // The lambdas keep a reference to an entry of the namespace-scope constexpr array, which lives
    // for the whole program.
    for (int i = 0; i < 4; ++i) {
        const Mesures16& m = MESURES_GPU[i];
        enregistrer(g, m.identifiant, ID_GPU,
                    [&m](Esclave& e, uint32_t, Octets d) { gpuMesures(e, m, d); });
    }
    enregistrer(g, 0x1800B00, ID_GPU, [](Esclave& e, uint32_t, Octets d) {
        e.C().recevoir(0, 75, mot16(d, 0));
        e.C().recevoir(0, 76, mot16(d, 2));
        // valeurCAN1 is set only when the board is an EsclaveGPU. Any other board gets only the
        // two registers.
        if (auto* gpu = dynamic_cast<EsclaveGPU*>(&e))
            gpu->set_valeurCAN1(mot32(d, 4));
    });
    enregistrer(g, 0x1800800, ID_GPU, [](Esclave& e, uint32_t, Octets d) {
        // A signed 32-bit value, then two 16-bit words.
        e.C().recevoir(0, 50, mot32(d, 0));
        e.C().recevoir(0, 51, mot16(d, 4));
        e.C().recevoir(0, 52, mot16(d, 6));
    });
    const Mesures16& m900 = MESURES_GPU[4];
    enregistrer(g, m900.identifiant, ID_GPU,
                [&m900](Esclave& e, uint32_t, Octets d) { gpuMesures(e, m900, d); });
    enregistrer(g, 0x1800A00, ID_GPU, [](Esclave& e, uint32_t, Octets d) { gpuEtat(e, d); });
    enregistrer(g, 0x1800C00, ID_GPU, [](Esclave& e, uint32_t, Octets d) {
        // Bits 0 to 3 of byte 0 go to registers 68 to 71, and byte 1 goes to register 72.
        for (int b = 0; b < 4; ++b)
            e.C().recevoir(0, 68 + b, bit(d[0], b));
        e.C().recevoir(0, 72, d[1]);
    });
}

void enregistrerBadge(Gestionnaire_can& g)
{
    // The badge handlers take the raw form, with no board lookup.
    g.ajouterReception(0xE011C8, badgeIdentifiant);
    g.ajouterReception(0xE012C8, badgeTaille);
}

void enregistrerStation(Gestionnaire_can& g)
{
    g.ajouterReception(0x1C00100, stationEntrees);
}

}  // namespace trames
