#pragma once
// The session of one connector: the record of one user's charging session, embedded in the
// connector for its whole life. Each connector kind embeds the session of its kind.
//
// Here stand the session's identity, its open and close-request flags, its grid phase and its
// set-point server record, which the station model reads and drives; the opening, the link to
// the energy-management service and the state machine complete it.

#include "Sessions/evse.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <string>

class Session : public QObject {
    Q_OBJECT
public:
    ~Session() override;

    // One periodic pass, run by the station model once per update.
    void actualiser();
    // Raises the close-request flag; the next pass stops the session.
    void demanderFermeture() { fermetureDemandee = true; }

    bool estOuverte() const { return ouverte; }
    bool estFermee() const { return !ouverte; }
    bool estFermetureDemandee() const { return fermetureDemandee; }
    int get_idConnecteur() const { return idConnecteur; }
    std::string get_tag() const { return tag; }
    ServeurEVSE* get_serveurEVSE() const { return serveur.get(); }
    int get_phaseReseau() const { return phaseReseau; }
    void set_phaseReseau(int phase) { phaseReseau = phase; }

    virtual bool estAC() const { return false; }
    virtual bool estDC() const { return false; }

protected:
    Session(int idConnecteur, const AdresseEVSE& adresse);

private:
    const std::string tag = "SESSION";
    std::atomic<bool> ouverte{false};
    const int idConnecteur;
    std::atomic<bool> fermetureDemandee{false};
    std::atomic<int> phaseReseau{3};
    std::unique_ptr<ServeurEVSE> serveur;
};

class Session_AC : public Session {
    Q_OBJECT
public:
    bool estAC() const override { return true; }

protected:
    using Session::Session;
};

class Session_DC : public Session {
    Q_OBJECT
public:
    bool estDC() const override { return true; }

protected:
    using Session::Session;
};

class Session_AC_MD3 : public Session_AC {
    Q_OBJECT
public:
    Session_AC_MD3(unsigned idConnecteur, AdresseEVSE adresse);
};

class Session_AC_EF : public Session_AC {
    Q_OBJECT
public:
    Session_AC_EF(unsigned idConnecteur, AdresseEVSE adresse);
};

class Session_DC_Chademo : public Session_DC {
    Q_OBJECT
public:
    Session_DC_Chademo(unsigned idConnecteur, AdresseEVSE adresse);
};

class Session_DC_Combo : public Session_DC {
    Q_OBJECT
public:
    Session_DC_Combo(unsigned idConnecteur, AdresseEVSE adresse);
};
