#!/usr/bin/env bash
# Installs what is missing, builds the tool and fakedevice-serve (the README
# offers it beside the tool) and starts the tool in ./run (setting.ini lives there).
# The tests are left to scripts/test.sh, which builds them in the same folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
BUILD_TARGETS="debugtool fakedevice-serve" scripts/build.sh
mkdir -p run
cd run && exec ../build/app/debugtool "$@"
