# The Debian package: built from its own release build, its contents and
# fields checked, lintian, then installed (as root), the installed program
# started under Xvfb in a private session bus with an unlocked keyring and
# throwaway HOME and XDG folders, its page read until it answers `state`; the
# package is removed at the end, also when a check fails.
set -euo pipefail
cd "$CAISSE_ROOT"
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
apt_get() { $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o DPkg::Lock::Timeout=300 "$@"; }

deb=$(scripts/package | tail -n 1)
scratch=$(mktemp -d)
installed=
cleanup() {
  if [ -n "$installed" ]; then apt_get purge balvo-caisse >/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "95-package: $*" >&2; exit 1; }

# ---- the package file
[ "${deb##*/}" = balvo-caisse_0.2.0_amd64.deb ] || fail "unexpected package file $deb"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = balvo-caisse ] || fail "Package: $(field Package)"
[ "$(field Version)" = 0.2.0 ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
[ "$(field Description | head -n 1)" = "Caisse BALVO, avec ou sans internet" ] || fail "Description: $(field Description)"
[ "$(field Recommends)" = "gnome-keyring | org.freedesktop.secrets, hyphen-fr" ] || fail "Recommends: $(field Recommends)"
depends=$(field Depends)
for lib in libc6 libcups2 libgtk-3-0 libwebkit2gtk-4.1-0 libsecret-1-0 libcurl4 libargon2-1 libicu72; do
  grep -Eq "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
# SQLCipher is inside the program: neither it nor the system's plain SQLite is a dependency of its own.
! grep -Eq "libsqlcipher" <<<"$depends" || fail "Depends names SQLCipher: $depends"

# Exactly these files, and no script run at install time.
expected="./usr/bin/balvo-caisse
./usr/share/applications/com.balvo.caisse.desktop
./usr/share/doc/balvo-caisse/changelog.gz
./usr/share/doc/balvo-caisse/copyright
./usr/share/icons/hicolor/128x128/apps/com.balvo.caisse.png
./usr/share/icons/hicolor/256x256/apps/com.balvo.caisse.png
./usr/share/icons/hicolor/32x32/apps/com.balvo.caisse.png
./usr/share/icons/hicolor/scalable/apps/com.balvo.caisse.svg"
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
[ "$files" = "$expected" ] || fail "package files:
$files"
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -v '/$' | sort | tr '\n' ' ')
[ "$control" = "./control ./md5sums " ] || fail "control files: $control"

unpacked="$scratch/unpacked"
dpkg-deb -x "$deb" "$unpacked"
! grep -q "127.0.0.1:1420" "$unpacked/usr/bin/balvo-caisse" || fail "the packaged program names the development server"
grep -q "caisse://app" "$unpacked/usr/bin/balvo-caisse" || fail "the packaged program lacks the page's own origin"
desktop="$unpacked/usr/share/applications/com.balvo.caisse.desktop"
# Debian 12's validator predates SingleMainWindow (desktop entry 1.5): that is the one complaint let through.
validation=$(desktop-file-validate "$desktop" | grep -v 'contains key "SingleMainWindow" in group "Desktop Entry", but keys extending' || true)
[ -z "$validation" ] || fail "desktop entry: $validation"
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Name)" = "BALVO Caisse" ] || fail "Name=$(entry Name)"
[ "$(entry Exec)" = balvo-caisse ] || fail "Exec=$(entry Exec)"
[ "$(entry Icon)" = com.balvo.caisse ] || fail "Icon=$(entry Icon)"
[ "$(entry Categories)" = "Office;Finance;" ] || fail "Categories=$(entry Categories)"
[ "$(entry SingleMainWindow)" = true ] || fail "SingleMainWindow=$(entry SingleMainWindow)"
for size in 32 128 256; do
  got=$(identify -format '%wx%h %[channels]' "$unpacked/usr/share/icons/hicolor/${size}x${size}/apps/com.balvo.caisse.png")
  [ "$got" = "${size}x${size} srgba" ] || fail "the ${size} px icon is $got"
done
cmp -s icons/icon.svg "$unpacked/usr/share/icons/hicolor/scalable/apps/com.balvo.caisse.svg" || fail "the scalable icon is not icons/icon.svg"
[ "$(zcat "$unpacked/usr/share/doc/balvo-caisse/changelog.gz" | head -n 1)" = "balvo-caisse (0.2.0) unstable; urgency=medium" ] ||
  fail "changelog: $(zcat "$unpacked/usr/share/doc/balvo-caisse/changelog.gz" | head -n 1)"
