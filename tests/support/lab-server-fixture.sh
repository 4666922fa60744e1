#!/usr/bin/env bash
# The lab server that the server tests share, started and stopped by CTest around them.
#
#   lab-server-fixture.sh start DIR   a fresh server on a free port, its files in DIR
#   lab-server-fixture.sh stop DIR    ends it and removes DIR
#
# Where no Firebird server is installed, start writes the reason into DIR/unavailable and
# succeeds: the tests then skip, saying why.
set -uo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/lab-server.sh"
command=${1:-}
dir=${2:-}
[ -n "$dir" ] || { echo "Usage: $0 start|stop DIR" >&2; exit 2; }

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

case "$command" in
  start)
    [ -d "$dir" ] && "$script" stop "$dir" >/dev/null 2>&1
    rm -rf "$dir"
    for attempt in 1 2 3 4 5; do
      port=$(free_port)
      out=$("$script" start "$dir" "$port" 2>&1)
      rc=$?
      echo "$out"
      if [ "$rc" -eq 0 ]; then
        exit 0
      elif [ "$rc" -eq 3 ]; then
        mkdir -p "$dir"
        echo "$out" >"$dir/unavailable"
        echo "The server tests are skipped: $out"
        exit 0
      fi
      # Another program may have taken the port meanwhile: try another one.
    done
    exit 1
    ;;
  stop)
    [ -d "$dir" ] || exit 0
    "$script" stop "$dir"
    rm -rf "$dir"
    ;;
  *)
    echo "Usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
