#!/usr/bin/env bash
# The Debian root file system of the machine tier's systemd scenario: bookworm with systemd,
# udev and util-linux (hwclock), bootstrapped by mmdebstrap from the Debian archive, as an ext4
# disk image that QEMU boots with the host's kernel and initrd (root=/dev/vda). Nothing of the
# build is in it: each boot brings what it tests on a second disk, /dev/vdb, a tar archive that
# the image's tks-payload.service unpacks into /run/tks and runs (run.sh) once the system is
# up, with its output on the serial console.
#
# The image is made once and kept in TKS_MACHINE_CACHE (default
# ${XDG_CACHE_HOME:-$HOME/.cache}/ticksmith-machine), named by a hash of this script, so that a
# change here makes a new one and an unchanged script reuses it. The root file system is
# bootstrapped as root, or in a user namespace otherwise (mmdebstrap's unshare mode), and turned
# into the image by mke2fs -d, in the same namespace, so the files keep their owners either way.
#
#   bash tests/machine/rootfs_make.sh      # prints the image's path
# Exit status 77 (with one line on standard error): the image cannot be made here.
set -euo pipefail
umask 022

skip() { echo "$*" >&2; exit 77; }

script=$(readlink -f "$0")
key=$(sha256sum "$script" | cut -c1-16)
cache=${TKS_MACHINE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ticksmith-machine}
image="$cache/rootfs-bookworm-$key.img"
if [ -s "$image" ]; then
  echo "$image"
  exit 0
fi

command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed"
command -v mke2fs >/dev/null || skip "mke2fs (e2fsprogs) is not installed"
mkdir -p "$cache"
# Images of earlier versions of this script go.
find "$cache" -maxdepth 1 \( -name 'rootfs-bookworm-*.img' -o -name 'rootfs-*.log' \) ! -name "${image##*/}" \
  ! -name "rootfs-$key.log" -delete

# As root the tree belongs to root; in a user namespace to the user's subordinate ids, which
# appear as root again inside one (unshare --map-auto), where mke2fs then reads it.
if [ "$(id -u)" -eq 0 ]; then
  mode=root
  as_root() { "$@"; }
else
  mode=unshare
  as_root() { unshare --map-auto --map-root-user "$@"; }
fi
log="$cache/rootfs-$key.log"
partial="$image.partial"
rm -f "$partial"

# The unit that runs a boot's payload. Type=simple: the boot does not wait for it, so
# "systemctl is-system-running --wait" inside it sees the boot end.
payload_unit='[Unit]
Description=Machine tier: the payload of the second disk
ConditionPathExists=/dev/vdb
After=local-fs.target

[Service]
Type=simple
ExecStart=/bin/sh -c "mkdir -p /run/tks && tar -xf /dev/vdb -C /run/tks && exec /bin/sh /run/tks/run.sh"
StandardOutput=journal+console
StandardError=journal+console

[Install]
WantedBy=multi-user.target'

# The machine's clock is the reference here: the archive's Release files may look expired or
# from the future to it.
if ! mmdebstrap --mode="$mode" --variant=minbase --format=directory \
  --aptopt='Acquire::Check-Valid-Until "false"' --aptopt='Acquire::Check-Date "false"' \
  --include=systemd,systemd-sysv,udev,util-linux \
  --customize-hook='echo tks-machine >"$1/etc/hostname"' \
  --customize-hook='printf "%s\n" '"'$payload_unit'"' >"$1/etc/systemd/system/tks-payload.service"' \
  --customize-hook='chroot "$1" systemctl enable tks-payload.service' \
  --customize-hook='chroot "$1" systemctl mask serial-getty@ttyS0.service getty@tty1.service systemd-timesyncd.service' \
  --customize-hook='rm -rf "$1"/var/cache/apt/* "$1"/var/lib/apt/lists/*' \
  bookworm "$cache/rootfs-$key.dir" >"$log" 2>&1; then
  as_root rm -rf "$cache/rootfs-$key.dir"
  if grep -qiE "could not resolve|failed to fetch|temporary failure|unable to connect|connection (refused|timed out)" "$log"; then
    skip "the Debian archive cannot be reached (see $log)"
  fi
  echo "mmdebstrap failed; the end of $log:" >&2
  tail -n 20 "$log" >&2
  exit 1
fi
as_root mke2fs -q -t ext4 -L tksroot -d "$cache/rootfs-$key.dir" "$partial" 1G >>"$log" 2>&1
as_root rm -rf "$cache/rootfs-$key.dir"
mv "$partial" "$image"
echo "$image"
