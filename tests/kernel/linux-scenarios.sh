# SPDX-FileCopyrightText: 2026 The dmx-terminal authors
# SPDX-License-Identifier: MIT
# The unchanged Linux dmx-terminal against virtual adapters, run inside the
# test machine: through uhid, and as a USB device through usbhid. Each
# scenario compares standard output byte for byte and the exit status, prints
# one result line, and a summary at the end.
PATH=/rig:/bin:/sbin:/usr/bin:/usr/sbin
. /rig/rig-lib.sh

RUN_AS=""
CLOSE=""  # a standard descriptor to close: "<&-" or ">&-"
run_program() {
  if [ -n "$RUN_AS" ]; then
    su "$RUN_AS" -s /bin/sh -c 'timeout 30 /rig/dmx-terminal'
  else
    eval "timeout 30 dmx-terminal $CLOSE"
  fi
}
after_start() { :; }
after_stop() { :; }
EXPECT_FILTER=""
EXTRA_CHECK=""
: >/tmp/devices.log

check not-found-no-device '\n' "$BANNER$NOT_FOUND" 0 ''

start_devices uhid 1 --other-only
check not-found-other-product-only '\n' "$BANNER$NOT_FOUND" 0 ''
stop_devices

dialogue_scenarios uhid 65
dialogue_scenarios gadget 64

for t in uhid gadget; do
  start_devices $t 2 --second-adapter
  EXTRA_CHECK='! grep -q "second-adapter: command" /tmp/devices.log && grep -q "^adapter: command \"hello\"" /tmp/devices.log'
  check $t-two-adapters-first-opened 'hello\n' "$BANNER$IDENT"'OK hello\r\n>' 0 ''
  stop_devices
done

# Started with standard output or input closed, as a service manager or a
# careless script may leave them: the adapter receives the opening command
# and nothing else (no banner as a report, no report read back as a line).
ONLY_I='[ "$(grep -c "^adapter: command" /tmp/devices.log)" = 1 ] && grep -q "^adapter: command \"I\"" /tmp/devices.log'
start_devices uhid 1
CLOSE=">&-"
EXTRA_CHECK=$ONLY_I
check standard-output-closed 'hello\n' '' 2 'dmx-terminal: cannot write to standard output: Bad file descriptor\n'
stop_devices
start_devices uhid 1
CLOSE="<&-"
EXTRA_CHECK=$ONLY_I
check standard-input-closed '' "$BANNER$IDENT" 0 ''
CLOSE=""
stop_devices

start_devices uhid 1
RUN_AS=dmxuser
EXTRA_CHECK='grep -q "cannot open /dev/hidraw0: Permission denied; to grant access install the udev rule" /tmp/err && [ "$(wc -l </tmp/err)" = 1 ]'
check permission-denied '\n' "$BANNER$NOT_FOUND" 0
RUN_AS=""
stop_devices

rig "SUMMARY linux: $passed passed, $failed failed"
