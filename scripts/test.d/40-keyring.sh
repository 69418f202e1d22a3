# The Secret Service layer against a real, private gnome-keyring: throwaway
# HOME and XDG folders, its own session bus, the daemon stopped by its pid.
set -euo pipefail
tests="$CAISSE_ROOT/build/caisse_tests"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch"/{home,data,config,cache,runtime}
chmod 700 "$scratch/runtime"
cd "$scratch/home"

env -i PATH="$PATH" HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
  XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime" TESTS="$tests" \
  dbus-run-session -- bash -c '
    set -u
    printf %s "mot-de-passe-jetable" | gnome-keyring-daemon --foreground --unlock --components=secrets \
      >"$XDG_RUNTIME_DIR/keyring.log" 2>&1 &
    keyring=$!
    trap "kill $keyring 2>/dev/null; wait $keyring 2>/dev/null" EXIT
    if ! gdbus wait --session --timeout 10 org.freedesktop.secrets; then
      cat "$XDG_RUNTIME_DIR/keyring.log"; exit 1
    fi
    CAISSE_KEYRING_TEST=1 "$TESTS" --gtest_filter="Keyring.*" --gtest_brief=1 || exit 1
    # Locking is for good (unlocking would prompt): this one runs last.
    CAISSE_KEYRING_TEST=1 CAISSE_KEYRING_LOCK_TEST=1 "$TESTS" --gtest_filter="Keyring.LockedKeyring*" \
      --gtest_brief=1 || exit 1
  '
