#!/usr/bin/env bash
# The recovery key under a real desktop, in English, German and Arabic: a private X server with a
# window manager, keys typed with xdotool. For each language: the key is made and kept as a text
# sheet and a PDF, confirmed by its last group, and added to the listed lockers; then the password
# is "forgotten", the key is typed at the gate, and a new password re-makes every locker.
# Usage: recovery_session.sh <nvlkelvarn> <recovery_fixture>
# Exit status: 0 passed, 1 failed, 77 skipped (a desktop tool is missing).
# KELVARN_RECOVERY_SHOTS=<folder> copies the screenshots and the PDF's first page there.
set -uo pipefail

readonly SKIP=77
APP="${1:-}"
FIXTURE="${2:-}"
STEP_TIMEOUT="${KELVARN_DESKTOP_STEP_TIMEOUT:-30}"
readonly PASSWORD='Kelvarn desk 7'
readonly NEW_PASSWORD='Fresh start 9'
readonly MAIN_TITLE='NVL Kelvarn 2.3'
readonly BOX_TITLE='NVL Kelvarn'
readonly IMPORT=/usr/bin/import
SOURCE="${KELVARN_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}"

if [ ! -x "$APP" ] || [ ! -x "$FIXTURE" ]; then
    echo "usage: $0 <nvlkelvarn> <recovery_fixture>" >&2
    exit 1
fi
for Tool in Xvfb openbox xdotool wmctrl pdftoppm python3 "$IMPORT"; do
    if ! command -v "$Tool" >/dev/null 2>&1; then
        echo "SKIP: $Tool is not installed (script/bootstrap installs the desktop tools)"
        exit "$SKIP"
    fi
done

WORK="$(mktemp -d "${TMPDIR:-/tmp}/kelvarn-recovery.XXXXXX")"
mkdir -p "$WORK/shots"
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE DESKTOP_SESSION \
    QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS SESSION_MANAGER
export QT_QPA_PLATFORM=xcb
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
# No update server listens here: every start checks, finds none and goes on at once.
export KELVARN_UPDATE_URL="http://127.0.0.1:$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"

XVFB_PID="" WM_PID="" APP_PID="" STEP="setting up the desktop" PASSED=0

