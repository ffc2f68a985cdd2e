#!/usr/bin/env bash
# The scripted operator: drives a running client on an X display as a person would, by mouse and keyboard
# (xdotool), and watches the screen (kpw_screen) to know when each step is done.
#   operator.sh --pid PID --user U --serial S --code C --shots DIR --screen-tool PATH
#               [--expect-box STEP]... [--any-box] [--caption TEXT] [--runs N] [--history]
# Steps: login, console, test-cases, firmware, calibrate, exit; with --runs N, N runs (calibrate, calibrate-2
# ...), each but the last to leave Calibrate enabled; with --history, before exit: the History
# window opened, its newest run selected and shown (history.png), that run's certificate re-created and the
# runs exported as CSV under the name offered, each message answered, the window closed by Escape.
# A message box during STEP is answered with
# Return and recorded with a screenshot; unless --expect-box STEP (or --any-box) allows it, the journey
# then fails, and so it does when a box expected with --expect-box never came. With --caption, both windows'
# titles must be exactly TEXT. Prints one line per step with its duration; exits 0 when the client has
# closed after Exit.
set -uo pipefail

pid="" user="" serial="" code="" shots="" tool="" caption=""
any_box=0
runs=1
history=0
expected=" "
while [ $# -gt 0 ]; do
  case "$1" in
    --pid) pid=$2; shift 2 ;;
    --user) user=$2; shift 2 ;;
    --serial) serial=$2; shift 2 ;;
    --code) code=$2; shift 2 ;;
    --shots) shots=$2; shift 2 ;;
    --screen-tool) tool=$2; shift 2 ;;
    --expect-box) expected+="$2 "; shift 2 ;;
    --any-box) any_box=1; shift ;;
    --caption) caption=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --history) history=1; shift ;;
    *) echo "operator: unknown argument $1" >&2; exit 2 ;;
  esac
done
for v in pid shots tool; do
  [ -n "${!v}" ] || { echo "operator: --${v/tool/screen-tool} is required" >&2; exit 2; }
done
mkdir -p "$shots"

step="start"
main_window=""
main_x=0
main_y=0
step_started=$(date +%s%N)
box_count=0
box_ids=" "
# When each box was last answered (nanoseconds): a box that took its Return may stay listed a moment.
declare -A answered_at=()
failed_box=""
seen=" "

# Fixed layout of the two windows (client coordinates).
login_size="414x295"
main_size="1018x695"
# Login dialog: fields and the Login button (Panel1 at 0,21; Panel3 at 59,35 inside it).
login_user=(209 96)
login_serial=(209 141)
login_code=(209 186)
login_button=(166 223)
# Main window buttons as rectangles x y w h: test cases, firmware, calibrate (Panel3 at 0,21), Exit (Panel4).
button_test_cases=(382 53 250 50)
button_firmware=(382 158 250 50)
button_calibrate=(382 263 250 50)
button_exit=(716 600 270 60)
button_history=(716 426 270 50)
# The History window is known by its title.
history_title="Calibration History"
history_window=""
scan_image=(110 323 460 320)

log() { echo "operator: $*" >&2; }

# The main window once it is known, else the whole screen.
shot() {
  local area=()
  [ -z "$main_window" ] || area=("$main_x" "$main_y" "${main_size%x*}" "${main_size#*x}")
  "$tool" shot "$shots/$1.png" "${area[@]}" 2>/dev/null || log "could not save screenshot $1"
}

# The picture of a screen that may still be taking in what was just typed (a Windows program under Wine
# lags behind xdotool): taken again until two in a row, a little apart, are the same.
settled_shot() {
  local previous="$shots/.$1.previous.png"
  shot "$1"
  for _ in $(seq 20); do
    mv "$shots/$1.png" "$previous" 2>/dev/null || break
    sleep 0.3
    shot "$1"
    cmp -s "$previous" "$shots/$1.png" && break
  done
  rm -f "$previous"
}

fail() {
  shot "failed-$step"
  log "FAILED in step '$step': $*"
  log "screenshot: $shots/failed-$step.png"
  exit 1
}

client_alive() { kill -0 "$pid" 2>/dev/null; }

is_history() { [ "$(xdotool getwindowname "$1" 2>/dev/null)" = "$history_title" ]; }

# Visible top-level windows of the client as "id width height x y" lines.
windows() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    local WIDTH="" HEIGHT="" X="" Y=""
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
    [ -n "$WIDTH" ] && echo "$w $WIDTH $HEIGHT $X $Y"
  done
}

# id and position of the visible window of the given size, or nothing
window_of_size() {
  windows | awk -v size="$1" '$2 "x" $3 == size { print $1, $4, $5; exit }'
}

# activate ID: a click makes the window the one that takes the keys. Wine without a window manager gives
# keys to the window it activated, whatever has the X focus (which is not to be set from outside: Wine's
# own focus would be lost), and activates one on a click. The click goes where the program's message boxes
# have their icon and the History window the label of its first field.
activate() {
  xdotool mousemove --window "$1" 20 20 click 1 2>/dev/null
  sleep 0.2
}

