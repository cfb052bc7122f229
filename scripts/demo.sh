#!/usr/bin/env bash
# Builds the system and runs it on the embedded database with demo data.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "The demo needs the service and the session engine, which are not built yet." >&2
exit 1
