// The decoders of the boards' frames, through the real path: a frame written on the simulated
// bus by another endpoint, dispatched by the board protocol's pass, lands in the register
// tables. Every cell of the tables starts at a sentinel, so a decoder that writes a register it
// should not is caught as surely as one that misses its own.

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Esclaves/esclave.h"
#include "bus_can_simule.h"
#include "cartes_essai.h"
#include "Cartes/collecteur_station.h"
#include "Cartes/gestion_can.h"
#include "racine_station.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

constexpr int SENTINELLE = -77;

struct Registre {
    int groupe, registre, valeur;
};

struct CasDecodage {
    const char* nom;
    int variante;
    uint32_t id;
    std::vector<uint8_t> octets;
    char carte;  // 'a' AC, 'd' DC, 'g' power unit
    std::vector<Registre> attendus;
};

void PrintTo(const CasDecodage& cas, std::ostream* os)
{
    *os << cas.nom;
}

void remplir(TableRegistres& t)
{
    for (int g = 0; g < t.nombreLignes(); ++g)
        for (int r = 0; r < t.largeur(); ++r)
            t.ecrire(g, r, SENTINELLE);
}

class DecodageCan : public testing::Test {
protected:
    void SetUp() override
    {
        CaptureStdout();
        creerCartes(ac, dc, gpu);
        for (Esclave* e : listeEsclaves)
            remplir(e->C());
        set_collecteurStation(&collecteur);
        GetCapturedStdout();
    }
    void TearDown() override
    {
        listeEsclaves.clear();
        set_collecteurStation(nullptr);
        set_infosBorne(nullptr);
        razEtatGlobal();
    }
    void demarrer(int variante)
    {
        CaptureStdout();
        can = std::make_unique<GestionCAN>("can0", variante);
        can->demarrer();
        GetCapturedStdout();
    }
    // Writes the frame from another endpoint and lets the protocol dispatch it.
    void recevoir(uint32_t id, const std::vector<uint8_t>& octets)
    {
        ASSERT_EQ(pair->write(trameEtendue(id, octets)), static_cast<int>(sizeof(can_frame)));
        can->passe();
        can->passe();
    }
    Esclave& carte(char c) { return c == 'a' ? *ac : c == 'd' ? *dc : *gpu; }

    // Every cell holds its expected value or is untouched.
    void verifierTable(const Esclave& e, const std::vector<Registre>& attendus)
    {
        std::map<std::pair<int, int>, int> valeurs;
        for (const Registre& r : attendus)
            valeurs[{r.groupe, r.registre}] = r.valeur;
        const TableRegistres& c = e.C();
        for (int g = 0; g < c.nombreLignes(); ++g) {
            for (int r = 0; r < c.largeur(); ++r) {
                const auto it = valeurs.find({g, r});
                const int attendu = it == valeurs.end() ? SENTINELLE : it->second;
                EXPECT_EQ(c.lire(g, r), attendu) << e.getNom() << ".C[" << g << "][" << r << "]";
            }
        }
    }

    BusCanSimule bus;
    std::unique_ptr<plateforme::can::CanEndpoint> pair = plateforme::can::open("can0");
    std::unique_ptr<Esclave> ac, dc;
    std::unique_ptr<EsclaveGPU> gpu;
    CollecteurStation collecteur;
    std::unique_ptr<GestionCAN> can;
};

// Both groups of the board get the value.
std::vector<Registre> lesDeux(std::initializer_list<std::pair<int, int>> registres)
{
    std::vector<Registre> v;
    for (auto [r, valeur] : registres) {
        v.push_back({0, r, valeur});
        v.push_back({1, r, valeur});
    }
    return v;
}

