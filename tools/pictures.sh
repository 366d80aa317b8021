#!/usr/bin/env bash
# Makes every picture in docs/ again from the program as it is, against the in-process simulator, on
# Qt's offscreen platform (no display needed):
#   bash tools/pictures.sh
# Look at each picture before committing it: the guide describes what they show.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target ostrelle-shot

shot=build/tools/shot/ostrelle-shot
"$shot" --gas-lines docs/gas-lines.png --composition docs/composition-helper.png docs/mainwindow.png
"$shot" --run --trends docs/trends.png --past-run docs/trends-past-run.png docs/mainwindow-run.png
"$shot" --week docs/trends-week.png "$(mktemp -d)/mainwindow.png"
