#!/bin/bash
# tovrin-watch.sh: run tovrin after every call, from the Linux side.
#
#   tovrin-watch.sh CONFIG_DIR [CALLER_LOG [TOVRIN]]
#   tovrin-watch.sh --once CONFIG_DIR [CALLER_LOG [TOVRIN]]
#
# CONFIG_DIR is the node's configuration directory (the one holding
# TOVRIN.CFG), TOVRIN the binary (default: tovrin on the PATH). The caller log
# is the file that line 2 of TOVRIN.CFG names, as `tovrin --check` resolves
# it; a CALLER_LOG given (or "-" for none) must be that file. The drive map
# (TOVRIN_DRIVE_C ...) is taken from the environment as tovrin takes it.
#
#   TOVRIN_DRIVE_C=/srv/bbs tovrin-watch.sh /srv/bbs/TOVRIN/NODE1 &
#
# At start it runs `tovrin --check` in CONFIG_DIR, and when the check finds a
# problem (a wrong log path, an unmapped drive, a missing template ...) it
# stops at once with the check's report on standard error, status 2.
# Otherwise it watches the caller log with inotifywait (Debian package
# inotify-tools), runs tovrin once when the watch is up, so a call made while
# it was not running is announced, then after every change of the log. The
# host writes a call's entry record by record; after the first event the
# watcher waits until the log has been quiet for a second (ten seconds at
# most), so one call gives one run rather than one per record. It runs
# tovrin only
#  - between calls: when the final whole 64-byte record of the log is a
#    separator, as `tovrin --check` reads it ("result: waiting" otherwise:
#    tovrin would take the caller still on line, with the last record
#    written as the logoff). It says so once per call;
#  - when the log's size or modification time moved since the last run:
#    tovrin only reads the log, but another program that opens it for
#    writing and closes it unchanged raises a close_write event all the same.
#
# --once does one such step and ends: tovrin runs if no call is in progress;
# nothing is said unless something went wrong. It is the guard of the
# systemd unit tovrin@.service and of a cron line that runs tovrin every
# minute (crontab -e of the account that owns the board's files; cron mails
# what it says):
#
#   * * * * * TOVRIN_DRIVE_C=/srv/bbs /usr/libexec/tovrin/tovrin-watch.sh --once /srv/bbs/TOVRIN/NODE1
#
# tovrin's screen goes to /dev/null, or is appended to the file
# $TOVRIN_WATCH_LOG when that is set. A run that ended with a status other
# than 0 or wrote anything to standard error is reported on the watcher's
# standard error, with what tovrin wrote there, and in $TOVRIN_WATCH_LOG
# (with the date) when that is set.
#
# The files tovrin creates belong to the account that runs it. Started as
# root with TOVRIN_USER set to the board's account, the watcher goes on as
# that account (its group and supplementary groups too, through setpriv), so
# that a security file made anew belongs to the board and not to root.
#
# SIGTERM, SIGINT or SIGHUP stop it together with its inotifywait.

set -u

me="tovrin-watch"

fail() {
  echo "$me: $*" >&2
  exit 2
}

arguments=("$@")
once=false
if [ "${1:-}" = "--once" ]; then
  once=true
  shift
fi
if [ $# -lt 1 ] || [ $# -gt 3 ]; then
  fail "usage: ${0##*/} [--once] CONFIG_DIR [CALLER_LOG [TOVRIN]]"
fi
config_dir=$1
caller_log=${2:-}
[ "$caller_log" != "-" ] || caller_log=""
tovrin=${3:-tovrin}

# The board's account, when root starts the watcher for it.
if [ -n "${TOVRIN_USER:-}" ] && [ "$(id -un)" != "$TOVRIN_USER" ]; then
  [ "$(id -u)" -eq 0 ] || fail "TOVRIN_USER is $TOVRIN_USER: run the watcher as root or as $TOVRIN_USER"
  group=$(id -g -- "$TOVRIN_USER" 2>/dev/null) || fail "no account $TOVRIN_USER (TOVRIN_USER)"
  command -v setpriv >/dev/null || fail "setpriv not found (Debian package util-linux)"
  exec setpriv --reuid="$TOVRIN_USER" --regid="$group" --init-groups -- "$0" "${arguments[@]}"
fi

$once || command -v inotifywait >/dev/null || fail "inotifywait not found (Debian package inotify-tools)"
[ -f "$config_dir/TOVRIN.CFG" ] || fail "no TOVRIN.CFG in $config_dir"
case $tovrin in
  */*) [ -x "$tovrin" ] || fail "$tovrin is not an executable" ;;
  *) command -v "$tovrin" >/dev/null || fail "$tovrin not found on the PATH" ;;
esac
# Absolute paths: tovrin runs in the configuration directory.
config_dir=$(cd -- "$config_dir" && pwd) || exit 2
case $tovrin in
  /*) ;;
  */*) tovrin="$PWD/$tovrin" ;;
