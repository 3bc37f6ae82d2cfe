#!/usr/bin/python3
"""Test oracle: encodes SMS command messages as the station lays them out.

Written apart from the program's decoder and with the standard library only: the CRC-32 is
zlib.crc32 and the byte swap is struct's, so a test that decodes what this encodes checks the
program against an independent reading of the format.

Takes one JSON object per command-line argument (or, with no argument, one per line on standard
input) and writes one line per object:
    <280 hexadecimal characters> <standard CRC-32 in hex> <envelope CRC field in hex> <d>
where d is the number of data bits that the CRC-32 covers (255 + the declared sizes).

Fields of an object (all optional but "type"):
    type               message type written in the envelope and in the data header
    type_enveloppe     envelope type, when it must differ from "type"
    type_entete        data-header type, when it must differ from "type"
    variables          list of variables, each a text of 7-bit characters, or {"bits": "0101..."}
    tailles            the six declared sizes VAR1..VAR6 (fewer are padded with 0); by default
                       each variable's own length in bits
    taille_donnees     value of the envelope's data-size field (default 0)
    reserves_a_un      true: every reserved bit (envelope and header) is 1
    crc_xor            value XORed into the envelope's CRC field (to corrupt it)
    majuscules         true: upper-case hexadecimal digits
"""

import json
import struct
import sys
import zlib

BITS_ENVELOPPE = 97
BITS_DONNEES = 1023
BITS_ENTETE = 255
BITS_VARIABLES = 768


def champ(valeur, largeur):
    """The value as `largeur` bits, most significant first."""
    if valeur < 0 or valeur >= (1 << largeur):
        raise ValueError(f"{valeur} does not fit in {largeur} bits")
    return [(valeur >> (largeur - 1 - i)) & 1 for i in range(largeur)]


def bits_texte(texte):
    bits = []
    for c in texte:
        code = ord(c)
        if code > 127:
            raise ValueError(f"character {c!r} is not a 7-bit character")
        bits += champ(code, 7)
    return bits


def bits_variable(variable):
    if isinstance(variable, str):
        return bits_texte(variable)
    return [1 if b == "1" else 0 for b in variable["bits"]]


def crc_standard(bits):
    """zlib's CRC-32 of the bits packed with zero bits in front up to a whole byte."""
    devant = (8 - len(bits) % 8) % 8
    tous = [0] * devant + bits
    octets = bytes(
        int("".join(str(b) for b in tous[i:i + 8]), 2) for i in range(0, len(tous), 8))
    return zlib.crc32(octets) & 0xFFFFFFFF


def encoder(objet):
    type_commun = objet["type"]
    type_env = objet.get("type_enveloppe", type_commun)
    type_ent = objet.get("type_entete", type_commun)
    variables = [bits_variable(v) for v in objet.get("variables", [])]
    tailles = list(objet.get("tailles", [len(v) for v in variables]))
    tailles += [0] * (6 - len(tailles))
    reserve = 1 if objet.get("reserves_a_un") else 0

    # Data part: header, then the variables, variable k from the sum of the sizes before it.
    donnees = champ(type_ent, 10) + [reserve] * 2
    for t in tailles:
        donnees += champ(t, 10)
    donnees += [reserve] * (BITS_ENTETE - len(donnees))
    zone = [0] * BITS_VARIABLES
    debut = 0
    for k, t in enumerate(tailles):
        contenu = variables[k] if k < len(variables) else []
        for i in range(t):
            if debut + i < BITS_VARIABLES:
                zone[debut + i] = contenu[i] if i < len(contenu) else 0
        debut += t
    donnees += zone
    assert len(donnees) == BITS_DONNEES

    d = min(BITS_ENTETE + sum(tailles), BITS_DONNEES)
    crc = crc_standard(donnees[:d])
    # The envelope carries the CRC-32 least significant byte first.
    crc_enveloppe = struct.unpack(">I", struct.pack("<I", crc))[0]
    crc_enveloppe ^= objet.get("crc_xor", 0)

    enveloppe = (champ(objet.get("taille_donnees", 0), 10) + champ(crc_enveloppe, 32) +
                 champ(type_env, 10) + [reserve] * 45)
    assert len(enveloppe) == BITS_ENVELOPPE

    message = enveloppe + donnees
    chiffres = "0123456789ABCDEF" if objet.get("majuscules") else "0123456789abcdef"
    hexa = "".join(
        chiffres[int("".join(str(b) for b in message[i:i + 4]), 2)]
        for i in range(0, len(message), 4))
    assert len(hexa) == 280
    return f"{hexa} {crc:08x} {crc_enveloppe:08x} {BITS_ENTETE + sum(tailles)}"


USAGE = """usage: sms_encoder.py ['{"type":102,"variables":["DEMO-ST-0001"]}' ...]
       sms_encoder.py < objects.jsonl
       sms_encoder.py -h | --help"""


def main():
    arguments = sys.argv[1:]
    if "-h" in arguments or "--help" in arguments:
        print(USAGE + "\n" + __doc__)
        return 0
    objets = arguments if arguments else sys.stdin
    for ligne in objets:
        ligne = ligne.strip()
        if not ligne:
            continue
        try:
            objet = json.loads(ligne)
            if not isinstance(objet, dict) or "type" not in objet:
                raise ValueError('a JSON object with at least "type" is expected')
            print(encoder(objet))
        except (ValueError, TypeError, KeyError) as erreur:
            print(f"sms_encoder.py: {ligne}: {erreur}\n{USAGE}", file=sys.stderr)
            return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
