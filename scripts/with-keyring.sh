#!/usr/bin/env bash
# Inside a D-Bus session: starts a keyring daemon unlocked with a test password,
# then runs the given command.
set -euo pipefail
export QUENDARI_TEST_KEYRING_DIR=$(mktemp -d)
export XDG_DATA_HOME_FOR_KEYRING=$QUENDARI_TEST_KEYRING_DIR
# The keyring lives in its own folder so the user's own keyrings are never touched.
eval "$(printf 'quendari-test\n' | env XDG_DATA_HOME="$QUENDARI_TEST_KEYRING_DIR" \
  XDG_RUNTIME_DIR="$QUENDARI_TEST_KEYRING_DIR" gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
# The daemon claims its bus name a moment after it forks; until then a request
# to that name would have the bus start a second, locked daemon. So first ask
# the bus itself (which starts nothing) whether the name is taken, and only
# then ask the keyring for its default collection. A loaded machine may take
# several seconds.
for _ in $(seq 1 1500); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; then
    break
  fi
  sleep 0.02
done
for _ in $(seq 1 250); do
  if dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
      org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null | grep -q /collection/; then
    break
  fi
  sleep 0.02
done
status=0
"$@" || status=$?
rm -rf "$QUENDARI_TEST_KEYRING_DIR"
exit $status
