#!/usr/bin/env bash
# A private Firebird server holding a lab database, for tests, trials and a lab's first steps.
#
#   scripts/lab-server.sh start DIR PORT   starts it (making DIR's files the first time)
#   scripts/lab-server.sh stop DIR         ends it
#
# The server is the system's Firebird server binary (Debian: firebird3.0-server; its service
# need not run), run by the calling user with a configuration of its own under DIR:
#   DIR/firebird.conf        listens on 127.0.0.1:PORT only; security database in DIR
#   DIR/security3.fdb        the server's users: SYSDBA and the lab user LAB
#   DIR/ARVEXLAB.fdb         the lab database, made from db/schema.sql, owned by SYSDBA; LAB
#                            holds the role ARVEX_LAB, which has what the program needs
#   DIR/credentials          ISC_USER=LAB / ISC_PASSWORD=... (mode 0600): the program's login
#   DIR/admin-credentials    the same for SYSDBA: backup, restore, administration
#   DIR/database             the connection setting for the program: 127.0.0.1/PORT:DIR/ARVEXLAB.fdb
# The passwords are made at random the first time. Starting again on the same DIR (on the same
# or another port) keeps the database and the users. Lock and temporary files stay under DIR
# and go with stop; nothing runs after stop.
#
# Exit status: 0 done, 1 failed (the reason on standard error), 2 wrong usage,
# 3 no Firebird server installed (firebird3.0-server).
set -euo pipefail
umask 077

here=$(cd "$(dirname "$0")" && pwd)
usage() {
  echo "Usage: $0 start DIR PORT | stop DIR" >&2
  exit 2
}
fail() {
  echo "lab-server: $*" >&2
  exit 1
}