std::vector<Registre> operator+(std::vector<Registre> a, const std::vector<Registre>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Registre> groupe(int g, std::initializer_list<std::pair<int, int>> registres)
{
    std::vector<Registre> v;
    for (auto [r, valeur] : registres)
        v.push_back({g, r, valeur});
    return v;
}

// Inputs frame 0xE005C8 / 0xF005C8 with byte 0 = 0x7F, byte 2 = 0xA5, byte 3 = 1.
std::vector<Registre> entreesCommunes(int g)
{
    return groupe(g, {{29, 1}, {30, 1}, {31, 1}, {32, 1}, {33, 1}, {34, 1}, {35, 1}, {36, 1},
                      {37, 0}, {38, 1}, {39, 0}, {40, 0}, {41, 1}, {42, 0}, {43, 1}, {44, 1}});
}

// AC board status 0xE000C8: bits 0..3 of byte 0 set, byte 1 0x21, life 0x2A in byte 2 and 0x99
// in byte 7, both bits of byte 6.
const std::vector<uint8_t> statutAC = {0x0F, 0x21, 0x2A, 0, 0, 0, 0x03, 0x99};
std::vector<Registre> statutACCommun(int vie)
{
    return lesDeux({{22, 1}, {23, 1}, {24, 1}, {25, 0x21}, {49, 1}, {50, 1}, {45, vie}});
}

const std::vector<CasDecodage> casDecodage = {
    // DC board.
    {"DcChademo", 0, 0x1400000, {1, 2, 3, 4, 5, 6, 7, 8}, 'd',
     groupe(0, {{11, 1}, {12, 2}, {13, 3}, {14, 0x0405}, {15, 6}, {16, 7}, {17, 8}})},
    {"DcChademoEtat", 0, 0x1400100, {10, 11, 12, 13, 0xFF, 0xFF, 0xFF, 0xFF}, 'd',
     groupe(0, {{25, 10}, {26, 11}, {35, 12}, {34, 13}, {37, 1}})},
    {"DcComboByte2GoesTo38", 0, 0x1400200, {1, 2, 3, 4, 5, 6, 7, 8}, 'd',
     groupe(1, {{11, 1}, {12, 2}, {38, 3}, {14, 0x0405}, {15, 6}, {16, 7}, {17, 8}})},
    {"DcComboEtat", 0, 0x1400300, {10, 11, 12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 'd',
     groupe(1, {{25, 10}, {26, 11}, {34, 12}})},
    {"DcBothSides", 0, 0x1400500, {1, 2, 3, 4, 5, 6, 0xFF, 0xFF}, 'd',
     lesDeux({{23, 0x0102}, {24, 0x0304}, {27, 0x0506}})},
    {"DcChademoMesures", 0, 0x1400600, {0xFF, 0xFF, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}, 'd',
     groupe(0, {{32, 65535}, {33, 1}})},
    {"DcStatusChademoContactor", 0, 0x1400700, {7, 42, 0x20, 0x55, 0x11, 0x12, 0x13, 0xF5}, 'd',
     lesDeux({{10, 7}, {31, 42}, {22, 0}, {21, 0}, {20, 0}, {18, 0}, {28, 0}, {39, 1}, {40, 0},
              {41, 1}, {42, 0}, {43, 1}, {44, 0}, {45, 1}, {29, 0x11}, {30, 0x12}, {36, 0x13},
              {46, 1}, {47, 0}, {48, 1}, {49, 0}}) +
         groupe(0, {{19, 1}}) + groupe(1, {{19, 0}})},
    {"DcStatusComboContactor", 0, 0x1400700, {0, 0, 0x5F, 0, 0, 0, 0, 0}, 'd',
     lesDeux({{10, 0}, {31, 0}, {22, 1}, {21, 1}, {20, 1}, {18, 1}, {28, 1}, {39, 0}, {40, 0},
              {41, 0}, {42, 0}, {43, 0}, {44, 0}, {45, 0}, {29, 0}, {30, 0}, {36, 0}, {46, 0},
              {47, 0}, {48, 0}, {49, 0}}) +
         groupe(0, {{19, 0}}) + groupe(1, {{19, 1}})},
    // AC board status, per variant.
    {"AcStatusVariant0", 0, 0xE000C8, statutAC, 'a', statutACCommun(0x2A) + groupe(0, {{53, 1}})},
    {"AcStatusVariant1", 1, 0xE000C8, statutAC, 'a', statutACCommun(0x99) + groupe(0, {{46, 1}})},
    {"AcStatusVariant2", 2, 0xE000C8, statutAC, 'a', statutACCommun(0x99) + groupe(0, {{46, 1}})},
    {"AcStatusVariant3", 3, 0xE000C8, statutAC, 'a', statutACCommun(0x99)},
    {"AcFirmware", 0, 0xE001C8, {0, 0x0C, 0, 0xA3, 9, 9, 9, 9}, 'a',
     lesDeux({{26, 12}, {27, 0xA3}})},
    {"AcMesuresGroupe0", 0, 0xE002C8, {1, 2, 3, 4, 5, 6, 0xFF, 0xFF}, 'a',
     groupe(0, {{28, 0x0102}, {0, 0x0304}, {1, 5}, {48, 6}, {47, 1}})},
    {"AcMesuresGroupe1", 1, 0xF002C8, {1, 2, 3, 4, 5, 6, 0xFE, 0xFF}, 'a',
     groupe(1, {{28, 0x0102}, {0, 0x0304}, {1, 5}, {48, 6}, {47, 0}})},
    {"AcMode3Groupe0", 0, 0xE003C8, {1, 2, 3, 4, 5, 6, 0xFF, 0x01}, 'a',
     groupe(0, {{6, 1}, {7, 2}, {8, 3}, {9, 4}, {17, 5}, {20, 6}, {10, 1}})},
    {"AcMode3Groupe1", 0, 0xF003C8, {1, 2, 3, 4, 5, 6, 0xFF, 0x01}, 'a',
     groupe(1, {{6, 1}, {7, 2}, {8, 3}, {9, 4}, {17, 5}, {20, 6}, {10, 1}})},
    {"AcEFGroupe0", 0, 0xE004C8, {1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF}, 'a',
     groupe(0, {{2, 1}, {3, 2}, {4, 3}, {5, 4}})},
    {"AcEFGroupe1", 0, 0xF004C8, {1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF}, 'a',
     groupe(1, {{2, 1}, {3, 2}, {4, 3}, {5, 4}})},
    {"AcInputsVariant0", 0, 0xE005C8, {0x7F, 0xFF, 0xA5, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}, 'a',
     entreesCommunes(0) + groupe(0, {{58, 1}, {52, 1}})},
    {"AcInputsGroupe1Variant0", 0, 0xF005C8, {0x7F, 0, 0xA5, 0x01}, 'a',
     entreesCommunes(1) + groupe(1, {{58, 1}, {52, 1}})},
    {"AcInputsVariant1D1", 1, 0xE005C8, {0x7F, 0, 0xA5, 0x01}, 'a',
     entreesCommunes(0) + groupe(0, {{55, 1}})},
    {"AcInputsVariant2Aru", 2, 0xF005C8, {0x7F, 0, 0xA5, 0x01}, 'a',
     entreesCommunes(1) + groupe(1, {{56, 1}})},
    {"AcInputsVariant3", 3, 0xF005C8, {0x7F, 0, 0xA5, 0x01}, 'a', entreesCommunes(1)},
    {"AcDoorsVariant0", 0, 0xE006C8, {0x03, 0xFF}, 'a', groupe(0, {{54, 1}})},
    {"AcDoorsVariant1", 1, 0xE006C8, {0x03, 0xFF}, 'a', groupe(0, {{54, 1}}) + lesDeux({{18, 1}})},
    // Power unit measurements.
    {"Gpu100Signed32", 0, 0x1800100, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 1, 0}, 'g',
     groupe(0, {{36, -1}, {37, 256}})},
    {"Gpu200", 0, 0x1800200, {0, 1, 0, 2, 0, 3, 0xFF, 0xFF}, 'g',
     groupe(0, {{38, 1}, {39, 2}, {40, 3}})},
    {"Gpu300", 0, 0x1800300, {1, 2, 3, 4, 5, 6, 7, 8}, 'g',
     groupe(0, {{41, 0x0102}, {42, 0x0304}, {43, 0x0506}, {44, 0x0708}})},
    {"Gpu400", 0, 0x1800400, {1, 2, 3, 4, 5, 6, 7, 8}, 'g',
     groupe(0, {{45, 0x0102}, {46, 0x0304}, {47, 0x0506}, {48, 0x0708}})},
    {"Gpu500", 0, 0x1800500, {1, 2, 3, 4, 5, 6, 7, 8}, 'g',
     groupe(0, {{49, 0x0102}, {59, 0x0304}, {60, 0x0506}})},
    {"Gpu800", 0, 0x1800800, {0, 1, 0, 0, 0, 5, 0, 6}, 'g',
     groupe(0, {{50, 65536}, {51, 5}, {52, 6}})},
    {"Gpu900", 0, 0x1800900, {1, 2, 3, 4, 5, 6, 7, 8}, 'g',
     groupe(0, {{53, 0x0102}, {73, 0x0304}, {74, 0x0506}})},
    {"GpuA00", 0, 0x1800A00, {42, 3, 1, 0, 0, 0x10, 7, 0xFF}, 'g',
     groupe(0, {{54, 42}, {58, 3}, {56, 256}, {57, 16}, {67, 7}})},
    {"GpuB00", 0, 0x1800B00, {0, 1, 0, 2, 0, 0, 0x30, 0x39}, 'g', groupe(0, {{75, 1}, {76, 2}})},
    {"GpuC00", 0, 0x1800C00, {0xF5, 9, 0xFF}, 'g',
     groupe(0, {{68, 1}, {69, 0}, {70, 1}, {71, 0}, {72, 9}})},
};

class TableDecodage : public DecodageCan, public testing::WithParamInterface<CasDecodage> {};

}  // namespace

