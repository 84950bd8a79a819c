#!/usr/bin/env bash
# main-job.sh <build dir>: runs the furthest end-to-end program the project has.
set -euo pipefail
build="$1"; shift
echo "No end-to-end program has been built yet; the build in $build succeeded."