esac
output=${TOVRIN_WATCH_LOG:-/dev/null}
# The descriptor of the watch's events, which no program started here keeps
# open; /dev/null until the watch is up.
exec {events}</dev/null

# A run that did not end well goes to standard error (the journal, when
# systemd runs the watcher) and, with the date, to $TOVRIN_WATCH_LOG.
report() {
  local line
  while IFS= read -r line; do
    # The log first: whoever reads the line on standard error finds it there.
    [ -z "${TOVRIN_WATCH_LOG:-}" ] || echo "$me: $(date '+%Y-%m-%d %H:%M:%S') $line" >>"$output"
    echo "$me: $line" >&2
  done
}

# tovrin --check in the configuration directory: its report in $checked,
# the word of its result line in $result ("ready", "quiet", "waiting" or
# "failing"), and whether it names a problem in $problems.
check() {
  checked=$( (cd "$config_dir" && exec "$tovrin" --check {events}<&-) </dev/null 2>&1)
  result=$(sed -n 's/^result: \([a-z]*\):.*/\1/p' <<<"$checked")
  problems=$(grep -c '^problem: ' <<<"$checked")
}

last_seen=""
log_state() {
  stat -c '%s %y' -- "$caller_log" 2>/dev/null
}

run_tovrin() {
  local status errors
  # Taken before the run: a record the host writes while tovrin runs makes
  # the next check differ, so that call gets its run too.
  last_seen=$(log_state)
  # The screen goes to $output, what tovrin says on standard error is kept:
  # tovrin reports a missing template or directory on its screen and on
  # standard error, yet ends with status 0.
  errors=$( (cd "$config_dir" && exec "$tovrin" {events}<&-) </dev/null 2>&1 >>"$output")
  status=$?
  if [ "$status" -ne 0 ] || [ -n "$errors" ]; then
    { echo "tovrin ended with status $status in $config_dir"
      [ -z "$errors" ] || printf '%s\n' "$errors"
    } | report
    return 1
  fi
}

# The step after the log changed: tovrin runs between calls; during a call
# the watcher says so once, with the problems the check names, if any.
in_progress=false
step() {
  check
  if [ "$result" = waiting ]; then
    if ! $in_progress; then
      in_progress=true
      if [ "$problems" -gt 0 ]; then
        grep '^problem: ' <<<"$checked" | report
      else
        echo "$me: a call is in progress; tovrin runs when it ends" >&2
      fi
    fi
    return 0
  fi
  in_progress=false
  if [ "$(log_state)" != "$last_seen" ]; then
    run_tovrin
  fi
}

check
if [ -z "$result" ]; then
  { echo "tovrin --check gave no result in $config_dir:"; printf '%s\n' "$checked"; } | report
  exit 2
fi
found=$(sed -n 's/^caller log path: *//p' <<<"$checked")
if [ -n "$caller_log" ] && [ -n "$found" ] &&
  [ "$(realpath -m -- "$caller_log")" != "$(realpath -m -- "$found")" ]; then
  fail "$caller_log is not the caller log of $config_dir/TOVRIN.CFG, whose line 2 names $found"
fi
if [ "$problems" -gt 0 ] && { ! $once || [ "$result" = waiting ]; }; then
  { echo "tovrin --check in $config_dir found what keeps tovrin from working:"
    printf '%s\n' "$checked"
  } | report
  exit 2
fi
caller_log=$found

if $once; then
  # Between calls only, and silent unless something went wrong.
  [ "$result" = waiting ] && exit 0
  run_tovrin
  exit
fi

log_dir=$(dirname -- "$caller_log")
log_name=$(basename -- "$caller_log")
[ -d "$log_dir" ] || fail "no directory $log_dir for the caller log"

# The log's directory is watched rather than the file, so the watch outlives
# a log that is replaced or created later; events of other files are dropped.
coproc watch {
  exec inotifywait -m -e close_write,modify,moved_to,create --format 'event %f' \
    -- "$log_dir" 2>&1
}
# shellcheck disable=SC2154  # set by coproc
watch_pid=$watch_PID
exec {events}<&"${watch[0]}"

# shellcheck disable=SC2317  # called from the traps
stop() {
  kill "$watch_pid" 2>/dev/null
  wait "$watch_pid" 2>/dev/null
}
trap 'stop; exit 0' TERM INT HUP
trap stop EXIT

# Reads events until the log has been quiet for a second, or ten seconds
# have passed since the first one.
drain() {
  local line until=$((SECONDS + 10))
  while [ "$SECONDS" -lt "$until" ] && IFS= read -r -t 1 line <&"$events"; do
    :
  done
}

while IFS= read -r line <&"$events"; do
  case $line in
    "event $log_name")
      drain
      step
      ;;
    "event "*) ;;
    "Setting up watches.") ;;
    "Watches established.")
      echo "$me: watching $caller_log for $config_dir" >&2
      step
      ;;
    *) echo "$me: $line" >&2 ;;
  esac
done

wait "$watch_pid"
status=$?
echo "$me: inotifywait ended with status $status" >&2
exit 1
