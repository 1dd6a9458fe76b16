#!/bin/sh
# A small BBS for whole-system tests, started per caller by a telnet or SSH
# server with the caller's pseudo-terminal as standard input and output.
# It asks the caller's name, takes the first free node, shows a menu and runs
# the backgammon door through standard input and output with DOOR32.SYS
# (comm type 2, handle 0) or DOOR.SYS, then shows the menu again.
#
#   bbs.sh SETTINGS    SETTINGS is a file of shell assignments written by the test:
#     DOOR_DIR   the door's directory (TVXDOOR.CFG, master.tvx), shared by the nodes
#     TVXDOOR    the door program
#     NODES      where node N keeps node<N>/ (drop files, door.log, pids) and
#                node<N>.busy while a caller is on it
#     DROP       DOOR32.SYS (default) or DOOR.SYS
#     MINUTES    the caller's minutes left (default 60)
#     DICE_SEED  fixes the door's dice (TVX_DICE_SEED) so a test foresees them; none by default
#     FILES      files the menu's F sends by ZMODEM (lrzsz's sz); none by default
set -u
[ $# -eq 1 ] && [ -r "$1" ] || { echo "usage: bbs.sh SETTINGS" >&2; exit 2; }
DROP=DOOR32.SYS
MINUTES=60
DICE_SEED=""
FILES=""
. "$1"
[ -n "$DICE_SEED" ] && export TVX_DICE_SEED="$DICE_SEED"

ESC=$(printf '\033')
# The pseudo-terminal is in cooked mode outside the door: it adds the CR.
say() { printf '%s\n' "$*"; }
# Drop files get DOS line ends.
line() { printf '%s\r\n' "$*"; }

tty_modes=$(stty -g 2>/dev/null)
node=""
door=""
cleanup() {
  [ -n "$tty_modes" ] && stty "$tty_modes" 2>/dev/null
  [ -n "$node" ] && rmdir "$NODES/node$node.busy" 2>/dev/null
  node=""
}
trap cleanup EXIT
# A hang-up reaches only this script, the session leader: the door is told
# too and is waited for, so its games are saved before the node is free.
hang_up() {
  if [ -n "$door" ]; then
    kill -HUP "$door" 2>/dev/null
    wait "$door"
    echo $? >> "$dir/door.status"
    rm -f "$dir/door.pid"
  fi
  cleanup
  exit 1
}
trap hang_up HUP TERM INT

# One key without Enter; empty after 25 s without one (or at the end of the line).
key() {
  stty -icanon -echo min 0 time 250 2>/dev/null
  k=$(dd bs=1 count=1 2>/dev/null)
  [ -n "$tty_modes" ] && stty "$tty_modes" 2>/dev/null
}

# The first free node: mkdir is atomic, so two callers never share one.
n=1
while ! mkdir "$NODES/node$n.busy" 2>/dev/null; do
  n=$((n + 1))
  [ $n -gt 32 ] && { say "All nodes are busy."; exit 1; }
done
node=$n
dir="$NODES/node$node"
mkdir -p "$dir"
echo $$ > "$dir/bbs.pid"
echo $PPID > "$dir/server.pid"

printf '%s[2J%s[H' "$ESC" "$ESC"
say "${ESC}[1;36mWelcome to the TVX Test BBS${ESC}[0m, node $node."
name=""
tries=0
while [ -z "$name" ]; do
  tries=$((tries + 1))
  [ $tries -gt 3 ] && { say "Goodbye."; exit 0; }
  printf 'Your name: '
  IFS= read -r answer || exit 0
  # Only plain name characters reach the drop files, at most 25 of them.
  name=$(printf '%s' "$answer" | tr -cd 'A-Za-z0-9 .-' | cut -c1-25 | sed 's/^ *//; s/ *$//')
done
echo "$name" > "$dir/caller"

write_drop_files() {
  {
    line 2            # telnet
    line 0            # the caller's line is standard input and output
    line 38400
    line "TVX Test BBS 1.0"
    line "$node"
    line "$name"
    line "$name"
    line 30
    line "$MINUTES"
    line 1            # ANSI
    line "$node"
  } > "$dir/DOOR32.SYS"
  i=1
  {
    while [ $i -le 52 ]; do
      case $i in
        1) line "COM1:" ;;  2) line 38400 ;;  3) line 8 ;;  4) line "$node" ;;  5) line 38400 ;;
        6) line Y ;;  10) line "$name" ;;  11) line "LOOPBACK" ;;  15) line 30 ;;
        18) line $((MINUTES * 60)) ;;  19) line "$MINUTES" ;;  20) line GR ;;  39) line N ;;
        *) line 0 ;;
      esac
      i=$((i + 1))
    done
  } > "$dir/DOOR.SYS"
}

run_door() {
  write_drop_files
  say ""
  say "${ESC}[1;33mOpening the Backgammon door...${ESC}[0m"
  # An asynchronous command's input is /dev/null unless redirected: keep the line.
  exec 3<&0
  if [ "$DROP" = DOOR.SYS ]; then
    (cd "$DOOR_DIR" && export TVX_COM1=stdio && exec "$TVXDOOR" "$dir/DOOR.SYS" 2>>"$dir/door.log") <&3 3<&- &
  else
    (cd "$DOOR_DIR" && exec "$TVXDOOR" "$dir/DOOR32.SYS" 2>>"$dir/door.log") <&3 3<&- &
  fi
  door=$!
  exec 3<&-
  echo "$door" > "$dir/door.pid"
  wait "$door"
  status=$?
  echo "$status" >> "$dir/door.status"
  door=""
  rm -f "$dir/door.pid"
  [ -n "$tty_modes" ] && stty "$tty_modes" 2>/dev/null
  say ""
  say "Back at the TVX Test BBS (the door ended with status $status)."
}

# Downloads as BBSes send them: sz on the caller's line, the line raw meanwhile.
send_files() {
  if [ -z "$FILES" ]; then
    say "No files to download here."
    return
  fi
  say "Sending by ZMODEM: $FILES"
  stty raw -echo 2>/dev/null
  # shellcheck disable=SC2086
  sz -b $FILES 2>>"$dir/sz.log"
  echo $? >> "$dir/sz.status"
  # The receiver's last headers may still come (it repeats its end until
  # it gives up): taken off the line until it has been quiet for two
  # seconds, or their letters would be read as menu choices.
  stty -icanon -echo min 0 time 20 2>/dev/null
  while [ "$(dd bs=4096 count=1 2>/dev/null | wc -c)" -gt 0 ]; do :; done
  [ -n "$tty_modes" ] && stty "$tty_modes" 2>/dev/null
  say ""
  say "Download done."
}

idle=0
while :; do
  say ""
  say "${ESC}[1;37m== Main menu ==${ESC}[0m"
  say "  ${ESC}[1;32m[D]${ESC}[0m Backgammon door"
  say "  ${ESC}[1;32m[F]${ESC}[0m Files"
  say "  ${ESC}[1;32m[G]${ESC}[0m Goodbye"
  printf 'Your choice: '
  key
  case "$k" in
    d|D) idle=0; say "D"; run_door ;;
    f|F) idle=0; say "F"; send_files ;;
    g|G) say "G"; say "Goodbye, $name."; exit 0 ;;
    "") idle=$((idle + 1)); [ $idle -ge 4 ] && { say ""; say "Idle too long: goodbye."; exit 0; } ;;
    *) idle=0; say "" ;;
  esac
done
