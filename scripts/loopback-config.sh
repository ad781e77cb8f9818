#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Points the client's LAN discovery at loopback: sets `lan_address = 127.0.0.1`
# in the [client] section of the config.ini given as the first argument,
# creating the file or the section when missing and replacing any other
# value there. On this machine no datagram may leave 127.0.0.0/8, and the
# client's built-in default is the real broadcast address. Further KEY VALUE
# pairs are set in [client] the same way (scripts/play.sh points the server
# browser's hosts at its local list service). Lines end in CR LF and keys are
# padded to 31 columns, as the client writes them.
#   loopback-config.sh CONFIG_INI [KEY VALUE]...
set -euo pipefail
CONFIG=${1:?usage: loopback-config.sh CONFIG_INI [KEY VALUE]...}
shift
if [ $(($# % 2)) -ne 0 ]; then
  echo "usage: loopback-config.sh CONFIG_INI [KEY VALUE]..." >&2
  exit 2
fi
PAIRS="lan_address=127.0.0.1"
while [ $# -gt 0 ]; do
  PAIRS="$PAIRS"$'\n'"$1=$2"
  shift 2
done
[ -f "$CONFIG" ] || : > "$CONFIG"
TMP="$CONFIG.loopback.tmp"
awk -v pairs="$PAIRS" '
  BEGIN {
    n = split(pairs, list, "\n")
    for (i = 1; i <= n; i++) {
      eq = index(list[i], "=")
      key[i] = substr(list[i], 1, eq - 1)
      value[key[i]] = substr(list[i], eq + 1)
    }
  }
  function put(k) { printf "%-31s= %s\r\n", k, value[k]; done[k] = 1 }
  function put_rest(   i) { for (i = 1; i <= n; i++) if (!(key[i] in done)) put(key[i]) }
  function flush() { for (; blanks > 0; blanks--) printf "\r\n" }
  {
    text = $0; sub(/\r$/, "", text)
    # Blank lines are held back, so that keys added to [client] go before the
    # blank line that ends the section.
    if (text ~ /^[ \t]*$/) { blanks++; next }
    if (text ~ /^[ \t]*\[/) {
      if (in_client) put_rest()
      in_client = (text ~ /^[ \t]*\[client\][ \t]*$/)
      if (in_client) seen = 1
    } else if (in_client && match(text, /^[ \t]*[A-Za-z0-9_]+[ \t]*=/)) {
      k = substr(text, RSTART, RLENGTH - 1); gsub(/[ \t]/, "", k)
      if (k in value) {
        flush()
        if (!(k in done)) put(k)
        next
      }
    }
    flush()
    printf "%s\r\n", text
  }
  END {
    if (in_client) put_rest()
    flush()
    if (!seen) { printf "\r\n[client]\r\n"; put_rest() }
  }' "$CONFIG" > "$TMP"
mv "$TMP" "$CONFIG"
