#!/usr/bin/env bash
# Fills a station root with a sample station: station information, interface set-up with the
# three charge points that the product model builds (10 and 20: the two sides of the AC board,
# each an EF socket and a mode-3 socket; 30: CHAdeMO and CCS Combo on the DC board), power
# files, grid parameters, screen rotation, the screens, and a watchdog device file.
#   scripts/station-sample.sh <root>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(dirname "$here")"
root="${1:?usage: station-sample.sh <root>}"

mkdir -p "$root/home/root" "$root/dev" "$root/etc/quenvarutils" \
         "$root/opt/Orvanta-v2-2-Kelmo-a2/qml/Orvanta-v2-2-Kelmo-a2"
cp "$top"/main/qml/Orvanta-v2-2-Kelmo-a2/*.qml "$root/opt/Orvanta-v2-2-Kelmo-a2/qml/Orvanta-v2-2-Kelmo-a2/"

# The station information holds the one-time-code keys: readable by its owner only.
( umask 077; cat > "$root/home/root/BornePrincipale.txt" <<'INFO'
# Sample station
identity
DEMO-ST-0001
url_OCPP
http://127.0.0.1:8180/ocpp
chargePointVendor
Demo
chargePointModel
Demo-AC-22
chargePointSerialNumber
SN-0001
INFO
)
cat > "$root/home/root/setup.xml" <<'SETUP'
<?xml version="1.0" encoding="UTF-8"?>
<borne>
    <ihm>
        <identification>
            <badge>
                <enable>true</enable>
                <validation>
                    <serveur>true</serveur>
                    <locale>false</locale>
                    <tout>false</tout>
                </validation>
            </badge>
        </identification>
        <traduction>
            <enable>false</enable>
            <veille>false</veille>
        </traduction>
        <connectivite>
            <OCPP>
                <portEcoute>8080</portEcoute>
                <urlServeur/>
                <version>1.6</version>
                <protocole>SOAP</protocole>
                <compression>false</compression>
                <securite>false</securite>
            </OCPP>
        </connectivite>
    </ihm>
    <PDC numero="10" uuid="pdc-ac">
        <connecteur numero="11" uuid="c11" alias="EF">
            <energie pMin="0" pMax="3700" cMax="16" phases="1"/>
        </connecteur>
        <connecteur numero="12" uuid="c12" alias="T2">
            <energie pMin="0" pMax="22000" cMax="32" phases="3"/>
        </connecteur>
        <OCPP>
            <coordonnees identity="DEMO-AC">
                <chargePoint vendor="Demo" model="AC22" serialNumber="SN-AC" boxSerialNumber="BOX-AC"/>
            </coordonnees>
            <meter type="MID" serialNumber="M-AC" valueSampleInterval="60"/>
        </OCPP>
    </PDC>
    <PDC numero="20" uuid="pdc-ac2">
        <connecteur numero="21" uuid="c21" alias="EF">
            <energie pMin="0" pMax="3700" cMax="16" phases="1"/>
        </connecteur>
        <connecteur numero="22" uuid="c22" alias="T2">
            <energie pMin="0" pMax="22000" cMax="32" phases="3"/>
        </connecteur>
        <OCPP>
            <coordonnees identity="DEMO-AC2">
                <chargePoint vendor="Demo" model="AC22" serialNumber="SN-AC2" boxSerialNumber="BOX-AC2"/>
            </coordonnees>
            <meter type="MID" serialNumber="M-AC2" valueSampleInterval="60"/>
        </OCPP>
    </PDC>
    <PDC numero="30" uuid="pdc-dc">
        <connecteur numero="31" uuid="c31" alias="CHAdeMO">
            <energie pMin="0" pMax="50000" cMax="125" phases="3"/>
        </connecteur>
        <connecteur numero="32" uuid="c32" alias="Combo">
            <energie pMin="0" pMax="45000" cMax="125" phases="3"/>
        </connecteur>
        <OCPP>
            <coordonnees identity="DEMO-DC">
                <chargePoint vendor="Demo" model="DC50" serialNumber="SN-DC" boxSerialNumber="BOX-DC"/>
            </coordonnees>
            <meter type="MID" serialNumber="M-DC" valueSampleInterval="60"/>
        </OCPP>
    </PDC>
</borne>
SETUP
printf '36000' > "$root/home/root/ConfigPuissance.txt"
printf '43000' > "$root/home/root/ConfigPuissanceAC.txt"
printf 'max_current=63\nEF_min_current=6\nEF_max_current=16\nMODE3_min_current=6\nMODE3_max_current=32\n' \
  > "$root/etc/quenvarutils/grid.conf"
printf '0\n' > "$root/home/root/screen_orientation.txt"
: > "$root/dev/watchdog"
# The station's logo on the screens' top bar: a one-pixel picture.
printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\nIDATx\x9c\x63\0\x01\0\0\x05\0\x01\r\n-\xb4\0\0\0\0IEND\xaeB`\x82' \
  > "$root/home/root/logo.png"
