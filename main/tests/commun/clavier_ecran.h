#pragma once
// Where the identification page of the sample's screens (800x480, landscape) takes touches when
// codes are enabled: the keypad's keys, its erase key, the code's validation and the back
// button. The scenarios under Xvfb touch there; the offscreen screen tests check that each point
// lands on its key.

namespace clavier_ecran {

struct Point {
    int x;
    int y;
};

// The keypad's rows, in order; "effacer" ends the last one.
inline constexpr const char* LIGNES[] = {"123456", "7890AB", "CDEF"};
// The centre of the first key, and from one key to the next (66x56 keys, 8 apart).
inline constexpr Point PREMIERE{367, 204};
inline constexpr int PAS_X = 74;
inline constexpr int PAS_Y = 64;

// The centre of the key of that character ('0'-'9', 'A'-'F'); {0, 0} for any other.
constexpr Point touche(char c)
{
    for (int ligne = 0; ligne < 3; ++ligne)
        for (int colonne = 0; LIGNES[ligne][colonne] != '\0'; ++colonne)
            if (LIGNES[ligne][colonne] == c)
                return {PREMIERE.x + colonne * PAS_X, PREMIERE.y + ligne * PAS_Y};
    return {0, 0};
}

inline constexpr Point effacer{PREMIERE.x + 4 * PAS_X + 37, PREMIERE.y + 2 * PAS_Y};
inline constexpr Point valider{170, 300};
inline constexpr Point retour{170, 364};

}  // namespace clavier_ecran
