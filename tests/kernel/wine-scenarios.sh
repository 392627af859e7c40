# SPDX-FileCopyrightText: 2026 The dmx-terminal authors
# SPDX-License-Identifier: MIT
# The unchanged 32-bit dmx-terminal.exe under Wine, run inside the test
# machine in a chroot of the host's root: Wine's udev bus finds the hidraw
# devices, and SetupDi, HidD, HidP, CreateFile, ReadFile and WriteFile run
# through Wine's HID class driver against the kernel devices, made by uhid and
# by the USB HID gadget. The same scenarios as the Linux program's, expected in
# the console's text mode: every LF goes out as CR LF.
PATH=/tmp/rig:/usr/bin:/bin:/usr/sbin:/sbin
export HOME=/tmp WINEPREFIX=/tmp/prefix WINEDEBUG=-all
. /tmp/rig/rig-lib.sh

RIG_NAME_PREFIX=wine-
EXPECT_FILTER="perl -pe s/\n/\r\n/g"
EXTRA_CHECK=""
# Now and then a run under Wine hangs although the device has answered every
# command (seen once in some ten full rigs, in wine-gadget-several-commands
# and wine-gadget-prompt-split-both-ways; once, with a busy loop beside CI, at
# Wine's start, the wine process waiting in pipe_read; the cause is not
# found in the program). Such a run is shown in full, as RETRY, and run once
# more. Before a hung run is ended, every thread's state and kernel wait
# channel, and the kernel stacks of Wine's server and of the program, are
# kept in /tmp/hang, so that the RETRY shows where it waited.
RETRIES=1
ARGS=""  # the program's options
MIX=""   # commands that run several programs at once, in place of the program
run_program() {
  if [ -n "$MIX" ]; then
    eval "$MIX"
    return
  fi
  rm -f /tmp/hang
  # Explicitly from /tmp/in: a background job's input is /dev/null otherwise.
  eval "wine /tmp/rig/dmx-terminal.exe $ARGS </tmp/in &"
  program=$!
  tenths=0
  while kill -0 "$program" 2>/dev/null && [ $tenths -lt 600 ]; do
    sleep 0.1
    tenths=$((tenths + 1))
  done
  if kill -0 "$program" 2>/dev/null; then
    # Every thread but the kernel's own; then the kernel stacks of Wine's
    # server and of the program's process, which every Wine start waits on.
    {
      ps --ppid 2 -p 2 --deselect -Lo pid,tid,stat,wchan:32,comm
      for pid in $(pgrep -x 'wineserver.*') "$program"; do
        for task in /proc/"$pid"/task/*; do
          echo "--- kernel stack of $(cat "$task/comm") (thread ${task##*/})"
          cat "$task/stack"
        done
      done
    } >/tmp/hang 2>&1
    kill "$program"
    wait "$program" 2>/dev/null
    return 124
  fi
  wait "$program"
}

# wine_lists IDS...: waits until Wine's HID devices of the adapter's vendor
# are exactly IDS (none when no IDS are given). Wine hears of devices through
# udev, some time after the kernel has made them.
wine_lists() {
  want=$(printf '%s\n' "$@" | sort | tr -d '\n')
  i=0
  while [ $i -lt 30 ]; do
    listed=$(timeout 60 wine /tmp/rig/hid-list.exe | tr -d '\r' | grep -o '^0F48:[0-9A-F]*' | sort |
             tr -d '\n')
    [ "$listed" = "$want" ] && return 0
    sleep 1
    i=$((i + 1))
  done
  rig "ERROR: Wine lists '$listed', expected '$want'"
  echo "--- kernel: $(ls /sys/class/hidraw 2>&1); devices: $(cat /tmp/devices.log)"
  dmesg | tail -15
}
after_start() {
  case " $* " in
    *" --other-first "*) wine_lists 0F48:4202 0F48:4201 ;;
    *" --second-adapter "*) wine_lists 0F48:4201 0F48:4201 ;;
    *) wine_lists 0F48:4201 ;;
  esac
}
after_stop() { wine_lists; }
# What Wine sees now, and the same run again with Wine's HID tracing: shown
# on the console only, the scenario stays failed.
show_diagnostics() {
  if [ -f /tmp/hang ]; then
    echo "--- the run hung for 60 s; then every thread was:"
    cat /tmp/hang
  fi
  echo "--- Wine's HID devices"
  timeout 60 wine /tmp/rig/hid-list.exe
  echo "--- the run again, traced"
  WINEDEBUG=+hid,+hidp,+plugplay,err+all timeout 30 wine /tmp/rig/dmx-terminal.exe </tmp/in 2>&1 |
    tail -40
  echo "--- devices after it"; cat /tmp/devices.log
}

