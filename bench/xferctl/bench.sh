#!/usr/bin/env bash
# Throughput and CPU of xferctl against the curl command-line tool on the same files, in the same
# run: a 200 MB FTP download and upload through a vsftpd started on a free loopback port, and a
# 200 MB HTTP download from python3 -m http.server. Run by hand (never by CI):
#   bench/xferctl/bench.sh [size-in-MB] [rounds]
# Files live in /dev/shm when it exists, so that the disk does not set the pace. Each figure is
# the best of the rounds; CPU is user + system time of the client process.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../.." && pwd)"
taille_mo="${1:-200}"
tours="${2:-5}"

command -v curl >/dev/null || { echo "bench: the curl command-line tool is needed (apt-get install curl)"; exit 1; }
bash "$top/scripts/build.sh" "$top/build/bench" -DCMAKE_BUILD_TYPE=Release -DSTATION_TESTS=OFF >/dev/null
xferctl="$top/build/bench/xferctl/xferctl"

base="/dev/shm"; [ -d "$base" ] || base="${TMPDIR:-/tmp}"
dir="$(mktemp -d "$base/xferctl-bench-XXXXXX")"
pids=()
nettoyer() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$dir"; }
trap nettoyer EXIT

mkdir -p "$dir/vide" "$dir/racine/pub" "$dir/local"
chmod 755 "$dir" "$dir/vide" "$dir/racine"; chmod 777 "$dir/racine/pub"
head -c "$((taille_mo * 1024 * 1024))" /dev/urandom > "$dir/racine/pub/gros.bin"
chmod 644 "$dir/racine/pub/gros.bin"
cp "$dir/racine/pub/gros.bin" "$dir/local/envoi.bin"

port_libre() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
attendre() { for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0; sleep 0.05; done; echo "bench: nothing listens on $1"; exit 1; }

ftp=$(port_libre)
cat > "$dir/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$ftp
background=NO
anonymous_enable=YES
local_enable=NO
write_enable=YES
anon_upload_enable=YES
anon_other_write_enable=YES
anon_root=$dir/racine
secure_chroot_dir=$dir/vide
ftp_username=ftp
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
pasv_address=127.0.0.1
xferlog_enable=NO
syslog_enable=NO
vsftpd_log_file=$dir/vsftpd.log
CONF
/usr/sbin/vsftpd "$dir/vsftpd.conf" </dev/null >/dev/null 2>&1 & pids+=($!)
http=$(port_libre)
/usr/bin/python3 -m http.server "$http" --bind 127.0.0.1 --directory "$dir/racine/pub" </dev/null >/dev/null 2>&1 & pids+=($!)
attendre "$ftp"; attendre "$http"

url_ftp="ftp://anonymous:bench@127.0.0.1:$ftp"
url_http="http://127.0.0.1:$http"

# Runs a command; prints "seconds cpu-seconds" and checks that it succeeded.
mesurer() {
  /usr/bin/time -o "$dir/temps" -f "%e %U %S" "$@" >/dev/null 2>&1 || { echo "bench: failed: $*" >&2; exit 1; }
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$dir/temps"
}

verifier() { cmp -s "$1" "$dir/racine/pub/gros.bin" || { echo "bench: $1 differs" >&2; exit 1; }; }

declare -A meilleur_t meilleur_c
garder() {  # key, "seconds cpu"
  read -r t c <<<"$2"
  if [ -z "${meilleur_t[$1]:-}" ] || awk "BEGIN{exit !($t < ${meilleur_t[$1]})}"; then
    meilleur_t[$1]=$t; meilleur_c[$1]=$c
  fi
}

for _ in $(seq "$tours"); do
  rm -f "$dir/local/dl.bin"; garder "ftp-dl xferctl" "$(mesurer "$xferctl" -b -d "$url_ftp/pub/gros.bin" "$dir/local/dl.bin")"; verifier "$dir/local/dl.bin"
  rm -f "$dir/local/dl.bin"; garder "ftp-dl curl" "$(mesurer curl -sS -o "$dir/local/dl.bin" "$url_ftp/pub/gros.bin")"; verifier "$dir/local/dl.bin"
  rm -f "$dir/racine/pub/envoi.bin"; garder "ftp-up xferctl" "$(mesurer "$xferctl" -b -u "$dir/local/envoi.bin" "$url_ftp/pub/")"
  cmp -s "$dir/racine/pub/envoi.bin" "$dir/local/envoi.bin" || { echo "bench: upload differs" >&2; exit 1; }
  rm -f "$dir/racine/pub/envoi.bin"; garder "ftp-up curl" "$(mesurer curl -sS -T "$dir/local/envoi.bin" "$url_ftp/pub/")"
  rm -f "$dir/local/dl.bin"; garder "http-dl xferctl" "$(mesurer "$xferctl" -b -d "$url_http/gros.bin" "$dir/local/dl.bin")"; verifier "$dir/local/dl.bin"
  rm -f "$dir/local/dl.bin"; garder "http-dl curl" "$(mesurer curl -sS -o "$dir/local/dl.bin" "$url_http/gros.bin")"; verifier "$dir/local/dl.bin"
done

printf "%s MB, best of %s rounds\n" "$taille_mo" "$tours"
printf "%-8s %-8s %10s %10s %10s %16s\n" case client seconds "MB/s" "cpu s" "time vs curl"
for cas in ftp-dl ftp-up http-dl; do
  for client in xferctl curl; do
    t=${meilleur_t["$cas $client"]}; c=${meilleur_c["$cas $client"]}
    rapport=$(awk "BEGIN{printf \"%+.0f %%\", 100 * ($t / ${meilleur_t["$cas curl"]} - 1)}")
    printf "%-8s %-8s %10s %10.0f %10s %16s\n" "$cas" "$client" "$t" "$(awk "BEGIN{print $taille_mo / $t}")" "$c" "$rapport"
  done
done
