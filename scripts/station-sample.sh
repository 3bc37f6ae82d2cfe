#!/usr/bin/env bash
# Fills a station root with a sample station: station information, interface set-up, power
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
</borne>
SETUP
printf '36000' > "$root/home/root/ConfigPuissance.txt"
printf '43000' > "$root/home/root/ConfigPuissanceAC.txt"
printf 'max_current=63\nEF_min_current=6\nEF_max_current=16\nMODE3_min_current=6\nMODE3_max_current=32\n' \
  > "$root/etc/quenvarutils/grid.conf"
printf '0\n' > "$root/home/root/screen_orientation.txt"
: > "$root/dev/watchdog"
