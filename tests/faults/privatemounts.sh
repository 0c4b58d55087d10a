#!/bin/sh
# Runs a test program in a private user and mount namespace where the machine
# allows one (it may then mount its own small file systems), and says so with
# TORVIK_PRIVATE_MOUNTS=1; elsewhere it runs as it is.
if unshare -rm true 2>/dev/null; then
  exec unshare -rm env TORVIK_PRIVATE_MOUNTS=1 "$@"
fi
exec "$@"