# One warm wineserver for every scenario: a Wine start costs seconds here.
wineserver -p
wine_lists
check not-found-no-device '\n' "$BANNER$NOT_FOUND" 0 ''

dialogue_scenarios uhid 65
dialogue_scenarios gadget 64

# With options, through Wine's HID stack: two adapters whose serial numbers
# differ are listed (in Wine's order) and chosen by serial number; only the
# chosen one gets commands. Through uhid: each Wine start costs seconds here.
for t in uhid; do
  start_devices $t 2 --second-adapter
  ARGS="--list"
  ANY_OUT=1
  EXTRA_CHECK='[ "$(tr -d "\r" </tmp/out | cut -f 2 | sort | tr "\n" " ")" = "adapter second-adapter " ] && ! grep -q ": command" /tmp/devices.log'
  check $t-option-list-two-adapters '' '' 0 ''
  # --command writes the adapter's bytes as they came: CR LF, not CR CR LF.
  ARGS="--serial second-adapter --command hello"
  EXPECT_FILTER=""
  EXTRA_CHECK='grep -q "^second-adapter: command \"hello\"" /tmp/devices.log && ! grep -q "^adapter: command" /tmp/devices.log'
  check $t-option-serial-second '' 'OK hello\r\n' 0 ''
  EXPECT_FILTER="perl -pe s/\n/\r\n/g"
  ARGS=""
  stop_devices
done

# --reconnect through Wine's HID stack: the adapter destroyed and created
# again with the same serial number; the commands after ~replug go to it
# once Wine lists it again.
start_devices uhid 1
ARGS="--reconnect"
EXTRA_CHECK='grep -q "the adapter is back at" /tmp/err &&
  log_in_order "adapter: unplugged, back in|adapter: plugged back in|adapter: command \"I\"|adapter: command \"B\""'
check uhid-reconnect-same-serial '~replug\nB\n' "$BANNER$IDENT$IDENT"'OK B\r\n>' 5
ARGS=""
stop_devices

# Two one-shot runs started at once through Wine's HID stack, which gives
# each handle its own copy of every report: each holds the adapter's named
# mutex for its exchanges and prints only its own answer; the adapter gets
# each command once. A line for each round that went wrong.
wine_one_shot() {
  timeout 60 wine /tmp/rig/dmx-terminal.exe -c "$2" >/tmp/"$1".out 2>/tmp/"$1".err </dev/null
  echo $? >/tmp/"$1".status
}
start_devices uhid 1
MIX='for i in 1 2 3 4 5; do
    wine_one_shot x "x$i" & wine_one_shot y "y$i"; wait $!
    printf "OK x$i\r\n0\n" >/tmp/x.want; printf "OK y$i\r\n0\n" >/tmp/y.want
    cat /tmp/x.out /tmp/x.status | cmp -s - /tmp/x.want && cat /tmp/y.out /tmp/y.status | cmp -s - /tmp/y.want ||
      echo "round $i: x: $(od -An -c /tmp/x.out) y: $(od -An -c /tmp/y.out)"
  done'
EXTRA_CHECK='(for w in x1 y1 x3 y3 x5 y5; do [ "$(grep -c "^adapter: command \"$w\"" /tmp/devices.log)" = 1 ] || exit 1; done)'
check uhid-shared-two-one-shot-runs-at-once '' '' 0
MIX=""
stop_devices

wineserver -k
rig "SUMMARY wine: $passed passed, $failed failed"
