#!/usr/bin/env bash
# scripts/run decides on the display before anything else: without one it
# says so and stops before it installs, builds or starts anything; with one
# it goes on. Runs a copy of the script in a folder of its own, with every
# tool it could reach first replaced by one that notes its call and fails,
# so no case installs, builds or starts anything for real.
#
#   RunScriptTest.sh SOURCE_ROOT
set -euo pipefail

root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$root/scripts/run" "$root/scripts/setup" "$work/tree/scripts/"
for tool in cmake ninja apt-get sudo npm dpkg-query Xvfb; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit 1\n' "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done

passed=0
failed=0
# case NAME REFUSES ENV...: runs the copy under env -i with ENV (and PATH).
run_case() {
  local name=$1 refuses=$2
  shift 2
  rm -f "$work/calls"
  local status=0
  env -i PATH="$work/bin:$PATH" HOME="$work" "$@" bash "$work/tree/scripts/run" \
    >"$work/out" 2>&1 </dev/null || status=$?
  local ok=1
  if [ "$refuses" = yes ]; then
    [ "$status" -eq 1 ] || ok=0
    grep -q "no display" "$work/out" || ok=0
    [ ! -e "$work/calls" ] || ok=0
    [ ! -e "$work/tree/build" ] || ok=0
  else
    # It went on to install or build: the stand-ins noted it and failed.
    [ "$status" -ne 0 ] || ok=0
    [ -s "$work/calls" ] || ok=0
    grep -q "no display" "$work/out" && ok=0
  fi
  if [ $ok -eq 1 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name (status $status)"
    sed 's/^/  out: /' "$work/out"
    [ ! -e "$work/calls" ] || sed 's/^/  called: /' "$work/calls"
  fi
  rm -rf "$work/tree/build"
}

run_case "neither variable set" yes
run_case "both set and empty" yes DISPLAY= WAYLAND_DISPLAY=
run_case "an X display" no DISPLAY=:99
run_case "a Wayland display" no WAYLAND_DISPLAY=wayland-0

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
