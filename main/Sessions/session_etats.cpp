/*
 * Implements the four states of a session's machine. Each entry logs the session reference with
 * the state's text. Each executer polls the session's flags and moves the machine on by one state:
 * from waiting for the opening, to waiting for the charge to run, to waiting for its end, to a
 * final state with no step of its own. The step the charge reached is stored with
 * changerEtapeNotifiee as the machine passes it.
 */
#include "Sessions/session_etats.h"

#include "Sessions/session.h"
#include "common/log.h"

#include <iostream>

namespace {

// Reads the reference from the set-point server at the moment of the entry and logs it under the
// session's tag at info level.
void journaliserEntree(Session* session, const char* texte)
{
    journaliser(session->get_tag(), NIVEAU_INFO,
                "Session reference (" + session->get_referenceSession() + ") " + texte);
}

}  // namespace

// Gives each state class one function-local static instance, created on first use and shared by
// every session's machine; estDansEtat compares the current state with that pointer.
#define SESSION_INSTANCE(Nom)                                                                  \
    Nom* Nom::instance()                                                                       \
    {                                                                                          \
        static Nom etat;                                                                       \
        return &etat;                                                                          \
    }
SESSION_INSTANCE(FSM_Session__MAIN__ATTENTE_OUVERTURE)
SESSION_INSTANCE(FSM_Session__MAIN__ATTENTE_LANCEE)
SESSION_INSTANCE(FSM_Session__MAIN__LANCEE)
SESSION_INSTANCE(FSM_Session__MAIN__TERMINEE_ATTENTE_SUPPR)
#undef SESSION_INSTANCE

void FSM_Session__MAIN__ATTENTE_OUVERTURE::entrer(Session* session)
{
    journaliserEntree(session, "etat: attente ouverture");
}

void FSM_Session__MAIN__ATTENTE_OUVERTURE::executer(Session* session)
{
    // Polled at each step; once the session is open the machine changes state, and
    // ATTENTE_LANCEE's executer first runs at the next update.
    if (session->estOuverte())
        session->get_machineEtats()->changer_etat(FSM_Session__MAIN__ATTENTE_LANCEE::instance());
}

void FSM_Session__MAIN__ATTENTE_LANCEE::entrer(Session* session)
{
    journaliserEntree(session, "etat: attente charge lancée");
}

void FSM_Session__MAIN__ATTENTE_LANCEE::executer(Session* session)
{
    // The running step is stored before the change, so the entry log of LANCEE follows it; an end
    // already notified is seen only at the next step, in LANCEE.
    if (session->chargeNotifieeLancee()) {
        session->changerEtapeNotifiee(ETAPE_CHARGE_LANCEE);
        session->get_machineEtats()->changer_etat(FSM_Session__MAIN__LANCEE::instance());
    }
}

void FSM_Session__MAIN__LANCEE::entrer(Session* session)
{
    journaliserEntree(session, "etat: charge lancée");
}

void FSM_Session__MAIN__LANCEE::executer(Session* session)
{
    if (session->chargeNotifieeTerminee()) {
        // Here the order is reversed: the final state's entry log comes before
        // ETAPE_CHARGE_TERMINEE is stored.
        session->get_machineEtats()->changer_etat(FSM_Session__MAIN__TERMINEE_ATTENTE_SUPPR::instance());
        session->changerEtapeNotifiee(ETAPE_CHARGE_TERMINEE);
    }
}

void FSM_Session__MAIN__TERMINEE_ATTENTE_SUPPR::entrer(Session* session)
{
    journaliserEntree(session, "etat: charge terminée, attente fermeture");
}

// Polls nothing.
void FSM_Session__MAIN__TERMINEE_ATTENTE_SUPPR::executer(Session*) {}
