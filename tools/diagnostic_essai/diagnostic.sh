#!/bin/sh
# Stand-in for the station's diagnostics script (/home/root/diagnostic.sh), which tests install
# under a station root. Without argument it packs the files of $STATION_ROOT/home/root/logs (an
# empty archive when there are none) into $STATION_ROOT/home/root/diagnostic/diagnostic.zip and
# ends with 0; with "--clean" it removes $STATION_ROOT/home/root/diagnostic and ends with 0.
# Each run appends its arguments as one line ("(none)" without) to diagnostic.sh.log beside
# itself, and each archive it makes is copied to diagnostic.zip.copie beside itself. A file
# diagnostic.sh.statut beside it gives another exit status to end with.
ici="$(dirname "$0")"
echo "${*:-(none)}" >> "$ici/diagnostic.sh.log"
dossier="$STATION_ROOT/home/root/diagnostic"
if [ "$1" = "--clean" ]; then
    rm -rf "$dossier" || exit 1
else
    mkdir -p "$dossier" "$STATION_ROOT/home/root/logs" || exit 1
    (cd "$STATION_ROOT/home/root/logs" && tar -czf "$dossier/diagnostic.zip" .) || exit 1
    cp "$dossier/diagnostic.zip" "$ici/diagnostic.zip.copie" || exit 1
fi
[ -f "$ici/diagnostic.sh.statut" ] && exit "$(cat "$ici/diagnostic.sh.statut")"
exit 0