# The Windows and macOS forms of the icon, made beside the package, not in it.
icons="$(dirname "$deb")/generated/package"
[ "$(icotool -l "$icons/icon.ico" | grep -c -- '--bit-depth=32')" = 6 ] || fail "icon.ico: $(icotool -l "$icons/icon.ico")"
[ "$(icns2png -l "$icons/icon.icns" | grep -Ec "' (32x32|128x128|256x256) 32-bit icon")" = 3 ] ||
  fail "icon.icns: $(icns2png -l "$icons/icon.icns")"

lintian --fail-on error --tag-display-limit 0 "$deb"

# ---- installed, started, removed
apt_get install "$deb" >/dev/null
installed=1
[ "$(dpkg-query -W -f='${Status}' balvo-caisse)" = "install ok installed" ] || fail "not installed"
[ -x /usr/bin/balvo-caisse ] || fail "no /usr/bin/balvo-caisse"

mkdir -p "$scratch"/{home,data,config,cache,runtime}
chmod 700 "$scratch/runtime"
status=0
env -i PATH="$PATH" HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
  XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime" PAGE_TEXT="$CAISSE_ROOT/tests/package/page_text.py" \
  WM_CLASS_WANTED="$(entry StartupWMClass)" \
  xvfb-run -a dbus-run-session -- bash -c '
    set -euo pipefail
    printf %s "mot-de-passe-jetable" | gnome-keyring-daemon --foreground --unlock --components=secrets \
      >"$XDG_RUNTIME_DIR/keyring.log" 2>&1 &
    keyring=$!
    till=
    stop() {
      [ -z "$till" ] || { kill "$till" 2>/dev/null; wait "$till" 2>/dev/null || true; }
      kill "$keyring" 2>/dev/null; wait "$keyring" 2>/dev/null || true
    }
    trap stop EXIT
    gdbus wait --session --timeout 10 org.freedesktop.secrets || { cat "$XDG_RUNTIME_DIR/keyring.log"; exit 1; }
    /usr/bin/balvo-caisse >"$XDG_RUNTIME_DIR/till.log" 2>&1 &
    till=$!
    window=
    for _ in $(seq 200); do
      window=$(xwininfo -root -tree | sed -n "s/^ *\(0x[0-9a-f]*\) \"BALVO Caisse\": .*/\1/p" | head -n 1)
      [ -n "$window" ] && break
      kill -0 "$till" 2>/dev/null || { cat "$XDG_RUNTIME_DIR/till.log"; echo "the till ended" >&2; exit 1; }
      sleep 0.1
    done
    [ -n "$window" ] || { cat "$XDG_RUNTIME_DIR/till.log"; echo "no window" >&2; exit 1; }
    class=$(xprop -id "$window" WM_CLASS)
    [ "$class" = "WM_CLASS(STRING) = \"balvo-caisse\", \"$WM_CLASS_WANTED\"" ] || { echo "window class: $class" >&2; exit 1; }
    # A fresh till: its page asks `state` and, not paired, offers pairing.
    /usr/bin/python3 "$PAGE_TEXT" balvo-caisse 60 "Relier cette caisse à BALVO" "La caisse ne peut pas" ||
      { cat "$XDG_RUNTIME_DIR/till.log"; exit 1; }
    [ -f "$XDG_DATA_HOME/com.balvo.caisse/caisse.db" ] || { echo "no database in the data folder" >&2; exit 1; }
    # A second start (SingleMainWindow) hands over to the first and ends.
    timeout 20 /usr/bin/balvo-caisse >"$XDG_RUNTIME_DIR/second.log" 2>&1 || { cat "$XDG_RUNTIME_DIR/second.log"; echo "the second start failed" >&2; exit 1; }
    [ "$(xwininfo -root -tree | grep -c "\"BALVO Caisse\": ")" = 1 ] || { echo "a second window opened" >&2; exit 1; }
    kill -0 "$till" 2>/dev/null || { echo "the first till ended" >&2; exit 1; }
    # The icon name of the desktop entry resolves in the icon theme.
    /usr/bin/python3 -c "
import gi, sys
gi.require_version(\"Gtk\", \"3.0\")
from gi.repository import Gtk
info = Gtk.IconTheme.get_default().lookup_icon(\"com.balvo.caisse\", 128, 0)
sys.exit(0 if info and info.get_filename() == \"/usr/share/icons/hicolor/128x128/apps/com.balvo.caisse.png\" else \"icon: %s\" % (info and info.get_filename()))
"
  ' >"$scratch/session.log" 2>&1 || status=$?
grep -v '^dbus-daemon\[' "$scratch/session.log" || true
[ "$status" = 0 ] || fail "the installed till did not open its page"

apt_get purge balvo-caisse >/dev/null
installed=
[ ! -e /usr/bin/balvo-caisse ] || fail "/usr/bin/balvo-caisse stayed after removal"
echo "95-package: $deb built, installed, started and removed"
