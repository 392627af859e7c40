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
ARGS=""   # the program's options
FEED=""   # a command that feeds the program in its own time, instead of the input
MIX=""    # commands that run several programs at once, in place of the program
run_program() {
  if [ -n "$MIX" ]; then
    eval "$MIX"
  elif [ -n "$RUN_AS" ]; then
    su "$RUN_AS" -s /bin/sh -c "timeout 30 /rig/dmx-terminal $ARGS"
  elif [ -n "$FEED" ]; then
    eval "$FEED | timeout 30 dmx-terminal $ARGS"
  else
    eval "timeout 30 dmx-terminal $ARGS $CLOSE"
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

# With options: two adapters whose serial numbers differ (uhid's uniq, the
# gadget's iSerialNumber), and another product of the vendor.
# The two adapters in order, with their serial numbers and a location each.
list_is_two_adapters() {
  [ "$(cut -f 1,2 /tmp/out)" = "$(printf '/dev/hidraw0\tadapter\n/dev/hidraw1\tsecond-adapter')" ] &&
    [ "$(cut -f 4 /tmp/out | grep -vc '^-$')" = 2 ] && [ "$(awk -F '\t' '{print NF}' /tmp/out)" = "$(printf '4\n4')" ]
}
NO_COMMANDS='! grep -q ": command" /tmp/devices.log'
for t in uhid gadget; do
  start_devices $t 2 --second-adapter
  ARGS="--list"
  # Compared by fields: the product strings and locations are the kernel's.
  ANY_OUT=1
  EXTRA_CHECK="list_is_two_adapters && $NO_COMMANDS"
  check $t-option-list-two-adapters '' '' 0 ''
  # What was listed, for the record (fields between |, lines between ;).
  rig "SHOWN $t: dmx-terminal --list: $(tr '\t\n' '|;' </tmp/out)"
  ARGS="--serial second-adapter --command hello"
  EXTRA_CHECK='grep -q "^second-adapter: command \"hello\"" /tmp/devices.log && ! grep -q "^adapter: command" /tmp/devices.log'
  check $t-option-serial-second 'never\n' 'OK hello\r\n' 0 ''
  rig "SHOWN $t: dmx-terminal $ARGS: $(od -An -c /tmp/out | tr -s ' ')"
  stop_devices

  start_devices $t 2 --second-adapter
  ARGS="--serial adapter -c hello"
  EXTRA_CHECK='grep -q "^adapter: command \"hello\"" /tmp/devices.log && ! grep -q "^second-adapter: command" /tmp/devices.log'
  check $t-option-serial-first '' 'OK hello\r\n' 0 ''
  stop_devices
done

# Through uhid alone (the transport does not matter here): the path of
# another product, the path of the adapter, and an adapter that stops
# answering.
start_devices uhid 2 --other-first
ARGS="--path /dev/hidraw0 -c hello"
EXTRA_CHECK=$NO_COMMANDS
check option-path-of-another-product '' '' 3 \
  'dmx-terminal: /dev/hidraw0 is not the adapter (USB HID, vendor 0x0F48, product 0x4201)\n'
ARGS="--path=/dev/hidraw1 -c hello"
check option-path-of-the-adapter '' 'OK hello\r\n' 0 ''
ARGS="--timeout 1 --command ~silent"
check option-timeout '' '' 4 "dmx-terminal: no complete answer to '~silent' within 1 s\\n"
# The path names the node however it is written: doubled slashes, a
# symbolic link, a path relative to the working folder.
ln -sf /dev/hidraw1 /tmp/dmx-adapter
cd /tmp
sent=1
for path in /dev//hidraw1 /tmp/dmx-adapter ../dev/hidraw1; do
  sent=$((sent + 1))
  ARGS="--path $path -c hello"
  EXTRA_CHECK='[ "$(grep -c "^adapter: command \"hello\"" /tmp/devices.log)" = '"$sent"' ]'
  check "option-path-written-as$(echo "$path" | tr -c 'a-z0-9\n' -)" '' 'OK hello\r\n' 0 ''
  rig "SHOWN uhid: (cd /tmp; dmx-terminal $ARGS): $(od -An -c /tmp/out | tr -s ' ')"
done
cd /
rm -f /tmp/dmx-adapter
ARGS=""
stop_devices

# Listed by a user who may not open it: the reason with the line.
start_devices uhid 1
RUN_AS=dmxuser
ARGS="--list"
ANY_OUT=1
EXTRA_CHECK='grep -q "^/dev/hidraw0	adapter	.*	no access: install the udev rule 70-dmx-terminal.rules" /tmp/out && [ "$(wc -l </tmp/out)" = 1 ]'
check option-list-no-access '' '' 0 ''
# An adapter that is there but may not be opened: status 1 and the same one
# line, whether it was chosen or not.
DENIED='[ "$(cat /tmp/err)" = "dmx-terminal: cannot open /dev/hidraw0: Permission denied; to grant access install the udev rule 70-dmx-terminal.rules (the Debian package or cmake --install does), then replug the adapter" ]'
for ARGS in "-q" "-c I" "--serial adapter -c I" "--path /dev/hidraw0 -c I"; do
  EXTRA_CHECK=$DENIED
  check "option-permission-denied-$(echo "$ARGS" | tr -c 'a-zA-Z0-9\n' -)" '' '' 1
  rig "SHOWN uhid as dmxuser: dmx-terminal $ARGS: status $status, $(cat /tmp/err)"
done
RUN_AS=""
ARGS=""
stop_devices

# --reconnect from a pipe: the adapter unplugged while the program waits for
# its next line (a second after its answer to A) is noticed then, and said;
# back at another node, it gets the lines that come later, once each, in
# order. Nothing was lost: status 0.
FEED='{ printf "A\n"; sleep 5; printf "B\nC\n"; }'
ARGS="-q -r"
for t in uhid gadget; do
  start_devices "$t" 1 --replug-after 1000
  EXTRA_CHECK='err_is "dmx-terminal: the adapter went away; waiting for the adapter with serial number adapter\ndmx-terminal: the adapter is back at /dev/hidrawN\n" &&
    log_in_order "adapter: command \"A\"|adapter: unplugged unasked|adapter: plugged back in|adapter: command \"I\"|adapter: command \"B\"|adapter: command \"C\"" &&
    [ "$(grep -c "command \"B\"" /tmp/devices.log)" = 1 ]'
  check "$t-reconnect-unplugged-while-idle" '' 'OK A\r\n>OK B\r\n>OK C\r\n>' 0
  echo "--- $t-reconnect-unplugged-while-idle: the program's standard error"; cat /tmp/err
  echo "--- $t-reconnect-unplugged-while-idle: the virtual adapter's log"; cat /tmp/devices.log
  stop_devices
done
FEED=""
ARGS=""
EXTRA_CHECK=""

# Several programs on one adapter, through uhid and through the USB gadget:
# each prints exactly the answers to its own commands, and the adapter gets
# each command once.
# file_is FILE FORMAT: whether FILE holds exactly what printf FORMAT prints.
file_is() {
  printf "$2" >/tmp/file_wanted
  cmp -s "$1" /tmp/file_wanted
}
# each_once WORD...: whether the adapter got the command WORD once, for each.
each_once() {
  for word in "$@"; do
    [ "$(grep -c "^adapter: command \"$word\"" /tmp/devices.log)" = 1 ] || return 1
  done
}
# one_shot NAME COMMAND: a one-shot run, its output, errors and status kept
# in /tmp/NAME.out, .err and .status.
one_shot() {
  timeout 30 dmx-terminal -c "$2" >/tmp/"$1".out 2>/tmp/"$1".err
  echo $? >/tmp/"$1".status
}
BUSY='dmx-terminal: another program is using the adapter; waiting until it is done\n'
for t in uhid gadget; do
  start_devices "$t" 1
  # A one-shot run while a session fed from a pipe waits for its next line.
  FEED='{ printf "first\n"; sleep 1; one_shot one other; printf "second\nthird\n"; }'
  ARGS="-q"
  EXTRA_CHECK='file_is /tmp/one.out "OK other\r\n" && file_is /tmp/one.status "0\n" &&
    file_is /tmp/one.err "" && each_once first other second third'
  check "$t-shared-one-shot-between-session-lines" '' 'OK first\r\n>OK second\r\n>OK third\r\n>' 0 ''
  stop_devices

  start_devices "$t" 1
  # A one-shot run beside a session waiting for a slow answer (1.5 s): it
  # waits for the session's exchange, saying so after a second.
  FEED='{ printf "~late\n"; sleep 0.3; one_shot one other; printf "after\n"; }'
  EXTRA_CHECK='file_is /tmp/one.out "OK other\r\n" && file_is /tmp/one.status "0\n" &&
    file_is /tmp/one.err "$BUSY" && each_once "~late" other after'
  check "$t-shared-one-shot-beside-a-slow-answer" '' 'OK ~late\r\n>OK after\r\n>' 0 ''
  FEED=""
  ARGS=""
  stop_devices

  start_devices "$t" 1
  # Two one-shot runs started at once, ten times over; a line for each
  # round that went wrong.
  MIX='for i in 1 2 3 4 5 6 7 8 9 10; do
      one_shot x "x$i" & one_shot y "y$i"; wait $!
      { file_is /tmp/x.out "OK x$i\r\n" && file_is /tmp/y.out "OK y$i\r\n" &&
        file_is /tmp/x.status "0\n" && file_is /tmp/y.status "0\n"; } ||
        echo "round $i: x: $(od -An -c /tmp/x.out) y: $(od -An -c /tmp/y.out)"
    done'
  EXTRA_CHECK='each_once x1 y1 x5 y5 x10 y10 && [ "$(grep -c "^adapter: command \"I\"" /tmp/devices.log)" = 20 ]'
  check "$t-shared-two-one-shot-runs-at-once" '' '' 0
  stop_devices

  start_devices "$t" 1
  # Two sessions fed from pipes at once, five commands each.
  MIX='{ printf "a1\na2\na3\na4\na5\n" | timeout 30 dmx-terminal -q >/tmp/a.out; echo $? >/tmp/a.status; } &
    printf "b1\nb2\nb3\nb4\nb5\n" | timeout 30 dmx-terminal -q >/tmp/b.out; echo $? >/tmp/b.status; wait $!
    cat /tmp/a.out /tmp/a.status /tmp/b.out /tmp/b.status'
  EXTRA_CHECK='each_once a1 a3 a5 b1 b3 b5'
  check "$t-shared-two-sessions-at-once" '' \
    'OK a1\r\n>OK a2\r\n>OK a3\r\n>OK a4\r\n>OK a5\r\n>0\nOK b1\r\n>OK b2\r\n>OK b3\r\n>OK b4\r\n>OK b5\r\n>0\n' 0
  stop_devices

  start_devices "$t" 1
  # A program killed (SIGKILL) in the middle of its exchange (the adapter
  # never answers ~silent): its hold goes with it, and the next program,
  # waiting for it meanwhile, is answered at once.
  MIX='dmx-terminal -c "~silent" >/dev/null 2>&1 & holder=$!
    i=0; while ! grep -q "command \"~silent\"" /tmp/devices.log && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
    one_shot next after & sleep 1.5; kill -KILL $holder; wait $!; wait $holder
    cat /tmp/next.out /tmp/next.status /tmp/next.err'
  EXTRA_CHECK='each_once "~silent" after'
  check "$t-shared-holder-killed-mid-exchange" '' "OK after\\r\\n0\\n$BUSY" 0
  MIX=""
  stop_devices
done
EXTRA_CHECK=""

rig "SUMMARY linux: $passed passed, $failed failed"
