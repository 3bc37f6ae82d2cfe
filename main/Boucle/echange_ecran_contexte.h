#pragma once
// The context side of the screen exchange, once per main-loop pass: every answer the screen
// state machine reads is recomputed from the lanes, the identifier validation and the delayed
// charges, and each request of the screen side (validation, start, stop, save and cancel of a
// delayed charge) is carried out once, its answer kept until the request is withdrawn.

#include <array>
#include <string>

class ChargesDifferees;
class GestionID_Validation;
class ScreenBuffer;

void traiterEchangeEcran(ScreenBuffer& tampon, GestionID_Validation* validation,
                         ChargesDifferees& charges);

// The three numbers a validation's message carries ("C7 123 456": code 7, identifier 123,
// password 456; fewer fields leave the first ones 0).
std::array<int, 3> decouperMessageValidation(const std::string& message);
