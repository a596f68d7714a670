#!/bin/bash
# tovrin-watch.sh: run tovrin after every call, from the Linux side.
#
#   tovrin-watch.sh CONFIG_DIR CALLER_LOG [TOVRIN]
#
# CONFIG_DIR is the node's configuration directory (the one holding
# TOVRIN.CFG), CALLER_LOG the Linux path of that node's caller log (the file
# line 2 of TOVRIN.CFG names in DOS terms), TOVRIN the binary (default: tovrin
# on the PATH). The drive map (TOVRIN_DRIVE_C ...) is taken from the
# environment as tovrin takes it. tovrin's screen goes to /dev/null, or is
# appended to the file $TOVRIN_WATCH_LOG when that is set. A run that ended
# with a status other than 0 or wrote anything to standard error is reported
# on the watcher's standard error, with what tovrin wrote there, and in
# $TOVRIN_WATCH_LOG (with the date) when that is set.
#
#   TOVRIN_DRIVE_C=/srv/bbs contrib/tovrin-watch.sh \
#       /srv/bbs/TOVRIN/NODE1 /srv/bbs/PCB/CALLER /usr/local/bin/tovrin &
#
# It needs inotifywait (Debian package inotify-tools). It runs tovrin once
# when the watch is up, so a call made while it was not running is announced,
# then after every change of the caller log. The host writes a call's entry
# record by record; after the first event the watcher waits until the log
# has been quiet for a second (ten seconds at most), so one call gives one run
# rather than one per record. It runs tovrin only
#  - when the log ends with a separator record (62 "*"): the host closes each
#    entry with one when the call ends, and during a call tovrin would take
#    the caller still on line, with the last record written as the logoff;
#  - when the log's size or modification time moved since the last run:
#    tovrin only reads the log, but another program that opens it for
#    writing and closes it unchanged raises a close_write event all the same.
#
# SIGTERM, SIGINT or SIGHUP stop it together with its inotifywait.
#
# Alternatives: the systemd units tovrin@.path and tovrin@.service beside
# this script, or, without inotify, a cron line that runs tovrin every
# minute between calls (crontab -e of the account that owns the board's
# files; one line; cron mails what tovrin writes to standard error):
#
#   * * * * * tail -c 64 /srv/bbs/PCB/CALLER | grep -qF "**************************************************************" && cd /srv/bbs/TOVRIN/NODE1 && TOVRIN_DRIVE_C=/srv/bbs /usr/local/bin/tovrin >/dev/null

set -u

me="tovrin-watch"

fail() {
  echo "$me: $*" >&2
  exit 2
}

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  fail "usage: ${0##*/} CONFIG_DIR CALLER_LOG [TOVRIN]"
fi
config_dir=$1
caller_log=$2
tovrin=${3:-tovrin}

command -v inotifywait >/dev/null || fail "inotifywait not found (Debian package inotify-tools)"
[ -f "$config_dir/TOVRIN.CFG" ] || fail "no TOVRIN.CFG in $config_dir"
log_dir=$(dirname -- "$caller_log")
log_name=$(basename -- "$caller_log")
[ -d "$log_dir" ] || fail "no directory $log_dir for the caller log"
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

last_seen=""
log_state() {
  stat -c '%s %y' -- "$caller_log" 2>/dev/null
}

between_calls() {
  tail -c 64 -- "$caller_log" 2>/dev/null | grep -q '^\*\{62\}'
}

# A run that did not end well goes to standard error (the journal, when
# systemd runs the watcher) and, with the date, to $TOVRIN_WATCH_LOG.
report() {
  local line
  while IFS= read -r line; do
    echo "$me: $line" >&2
    [ -z "${TOVRIN_WATCH_LOG:-}" ] || echo "$me: $(date '+%Y-%m-%d %H:%M:%S') $line" >>"$output"
  done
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
  fi
}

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
      if ! between_calls; then
        echo "$me: a call is in progress; tovrin runs when it ends" >&2
      elif [ "$(log_state)" != "$last_seen" ]; then
        run_tovrin
      fi
      ;;
    "event "*) ;;
    "Setting up watches.") ;;
    "Watches established.")
      echo "$me: watching $caller_log for $config_dir" >&2
      if between_calls; then
        run_tovrin
      fi
      ;;
    *) echo "$me: $line" >&2 ;;
  esac
done

wait "$watch_pid"
status=$?
echo "$me: inotifywait ended with status $status" >&2
exit 1