cleanup() {
    local Pid
    for Pid in "$APP_PID" "$WM_PID" "$XVFB_PID"; do
        [ -n "$Pid" ] && kill "$Pid" 2>/dev/null && wait "$Pid" 2>/dev/null
    done
    if [ -n "${KELVARN_RECOVERY_SHOTS:-}" ]; then
        mkdir -p "$KELVARN_RECOVERY_SHOTS" && cp "$WORK"/shots/*.png "$KELVARN_RECOVERY_SHOTS"/
    fi
    if [ "$PASSED" = 1 ] && [ -z "${KELVARN_DESKTOP_KEEP:-}" ]; then
        rm -rf "$WORK"
    else
        echo "Logs and screenshots kept in $WORK"
    fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
    echo "FAIL while $STEP: $*" >&2
    if [ -n "${DISPLAY:-}" ]; then
        wmctrl -l >&2 2>/dev/null
        "$IMPORT" -window root "$WORK/shots/failure.png" 2>/dev/null && echo "-- screenshot: $WORK/shots/failure.png" >&2
    fi
    tail -n 40 "$WORK"/app-*.log >&2 2>/dev/null
    exit 1
}

now_ms() { date +%s%3N; }
wait_until() {
    local Deadline=$(($(now_ms) + $1 * 1000))
    shift
    until "$@"; do
        [ "$(now_ms)" -ge "$Deadline" ] && return 1
        sleep 0.1
    done
}
process_ended() {
    local State
    State="$(ps -o stat= -p "$1" 2>/dev/null)" || return 0
    [ -z "$State" ] || [[ "$State" == Z* ]]
}
windows_of() {
    local Id
    for Id in $(xdotool search --all --onlyvisible --pid "$APP_PID" --name '.' 2>/dev/null); do
        [ "$(xdotool getwindowname "$Id" 2>/dev/null)" = "$1" ] && echo "$Id"
    done
}
has_window() { [ -n "$(windows_of "$1")" ]; }
has_no_window() { [ -z "$(windows_of "$1")" ]; }
# Waits for the window TITLE and gives it the keyboard; sets WINDOW.
take_window() {
    wait_until "$STEP_TIMEOUT" has_window "$1" || fail "no window titled '$1' appeared"
    WINDOW="$(windows_of "$1" | head -n 1)"
    xdotool windowactivate "$WINDOW" 2>/dev/null
    active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$WINDOW" ]; }
    wait_until "$STEP_TIMEOUT" active || fail "window '$1' did not get the keyboard"
    sleep 0.3
}
type_text() { xdotool type --delay 30 -- "$1"; }
press() { xdotool key --delay 60 "$@"; }
shot() { sleep 0.4; "$IMPORT" -window root "$WORK/shots/$1.png" || fail "no screenshot $1"; }
start_app() {
    "$APP" >"$WORK/app-$1.log" 2>&1 &
    APP_PID=$!
}
expect_exit() {
    wait_until "$STEP_TIMEOUT" process_ended "$APP_PID" || fail "the program did not end"
    wait "$APP_PID"
    local Status=$?
    APP_PID=""
    [ "$Status" = 0 ] || fail "the program ended with status $Status"
}
# The catalogue's text for English in language LANG (English itself for en).
text_in() {
    python3 - "$SOURCE/translations" "$1" "$2" <<'PY'
import sys
folder, code, english = sys.argv[1:]
if code == "en":
    print(english)
else:
    for line in open(f"{folder}/{code}.tsv", encoding="utf-8"):
        en, tr = line.rstrip("\n").split("\t")
        if en == english:
            print(tr)
            break
    else:
        sys.exit(f"no row for {english!r}")
PY
}
with_secret() { # with_secret SECRET COMMAND LOCKER...: the secret goes on standard input
    local Secret=$1
    shift
    "$FIXTURE" "$1" - "${@:2}" <<<"$Secret" 2>>"$WORK/fixture.log"
}

STEP="starting Xvfb"
exec {DisplayFd}>"$WORK/display"
Xvfb -displayfd "$DisplayFd" -screen 0 1280x800x24 -nolisten tcp -noreset >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
exec {DisplayFd}>&-
display_ready() { grep -q '^[0-9][0-9]*$' "$WORK/display" 2>/dev/null; }
wait_until "$STEP_TIMEOUT" display_ready || fail "Xvfb reported no display"
export DISPLAY=":$(head -n 1 "$WORK/display")"
openbox >"$WORK/openbox.log" 2>&1 &
WM_PID=$!
wm_ready() { wmctrl -m >/dev/null 2>&1; }
wait_until "$STEP_TIMEOUT" wm_ready || fail "openbox did not take over the display"

# LANG TOOLS-MENU-LETTER RECOVERY-ITEM-LETTER CHECK-ITEM-LETTER: the accelerators as the window
# gives them in that language.
run_language() {
    local L=$1 ToolsKey=$2 ItemKey=$3 CheckKey=$4
    local Home="$WORK/$L"
    mkdir -p "$Home/home" "$Home/config/NVL Kelvarn" "$Home/runtime" "$Home/items/Plans"
    chmod 700 "$Home/home" "$Home/config" "$Home/runtime"
    export HOME="$Home/home" XDG_CONFIG_HOME="$Home/config" XDG_RUNTIME_DIR="$Home/runtime"
    printf '[General]\nCurrentLanguage=%s\n' "$L" >"$Home/config/NVL Kelvarn/preferences.ini"
    printf 'the plans\n' >"$Home/items/Plans/plan.txt"
    printf 'some notes\n' >"$Home/items/notes.txt"
    local Lockers=("$Home/items/Plans.kvlocker" "$Home/items/notes.txt.kvlocker")
    with_secret "$PASSWORD" hide "$Home/items/Plans" "$Home/items/notes.txt" || fail "the fixture did not hide the items"

    local EnterTitle KeyTitle SetTitle TextTitle PdfTitle CheckTitle
    EnterTitle="$(text_in "$L" 'Enter Password')"
    KeyTitle="$(text_in "$L" 'Recovery Key')"
    SetTitle=" $(text_in "$L" 'Set Password')"
    TextTitle="$(text_in "$L" 'Save as Text File...')"
    PdfTitle="$(text_in "$L" 'Save as PDF...')"
    CheckTitle="$(text_in "$L" 'Check Lockers')"

    STEP="$L: making the recovery key"
    start_app "$L-make"
    take_window "$EnterTitle"
    type_text "$PASSWORD"
    press Return
    take_window "$MAIN_TITLE"
    press "alt+$ToolsKey"
    shot "recovery-$L-1-tools-menu"
    press "$ItemKey"
    take_window "$KeyTitle"
    shot "recovery-$L-2-key-dialog"
    # From the confirmation field back to "Save as Text File...".
    press shift+Tab shift+Tab space
    take_window "$TextTitle"
    type_text "$Home/key.txt"
    press Return
    wait_until "$STEP_TIMEOUT" test -s "$Home/key.txt" || fail "the text sheet was not written"
    take_window "$KeyTitle"
    press Tab space
    take_window "$PdfTitle"
    type_text "$Home/key.pdf"
    press Return
    wait_until "$STEP_TIMEOUT" test -s "$Home/key.pdf" || fail "the PDF sheet was not written"
    [ "$(stat -c %a "$Home/key.txt")" = 600 ] && [ "$(stat -c %a "$Home/key.pdf")" = 600 ] ||
        fail "a sheet is readable by others"
    local Key
    Key="$(grep -E '^[0-9A-F]{4}(-[0-9A-F]{4}){7}$' "$Home/key.txt" | head -n 1)"
    [ -n "$Key" ] || fail "the text sheet holds no key"
    take_window "$KeyTitle"
    press Tab
    type_text "${Key: -4}"
    shot "recovery-$L-3-key-confirmed"
    press Tab space
    STEP="$L: adding the key to the listed lockers"
    take_window "$BOX_TITLE"
    shot "recovery-$L-4-add-offer"
    press Return
    opens_with_key() { with_secret "$Key" opens "${Lockers[@]}"; }
    wait_until "$STEP_TIMEOUT" opens_with_key || fail "the listed lockers do not open with the key"
    with_secret "$PASSWORD" opens "${Lockers[@]}" || fail "the password no longer opens the lockers"
    [ -s "$Home/config/NVL Kelvarn/recovery.dt" ] || fail "recovery.dt was not written"
    ! grep -q "$Key" "$Home/config/NVL Kelvarn/recovery.dt" || fail "recovery.dt holds the key in clear"
    take_window "$MAIN_TITLE"
    press "alt+$ToolsKey"
    shot "recovery-$L-5-tools-menu-with-key"
    STEP="$L: checking the lockers"
    press "$CheckKey"
    take_window "$CheckTitle"
    shot "recovery-$L-5b-check-lockers"
    press Return
    wait_until "$STEP_TIMEOUT" has_no_window "$CheckTitle" || fail "the Check Lockers list stayed open"
    take_window "$MAIN_TITLE"
    wmctrl -F -c "$MAIN_TITLE" || fail "no main window to close"
    expect_exit
    pdftoppm -png -r 50 -f 1 -l 1 -singlefile "$Home/key.pdf" "$WORK/shots/recovery-$L-sheet" ||
        fail "pdftoppm could not read the PDF sheet"

    STEP="$L: the gate with the key"
    start_app "$L-forgot"
    take_window "$EnterTitle"
    # Password field, OK, Cancel, then "Forgot password?".
    press Tab Tab Tab
    shot "recovery-$L-6-forgot"
    press space
    take_window "$KeyTitle"
    type_text "${Key,,}"
    shot "recovery-$L-7-key-typed"
    press Return
    take_window "$BOX_TITLE"
    shot "recovery-$L-8-key-accepted"
    press Return
    take_window "$SetTitle"
    type_text "$NEW_PASSWORD"
    press Tab
    type_text "$NEW_PASSWORD"
    press Return
    opens_with_new() { with_secret "$NEW_PASSWORD" opens "${Lockers[@]}"; }
    wait_until "$STEP_TIMEOUT" opens_with_new || fail "the lockers do not open with the new password"
    with_secret "$PASSWORD" shut "${Lockers[@]}" || fail "the forgotten password still opens a locker"
    take_window "$MAIN_TITLE"
    shot "recovery-$L-9-main-after-reset"
    wmctrl -F -c "$MAIN_TITLE" || fail "no main window to close"
    expect_exit
    echo "ok $L: key made, kept, confirmed, added; the gate took it and a new password re-made every locker"
}

run_language en t r h
run_language de e w t
run_language ar t r h
PASSED=1
echo "all passed"
