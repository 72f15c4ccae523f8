#!/usr/bin/env bash
# scripts/run as a user meets it, in two parts.
#
# 1. Its start, whatever the display: a copy of the script runs in a folder
#    of its own with every tool it could reach first replaced by one that
#    notes its call and fails, so it goes on to install and build (with or
#    without a display) and starts nothing for real; an unknown option stops
#    it before anything.
# 2. A real run from BUILD (when given) without a display: the script
#    installs the program folder into a fresh prefix whose path holds a blank
#    and Chinese, starts the servers, an Xvfb and velmora; the test waits for
#    the picture that shows the login window, presses Ctrl-C (SIGINT to the
#    script) and checks that the script stopped every process it started,
#    saved a last picture, wrote host.dat and the sector blocks and filled
#    the page addresses of conf.dat while keeping the user's own. Every wait is on a pipe or a
#    process; the test runner's limit ends a run that never comes.
#
#   RunScriptTest.sh SOURCE_ROOT [BUILD]
set -euo pipefail

root=$(cd "$1" && pwd)
build=${2:+$(cd "$2" && pwd)}
work=$(mktemp -d)
cleanup_pids=()
# A test that fails shows what the script said, however it ends.
cleanup() {
  local status=$? pid
  if [ "$status" -ne 0 ] && [ -n "${run_pid:-}" ] && ! kill -0 "$run_pid" 2>/dev/null; then
    wait "${reader_pid:-}" 2>/dev/null || true
  fi
  if [ "$status" -ne 0 ] && [ -s "$work/run.log" ]; then
    sed 's/^/  /' "$work/run.log"
  fi
  for pid in "${cleanup_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
fail() {
  failed=$((failed + 1))
  echo "FAILED: $*"
}

# ---- 1. The start, with stand-ins for every tool ----
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$root/scripts/run" "$root/scripts/setup" "$work/tree/scripts/"
for tool in cmake ninja apt-get sudo npm dpkg-query Xvfb setsid; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit 1\n' "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done

# stub_case NAME STATUS_WANTED CALLS_WANTED [ENV...] -- [ARG...]
stub_case() {
  local name=$1 want_status=$2 want_calls=$3
  shift 3
  local envs=() args=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do envs+=("$1"); shift; done
  [ $# -eq 0 ] || shift
  args=("$@")
  rm -f "$work/calls"
  local status=0
  env -i PATH="$work/bin:$PATH" HOME="$work" "${envs[@]}" bash "$work/tree/scripts/run" "${args[@]}" \
    >"$work/out" 2>&1 </dev/null || status=$?
  local ok=1
  case "$want_status" in
    nonzero) [ "$status" -ne 0 ] || ok=0 ;;
    *) [ "$status" -eq "$want_status" ] || ok=0 ;;
  esac
  if [ "$want_calls" = yes ]; then
    [ -s "$work/calls" ] || ok=0
  else
    [ ! -e "$work/calls" ] || ok=0
  fi
  [ ! -e "$work/tree/build/release/run" ] || ok=0
  if [ $ok -eq 1 ]; then
    passed=$((passed + 1))
  else
    fail "$name (status $status)"
    sed 's/^/  out: /' "$work/out"
    [ ! -e "$work/calls" ] || sed 's/^/  called: /' "$work/calls"
  fi
  rm -rf "$work/tree/build"
}

stub_case "no display: goes on" nonzero yes --
stub_case "both display variables empty: goes on" nonzero yes DISPLAY= WAYLAND_DISPLAY= --
stub_case "an X display" nonzero yes DISPLAY=:99 --
stub_case "a Wayland display" nonzero yes WAYLAND_DISPLAY=wayland-0 --
stub_case "an unknown option" 2 no -- --colour red
stub_case "an option without its value" 2 no -- --build

# ---- 2. A real run without a display ----
if [ -z "$build" ]; then
  echo "$passed passed, $failed failed (no build given: the real run is left out)"
  [ "$failed" -eq 0 ]
  exit
fi

prefix="$work/安装 目录"
program="$prefix/lib/velmora"
# The user's own: a feedback address and a file in data/, from an earlier
# install; the other page addresses are the shipped ones or unset.
mkdir -p "$program/data"
iconv -f UTF-8 -t GBK "$root/assets/conf.dat" |
  sed 's|^PageFeedback=.*|PageFeedback=http://example.invalid/mine|' >"$program/conf.dat"
echo keep >"$program/data/mine.txt"

# Every process the run starts carries this in its environment.
tag="run-script-test-$$-$RANDOM"
mkfifo "$work/run.out"
# A runtime folder of its own: a velmora another test or the user runs
# holds the one-copy lock of theirs, and this one would only raise it.
mkdir -m 700 "$work/runtime"
# Job control: the script is a job of its own, which takes SIGINT as a
# terminal's Ctrl-C would give it (an asynchronous command of a shell
# without job control ignores SIGINT).
set -m
env -u DISPLAY -u WAYLAND_DISPLAY VELMORA_RUN_TEST_TAG="$tag" XDG_RUNTIME_DIR="$work/runtime" \
  bash "$root/scripts/run" --no-build --build "$build" --prefix "$prefix" >"$work/run.out" 2>&1 &
