#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A user's upload with the Windows program under Wine to a stand-in service on 127.0.0.1 over
# HTTPS: the stand-in's throwaway certificate is trusted in a Wine prefix of this test's own and
# nowhere else, and the ADIF text that arrives must be the sample export's, byte for byte.
#   end_to_end.sh WINE64 PROGRAM SOURCE_DIR WORK_DIR [SHOTS_DIR | --untrusted]
# With SHOTS_DIR the program runs on Wine's own display (DISPLAY must be set: an Xvfb) and saves
# a picture of each window there; without, on Qt's offscreen platform. With --untrusted the
# certificate is trusted nowhere: the program must refuse the server and send nothing.
set -euo pipefail
wine=$1 program=$2 src=$3 work=$4 shots=${5:-}
untrusted=false
if [ "$shots" = --untrusted ]; then
    untrusted=true
    shots=
fi
mkdir -p "$work"
export WINEPREFIX=$work/wine WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
server=/usr/lib/wine/wineserver
stand_in=
finish() {
    [ -n "$stand_in" ] && kill "$stand_in" 2>/dev/null
    "$server" -k 2>/dev/null || true
}
trap finish EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot --init >/dev/null 2>&1
    "$wine" reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f \
        >/dev/null 2>&1 || true
    "$server" -w
fi
"$(dirname "$0")/../../cmake/wine-fonts" "$wine"
if [ -z "$shots" ] && ! grep -q '"Graphics"="null"' "$WINEPREFIX/user.reg"; then
    "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    "$server" -w
fi

rm -f "$work/port" "$work/received.adi"
python3 "$(dirname "$0")/stand_in_https.py" "$src/tests/data/browser/stand-in.crt" \
    "$src/tests/data/browser/stand-in.key" "$work/port" "$work/received.adi" &
stand_in=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "the stand-in service did not start" >&2; exit 1; }
address="https://127.0.0.1:$(cat "$work/port")/qslcard/importADIF.cfm"

platform=(-platform offscreen)
shot_args=(--trust "$src/tests/data/browser/stand-in.crt")
if [ -n "$shots" ]; then
    platform=()
    shot_args+=(--shots "$shots")
fi
if $untrusted; then
    shot_args=()
    if out=$("$(dirname "$0")/../../cmake/wine-run" "$wine" "$program" "${platform[@]}" --address "$address" \
        --examples "$src/examples"); then
        echo "FAILED: the program accepted a server whose certificate no one trusts" >&2
        exit 1
    fi
    echo "$out"
    grep -q 'サーバーの証明書を確かめられませんでした' <<<"$out" || { echo "FAILED: no certificate refusal told" >&2; exit 1; }
    [ ! -e "$work/received.adi" ] || { echo "FAILED: the form reached an untrusted server" >&2; exit 1; }
    echo "The untrusted server was refused and received nothing."
    exit 0
fi
start=$(date +%s%N)
"$(dirname "$0")/../../cmake/wine-run" "$wine" "$program" "${platform[@]}" --address "$address" \
    --examples "$src/examples" "${shot_args[@]}"
end=$(date +%s%N)

if ! cmp -s "$work/received.adi" "$src/examples/sample-upload.adi"; then
    echo "FAILED: what arrived differs from examples/sample-upload.adi" >&2
    exit 1
fi
echo "The stand-in received exactly examples/sample-upload.adi ($(stat -c %s "$work/received.adi") bytes)" \
    "over HTTPS; the run took $(((end - start) / 1000000)) ms."
