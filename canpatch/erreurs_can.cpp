// Error frames of the bus and the interface restart they call for.

#include "console.h"
#include "gestionnaire_can.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// One label per value. The detail tables are searched by exact value, the class table by bit.
struct Libelle {
    unsigned valeur;
    const char* texte;
};

// Exact match only, first hit wins, and null when there is none. A controller byte with both RX
// and TX warning set finds no label.
template <size_t N>
const char* chercher(const Libelle (&table)[N], unsigned valeur)
{
    for (const Libelle& l : table)
        if (l.valeur == valeur)
            return l.texte;
    return nullptr;
}

// Order matters: decoder_trame_erreur takes the first entry whose bit is set. A class with both
// lost arbitration and bus off is reported as lost arbitration only.
const Libelle classes[] = {
    {CAN_ERR_TX_TIMEOUT, "CAN_ERR_TX_TIMEOUT -> TX timeout (by netdevice driver)"},
    {CAN_ERR_LOSTARB, "CAN_ERR_LOSTARB -> lost arbitration"},
    {CAN_ERR_CRTL, "CAN_ERR_CRTL -> controller problems"},
    {CAN_ERR_PROT, "CAN_ERR_PROT -> protocol violations"},
    {CAN_ERR_TRX, "CAN_ERR_TRX -> transceiver status"},
    {CAN_ERR_ACK, "CAN_ERR_ACK -> received no ACK on transmission"},
    {CAN_ERR_BUSOFF, "CAN_ERR_BUSOFF -> bus off"},
    {CAN_ERR_BUSERROR, "CAN_ERR_BUSERROR -> bus error"},
    {CAN_ERR_RESTARTED, "CAN_ERR_RESTARTED -> controller restarted "},
};

// Looked up with data byte 1 when the class bit picked is the controller one.
const Libelle controleur[] = {
    {0x00, "CAN_ERR_CRTL_UNSPEC -> unspecified"},
    {0x01, "CAN_ERR_CRTL_RX_OVERFLOW -> RX buffer overflow"},
    {0x02, "CAN_ERR_CRTL_TX_OVERFLOW -> TX buffer overflow"},
    {0x04, "CAN_ERR_CRTL_RX_WARNING -> reached warning level for RX errors"},
    {0x08, "CAN_ERR_CRTL_TX_WARNING -> reached warning level for TX errors"},
    {0x10, "CAN_ERR_CRTL_RX_PASSIVE -> reached error passive status RX"},
    {0x20, "CAN_ERR_CRTL_TX_PASSIVE -> reached error passive status TX"},
};

// Looked up with data byte 2. A type byte with no label also drops the location line.
const Libelle protocole_type[] = {
    {0x00, "CAN_ERR_PROT_UNSPEC -> unspecified"},
    {0x01, "CAN_ERR_PROT_BIT -> single bit error"},
    {0x02, "CAN_ERR_PROT_FORM -> frame format error"},
    {0x04, "CAN_ERR_PROT_STUFF -> bit stuffing error"},
    {0x08, "CAN_ERR_PROT_BIT0 -> unable to send dominant bit"},
    {0x10, "CAN_ERR_PROT_BIT1 -> unable to send recessive bit"},
    {0x20, "CAN_ERR_PROT_OVERLOAD -> bus overload"},
    {0x40, "CAN_ERR_PROT_ACTIVE -> active error announcement"},
    {0x80, "CAN_ERR_PROT_TX -> error occured on transmission"},
};

// Looked up with data byte 3, only when the type from byte 2 had a label.
const Libelle protocole_lieu[] = {
    {0x00, "CAN_ERR_PROT_LOC_UNSPEC -> unspecified"},
    {0x02, "CAN_ERR_PROT_LOC_ID28_21 -> ID bits 28 - 21 (SFF: 10 - 3)"},
    {0x03, "CAN_ERR_PROT_LOC_SOF -> start of frame"},
    {0x04, "CAN_ERR_PROT_LOC_SRTR -> substitute RTR (SFF: RTR)"},
    {0x05, "CAN_ERR_PROT_LOC_IDE -> identifier extension"},
    {0x06, "CAN_ERR_PROT_LOC_ID20_18 -> ID bits 20 - 18 (SFF: 2 - 0 )"},
    {0x07, "CAN_ERR_PROT_LOC_ID17_13 -> ID bits 17-13"},
    {0x08, "CAN_ERR_PROT_LOC_CRC_SEQ -> CRC sequence"},
    {0x09, "CAN_ERR_PROT_LOC_RES0 -> reserved bit 0"},
    {0x0A, "CAN_ERR_PROT_LOC_DATA -> data section"},
    {0x0B, "CAN_ERR_PROT_LOC_DLC -> data length code"},
    {0x0C, "CAN_ERR_PROT_LOC_RTR -> RTR"},
    {0x0D, "CAN_ERR_PROT_LOC_RES1 -> reserved bit "},
    {0x0E, "CAN_ERR_PROT_LOC_ID04_00 -> ID bits 4-0"},
    {0x0F, "CAN_ERR_PROT_LOC_ID12_05 -> ID bits 12-5"},
    {0x12, "CAN_ERR_PROT_LOC_INTERM -> intermission"},
    {0x18, "CAN_ERR_PROT_LOC_CRC_DEL -> CRC delimiter"},
    {0x19, "CAN_ERR_PROT_LOC_ACK -> ACK slot"},
    {0x1A, "CAN_ERR_PROT_LOC_EOF -> end of frame"},
    {0x1B, "CAN_ERR_PROT_LOC_ACK_DEL -> ACK delimiter"},
};