TEST_P(TableDecodage, BytesLandInTheirRegistersAndNowhereElse)
{
    const CasDecodage& cas = GetParam();
    demarrer(cas.variante);
    recevoir(cas.id, cas.octets);
    for (Esclave* e : listeEsclaves)
        verifierTable(*e, e == &carte(cas.carte) ? cas.attendus : std::vector<Registre>{});
}

INSTANTIATE_TEST_SUITE_P(Trames, TableDecodage, testing::ValuesIn(casDecodage),
                         [](const auto& info) { return std::string(info.param.nom); });

TEST_F(DecodageCan, LifeCountersReachTheBoards)
{
    demarrer(0);
    recevoir(0x1400700, {0, 17});
    recevoir(0xE000C8, {0, 0, 23, 0, 0, 0, 0, 99});
    recevoir(0x1800A00, {31});
    EXPECT_EQ(dc->get_compteurVieRecu(), 17);
    EXPECT_EQ(ac->get_compteurVieRecu(), 23);
    EXPECT_EQ(gpu->get_compteurVieRecu(), 31);
    recevoir(0x1800B00, {0, 0, 0, 0, 0x80, 0, 0x30, 0x39});
    EXPECT_EQ(static_cast<uint32_t>(gpu->get_valeurCAN1()), 0x80003039u);
}

