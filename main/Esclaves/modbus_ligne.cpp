/*
 * Drives the station's Modbus RTU master through libmodbus, with one context held in a file-scope
 * pointer. Each read tears down the previous context and builds a new one for the addressed slave
 * with the read's timeout. It then flushes the line, reads the holding registers and turns each
 * 16-bit word into decimal text. A failure at any step answers -1, and the context stays open
 * after a read until the next initialisation closes it.
 */
#include "Esclaves/modbus_ligne.h"

#include "common/log.h"
#include "system/station_path.h"

#include <modbus/modbus.h>

#include <QDebug>
#include <QString>

#include <cerrno>
#include <cstdint>

namespace {

const char* const tag = "MODBUS";
const char* const peripherique = "/dev/ttyS1";
constexpr int vitesse = 115200;
constexpr char parite = 'E';
constexpr int bitsDonnees = 8;
constexpr int bitsStop = 1;

modbus_t* contexte = nullptr;

void journal(int niveau, const std::string& texte)
{
    qDebug().noquote() << QString::fromStdString(enteteLog(tag, niveau) + texte);
}

void fermerContexte()
{
    if (contexte == nullptr)
        return;
    modbus_close(contexte);
    modbus_free(contexte);
    contexte = nullptr;
}

}  // namespace

int modbus_initialiser(int adresseEsclave, int timeout)
{
    // At most one port handle is open at a time.
    fermerContexte();

    const std::string chemin = plateforme::stationPath(peripherique);
    contexte = modbus_new_rtu(chemin.c_str(), vitesse, parite, bitsDonnees, bitsStop);
    if (contexte == nullptr) {
        journal(NIVEAU_ERREUR, "[Init] Impossible de créer le contexte Modbus");
        journal(NIVEAU_ERREUR, "[Init] Arrêt, merci de vérifier le périphérique");
        return -1;
    }

    modbus_set_slave(contexte, adresseEsclave);
    if (modbus_connect(contexte) == -1) {
        journal(NIVEAU_ERREUR,
                std::string("[Init] Erreur de connexion : ") + modbus_strerror(errno));
        // After a failed connection the pointer is null again, so the next call starts clean.
        fermerContexte();
        return -1;
    }
    // The RS-485 mode and the RTS line are ioctls on the open port, hence after connecting. A
    // port without RS-485 support (a pseudo-terminal in tests) still carries the frames.
    if (modbus_rtu_set_serial_mode(contexte, MODBUS_RTU_RS485) == -1)
        journal(NIVEAU_ERREUR, std::string("[Init] Mode RS-485 non disponible : ") +
                                   modbus_strerror(errno));
    if (modbus_rtu_set_rts(contexte, MODBUS_RTU_RTS_DOWN) == -1)
        journal(NIVEAU_ERREUR, std::string("[Init] Mode RTS non disponible : ") +
                                   modbus_strerror(errno));

    modbus_set_debug(contexte, 0);
    // libmodbus refuses a microsecond part of one second or more.
    const uint32_t secondes = static_cast<uint32_t>(timeout / 1000000);
    // Example: 1500000 µs gives 1 s and 500000 µs; the byte timeout and the response timeout get
    // the same value.
    const uint32_t microsecondes = static_cast<uint32_t>(timeout % 1000000);
    modbus_set_byte_timeout(contexte, secondes, microsecondes);
    modbus_set_response_timeout(contexte, secondes, microsecondes);
    return 0;
}

int modbus_lireRegistres(int adresseEsclave, int premier, std::vector<std::string>& valeurs,
                         int nombre, int timeout)
{
    // The count is checked before the port is opened, so an impossible block costs no transaction.
    if (nombre <= 0 || nombre > MODBUS_MAX_READ_REGISTERS)
        return -1;
    if (modbus_initialiser(adresseEsclave, timeout) == -1)
        return -1;
    // Bytes left on the line by an earlier exchange are dropped before the request goes out.
    if (modbus_flush(contexte) == -1)
        return -1;
    std::vector<uint16_t> registres(static_cast<std::size_t>(nombre));
    // A short answer counts as a failure, and valeurs is left unchanged.
    if (modbus_read_registers(contexte, premier, nombre, registres.data()) != nombre)
        return -1;
    // valeurs takes exactly nombre entries, whatever its size was before.
    valeurs.resize(static_cast<std::size_t>(nombre));
    for (std::size_t i = 0; i < registres.size(); ++i)
        valeurs[i] = std::to_string(registres[i]);
    return 0;
}
