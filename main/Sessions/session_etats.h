#pragma once
// The four states of a session's machine, from the opening to the end of the charge. Each entry
// logs "Session reference (<ref>) etat: ..."; none has an exit action.

#include "Setup/FSM/fsm_machine.h"

class Session;

#define SESSION_ETAT(Nom)                                                                      \
    class Nom : public FSM_Etat<Session> {                                                     \
    public:                                                                                    \
        static Nom* instance();                                                                \
        void entrer(Session* session) override;                                                \
        void executer(Session* session) override;                                              \
    };

// Waits for the session to open.
SESSION_ETAT(FSM_Session__MAIN__ATTENTE_OUVERTURE)
// Waits for the charge sequence to report the charge running.
SESSION_ETAT(FSM_Session__MAIN__ATTENTE_LANCEE)
// Waits for the end of the charge.
SESSION_ETAT(FSM_Session__MAIN__LANCEE)
// Left only by the session's reset.
SESSION_ETAT(FSM_Session__MAIN__TERMINEE_ATTENTE_SUPPR)

#undef SESSION_ETAT