TEST_F(DecodageCan, EachPowerUnitStatusBitHasItsRegister)
{
    static const int registres[8][8] = {
        {0, 1, 2, 3, 4, 5, 6, 7},         {8, 9, 10, 11, 12, 13, 14, 15},
        {16, 17, 61, 62, 63, 86, 87, 88}, {18, 19, 20, 21, 22, 23, 24, 25},
        {26, 27, 28, 29, 64, 65, 66, 78}, {79, 89, 90, 91, 92, 93, 94, 95},
        {30, 31, 32, 96, 97, 98, 99, 100}, {33, 34, 35, 101, 102, 103, 104, -1}};
    demarrer(0);
    for (int o = 0; o < 8; ++o) {
        for (int b = 0; b < 8; ++b) {
            std::vector<uint8_t> octets(8, 0);
            octets[static_cast<std::size_t>(o)] = static_cast<uint8_t>(1 << b);
            CaptureStdout();
            recevoir(0x1800000, octets);
            GetCapturedStdout();
            std::vector<Registre> attendus;
            for (const auto& ligne : registres)
                for (int r : ligne)
                    if (r >= 0)
                        attendus.push_back({0, r, r == registres[o][b] ? 1 : 0});
            SCOPED_TRACE("octet " + std::to_string(o) + " bit " + std::to_string(b));
            verifierTable(*gpu, attendus);
        }
    }
}

