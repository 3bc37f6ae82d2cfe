#pragma once
// The screen side of the screen exchange, once per main-loop pass after the context side: the
// answers of the buffer go to the screen state machine's inputs, its requests into the buffer,
// with the request/answer handshakes closed on its side; the emergency-stop, door and D1 states
// reach it too; and while it waits for a badge, the board's badge reader is commanded and the
// badge read becomes the session's identifier.

class GestionCAN;
class MEG;
class ScreenBuffer;

// The CAN manager may be absent (then the reader is not commanded).
void actualiserMEG(ScreenBuffer& tampon, MEG& meg, GestionCAN* can);
