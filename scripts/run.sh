#!/usr/bin/env bash
# Installs what is missing, builds and starts the tool in ./run (setting.ini lives there).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
mkdir -p run
cd run && exec ../build/app/debugtool "$@"
