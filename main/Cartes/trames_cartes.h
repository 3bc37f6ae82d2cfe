#pragma once
// The decoders of the frames the boards send: each copies its frame into the register table C
// of its board (found by identifier in the board list; no board, no effect) and, for some
// frames, feeds the station-input collector, the badge identifier of the shared state or the AC
// board's firmware version. Each value is written as received from the board
// (TableRegistres::recevoir): until a board's frame has carried a register, what the table holds
// there is no word of the board's. They run in the CAN thread. The registration functions install
// them on the socket manager, board by board, in the protocol's order.
//
// Layout conventions: bytes 0 to 7, bit 0 least significant, unsigned bytes, 16- and 32-bit
// values big-endian; a bit is stored as 0 or 1.

#include <cstdint>

class Gestionnaire_can;

namespace trames {

// DC board (identifier 2): 0x1400000, 0x1400100, 0x1400200, 0x1400300, 0x1400500, 0x1400600,
// 0x1400700.
void enregistrerDC(Gestionnaire_can& g);
// AC board (identifier 1): 0xE001C8, 0xE000C8, 0xE006C8, 0xE002C8..0xE005C8, 0xF002C8..0xF005C8.
// Some layouts depend on the product variant.
void enregistrerAC(Gestionnaire_can& g, int variante);
// Power unit (identifier 7): 0x1800000..0x1800500, 0x1800B00, 0x1800800, 0x1800900, 0x1800A00,
// 0x1800C00.
void enregistrerGPU(Gestionnaire_can& g);
// Badge reader of the AC board: 0xE011C8 (identifier), 0xE012C8 (size and type).
void enregistrerBadge(Gestionnaire_can& g);
// Station-inputs frame of the other stations: 0x1C00100.
void enregistrerStation(Gestionnaire_can& g);

}  // namespace trames
