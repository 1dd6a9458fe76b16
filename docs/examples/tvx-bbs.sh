#!/bin/sh
# A small BBS menu for callers of the backgammon door, started for each
# caller by a telnet or SSH server with the caller's terminal as standard
# input and output. It takes the first free node, asks the caller's name
# (or takes the SSH login name), shows a menu, and runs tvxdoor on the
# caller's connection with a DOOR32.SYS (comm type 2, handle 0), then shows
# the menu again.
#
#   tvx-bbs [SETTINGS]   SETTINGS: a file of shell assignments that replace
#                        the defaults below (default /etc/tvx-bbs.conf)
set -u
BBS_NAME="TVX BBS"
DOOR_DIR=/var/games/tvx          # TVXDOOR.CFG, master.tvx: shared by every node
TVXDOOR=/usr/games/tvxdoor
NODES=/var/lib/tvx-bbs           # nodeN/ (drop file, door log) and nodeN.busy
MINUTES=60                       # each caller's minutes in the door
ASK_NAME=yes                     # "no": the login name is the player's name (SSH accounts)
SETTINGS=${1:-/etc/tvx-bbs.conf}
[ -r "$SETTINGS" ] && . "$SETTINGS"
umask 002                        # the door's files stay writable by the group

ESC=$(printf '\033')
say() { printf '%s\n' "$*"; }
line() { printf '%s\r\n' "$*"; }   # drop files have DOS line ends

tty_modes=$(stty -g 2>/dev/null)
node=""
door=""
cleanup() {
  [ -n "$tty_modes" ] && stty "$tty_modes" 2>/dev/null
  [ -n "$node" ] && rmdir "$NODES/node$node.busy" 2>/dev/null
  node=""
}
trap cleanup EXIT
# A hang-up reaches this script: the door is told too and waited for, so its
# games are saved before the node is free again.
hang_up() {
  [ -n "$door" ] && kill -HUP "$door" 2>/dev/null && wait "$door"
  cleanup
  exit 1
}
trap hang_up HUP TERM INT

# One key without Enter; empty after 25 s without one.
key() {
  stty -icanon -echo min 0 time 250 2>/dev/null
  k=$(dd bs=1 count=1 2>/dev/null)
  [ -n "$tty_modes" ] && stty "$tty_modes" 2>/dev/null
}

# The first free node: mkdir is atomic, so two callers never share one.
n=1
while ! mkdir "$NODES/node$n.busy" 2>/dev/null; do
  n=$((n + 1))
  [ $n -gt 32 ] && { say "All nodes are busy. Please call again later."; exit 1; }
done
node=$n
dir="$NODES/node$node"
mkdir -p "$dir"

printf '%s[2J%s[H' "$ESC" "$ESC"
say "${ESC}[1;36mWelcome to $BBS_NAME${ESC}[0m, node $node."
# Only plain name characters reach the drop file, at most 25 of them: the
# name is the player's name in every game.
clean() { printf '%s' "$1" | tr -cd 'A-Za-z0-9 .-' | cut -c1-25 | sed 's/^ *//; s/ *$//'; }
name=""
[ "$ASK_NAME" = no ] && name=$(clean "$(id -un)")
tries=0
while [ -z "$name" ]; do
  tries=$((tries + 1))
  [ $tries -gt 3 ] && { say "Goodbye."; exit 0; }
  printf 'Your name: '
  IFS= read -r answer || exit 0
  name=$(clean "$answer")
done

run_door() {
  {
    line 2             # telnet: the caller's connection
    line 0             # handle 0: standard input and output
    line 38400
    line "$BBS_NAME"
    line "$node"
    line "$name"
    line "$name"
    line 30
    line "$MINUTES"
    line 1             # ANSI
    line "$node"
  } > "$dir/DOOR32.SYS"
  say ""
  say "${ESC}[1;33mOpening the Backgammon door...${ESC}[0m"
  # Run in the background to be able to pass on a hang-up; keep the line as input.
  exec 3<&0
  (cd "$DOOR_DIR" && exec "$TVXDOOR" "$dir/DOOR32.SYS" 2>>"$dir/door.log") <&3 3<&- &
  door=$!
  exec 3<&-
  wait "$door"
  door=""
  [ -n "$tty_modes" ] && stty "$tty_modes" 2>/dev/null
  say ""
  say "Back at $BBS_NAME."
}

idle=0
while :; do
  say ""
  say "${ESC}[1;37m== Main menu ==${ESC}[0m"
  say "  ${ESC}[1;32m[B]${ESC}[0m Backgammon"
  say "  ${ESC}[1;32m[R]${ESC}[0m Backgammon rankings"
  say "  ${ESC}[1;32m[G]${ESC}[0m Goodbye"
  printf 'Your choice: '
  key
  case "$k" in
    b|B) idle=0; say "B"; run_door ;;
    r|R) idle=0; say "R"; cat "$DOOR_DIR/rankings.ans" 2>/dev/null || say "No rankings yet." ;;
    g|G) say "G"; say "Goodbye, $name."; exit 0 ;;
    "") idle=$((idle + 1)); [ $idle -ge 4 ] && { say ""; say "Idle too long: goodbye."; exit 0; } ;;
    *) idle=0; say "" ;;
  esac
done
