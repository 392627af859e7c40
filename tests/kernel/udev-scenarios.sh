# SPDX-FileCopyrightText: 2026 The dmx-terminal authors
# SPDX-License-Identifier: MIT
# The udev rule as the package installs it, applied by udev's daemon in a
# chroot of the host's root: a member of the plugdev group who is not at a
# seat (no login session) opens the adapter with the unchanged Linux
# dmx-terminal, someone outside the group cannot, and the other product's
# node stays as the kernel made it.
PATH=/tmp/rig:/usr/bin:/bin:/usr/sbin:/sbin
. /tmp/rig/rig-lib.sh

RIG_NAME_PREFIX=udev-
plugdev=$(getent group plugdev | cut -d: -f3)
GROUPS_OPTION=""
run_program() { setpriv --reuid=1000 --regid=1000 $GROUPS_OPTION timeout 30 /tmp/rig/dmx-terminal; }
after_start() { udevadm settle --timeout=30; }

# The hidraw node of the device with this product identifier.
node_of() {
  for entry in /sys/class/hidraw/*; do
    grep -q "^HID_ID=.*:00000F48:0000$1\$" "$entry/device/uevent" && echo "/dev/${entry##*/}"
  done
}

start_devices uhid 2 --other-first
adapter=$(node_of 4201)
other=$(node_of 4202)
echo "udev: adapter $adapter: $(stat -c '%U:%G %a' "$adapter"); other product $other: $(stat -c '%U:%G %a' "$other")"
NODES_AS_RULED='[ "$(stat -c "%U:%G %a" "$adapter")" = "root:plugdev 660" ] && [ "$(stat -c "%U:%G %a" "$other")" = "root:root 600" ]'

GROUPS_OPTION="--groups=$plugdev"
EXTRA_CHECK=$NODES_AS_RULED
check plugdev-member-without-a-seat 'hello\n' "$BANNER$IDENT"'OK hello\r\n>' 0 ''

GROUPS_OPTION="--clear-groups"
EXTRA_CHECK='grep -q "cannot open $adapter: Permission denied" /tmp/err'
check outside-plugdev-denied '\n' "$BANNER$NOT_FOUND" 0
stop_devices

rig "SUMMARY udev: $passed passed, $failed failed"
