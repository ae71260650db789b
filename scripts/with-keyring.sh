#!/usr/bin/env bash
# Inside a D-Bus session: starts a keyring daemon unlocked with a test password,
# then runs the given command.
set -euo pipefail
export QUENDARI_TEST_KEYRING_DIR=$(mktemp -d)
export XDG_DATA_HOME_FOR_KEYRING=$QUENDARI_TEST_KEYRING_DIR
# The keyring lives in its own folder so the user's own keyrings are never touched.
eval "$(printf 'quendari-test\n' | env XDG_DATA_HOME="$QUENDARI_TEST_KEYRING_DIR" gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
"$@"
status=$?
rm -rf "$QUENDARI_TEST_KEYRING_DIR"
exit $status
