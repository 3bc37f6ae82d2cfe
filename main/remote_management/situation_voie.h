#pragma once
// What the power limit of a lane's connector depends on besides the profiles, and the station
// clock's time in the profiles' form.

#include "remote_management/limite_connecteur.h"

class Connecteur;
class VoieDeCharge;

// The station model's connector of the lane; none when the model has none.
Connecteur* connecteurDeVoie(const VoieDeCharge& voie);
// A connector's phases and set-up pMax.
SituationConnecteur situationConnecteur(Connecteur& connecteur);
// The transaction of the charge running on the lane, paused included; none when none runs.
std::optional<int32_t> transactionEnCours(VoieDeCharge& voie);
// Its connector's, and while it charges (paused included) its transaction and how long the
// charge has run.
SituationConnecteur situationVoie(VoieDeCharge& voie);
// Now on the station clock, seconds since 1970.
Instant instantStation();
