#!/usr/bin/env bash
# Installs the Debian packages that training and the user tools need; skips what is present.
exec "$(dirname "$0")/install-deps.sh" --train