# A message box is any other visible window of the client. Answers it, again while it stays (under Wine a
# box takes the keys only once it has settled); fails when it was not expected.
answer_boxes() {
  local id w h x y
  while read -r id w h x y; do
    [ "${w}x${h}" = "$main_size" ] && continue
    [ "${w}x${h}" = "$login_size" ] && continue
    is_history "$id" && continue
    local name="box-$box_count-$step"
    if [[ "$box_ids" != *" $id "* ]]; then
      box_ids+="$id "
      box_count=$((box_count + 1))
      seen+="$step "
      name="box-$box_count-$step"
      shot "$name"
      log "a message box appeared in step '$step' (${w}x${h}); screenshot $shots/$name.png; answering it with Return"
    elif [ "$(date +%s%N)" -lt "$((${answered_at[$id]:-0} + 3000000000))" ]; then
      # Answered less than 3 s ago: under Wine a box that took its Return may stay listed for a second or
      # more, and another Return would reach the main window's focused button behind it.
      continue
    fi
    # The program's own boxes carry its caption, as the main window does. A save dialog comes up active with
    # its name field focused: the pointer only goes over it.
    if [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$(xdotool getwindowname "$main_window" 2>/dev/null)" ]; then
      activate "$id"
    else
      xdotool mousemove --window "$id" "$((w / 2))" "$((h / 2))" 2>/dev/null
    fi
    xdotool key --clearmodifiers Return 2>/dev/null
    answered_at[$id]=$(date +%s%N)
    sleep 0.3
    if [ $any_box = 0 ] && [[ "$expected" != *" $step "* ]]; then
      failed_box="$shots/$name.png"
    fi
  done < <(windows)
  [ -z "$failed_box" ] || fail "an unexpected message box appeared (see $failed_box)"
}

# wait_for SECONDS DESCRIPTION COMMAND...: polls COMMAND, answering message boxes meanwhile.
wait_for() {
  local limit=$1 what=$2
  shift 2
  local deadline
  deadline=$(($(date +%s%N) + limit * 1000000000))
  while :; do
    answer_boxes
    "$@" && return 0
    if ! client_alive; then
      # Looked at once more: the client may have ended, as awaited, just after the look above.
      "$@" && return 0
      fail "the client ended while waiting for: $what"
    fi
    [ "$(date +%s%N)" -lt "$deadline" ] || fail "not seen within $limit s: $what"
    sleep 0.15
  done
}

begin() {
  step=$1
  step_started=$(date +%s%N)
}

done_step() {
  local tenths=$((($(date +%s%N) - step_started) / 100000000))
  printf 'step %-11s %3d.%d s\n' "$step" $((tenths / 10)) $((tenths % 10))
}

find_main() {
  local found
  found=$(window_of_size "$main_size")
  [ -n "$found" ] || return 1
  read -r main_window main_x main_y <<<"$found"
}

# Darkest grey level of a rectangle of the main window, 3 pixels inside its border.
darkest() {
  "$tool" darkest "$((main_x + $1 + 3))" "$((main_y + $2 + 3))" "$(($3 - 6))" "$(($4 - 6))" 2>/dev/null || echo 255
}
# An enabled button's caption is black; a disabled one's is a mid grey (92, widgets/ProgramLooks.h).
enabled() { [ "$(darkest "$@")" -lt 46 ]; }
disabled() { ! enabled "$@"; }
login_visible() { [ -n "$(window_of_size "$login_size")" ]; }
login_gone() { ! login_visible; }
scan_image_shown() { [ "$("$tool" mean "$((main_x + scan_image[0]))" "$((main_y + scan_image[1]))" \
  "${scan_image[2]}" "${scan_image[3]}" 2>/dev/null || echo 0)" -gt 8 ]; }

scan_image_or_done() { scan_image_shown || enabled "${button_exit[@]}"; }
calibrate_or_exit_enabled() { enabled "${button_calibrate[@]}" || enabled "${button_exit[@]}"; }

click_main() {
  xdotool mousemove --window "$main_window" "$(($1 + $3 / 2))" "$(($2 + $4 / 2))" click 1
}

# login: both windows up, the three fields typed, Login pressed
begin login
wait_for 30 "the main window" find_main
wait_for 30 "the login window" login_visible
read -r login_window _ <<<"$(window_of_size "$login_size")"
# What the window manager shows in the title bars.
check_title() {
  [ -n "$caption" ] || return 0
  local title
  title=$(xdotool getwindowname "$2" 2>/dev/null)
  [ "$title" = "$caption" ] || fail "the $1 window's title is \"$title\", not the caption \"$caption\""
}
check_title login "$login_window"
check_title main "$main_window"
type_into() {
  xdotool mousemove --window "$login_window" "$1" "$2" click 1
  xdotool key --clearmodifiers ctrl+a BackSpace
  [ -z "$3" ] || xdotool type --delay 15 -- "$3"
}
type_into "${login_user[@]}" "$user"
type_into "${login_serial[@]}" "$serial"
type_into "${login_code[@]}" "$code"
settled_shot 01-login
xdotool mousemove --window "$login_window" "${login_button[@]}" click 1
done_step

# console: the login window closed and the probe attached, which opens the test-case step
begin console
wait_for 30 "the login window to close" login_gone
find_main || fail "the main window is gone"
wait_for 30 "the Execute Test Cases button to be enabled (probe attached)" enabled "${button_test_cases[@]}"
sleep 0.3 # the status line settles on its next tick
shot 02-console
done_step

begin test-cases
click_main "${button_test_cases[@]}"
wait_for 10 "the test cases to start" disabled "${button_test_cases[@]}"
wait_for 30 "the Check Firmware button to be enabled" enabled "${button_firmware[@]}"
shot 03-test-cases
done_step

begin firmware
click_main "${button_firmware[@]}"
wait_for 10 "the firmware check to start" disabled "${button_firmware[@]}"
# A firmware check that does not open the calibration gives Exit back instead.
wait_for 30 "the end of the firmware check" calibrate_or_exit_enabled
sleep 0.2
enabled "${button_calibrate[@]}" || fail "the firmware check did not open the calibration step"
shot 04-firmware
done_step

find_history() {
  local id w h x y
  while read -r id w h x y; do
    if is_history "$id"; then
      history_window=$id history_w=$w history_h=$h history_x=$x history_y=$y
      return 0
    fi
  done < <(windows)
  return 1
}
history_gone() { ! find_history; }
# At least N boxes have come, and none is open.
boxes_answered() {
  [ "$box_count" -ge "$1" ] || return 1
  local id w h x y
  while read -r id w h x y; do
    [ "${w}x${h}" = "$main_size" ] || [ "${w}x${h}" = "$login_size" ] || is_history "$id" || return 1
  done < <(windows)
}

# calibrate [SUFFIX]: one run, its screenshots named with SUFFIX.
calibrate() {
  begin "calibrate${1:+-$1}"
  local boxes=$box_count
  click_main "${button_calibrate[@]}"
  wait_for 10 "the calibration to start" disabled "${button_exit[@]}"
  # The probe's picture during the scan, unless the run ends without one.
  wait_for 60 "the probe's picture or the end of the calibration" scan_image_or_done
  # KPW_SCAN_SHOT_AFTER_MS waits that long first: with a scan whose end is held back, all frames are in.
  if scan_image_shown; then
    [ -z "${KPW_SCAN_SHOT_AFTER_MS:-}" ] || sleep "$(printf '%d.%03d' $((KPW_SCAN_SHOT_AFTER_MS / 1000)) $((KPW_SCAN_SHOT_AFTER_MS % 1000)))"
    shot "05-calibrating${1:+-$1}"
  fi
  wait_for 60 "the end of the calibration (Exit enabled again)" enabled "${button_exit[@]}"
  sleep 0.3
  shot "06-results${1:+-$1}"
  # A box the step expects (a notice at the run's end) is answered before the next step: Exit may be enabled
  # before it comes, and a click then would go to it.
  if [[ "$expected" == *" $step "* ]]; then
    wait_for 10 "the message box expected at the end of the run" boxes_answered $((boxes + 1))
  fi
  done_step
}
calibrate
for run in $(seq 2 "$runs"); do
  wait_for 10 "the Calibrate button to be enabled again" enabled "${button_calibrate[@]}"
  calibrate "$run"
done

# Alt+KEY in the History window: the buttons' own keys.
press_in_history() {
  activate "$history_window"
  xdotool key --clearmodifiers "$1"
}

if [ $history = 1 ]; then
  begin history
  expected+="history "
  click_main "${button_history[@]}"
  wait_for 30 "the History window" find_history
  # Into the list below its rows (which leaves no row selected), then its last row and its first: the newest
  # run selected.
  xdotool mousemove "$((history_x + history_w / 3))" "$((history_y + history_h * 3 / 4))" click 1
  xdotool key --clearmodifiers ctrl+End ctrl+Home
  sleep 0.5
  "$tool" shot "$shots/history.png" "$history_x" "$history_y" "$history_w" "$history_h" 2>/dev/null ||
    log "could not save screenshot history"
  # Re-create certificate, then its message (the export that follows selects the newest run again).
  boxes=$box_count
  press_in_history alt+r
  wait_for 30 "the re-created certificate's message" boxes_answered $((boxes + 1))
  # Export CSV: the save dialog takes the name it offers, then the message that the runs were exported.
  wait_for 10 "the History window after the re-creation" find_history
  press_in_history alt+e
  wait_for 30 "the save dialog and the export's message" boxes_answered $((boxes + 3))
  wait_for 10 "the History window after the export" find_history
  press_in_history Escape
  wait_for 10 "the History window to close" history_gone
  done_step
fi

begin exit
click_main "${button_exit[@]}"
wait_for 30 "the client to close" bash -c "! kill -0 $pid 2>/dev/null"
done_step

for wanted in $expected; do
  [[ "$seen" == *" $wanted "* ]] || { log "the message box expected in step '$wanted' did not appear"; exit 1; }
done
exit 0
