#!/bin/sh
# Recording stand-in for the station's firmware installer, which watches /tarn/update/ under the
# station root given as its argument. Once install_ready holds "1" it records, in installeur.log
# beside itself, "install_ready: " and that content, then the files it found (one "name digest"
# line per archive, the digest read from its .md5 file), removes install_ready, then writes each
# line of installeur.script beside itself (default: "inProgress" then "succeed") to
# install_result as that file's last line, a pause apart (0.3 s, or INSTALLEUR_PAUSE), and ends. Without a "1" within 60 s it ends with 1.
racine="$1"
ici="$(dirname "$0")"
depot="$racine/tarn/update"
pause="${INSTALLEUR_PAUSE:-0.3}"
n=0
while [ "$(cat "$depot/install_ready" 2>/dev/null)" != "1" ]; do
    n=$((n + 1))
    [ "$n" -gt 600 ] && exit 1
    sleep 0.1
done
echo "install_ready: $(cat "$depot/install_ready")" >> "$ici/installeur.log"
for archive in "$depot"/*.zip; do
    [ -f "$archive" ] || continue
    base="${archive%.zip}"
    echo "$(basename "$archive") $(cat "$base.md5" 2>/dev/null)" >> "$ici/installeur.log"
done
rm -f "$depot/install_ready"
if [ -f "$ici/installeur.script" ]; then
    etapes="$(cat "$ici/installeur.script")"
else
    etapes="inProgress
succeed"
fi
echo "$etapes" | while read -r etape; do
    sleep "$pause"
    echo "$etape" >> "$depot/install_result"
done