TEST_F(DecodageCan, PowerUnitDoorIsItsOwnSourceOfTheLocalImage)
{
    demarrer(0);
    CaptureStdout();
    recevoir(0x1800000, {0, 0, 0, 0, 0x80, 0, 0, 0});
    const std::string sortie = GetCapturedStdout();
    EXPECT_EQ(gpu->C().lire(0, 78), 1);
    EXPECT_EQ(gpu->C().lire(0, 79), 0);
    EXPECT_TRUE(collecteur.get_mapDev().get_porte());
    EXPECT_FALSE(collecteur.get_mapDev().get_d1());
    // Address 0: source 2.
    EXPECT_NE(sortie.find("[ LOCDEV] id 1 -> porte[2] passe à 1"), std::string::npos) << sortie;
    CaptureStdout();
    recevoir(0x1800000, {0, 0, 0, 0, 0, 1, 0, 0});
    EXPECT_NE(GetCapturedStdout().find("id 1 -> D1[2] passe à 1"), std::string::npos);
    EXPECT_FALSE(collecteur.get_mapDev().get_porte());
    EXPECT_TRUE(collecteur.get_mapDev().get_d1());
}

TEST_F(DecodageCan, AcInputsFeedTheLocalImageOnVariants1And2Only)
{
    for (int variante : {0, 1, 2, 3}) {
        CollecteurStation local;
        set_collecteurStation(&local);
        demarrer(variante);
        CaptureStdout();
        recevoir(0xE006C8, {0x01});
        recevoir(0xE002C8, {0, 0, 0, 0, 0, 0, 0x01, 0});
        recevoir(0xE005C8, {0x40});
        recevoir(0xF005C8, {0x40});
        recevoir(0xF002C8, {0, 0, 0, 0, 0, 0, 0x01, 0});  // group 1: no D7
        GetCapturedStdout();
        const bool alimente = variante == 1 || variante == 2;
        SCOPED_TRACE("variante " + std::to_string(variante));
        const MAP_Local& image = local.get_mapDev();
        EXPECT_EQ(image.get_porte(), alimente);
        EXPECT_EQ(image.get_d7(), alimente);
        EXPECT_EQ(image.get_d1(), alimente);
        EXPECT_EQ(image.get_aru(), alimente);
        set_collecteurStation(&collecteur);
        can.reset();
    }
}

