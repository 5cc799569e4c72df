#!/usr/bin/env bash
# inn2-fixture.sh - a throwaway INN 2.7 news server (Debian package inn2) for tests.
#
#   inn2-fixture.sh start DIR PORT [GROUP...]   set up DIR (must not exist or be empty), start
#                                                innd on 127.0.0.1:PORT, print its pid
#   inn2-fixture.sh stop DIR                     stop it (ctlinnd shutdown, then kill by pid)
#   inn2-fixture.sh ctl DIR ARGS...              run ctlinnd against this instance, as news
#   inn2-fixture.sh env DIR                      print the INNCONF line for other INN tools
#   inn2-fixture.sh lowmarks DIR                 drop overview entries of removed articles and
#                                                raise each group's low mark (as news.daily would)
#   inn2-fixture.sh forget DIR                   drop the history entries of removed or refused
#                                                articles, so their Message-IDs are taken again
#   inn2-fixture.sh kill DIR                     SIGKILL innd and the readers it started (nnrpd),
#                                                as a crashing server would go
#
# Needs: root (the server runs as user news; the package creates that user), the package
# inn2 installed (apt-get install -y inn2; on a host whose name has no domain its
# post-install step fails until inn.conf names one, see the notes). No systemd, no
# service: innd is started directly, it listens on 127.0.0.1 only, everything it writes
# stays under DIR. Groups given on start are created in the active file before innd
# starts (status y: local posting allowed); more can be made later with
# `ctl DIR newgroup NAME`.
set -euo pipefail

INN_BIN=/usr/lib/news/bin

die() { echo "inn2-fixture: $*" >&2; exit 1; }

# A process that has exited but is not yet reaped (our innd's parent is gone, so pid 1
# reaps it, sometimes seconds later) still answers kill -0: count a zombie as gone.
alive() { [ -r "/proc/$1/stat" ] && [ "$(sed 's/^.*) //' "/proc/$1/stat" | cut -c1)" != Z ]; }

as_news() { setpriv --reuid=news --regid=news --init-groups -- env INNCONF="$conf" "$@"; }

write_config() {
  local dir=$1 port=$2
  mkdir -p "$dir"/{etc,db,run,log,tmp,spool/{articles,overview,incoming,outgoing,archive,innfeed}}
  cat >"$dir/etc/inn.conf" <<EOF
# scratch instance: every path under this folder except the programs
pathnews:                $INN_BIN/..
pathbin:                 $INN_BIN
pathcontrol:             $INN_BIN/control
pathfilter:              /etc/news/filter
pathetc:                 $dir/etc
pathdb:                  $dir/db
pathrun:                 $dir/run
pathlog:                 $dir/log
pathtmp:                 $dir/tmp
pathspool:               $dir/spool
patharticles:            $dir/spool/articles
pathoverview:            $dir/spool/overview
pathincoming:            $dir/spool/incoming
pathoutgoing:            $dir/spool/outgoing
patharchive:             $dir/spool/archive
pathhttp:                $dir/tmp
domain:                  example.invalid
pathhost:                test.example.invalid
mta:                     "/bin/true %s"
mailcmd:                 /bin/true
server:                  127.0.0.1
bindaddress:             127.0.0.1
port:                    $port
hismethod:               hisv6
ovmethod:                tradindexed
enableoverview:          true
wireformat:              true
artcutoff:               0
remembertrash:           true
wanttrash:               false
docancels:               all
immediatecancel:         true
logipaddr:               true
doinnwatch:              false
status:                  0
timer:                   0
EOF
  # Who may feed (IHAVE/TAKETHIS): only this host.
  cat >"$dir/etc/incoming.conf" <<'EOF'
streaming:          true
max-connections:    8
peer ME {
  hostname:         "localhost, 127.0.0.1"
}
EOF
  # Readers from this host may read and post (RPA), no authentication.
  cat >"$dir/etc/readers.conf" <<'EOF'
auth "localhost" {
    hosts: "localhost, 127.0.0.1, stdin"
    default: "<localhost>"
}
access "localhost" {
    users: "<localhost>"
    newsgroups: "*"
    access: RPA
}
EOF
  # No outgoing feeds; ME only says what this server accepts.
  cat >"$dir/etc/newsfeeds" <<'EOF'
ME:*::
EOF
  # One file per article, numbered like the group: easy to look at from the test.
  cat >"$dir/etc/storage.conf" <<'EOF'
method tradspool {
    newsgroups: *
    class: 0
}
EOF
  cat >"$dir/etc/expire.ctl" <<'EOF'
/remember/:11
*:A:1:90:never
EOF
  # active: group, high, low, status; control and junk must exist.
  {
    printf '%s 0000000000 0000000001 n\n' control control.cancel junk
    local g
    for g in "${@:3}"; do printf '%s 0000000000 0000000001 y\n' "$g"; done
  } >"$dir/db/active"
  : >"$dir/db/active.times"
  : >"$dir/db/newsgroups"
  : >"$dir/db/history"
}

