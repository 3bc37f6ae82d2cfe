#pragma once
// The closing of the connectors' bank-card payments, a main-loop step, and the composition of
// the payments with the payment-terminal gateway.
//
// Once a charge paid by card is over and its amount known (the lane update raises the pay
// request), the step asks the terminal to debit the amount, or to cancel the transaction when
// the amount is zero; failed requests go again 10 s later, except when the terminal no longer
// knows the transaction; a debit answered, even late, is never asked again. It then asks for
// the receipts, reports the card transaction to the central system (DataTransfer
// "CardTxReport") and closes the payment. A payment chosen on the screens but never activated is
// cancelled the same way. Badge payments and payments never activated close at once.

#include <ctime>
#include <string>

class GestionOCPP;
class NFCIOGateway;
class SysModel;

// Gives every connector's bank-card payment its number: 0 for the first connector of the first
// charge point, then one more for each following connector, in model order.
void numeroterPaiementsNFC(const SysModel& modele);

// The fourteen connections of every connector's bank-card payment with the gateway: the steps'
// requests to it, its answers and failures to every step of their kind.
void relierPaiementsNFC(const SysModel& modele, NFCIOGateway& gateway);

// One pass over the connectors that have a lane, in model order.
void cloturerPaiements(const SysModel& modele, GestionOCPP* ocpp, const std::string& vendorId);

// The data of a CardTxReport: six lines, "key":value, the texts JSON-escaped; tx_Time in UTC.
std::string texteRapportCarte(long transactionId, std::time_t heure,
                              const std::string& priceSchemeID, long long centimes,
                              const std::string& ticketCommercant);