TEST_F(DecodageCan, FirmwareVersionIsSavedOnlyWhenItChanges)
{
    RacineStation racine;
    racine.ecrire("/home/root/BornePrincipale.txt", "identity\nA\n");
    ChargePointInfos infos;
    CaptureStdout();
    infos.importer("BornePrincipale.txt", "/home/root/");
    GetCapturedStdout();
    set_infosBorne(&infos);
    demarrer(0);
    CaptureStdout();
    recevoir(0xE001C8, {0x00, 0x0C, 0x00, 0xA3});
    EXPECT_EQ(infos.get_ACBoardFirmwareVersion(), "L000012A3");
    // The CAN thread leaves the file to the saving step of a thread that may wait for the disk.
    EXPECT_EQ(racine.lire("/home/root/BornePrincipale.txt"), "identity\nA\n");
    EXPECT_TRUE(infos.exporterEnAttente());
    EXPECT_NE(racine.lire("/home/root/BornePrincipale.txt").find("ACBoardFirmwareVersion\nL000012A3\n"),
              std::string::npos);
    // Same bytes again: the file is not written again.
    racine.ecrire("/home/root/BornePrincipale.txt", "identity\nB\n");
    recevoir(0xE001C8, {0x00, 0x0C, 0x00, 0xA3});
    EXPECT_TRUE(infos.exporterEnAttente());
    EXPECT_EQ(racine.lire("/home/root/BornePrincipale.txt"), "identity\nB\n");
    recevoir(0xE001C8, {0x01, 0x00, 0x00, 0x00});
    GetCapturedStdout();
    EXPECT_EQ(infos.get_ACBoardFirmwareVersion(), "L0002560");
}

TEST_F(DecodageCan, BadgeIdentifierAndItsSize)
{
    demarrer(0);
    CaptureStdout();
    recevoir(0xE011C8, {0x01, 0xAB, 0x00, 0xFF, 0x10, 0x02, 0x03, 0x04});
    recevoir(0xE012C8, {0, 4, 2});  // byte 0 not 1: ignored, nothing logged
    std::string sortie = GetCapturedStdout();
    EXPECT_NE(sortie.find("[<  ][   RFID] badge: UID: 01AB00FF10020304"), std::string::npos)
        << sortie;
    EXPECT_EQ(sortie.find("taille"), std::string::npos);
    EXPECT_EQ(get_rfid_arm_ID(), "");

    CaptureStdout();
    recevoir(0xE012C8, {1, 9, 2});
    recevoir(0xE012C8, {1, 0, 2});
    sortie = GetCapturedStdout();
    EXPECT_EQ(compter(sortie, "hors de 1 à 8 -> ignorée"), 2) << sortie;
    EXPECT_EQ(get_rfid_arm_ID(), "");

    CaptureStdout();
    recevoir(0xE012C8, {1, 4, 2});
    sortie = GetCapturedStdout();
    EXPECT_NE(sortie.find("[<  ][   RFID] badge: taille: 4\n"), std::string::npos) << sortie;
    EXPECT_NE(sortie.find("[<  ][   RFID] badge: type:   2\n"), std::string::npos) << sortie;
    EXPECT_EQ(get_rfid_arm_ID(), "01AB00FF");
}

TEST_F(DecodageCan, StationFrameReachesTheCollectorButNotWithTheOwnId)
{
    demarrer(0);
    CaptureStdout();
    recevoir(0x1C00100, {0x01, 0x02, 0x0F, 0x01});
    recevoir(0x1C00100, {0x00, 0x01, 0x01, 0x00});  // own id 1
    const std::string sortie = GetCapturedStdout();
    EXPECT_EQ(collecteur.get_idsConnus(), std::vector<u_int16_t>{258});
    EXPECT_NE(sortie.find("rajout nouvel id reçu 258"), std::string::npos);
    for (const char* bit : {"aru", "porte", "D1", "D7", "session dc"})
        EXPECT_NE(sortie.find(std::string("[    DEV] id 258 -> ") + bit + " / true"),
                  std::string::npos)
            << bit;
    EXPECT_FALSE(collecteur.get_mapDev().get_aru());
}

TEST_F(DecodageCan, FramesOfMissingBoardsChangeNothing)
{
    listeEsclaves.clear();
    set_collecteurStation(nullptr);
    demarrer(1);
    for (uint32_t id : {0x1400700u, 0xE000C8u, 0xE005C8u, 0xE006C8u, 0x1800000u, 0x1800B00u,
                        0x1C00100u})
        recevoir(id, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    for (Esclave* e : {static_cast<Esclave*>(ac.get()), dc.get(), static_cast<Esclave*>(gpu.get())})
        verifierTable(*e, {});
}