// Looked up with data byte 4, for the transceiver class.
const Libelle transceiver[] = {
    {0x00, "CAN_ERR_TRX_UNSPEC -> CANH:0000 CANL:0000"},
    {0x04, "CAN_ERR_TRX_CANH_NO_WIRE -> CANH:0000 CANL:0100"},
    {0x05, "CAN_ERR_TRX_CANH_SHORT_TO_BAT -> CANH:0000 CANL:0101"},
    {0x06, "CAN_ERR_TRX_CANH_SHORT_TO_VCC -> CANH:0000 CANL:0110"},
    {0x07, "CAN_ERR_TRX_CANH_SHORT_TO_GND -> CANH:0000 CANL:0111"},
    {0x40, "CAN_ERR_TRX_CANL_NO_WIRE -> CANH:0100 CANL:0000"},
    {0x50, "CAN_ERR_TRX_CANL_SHORT_TO_BAT -> CANH:0101 CANL:0000"},
    {0x60, "CAN_ERR_TRX_CANL_SHORT_TO_VCC -> CANH:0110 CANL:0000"},
    {0x70, "CAN_ERR_TRX_CANL_SHORT_TO_GND -> CANH:0111 CANL:0000"},
    {0x80, "CAN_ERR_TRX_CANL_SHORT_TO_CANH -> CANH:1000 CANL:0000"},
};

// Frames each decoded error above and below in the console.
const char* const ligneEtoiles = "********************************";

}  // namespace

bool interface_active(const std::string& interface)
{
    // errno is cleared first, so a false from interfaceUp with errno still 0 reads as a plain down
    // interface and is not logged.
    errno = 0;
    if (plateforme::can::interfaceUp(interface))
        return true;
    if (errno != 0)
        ecrireConsole(interface, CONSOLE_ERREUR, std::string("erreur: ") + std::strerror(errno));
    return false;
}

void GestionnaireCAN::redemarrer_interface(const std::string& interface, uint32_t classe,
                                           const uint8_t donnees[8])
{
    // Restarts only for bus off, or when byte 1 carries RX passive, TX passive or RX overflow.
    // Byte 1 is tested whatever the class, and a mere RX warning does not qualify.
    const bool qualifie = (classe & CAN_ERR_BUSOFF) ||
                          (donnees[1] & (CAN_ERR_CRTL_RX_PASSIVE | CAN_ERR_CRTL_TX_PASSIVE |
                                         CAN_ERR_CRTL_RX_OVERFLOW));
    if (!qualifie)
        return;
    // A down interface is left as it is. An up one is set down then up, each failure is logged,
    // and the up step is tried anyway.
    if (interface_active(interface)) {
        if (!plateforme::can::setInterfaceUp(interface, false))
            ecrireConsole(interface, CONSOLE_ERREUR, "erreur sur redémarrage interface (set DOWN)");
        if (!plateforme::can::setInterfaceUp(interface, true))
            ecrireConsole(interface, CONSOLE_ERREUR, "erreur sur redémarrage interface (set UP)");
    }
    // The 1 ms pause follows every qualifying call, whether or not the interface was restarted.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void GestionnaireCAN::forcer_redemarrage()
{
    // A built controller frame whose RX overflow flag alone passes the restart test.
    const uint8_t donnees[8] = {0, CAN_ERR_CRTL_RX_OVERFLOW, 0, 0, 0, 0, 0, 0};
    redemarrer_interface(interface_, CAN_ERR_CRTL, donnees);
}

void decoder_trame_erreur(const std::string& tag, uint32_t classe, const uint8_t donnees[8])
{
    const char* texteClasse = nullptr;
    unsigned bit = 0;
    // The first class bit in table order wins. bit stays 0 when no known bit is set, so no detail
    // is looked up.
    for (const Libelle& l : classes) {
        if (classe & l.valeur) {
            texteClasse = l.texte;
            bit = l.valeur;
            break;
        }
    }
    const char* detail1 = nullptr;
    const char* detail2 = nullptr;
    // Which data byte gives the details depends only on the class bit picked. Other classes print
    // the class line alone.
    if (bit == CAN_ERR_CRTL) {
        detail1 = chercher(controleur, donnees[1]);
    } else if (bit == CAN_ERR_PROT) {
        detail1 = chercher(protocole_type, donnees[2]);
        if (detail1)
            detail2 = chercher(protocole_lieu, donnees[3]);
    } else if (bit == CAN_ERR_TRX) {
        detail1 = chercher(transceiver, donnees[4]);
    }

    ecrireConsole(tag, CONSOLE_ERREUR, ligneEtoiles);
    if (!texteClasse) {
        // For an unknown class the line shows data byte 1, not the class value.
        ecrireConsole(tag, CONSOLE_ERREUR, "erreur inconnue (data[1] = " + hexa(donnees[1]) + ")");
    } else {
        ecrireConsole(tag, CONSOLE_ERREUR, std::string("classe:    ") + texteClasse);
        if (detail1)
            ecrireConsole(tag, CONSOLE_ERREUR, std::string("details 1: ") + detail1);
        if (detail2)
            ecrireConsole(tag, CONSOLE_ERREUR, std::string("details 2: ") + detail2);
    }
    ecrireConsole(tag, CONSOLE_ERREUR, ligneEtoiles);
}
