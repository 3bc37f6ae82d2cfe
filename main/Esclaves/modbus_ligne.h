#pragma once
// The RS-485 Modbus RTU line /dev/ttyS1 (under the station root), of which the station is the
// master. One process-wide libmodbus context, built afresh for every transaction with the
// addressed slave and the transaction's timeout, and left open until the next one. Only the
// Modbus manager's locked read (GestionModbus::lireRegistres) should call these, so that one
// transaction at a time uses the context.

#include <string>
#include <vector>

// Creates and connects the context for the slave; timeout in microseconds (byte and response
// timeouts). 0 when connected, -1 otherwise (logged).
int modbus_initialiser(int adresseEsclave, int timeout);

// Reads nombre holding registers from premier into valeurs[0 .. nombre - 1] as unsigned decimal
// texts ("65535"). 0 when the whole block was read; -1 otherwise, valeurs untouched.
int modbus_lireRegistres(int adresseEsclave, int premier, std::vector<std::string>& valeurs,
                         int nombre, int timeout);
