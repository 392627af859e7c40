# SPDX-FileCopyrightText: 2026 The dmx-terminal authors
# SPDX-License-Identifier: MIT
# The udev rule as the package installs it, applied by udev's daemon in a
# chroot of the host's root: a member of the plugdev group who is not at a
# seat (no login session) opens the adapter with the unchanged Linux
# dmx-terminal, someone outside the group cannot, and the other product's
# node stays as the kernel made it. Then --reconnect as that member: the
# adapter destroyed and created again with the same serial number (its new
# node root's until udev gives the group access), through uhid and through
# the USB gadget; another adapter arriving meanwhile; an adapter plugged in
# after the program started.
PATH=/tmp/rig:/usr/bin:/bin:/usr/sbin:/sbin
. /tmp/rig/rig-lib.sh

RIG_NAME_PREFIX=udev-
plugdev=$(getent group plugdev | cut -d: -f3)
GROUPS_OPTION=""
PROGRAM_ARGS=""
run_program() {
  setpriv --reuid=1000 --regid=1000 $GROUPS_OPTION timeout 30 /tmp/rig/dmx-terminal $PROGRAM_ARGS
}
after_start() { udevadm settle --timeout=30; }
after_stop() { :; }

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

# --reconnect, as a member of plugdev. The commands after ~replug are read
# only once the adapter is back; the answer ~replug broke off is lost (5).
GROUPS_OPTION="--groups=$plugdev"
PROGRAM_ARGS="--reconnect"
# What --reconnect says across ~replug or ~spare, node numbers as N.
said_gone_and_back() {
  err_is "dmx-terminal: the adapter went away during the answer to '~$1'; waiting for the adapter with serial number adapter\ndmx-terminal: the adapter is back at /dev/hidrawN\n"
}
for t in uhid gadget; do
  start_devices "$t" 1
  EXTRA_CHECK='said_gone_and_back replug &&
    log_in_order "adapter: command \"~replug\"|adapter: unplugged, back in|adapter: plugged back in|adapter: command \"I\"|adapter: command \"B\""'
  check "$t-reconnect-same-serial" '~replug\nB\n' "$BANNER$IDENT$IDENT"'OK B\r\n>' 5
  echo "--- $t-reconnect-same-serial: the program's standard error"; cat /tmp/err
  echo "--- $t-reconnect-same-serial: the virtual adapter's log"; cat /tmp/devices.log
  stop_devices
done

# Another adapter, serial number spare-adapter, arrives while the adapter is
# away (and takes the node number it left): it is sent nothing.
start_devices uhid 1
EXTRA_CHECK='said_gone_and_back spare &&
  log_in_order "spare-adapter: plugged in|adapter: plugged back in|adapter: command \"B\"" &&
  ! grep -q "^spare-adapter: command" /tmp/devices.log'
check uhid-reconnect-other-serial-gets-nothing '~spare\nB\n' "$BANNER$IDENT$IDENT"'OK B\r\n>' 5
stop_devices

# Plugged in after the program started.
rm -f /tmp/ready
virtual-adapter --transport uhid --plug-in-after 1500 --ready-file /tmp/ready 2>/tmp/devices.log &
devices=$!
EXTRA_CHECK='err_is "dmx-terminal: waiting for an adapter (USB HID 0F48:4201)\ndmx-terminal: found the adapter at /dev/hidrawN\n"'
check uhid-reconnect-plugged-in-after-start 'B\n' "$BANNER$IDENT"'OK B\r\n>' 0
stop_devices
PROGRAM_ARGS=""

# Measurements, not checks (the rig prints them, nothing fails on them): the
# CPU a program uses while it waits for an adapter, and how soon after a
# returning adapter's node is open to plugdev (udev's rule applied) the
# waiting program has it in use: the virtual adapter's log, timed, from
# that moment to the I that greets it.
cpu_ns() {
  if [ -r "/proc/$1/schedstat" ]; then
    cut -d' ' -f1 "/proc/$1/schedstat"
  else
    awk '{ print ($14 + $15) * 10000000 }' "/proc/$1/stat"
  fi
}
start_devices uhid 1
setpriv --reuid=1000 --regid=1000 --groups="$plugdev" /tmp/rig/dmx-terminal -q -r -s nobody \
  </dev/null >/dev/null 2>&1 &
waiter=$!
sleep 1
before=$(cpu_ns $waiter)
sleep 10
after=$(cpu_ns $waiter)
kill $waiter
wait $waiter 2>/dev/null
rig "MEASURE reconnect: waiting 10 s for an adapter (one other present) took" \
  "$(awk -v ns=$((after - before)) 'BEGIN { printf "%.1f ms of CPU, %.3f%% of a core", ns / 1e6, ns / 1e8 }')"
stop_devices

start_devices uhid 1 --times
printf '~replug\n~replug\n~replug\n~replug\n~replug\nX\n' >/tmp/in
setpriv --reuid=1000 --regid=1000 --groups="$plugdev" timeout 60 /tmp/rig/dmx-terminal -q -r \
  </tmp/in >/dev/null 2>/tmp/err
# Per replug: the first I after the device is back, less the moment the
# virtual adapter's watcher (looking every millisecond, slowly in QEMU) saw
# the node open to plugdev; below zero the program had it in use before the
# watcher saw it.
rig "MEASURE reconnect: node open to plugdev -> adapter in use (ms):" \
  "$(awk 'function report() { if (open != "" && used != "") printf "%.0f ", (used - open) * 1000 }
          /plugged back in/ { if (back) report(); back = 1; open = ""; used = "" }
          back && /: node .* open to its group/ { open = substr($1, 2) + 0 }
          back && used == "" && /adapter: command "I"/ { used = substr($1, 2) + 0 }
          END { if (back) report() }' /tmp/devices.log)"
rig "MEASURE reconnect: node made -> open to plugdev (ms):" \
  "$(awk '/plugged back in/ { made = substr($1, 2) + 0 }
          /: node .* open to its group/ && made { printf "%.0f ", (substr($1, 2) - made) * 1000; made = 0 }' \
     /tmp/devices.log)"
stop_devices

rig "SUMMARY udev: $passed passed, $failed failed"
