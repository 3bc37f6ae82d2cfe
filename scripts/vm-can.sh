#!/usr/bin/env bash
# Runs one command inside a small virtual machine that has real SocketCAN, and returns its output
# and exit status. The machine boots Debian's own kernel (its package is fetched with
# `apt-get download` into a cache and never installed, so this machine's boot set-up is
# untouched) with a busybox initramfs that loads the virtio, 9p, overlay and CAN modules, mounts
# this machine's root read-only over 9p under a tmpfs overlay, shares the given folders writable
# at the same paths, creates the vcan interfaces can0 (can1... when asked), runs the command as
# root in the current folder with the caller's environment, and powers off. No network, no disk
# image. KVM when /dev/kvm is usable, TCG otherwise.
#
#   scripts/vm-can.sh [-w DIR]... [-i COUNT] [-t SECONDS] [-m MIB] [--] COMMAND [ARG...]
#     -w DIR      folder shared writable at the same path (any number; the rest is read-only,
#                 and what the command writes elsewhere is lost at power-off)
#     -i COUNT    vcan interfaces can0..can<COUNT-1> (default 1)
#     -t SECONDS  time limit of the whole machine, boot included (default 600)
#     -m MIB      memory (default 1024)
#     --check     says whether a machine can run here (status 0) or why not (status 3)
#
# The command's standard output and error come back as the caller's; its exit status is this
# script's. CAN_SIM_DIR is not passed: inside, every program uses real SocketCAN. On standard
# error the script reports "vm-can: ..." lines: the boot-to-command and total times, a time-out
# (status 124) or a machine that ended without the command's status (status 125).
# Status 3: no machine can run here (no emulator); the reason is printed.
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
shares=()
interfaces=1
limit=600
memory=1024
check=false
usage() {
  sed -n '/^#   scripts/,/^#     --check/p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
  exit 2
}
while (($#)); do
  case "$1" in
    -w) (($# >= 2)) || usage; shares+=("$(cd "$2" && pwd)"); shift 2 ;;
    -i) (($# >= 2)) && [[ "$2" =~ ^[1-9][0-9]?$ ]] || usage; interfaces=$2; shift 2 ;;
    -t) (($# >= 2)) && [[ "$2" =~ ^[1-9][0-9]*$ ]] || usage; limit=$2; shift 2 ;;
    -m) (($# >= 2)) && [[ "$2" =~ ^[1-9][0-9]*$ ]] || usage; memory=$2; shift 2 ;;
    --check) check=true; shift ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
$check || (($#)) || usage

say() { echo "vm-can: $*" >&2; }

# What can run the machine: KVM, else TCG (the same emulator, slower); nothing without it.
qemu=$(command -v qemu-system-x86_64 || true)
if [ -z "$qemu" ]; then
  say "cannot run a virtual machine: qemu-system-x86_64 is missing (Debian package qemu-system-x86)"
  exit 3
fi
# KVM needs the processor's virtualisation (kvm_intel or kvm_amd): a /dev/kvm served otherwise
# (kvm_pvm, for instance, which runs only kernels built to be its guests) cannot boot Debian's
# kernel and would spin forever in its decompressor.
if [ -r /dev/kvm ] && [ -w /dev/kvm ] && [ -d /sys/module/kvm_intel -o -d /sys/module/kvm_amd ]; then
  accel=(-accel kvm)
  accel_name=KVM
else
  accel=(-accel tcg,thread=multi -cpu max)
  if [ -e /dev/kvm ]; then
    accel_name="TCG (/dev/kvm has no kvm_intel or kvm_amd behind it)"
  else
    accel_name="TCG (no /dev/kvm)"
  fi
fi
if $check; then
  say "a machine can run here with $accel_name"
  exit 0
fi
busybox=$(command -v busybox || true)
# The initramfs has no C library: its busybox must be the static one.
if [ -z "$busybox" ] || readelf -l "$busybox" 2>/dev/null | grep -q 'program interpreter'; then
  say "a static busybox is missing (Debian package busybox-static)"
  exit 3
fi

# The kernel and the few modules the machine needs, kept per kernel version.
if [ "$(id -u)" -eq 0 ]; then
  cache=${VM_CAN_CACHE:-/var/cache/vm-can}
else
  cache=${VM_CAN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vm-can}
fi
modules=(virtio_pci 9pnet_virtio 9p overlay can-raw vcan)

kernel_package() {
  apt-cache depends --important linux-image-amd64 2>/dev/null |
    awk '$1 == "Depends:" && $2 ~ /^linux-image-/ { print $2; exit }'
}

prepare_kernel() {
  local package version work
  package=$(kernel_package)
  if [ -z "$package" ]; then
    apt-get update -qq >&2 || true
    package=$(kernel_package)
  fi
  if [ -z "$package" ]; then
    # No package list: the newest kernel already fetched serves.
    version=$(ls -1 "$cache" 2>/dev/null | sort -V | tail -n 1)
    [ -n "$version" ] && [ -f "$cache/$version/vmlinuz" ] && { echo "$version"; return; }
    say "cannot find Debian's kernel package linux-image-amd64"
    return 1
  fi
  version=${package#linux-image-}
  if [ ! -f "$cache/$version/vmlinuz" ]; then
    say "fetching $package (once)"
    mkdir -p "$cache"
    work=$(mktemp -d "$cache/.fetch-XXXXXX")
    (cd "$work" && apt-get download -q "$package" >&2 2>/dev/null) ||
      (cd "$work" && apt-get download -q "$package" >&2)
    dpkg-deb -x "$work"/*.deb "$work/tree"
    local from="$work/tree/lib/modules/$version" to="$work/kernel/lib/modules/$version"
    # Each wanted module and what it depends on, as its .modinfo section says.
    local wanted=("${modules[@]}") seen=" " name path
    while ((${#wanted[@]})); do
      name=${wanted[0]}
      wanted=("${wanted[@]:1}")
      [[ "$seen" == *" $name "* ]] && continue
      seen+="$name "
      path=$(cd "$from" && find kernel -name "$name.ko" -o -name "${name//-/_}.ko" | head -n 1)
      [ -n "$path" ] || { say "module $name is not in $package"; return 1; }
      mkdir -p "$to/$(dirname "$path")"
      cp "$from/$path" "$to/$path"
      local depends
      depends=$("$busybox" strings "$from/$path" | sed -n 's/^depends=//p' | head -n 1)
      [ -z "$depends" ] || wanted+=(${depends//,/ })
    done
    cp "$from/modules.order" "$from/modules.builtin" "$to/" 2>/dev/null || true
    "$busybox" depmod -b "$work/kernel" "$version"
    cp "$work/tree/boot/vmlinuz-$version" "$work/kernel/vmlinuz"
    rm -rf "${cache:?}/$version"
    mv "$work/kernel" "$cache/$version"
    rm -rf "$work"
  fi
  echo "$version"
}

version=$(prepare_kernel)
kernel_dir="$cache/$version"

run=$(mktemp -d /tmp/vm-can-XXXXXX)
trap 'rm -rf "$run"' EXIT
xchg="$run/xchg"
mkdir -p "$xchg" "$run/initramfs"

# The guest's first program: busybox's shell, before the host's root is there.
cat > "$run/initramfs/init" <<'INIT'
#!/bin/busybox sh
/bin/busybox mkdir -p /proc /sys /dev /lower /rw /newroot /xchg /sbin /usr/bin /usr/sbin
/bin/busybox --install -s
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
fail() { echo "vm-can (guest): $*" > /dev/ttyS1; reboot -f; }
modprobe -a virtio_pci 9pnet_virtio 9p overlay can-raw vcan || fail "modules"
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000,cache=none xchg /xchg || fail "exchange folder"
. /xchg/vm.conf
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000,cache=loose,ro root /lower || fail "host root"
mount -t tmpfs -o mode=0755 tmpfs /rw
mkdir -p /rw/upper /rw/work
mount -t overlay -o lowerdir=/lower,upperdir=/rw/upper,workdir=/rw/work overlay /newroot || fail "overlay"
mount -t proc proc /newroot/proc
mount -t sysfs sysfs /newroot/sys
mount -t devtmpfs devtmpfs /newroot/dev
mkdir -p /newroot/dev/pts /newroot/dev/shm
mount -t devpts devpts /newroot/dev/pts
mount -t tmpfs tmpfs /newroot/dev/shm
mount -t tmpfs -o mode=1777 tmpfs /newroot/tmp
mount -t tmpfs -o mode=0755 tmpfs /newroot/run
# The shared folders last, so that a folder under /tmp or /run (a fresh clone, say) is not
# hidden by the guest's own tmpfs there.
i=0
for share in $SHARES; do
  mkdir -p "/newroot$share"
  mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000,cache=none "share$i" "/newroot$share" ||
    fail "share $share"
  i=$((i + 1))
done
mkdir -p /newroot/run/vm-can
mount --bind /xchg /newroot/run/vm-can
stty -F /dev/ttyS0 raw -echo
stty -F /dev/ttyS1 raw -echo
chroot /newroot ip link set lo up
n=0
while [ "$n" -lt "$INTERFACES" ]; do
  chroot /newroot ip link add dev "can$n" type vcan && chroot /newroot ip link set "can$n" up ||
    fail "vcan can$n"
  n=$((n + 1))
done
: > /xchg/started
# Standard output through a pipe, as on the host under a test runner (no terminal colours).
chroot /newroot /bin/sh /run/vm-can/command.sh < /dev/null 2> /dev/ttyS1 | cat > /dev/ttyS0
sync
echo 0 > /proc/sys/kernel/printk
reboot -f
INIT
chmod +x "$run/initramfs/init"
mkdir -p "$run/initramfs/bin" "$run/initramfs/lib/modules"
cp "$busybox" "$run/initramfs/bin/busybox"
cp -r "$kernel_dir/lib/modules/$version" "$run/initramfs/lib/modules/"
(cd "$run/initramfs" && find . | "$busybox" cpio -o -H newc 2>/dev/null) > "$run/initramfs.cpio"

# The command, in the caller's folder and environment (less CAN_SIM_DIR and the shell's own).
{
  echo "SHARES='${shares[*]}'"
  echo "INTERFACES=$interfaces"
} > "$xchg/vm.conf"
{
  export -p | grep -v -E '^declare -x (CAN_SIM_DIR|SHLVL|OLDPWD|PWD|_)(=|$)' | sed 's/^declare -x /export /'
  printf 'cd %q || exit 126\n' "$PWD"
  printf '%q ' "$@"
  printf '\necho $? > /run/vm-can/status\n'
} > "$xchg/command.sh"

virtfs=(-virtfs "local,path=/,mount_tag=root,security_model=none,readonly=on,multidevs=remap"
        -virtfs "local,path=$xchg,mount_tag=xchg,security_model=none")
for i in "${!shares[@]}"; do
  virtfs+=(-virtfs "local,path=${shares[$i]},mount_tag=share$i,security_model=none,multidevs=remap")
done

cpus=$(nproc)
((cpus > 4)) && cpus=4
# The two serial ports carry the command's standard output and error (with the kernel's
# console) through pipes: a file chardev reopens /dev/fd/N with an offset of its own, which
# would overwrite what this script writes to the same file.
# The emulator's one warning about SeaBIOS's serial console setting is dropped there.
exec {out}> >(cat)
copiers=($!)
exec {err}> >(grep --line-buffered -v 'name=etc/sercon-port' >&2)
copiers+=($!)
start=$(date +%s.%N)
set +e
timeout --kill-after=10 "$limit" "$qemu" "${accel[@]}" -machine q35 -smp "$cpus" -m "$memory" \
  -nodefaults -no-user-config -nographic -no-reboot -nic none \
  -fw_cfg name=etc/sercon-port,string=0 \
  -kernel "$kernel_dir/vmlinuz" -initrd "$run/initramfs.cpio" \
  -append "console=ttyS1 quiet loglevel=3 panic=-1 rdinit=/init" \
  -chardev "file,id=out,path=/dev/fd/$out" -serial chardev:out \
  -chardev "file,id=err,path=/dev/fd/$err" -serial chardev:err \
  "${virtfs[@]}" < /dev/null 2>&$err
machine=$?
set -e
exec {out}>&- {err}>&-
wait "${copiers[@]}" || true  # grep -v ends with 1 when it had nothing to copy
end=$(date +%s.%N)

if [ "$machine" -eq 124 ] || [ "$machine" -eq 137 ]; then
  say "time limit of $limit s reached: the machine was stopped"
  exit 124
fi
if [ ! -f "$xchg/status" ]; then
  say "the machine ($accel_name) ended (status $machine) without the command's status"
  exit 125
fi
started=$(stat -c %.9Y "$xchg/started")
awk -v s="$start" -v b="$started" -v e="$end" -v a="$accel_name" \
  'BEGIN { printf "vm-can: %s, boot to command %.1f s, total %.1f s\n", a, b - s, e - s }' >&2
exit "$(cat "$xchg/status")"