run_pid=$!
set +m
cleanup_pids+=("$run_pid")
exec 4<"$work/run.out"

# The script names the folder of its pictures before it starts velmora.
shots=""
while IFS= read -r line <&4; do
  echo "run: $line" >>"$work/run.log"
  case "$line" in
    *"Its screen is saved every "*" s into "*) shots=${line##* s into } ;;
  esac
  [ -z "$shots" ] || break
done
# The rest of what it says, kept for the report.
cat <&4 >>"$work/run.log" &
reader_pid=$!
cleanup_pids+=("$reader_pid")

shown=""
if [ -z "$shots" ]; then
  fail "the script named no folder for its pictures"
else
  # Each picture adds a line: the file, then the titles of the windows on it.
  # Read until the script ends, so a velmora that never shows its window
  # fails here instead of at the test's time limit.
  exec 5< <(tail -n +1 -F --pid="$run_pid" "$shots/shots.txt" 2>/dev/null)
  tail_pid=$!
  cleanup_pids+=("$tail_pid")
  while IFS= read -r line <&5; do
    case "$line" in
      *$'\t'登录...*) shown=${line%%$'\t'*}; break ;;
    esac
  done
  kill "$tail_pid" 2>/dev/null || true
fi
[ -n "$shown" ] && [ -s "$shown" ] && passed=$((passed + 1)) || fail "no picture shows the login window"

# The script may have ended already: what it said then shows why.
kill -INT "$run_pid" 2>/dev/null || true
status=0
wait "$run_pid" || status=$?
wait "$reader_pid" 2>/dev/null || true
[ "$status" -eq 130 ] && passed=$((passed + 1)) || fail "Ctrl-C: the script ended with $status, not 130"

# Nothing the run started is left: no process carries the tag.
left=()
for environ in /proc/[0-9]*/environ; do
  pid=${environ#/proc/}
  pid=${pid%/environ}
  if { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qx "VELMORA_RUN_TEST_TAG=$tag"; then
    left+=("$pid $({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null)")
    kill -KILL "$pid" 2>/dev/null || true
  fi
done
[ ${#left[@]} -eq 0 ] && passed=$((passed + 1)) || fail "processes left behind: ${left[*]}"

[ -n "$shots" ] && [ -s "$shots/last.png" ] && grep -q "/last.png" "$shots/shots.txt" &&
  passed=$((passed + 1)) || fail "no last picture"

# host.dat names the servers the script started; conf.dat has the web
# server's pages where they were unset, and the user's own address.
conf() { iconv -f GBK -t UTF-8 "$program/conf.dat" | tr -d '\r' | sed -n "s/^$1=//p"; }
web_port=$(sed -n 's|.*Web pages *http://127\.0\.0\.1:\([0-9]*\)/$|\1|p' "$work/run.log")
quote_port=$(sed -n 's|.*Quote server *127\.0\.0\.1:\([0-9]*\)$|\1|p' "$work/run.log")
host=$(iconv -f GBK -t UTF-8 "$program/host.dat" | tr -d '\r')
checks=(
  "$(conf PageHome)|http://127.0.0.1:$web_port/"
  "$(conf PageUserCenter)|http://127.0.0.1:$web_port/usercenter"
  "$(conf PageSatisfactionSurvey)|http://127.0.0.1:$web_port/survey"
  "$(conf ServiceChatHost)|http://127.0.0.1:$web_port"
  "$(conf PageFeedback)|http://example.invalid/mine"
  "$(conf DefaultSkin)|black"
  "$(iconv -f GBK -t UTF-8 "$program/conf.dat" | grep -c '^PageHome=' || true)|1"
  "$(sed -n 's/^DSPort1=//p' <<<"$host")|$quote_port"
  "$(sed -n 's/^Name1=//p' <<<"$host")|本机测试站"
  "$(cat "$program/data/mine.txt")|keep"
  # The quote server's sector blocks, named by the group file.
  "$(cd "$program/Group" 2>/dev/null && ls | sort | tr '\n' ' ')|地区板块 概念板块 行业板块 "
  "$([ -s "$program/Group/行业板块/银行.BLK" ] && [ -s "$program/L2Data/Group2.dat" ] && echo written)|written"
)
for check in "${checks[@]}"; do
  if [ -n "$web_port" ] && [ "${check%%|*}" = "${check#*|}" ]; then
    passed=$((passed + 1))
  else
    fail "setting: got '${check%%|*}', want '${check#*|}'"
  fi
done

# The pictures go with the other tests' artefacts.
if [ -n "${VELMORA_TEST_ARTEFACTS:-}" ] && [ -n "$shots" ] && [ -d "$shots" ]; then
  mkdir -p "$VELMORA_TEST_ARTEFACTS/run-script"
  cp "$shots"/*.png "$shots/shots.txt" "$VELMORA_TEST_ARTEFACTS/run-script/" 2>/dev/null || true
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