start() {
  local dir=$1 port=$2
  shift 2
  [ -d "$dir" ] && [ -n "$(ls -A "$dir")" ] && die "$dir is not empty"
  [ -x "$INN_BIN/innd" ] || die "inn2 is not installed"
  if { exec 3<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null; then
    exec 3<&- 3>&-; die "something already listens on 127.0.0.1:$port"
  fi
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  conf=$dir/etc/inn.conf
  write_config "$dir" "$port" "$@"
  chown -R news:news "$dir"
  as_news "$INN_BIN/makedbz" -i -o -s 10000
  # -d: stay in the foreground (so $! is innd's pid) and log to standard output (-u: unbuffered),
  # since there may be no syslog daemon; -c0: accept postings of any age.
  setsid setpriv --reuid=news --regid=news --init-groups -- env INNCONF="$conf" \
    "$INN_BIN/innd" -d -u -c0 -P "$port" -4 127.0.0.1 </dev/null >>"$dir/log/innd.out" 2>&1 &
  local pid=$! i
  echo "$pid" >"$dir/run/fixture.pid"
  # Ready when the port answers 200.
  for i in $(seq 1 100); do
    if ! alive "$pid"; then cat "$dir/log/innd.out" >&2; die "innd exited at start-up"; fi
    if { exec 3<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null; then
      local greeting=''; IFS= read -r -t 5 greeting <&3 || true
      exec 3<&- 3>&-
      # The greeting must come from our innd: it must still be alive.
      case $greeting in 200*|201*) if alive "$pid"; then echo "$pid"; return 0; fi ;; esac
    fi
    sleep 0.05
  done
  die "innd did not answer on port $port within 10 s"
}

stop() {
  local dir; dir=$(cd "$1" && pwd)
  conf=$dir/etc/inn.conf
  local pid; pid=$(cat "$dir/run/fixture.pid" 2>/dev/null) || die "no pid file in $dir/run"
  # innd notices a signal only when its select() wakes (up to 300 s when idle), so ask it
  # through its control socket; it then sleeps 1 s and exits.
  as_news "$INN_BIN/ctlinnd" -t 10 shutdown "fixture stop" >/dev/null 2>&1 || kill "$pid" 2>/dev/null || true
  local i
  for i in $(seq 1 200); do
    alive "$pid" || break
    sleep 0.05
  done
  # innd runs in a session of its own (setsid): what is left of it, such
  # as an nnrpd still serving a reader, goes with it.
  pkill -KILL -s "$pid" 2>/dev/null || true
  rm -f "$dir/run/fixture.pid"
}

# innd was started with setsid, so it and every nnrpd it forked for a reader
# share its process group.
kill_all() {
  local dir; dir=$(cd "$1" && pwd)
  local pid; pid=$(cat "$dir/run/fixture.pid" 2>/dev/null) || die "no pid file in $dir/run"
  kill -KILL -- "-$pid" 2>/dev/null || true
  local i
  for i in $(seq 1 100); do
    alive "$pid" || break
    sleep 0.05
  done
  rm -f "$dir/run/fixture.pid"
}

lowmarks() {
  local dir; dir=$(cd "$1" && pwd)
  conf=$dir/etc/inn.conf
  as_news "$INN_BIN/expireover" -s -Z "$dir/tmp/lowmark" >/dev/null
  as_news "$INN_BIN/ctlinnd" lowmark "$dir/tmp/lowmark" >/dev/null
}

forget() {
  local dir; dir=$(cd "$1" && pwd)
  conf=$dir/etc/inn.conf
  # expire with /remember/:0 keeps the entries of articles still stored, drops the rest.
  printf '/remember/:0\n*:A:1:90:never\n' >"$dir/tmp/expire-forget.ctl"
  chown news:news "$dir/tmp/expire-forget.ctl"
  as_news "$INN_BIN/expire" "$dir/tmp/expire-forget.ctl"
}

cmd=${1:-}; shift || true
case $cmd in
  start) [ $# -ge 2 ] || die "usage: start DIR PORT [GROUP...]"; start "$@" ;;
  stop)  [ $# -eq 1 ] || die "usage: stop DIR"; stop "$1" ;;
  kill)  [ $# -eq 1 ] || die "usage: kill DIR"; kill_all "$1" ;;
  ctl)   [ $# -ge 2 ] || die "usage: ctl DIR ARGS..."; conf=$(cd "$1" && pwd)/etc/inn.conf; shift; as_news "$INN_BIN/ctlinnd" "$@" ;;
  env)   [ $# -eq 1 ] || die "usage: env DIR"; echo "INNCONF=$(cd "$1" && pwd)/etc/inn.conf" ;;
  lowmarks) [ $# -eq 1 ] || die "usage: lowmarks DIR"; lowmarks "$1" ;;
  forget) [ $# -eq 1 ] || die "usage: forget DIR"; forget "$1" ;;
  *) die "usage: $0 start DIR PORT [GROUP...] | stop DIR | kill DIR | ctl DIR ARGS... | env DIR | lowmarks DIR | forget DIR" ;;
esac