# The system's engine folder (plugins, intl, messages), the server and the tools.
engine_root() {
  local dir
  if [ -n "${FIREBIRD_ROOT:-}" ]; then
    echo "$FIREBIRD_ROOT"
    return
  fi
  for dir in /usr/lib/*/firebird/5.0 /usr/lib/*/firebird/4.0 /usr/lib/*/firebird/3.0 /usr/lib/firebird/3.0 /opt/firebird; do
    if [ -d "$dir/plugins" ]; then
      echo "$dir"
      return
    fi
  done
  fail "no Firebird engine was found (install firebird3.0-server, or name its folder with FIREBIRD_ROOT)"
}
server_binary() {
  local candidate
  for candidate in /usr/sbin/firebird "$1/bin/firebird"; do
    [ -x "$candidate" ] && { echo "$candidate"; return; }
  done
  echo "lab-server: no Firebird server is installed: install the package firebird3.0-server" \
       "(its system service need not run)." >&2
  exit 3
}
isql_tool() {
  command -v isql-fb 2>/dev/null || command -v "$1/bin/isql" 2>/dev/null \
    || fail "isql-fb is missing: install the package firebird3.0-utils"
}

random_password() {
  local p=""
  while [ "${#p}" -lt 20 ]; do
    p+=$(head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
  done
  echo "${p:0:20}"
}

# The value of KEY in a credentials file.
credential() {
  sed -n "s/^$2=//p" "$1" | head -n 1
}

# Runs isql on the given database with SQL from standard input; fails on any failed statement.
run_isql() {
  local out
  if ! out=$("$isql" -q -bail "$@" 2>&1) || grep -q "Statement failed" <<<"$out"; then
    echo "$out" >&2
    return 1
  fi
  printf '%s' "$out"
}

# Our server's process id, when it runs: the recorded process, and still the server binary.
running_pid() {
  local dir=$1 pid
  [ -f "$dir/firebird.pid" ] || return 1
  pid=$(cat "$dir/firebird.pid")
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  [ -d "/proc/$pid" ] || return 1
  # A process id taken over by another program after ours ended is not ours.
  tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "FIREBIRD=$dir" || return 1
  echo "$pid"
}

start() {
  [ "$#" -eq 2 ] || usage
  local dir=$1 port=$2
  [[ "$port" =~ ^[0-9]+$ ]] && [ "$port" -ge 1 ] && [ "$port" -le 65535 ] \
    || fail "the port must be a number from 1 to 65535, not \"$port\""
  local root server
  root=$(engine_root)
  server=$(server_binary "$root")
  isql=$(isql_tool "$root")
  local schema=${ARVEX_SCHEMA:-$here/../db/schema.sql}
  [ -f "$schema" ] || fail "the schema script \"$schema\" is missing (name it with ARVEX_SCHEMA)"

  mkdir -p "$dir" || fail "the folder \"$dir\" cannot be made"
  dir=$(cd "$dir" && pwd)
  chmod 700 "$dir"
  if pid=$(running_pid "$dir"); then
    fail "a server already runs on \"$dir\" (process $pid); stop it first"
  fi

  # The configuration, written again at every start (the port may change).
  cat >"$dir/firebird.conf" <<EOF
# Private lab server made by lab-server.sh: reachable from this computer only.
ServerMode = Super
RemoteBindAddress = 127.0.0.1
RemoteServicePort = $port
SecurityDatabase = $dir/security3.fdb
AuthServer = Srp
UserManager = Srp
Providers = Remote, Engine12
EOF
  local item
  for item in plugins intl lib UDF plugins.conf firebird.msg; do
    [ -e "$root/$item" ] && ln -sfn "$root/$item" "$dir/$item"
  done
  mkdir -p "$dir/lock" "$dir/tmp"
  export FIREBIRD="$dir" FIREBIRD_LOCK="$dir/lock" FIREBIRD_TMP="$dir/tmp"
  unset ISC_USER ISC_PASSWORD

  # The first start: the users, then the lab database, both through the engine in-process.
  if [ ! -f "$dir/security3.fdb" ]; then
    local admin_password lab_password
    admin_password=$(random_password)
    lab_password=$(random_password)
    run_isql >/dev/null <<EOF || { rm -f "$dir/security3.fdb"; fail "the security database could not be made"; }
CREATE DATABASE '$dir/security3.fdb' USER 'SYSDBA';
CREATE USER SYSDBA PASSWORD '$admin_password';
CREATE USER LAB PASSWORD '$lab_password';
COMMIT;
EOF
    printf 'ISC_USER=SYSDBA\nISC_PASSWORD=%s\n' "$admin_password" >"$dir/admin-credentials"
    printf 'ISC_USER=LAB\nISC_PASSWORD=%s\n' "$lab_password" >"$dir/credentials"
    chmod 600 "$dir/admin-credentials" "$dir/credentials"
  fi
  if [ ! -f "$dir/ARVEXLAB.fdb" ]; then
    { printf "SET SQL DIALECT 3;\nCREATE DATABASE '%s' USER 'SYSDBA' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8;\n" \
        "$dir/ARVEXLAB.fdb.tmp"
      cat "$schema"
      printf "\nGRANT ARVEX_LAB TO USER LAB;\nCOMMIT;\n"
    } >"$dir/tmp/make-database.sql"
    rm -f "$dir/ARVEXLAB.fdb.tmp"
    run_isql -i "$dir/tmp/make-database.sql" >/dev/null \
      || { rm -f "$dir/ARVEXLAB.fdb.tmp"; fail "the lab database could not be made from \"$schema\""; }
    rm -f "$dir/tmp/make-database.sql"
    mv "$dir/ARVEXLAB.fdb.tmp" "$dir/ARVEXLAB.fdb"
  fi

  # The server, in a session of its own so that it outlives the caller's terminal and jobs.
  rm -rf "${dir:?}/lock/"* "${dir:?}/tmp/"*
  setsid "$server" </dev/null >"$dir/server.out" 2>&1 &
  echo $! >"$dir/firebird.pid"
  local database="127.0.0.1/$port:$dir/ARVEXLAB.fdb"
  local waited=0
  export ISC_USER ISC_PASSWORD
  ISC_USER=$(credential "$dir/admin-credentials" ISC_USER)
  ISC_PASSWORD=$(credential "$dir/admin-credentials" ISC_PASSWORD)
  until echo "SELECT 1 FROM RDB\$DATABASE;" | run_isql "$database" >/dev/null 2>&1; do
    if ! running_pid "$dir" >/dev/null; then
      cat "$dir/server.out" >&2 || true
      rm -f "$dir/firebird.pid"
      rm -rf "${dir:?}/lock" "${dir:?}/tmp"
      fail "the server ended at once: is the port $port in use by another program?"
    fi
    if [ "$waited" -ge 150 ]; then
      stop "$dir" >/dev/null
      fail "the server did not answer on 127.0.0.1:$port within 15 s"
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  unset ISC_USER ISC_PASSWORD
  echo "$database" >"$dir/database"
  echo "Lab server running on 127.0.0.1:$port (process $(cat "$dir/firebird.pid"))."
  echo "Program setting: Database=$database"
  echo "Lab user's credentials: $dir/credentials; the administrator's: $dir/admin-credentials"
}

stop() {
  [ "$#" -eq 1 ] || usage
  local dir=$1 pid waited=0
  [ -d "$dir" ] || fail "there is no folder \"$dir\""
  dir=$(cd "$dir" && pwd)
  if pid=$(running_pid "$dir"); then
    kill -TERM "$pid" 2>/dev/null || true
    while [ -d "/proc/$pid" ] && [ "$waited" -lt 150 ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
    if [ -d "/proc/$pid" ]; then
      echo "lab-server: the server did not end within 15 s of SIGTERM; killing it." >&2
      kill -KILL "$pid" 2>/dev/null || true
      while [ -d "/proc/$pid" ]; do sleep 0.1; done
    fi
    echo "Lab server on \"$dir\" stopped."
  else
    echo "No lab server runs on \"$dir\"."
  fi
  rm -f "$dir/firebird.pid" "$dir/server.out"
  rm -rf "${dir:?}/lock" "${dir:?}/tmp"
}

[ "$#" -ge 1 ] || usage
command=$1
shift
case "$command" in
  start) start "$@" ;;
  stop) stop "$@" ;;
  *) usage ;;
esac
