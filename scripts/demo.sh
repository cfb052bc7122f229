#!/usr/bin/env bash
# Builds the system and runs it on the embedded database with demo data: the service, a few
# simulated terminals in the background, and one simulated terminal in front of you. Stopping the
# demo (quit, Ctrl-C or end of input) stops everything it started.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh

build=$root/build-demo
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDEX_SANITIZE=OFF \
  -DVARDEX_TESTS=OFF >/dev/null
ninja -C "$build" vardex vardex-terminal vardex-sqlcmd vardex-localdb-server vardex-demo-setup kelvar Ventra
bin=$build/bin

demo=${XDG_RUNTIME_DIR:-/tmp}/vardex-demo
rm -rf "$demo"
mkdir -p "$demo"
export VARDEX_REGISTRY=$demo/registry.ini
export VARDEX_EVENTLOG=$demo/eventlog

# Terminals on loopback addresses of their own, on a terminal port of their own.
net="127.$((100 + RANDOM % 100)).$((1 + RANDOM % 250))"
port=$((20000 + RANDOM % 20000))
front="$net.1"
background=("$net.2" "$net.3" "$net.4")
"$bin/vardex-demo-setup" "$demo/data" "$VARDEX_REGISTRY" "$port" "$front" "${background[@]}"

pids=()
cleanup() {
  trap - EXIT INT TERM
  exec 3>&- 2>/dev/null || true
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  echo "Demo stopped. Its data stays in $demo."
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The background terminals read commands from a pipe that stays open while the demo runs.
mkfifo "$demo/terminals.in"
exec 3<>"$demo/terminals.in"
"$bin/vardex-terminal" --port "$port" "${background[@]}" <&3 >"$demo/terminals.log" 2>&1 &
pids+=($!)

"$bin/vardex" >"$demo/service.log" 2>&1 &
pids+=($!)

coproc FRONT { exec "$bin/vardex-terminal" --port "$port" "$front" 2>&1; }
pids+=("$FRONT_PID")
to_front=${FRONT[1]}
from_front=${FRONT[0]}

# Sends one command to the front terminal; prints its answer unless it is a plain "ok".
# While a message is on the display there is no form: the command waits for the next one.
send() {
  local answer tries
  for tries in 1 2 3 4 5; do
    echo "$1" >&"$to_front"
    read -r -t 30 -u "$from_front" answer || return 0
    [ "$answer" = "error: no form" ] || break
    sleep 1
  done
  [ "$answer" = "ok" ] || echo "$answer"
}
# Prints the display of the front terminal.
show() {
  echo screen >&"$to_front"
  local row
  while read -r -t 30 -u "$from_front" row; do
    [ "$row" = "." ] && break
    echo "$row"
  done
}

server="(localdb)\\$demo/data"
cat <<EOF

Vardex demo: the service runs with terminals $front (yours) and ${background[*]}.
Commands for your terminal (one per line; an empty line shows the display again):
  scan TEXT    a bar code or a number, confirmed      type TEXT / enter   keyboard
  button N     the button with result N (menu entries) key N              a key code
  quit         end the demo (also Ctrl-C)
Try: scan 1001 (worker Jan Novák), scan 1 (workplace 1), button 1 (start of operation),
     scan 110 (operation 10 of order VP-1), button 1 (confirm). The worker is logged out after
     each booking: scan 1001 and scan 1 again, then button 2 (end of operation) and scan 5
     (five good pieces).
Rows recorded:
  $bin/vardex-sqlcmd -S "$server" -d Vyroba -Q "SELECT ID, IPTerm, Akce, IDZam, IDPrikaz, KusyDobre, DatumPor FROM dbo.Norvik_TermETH"
Your terminal also makes and posts the stock documents of its bookings: the end of operation 10 of
VP-1 issues bar steel and receives chips. At workplace 4, operation 20 of VP-4 (scan 420) delivers
bushings: the first ten go straight into the gearbox order VP-5, the rest into stock.
  $bin/vardex-sqlcmd -S "$server" -d Vyroba -Q "SELECT D.ID, D.DruhPohybuZbo, D.Sklad, D.realizovano, P.IDKmenZbozi, P.Mnozstvi FROM dbo.TabDokladyZbozi D JOIN dbo.TabPohybyZbozi P ON P.IDDoklad=D.ID"
  $bin/vardex-sqlcmd -S "$server" -d Vyroba -Q "SELECT IDPrikazZdroj, IDPrikazCil, IDDilec, mnozstvi FROM dbo.TabPrikazPrevodPolotov"
Logs: $demo/service.log

EOF

# The service connects to the terminals within a few seconds.
echo "wait IHL 30" >&"$to_front"
read -r -t 40 -u "$from_front" started || started=timeout
[ "$started" = "ok" ] || echo "The terminal has not been connected yet; see $demo/service.log."
show

while IFS= read -r -p "> " line; do
  case "$line" in
    quit | exit) break ;;
    "") ;;
    screen) ;;
    *)
      send "$line"
      sleep 0.5  # the service answers
      ;;
  esac
  show
done
