#pragma once
// The SMS commands that the interpreter (GestionSMS) accepts, one class each, grouped by what
// they act on: the OCPP family (orders carried out with the central system's logic of the OCPP
// manager), the configuration family (the station information record) and the others (test,
// reboots, reservations, modem). A command is created with its arguments, waits in the
// interpreter's queue and runs once, on the interpreter's thread, in executer(); it keeps no
// state. Its outcome is only visible in its log lines and its effect: nothing is answered to
// the sender.
//
// Threads: off the main loop, a command only uses what other threads may use: the OCPP
// manager's central-system logic (also run on the SOAP server's threads), the station
// information record and the reset flags (under their mutex), the model's reservation
// operations (under the model's mutex), the lanes' command fields (atomics, the stop reason
// under the lane's mutex), the command runner and the station clock. A reset is only asked
// for: the main loop carries it out.
//
// Every line: the log prefix of the tag "SMS" at level 2, then "[ACTION][" + keyword + "] ",
// then the details. No line shows the APN login or password, nor a password in a URL.
// Outside programs run through the command runner with an argument vector, the machine's own
// commands (ifdown, pidof, kill, hwclock) through the machine-command runner, and the clock is
// set through the station clock.

#include <cstdint>
#include <string>

class ChargePointInfos;
class GestionOCPP;

class ActionSMS {
public:
    virtual ~ActionSMS();
    // Carries the command out; true when it was done (the interpreter does not look at it).
    virtual bool executer();

protected:
    // The action prefix "[ACTION][" + keyword + "] ".
    static std::string prefixe(const std::string& motCle);
    // One line: the log prefix of "SMS" at the level, the action prefix, the details.
    static void journal(const std::string& motCle, const std::string& details,
                        int niveau = 2);
};

class ActionSMS_OCPP : public ActionSMS {
protected:
    explicit ActionSMS_OCPP(GestionOCPP* ocpp) : ocpp(ocpp) {}
    GestionOCPP* const ocpp;
};

class ActionSMS_Config : public ActionSMS {
protected:
    explicit ActionSMS_Config(ChargePointInfos* infos) : infos(infos) {}
    ChargePointInfos* const infos;
};

class ActionSMS_Divers : public ActionSMS {
protected:
    // The reset request of that type (1 soft, 2 hard), with the line of the action prefix.
    static bool demanderReset(const std::string& motCle, int type);
};

// TEST: one line " - OK -".
class ASMS_Test : public ActionSMS_Divers {
public:
    bool executer() override;
};

// SETAPNLOGINPASS: runs /home/root/connectivity.sh -w with the SIM card's settings that are
// given, then the modem reconnection. Each value must be printable, at most 63 characters, and
// not start with "-" (the script would read it as an option).
class ASMS_Config_APN_LOGIN_PASSWORD : public ActionSMS_Divers {
public:
    ASMS_Config_APN_LOGIN_PASSWORD(std::string apn, std::string login, std::string password);
    bool executer() override;
    static constexpr std::size_t LONGUEUR_MAX = 63;

private:
    const std::string apn, login, password;
};

// SETOCPPID: the station's base identity, saved; refused unless made of letters, digits and
// "-_.:" (at most 63), so that it is never a path nor markup.
class ASMS_Config_OCPP_ID : public ActionSMS_Config {
public:
    ASMS_Config_OCPP_ID(ChargePointInfos* infos, std::string identite);
    bool executer() override;

private:
    const std::string identite;
};

// SETOCPPURL: the central system's address, saved.
class ASMS_Config_OCPP_Url : public ActionSMS_Config {
public:
    ASMS_Config_OCPP_Url(ChargePointInfos* infos, std::string url);
    bool executer() override;

private:
    const std::string url;
};

// SETDT: the station clock set to the time (seconds since 1970 UTC), then the hardware clock.
class ASMS_Config_System_DateTime : public ActionSMS_Config {
public:
    ASMS_Config_System_DateTime(ChargePointInfos* infos, int32_t date);
    bool executer() override;

private:
    const int32_t date;
};

// SOFTRESET / HARDRESET: the reset request (type 1 / 2) that the context's reset handling
// carries out on the main loop's next pass.
class ASMS_Reboot_Soft : public ActionSMS_Divers {
public:
    bool executer() override;
};

class ASMS_Reboot_Hard : public ActionSMS_Divers {
public:
    bool executer() override;
};

// CANCELALLRESERVATIONS: every active reservation of the station model ended.
class ASMS_Reservation_AnnulerToutes : public ActionSMS_Divers {
public:
    bool executer() override;
};

// STOPCHARGE: the launched charge of the connector told to stop.
class ASMS_Charge_Stop : public ActionSMS_OCPP {
public:
    ASMS_Charge_Stop(GestionOCPP* ocpp, uint32_t connecteur);
    bool executer() override;

private:
    const uint32_t connecteur;
};

// STOPALLTRANSACTIONS: every launched charge told to stop.
class ASMS_Transaction_ArreterToutes : public ActionSMS_OCPP {
public:
    explicit ASMS_Transaction_ArreterToutes(GestionOCPP* ocpp) : ActionSMS_OCPP(ocpp) {}
    bool executer() override;
};

// DIS/RECONNECTION: the modem link brought down and the modem program killed, so that it
// connects again.
class ASMS_DemandeDeConnexion : public ActionSMS_OCPP {
public:
    explicit ASMS_DemandeDeConnexion(GestionOCPP* ocpp) : ActionSMS_OCPP(ocpp) {}
    bool executer() override;
};

// RESERVENOW: a reservation of the connector (0: the station) for the idTag, expiring the
// duration after the moment the command runs.
class ASMS_ReserveNow : public ActionSMS_OCPP {
public:
    ASMS_ReserveNow(GestionOCPP* ocpp, int32_t duree, std::string idTag, int32_t reservation,
                    int32_t connecteur);
    bool executer() override;

private:
    const int32_t duree;
    const std::string idTag;
    const int32_t reservation;
    const int32_t connecteur;
};

// STARTTRANSACTION: the central system's remote start of the connector for the idTag (the
// forced start takes the idTag "FORCED"); a refused start ends with "-> Rejected", after the
// line that gives its reason. As an order it waits up to ten seconds for the set-point, which
// the main loop records.
class ASMS_Transaction_Start : public ActionSMS_OCPP {
public:
    ASMS_Transaction_Start(GestionOCPP* ocpp, uint32_t connecteur, std::string idTag);
    bool executer() override;

private:
    const uint32_t connecteur;
    const std::string idTag;
};

// CHANGEAVAILABILITY: the unit made Operative (availability not 0) or Inoperative.
class ASMS_ChangeAvailability : public ActionSMS_OCPP {
public:
    ASMS_ChangeAvailability(GestionOCPP* ocpp, uint32_t connecteur, uint32_t disponibilite);
    bool executer() override;

private:
    const uint32_t connecteur;
    const uint32_t disponibilite;
};

// STOPTRANSACTION: the central system's remote stop of the transaction, looked for on every
// lane.
class ASMS_Transaction_Stop : public ActionSMS_OCPP {
public:
    ASMS_Transaction_Stop(GestionOCPP* ocpp, uint32_t transaction);
    bool executer() override;

private:
    const uint32_t transaction;
};

// CLEARCACHE: the white list (the authorisation cache) of every charge point emptied.
class ASMS_ClearCache : public ActionSMS_OCPP {
public:
    explicit ASMS_ClearCache(GestionOCPP* ocpp) : ActionSMS_OCPP(ocpp) {}
    bool executer() override;
};
