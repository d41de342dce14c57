#!/usr/bin/env bash
# Renders the real main window offscreen into docs/mainwindow.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
QT_QPA_PLATFORM=offscreen build/tests/app/screenshot docs/mainwindow.png
