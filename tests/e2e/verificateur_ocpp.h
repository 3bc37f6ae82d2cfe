#pragma once
// The check of the central system's record of an exchange against OCPP 1.6: every request's
// required fields and enumerations, RFC 3339 timestamps, meter values in fixed notation, the
// order of each transaction's messages (StartTransaction, then its MeterValues, then its one
// StopTransaction, with the ids the central system answered; every transaction stopped), a
// StopTransaction's meterStop no lower than its transaction's meter values and its timestamp no
// earlier than theirs, and no transaction message received twice under a new MessageID. Each fault found is one line of the result.

#include <json/json.h>

#include <string>
#include <vector>

// requetes: the journal's records, oldest first; transactions: the ids the central system
// answered each charge point's processed StartTransaction requests with, in order (the last one
// kept afterwards). A request is processed unless the record says it was answered from the
// record of its MessageID ("replay"), refused by the schema check ("refused", itself a fault) or
// met by a behaviour other than "lost" (forced behaviours: a scripted one would take its
// entry). A StartTransaction processed again under its MessageID took the next id: its
// transaction may be stopped under either.
std::vector<std::string> verifierEchange(const std::vector<Json::Value>& requetes,
                                         const std::vector<int>& transactions);

// The transactions the record shows started and then stopped, in the order of their first
// StopTransaction: each as "identity/id", with the id first answered to its StartTransaction
// (a StartTransaction processed again is the same transaction). Only a transaction that reached
// the central system at both ends is there: one whose requests never came is missing.
std::vector<std::string> transactionsArretees(const std::vector<Json::Value>& requetes,
                                              const std::vector<int>& transactions);
