#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Points the client's LAN discovery at loopback: sets `lan_address = 127.0.0.1`
# in the [client] section of the config.ini given as the only argument,
# creating the file or the section when missing and replacing any other
# value there. On this machine no datagram may leave 127.0.0.0/8, and the
# client's built-in default is the real broadcast address. Lines end in CR LF,
# as the client writes them.
set -euo pipefail
CONFIG=${1:?usage: loopback-config.sh CONFIG_INI}
[ -f "$CONFIG" ] || : > "$CONFIG"
TMP="$CONFIG.loopback.tmp"
awk -v line='lan_address                    = 127.0.0.1' '
  function put() { printf "%s\r\n", line; done = 1 }
  {
    text = $0; sub(/\r$/, "", text)
    if (text ~ /^[ \t]*\[/) {
      if (in_client && !done) put()
      in_client = (text ~ /^[ \t]*\[client\][ \t]*$/)
      if (in_client) seen = 1
    } else if (in_client && text ~ /^[ \t]*lan_address[ \t]*=/) {
      if (!done) put()
      next
    }
    printf "%s\r\n", text
  }
  END {
    if (in_client && !done) put()
    if (!seen) { printf "\r\n[client]\r\n"; put() }
  }' "$CONFIG" > "$TMP"
mv "$TMP" "$CONFIG"
