#!/usr/bin/env bash
# The README's sample alert rules: Prometheus' promtool accepts them, each fires on the figures it
# is about (a database failed for 5 minutes; terminals listed but none connected) and stays quiet
# otherwise, and every figure they name is one the service serves.
#   alert_rules_test.sh <README.md> <the service's metrics source>
set -euo pipefail
readme=$1
source_file=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The indented block after "Alerts for a rule file".
awk '/^Alerts for a rule file/ {on = 1; next}
     on && /^[^ ]/ {exit}
     on {sub(/^    /, ""); print}' "$readme" >"$work/rules.yml"
grep -q 'alert:' "$work/rules.yml" || { echo "FAIL: no alert rules in $readme" >&2; exit 1; }
promtool check rules "$work/rules.yml"

for name in $(grep -o 'vardex_[a-z_]*' "$work/rules.yml" | sort -u); do
  grep -q "\"$name\"" "$source_file" || { echo "FAIL: the service serves no $name" >&2; exit 1; }
done

cat >"$work/test.yml" <<'YAML'
rule_files: [rules.yml]
evaluation_interval: 1m
tests:
  - interval: 1m
    input_series:
      - series: 'vardex_database_state{database="Vyroba",state="failed"}'
        values: '0 1x10'
      - series: 'vardex_database_state{database="Sklad",state="failed"}'
        values: '0x11'
      - series: 'vardex_terminals_connected{database="Vyroba"}'
        values: '2 2 0x9'
      - series: 'vardex_terminals{database="Vyroba"}'
        values: '3x11'
    alert_rule_test:
      - eval_time: 4m
        alertname: VardexDatabaseFailed
        exp_alerts: []
      - eval_time: 7m
        alertname: VardexDatabaseFailed
        exp_alerts:
          - exp_labels: {database: Vyroba, state: failed}
            exp_annotations:
              summary: "Vardex cannot reach database Vyroba for 5 minutes"
      - eval_time: 3m
        alertname: VardexNoTerminalConnected
        exp_alerts: []
      - eval_time: 8m
        alertname: VardexNoTerminalConnected
        exp_alerts:
          - exp_annotations:
              summary: "No terminal has been connected to Vardex for 5 minutes"
YAML
(cd "$work" && promtool test rules test.yml)
