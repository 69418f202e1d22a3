# The spooler tests against a private cupsd: its own folders under a temp
# folder, listening on 127.0.0.1 and a local socket only, with one queue that
# writes what it receives to a file. The daemon is stopped by its pid, even
# when a test fails.
set -euo pipefail

build="${CAISSE_BUILD:-$CAISSE_ROOT/build}"
if ! command -v cupsd >/dev/null 2>&1 || ! command -v lpadmin >/dev/null 2>&1; then
  echo "50-cups: cupsd or lpadmin missing (scripts/install-deps installs them)" >&2
  exit 1
fi
[ -x "$build/caisse_tests" ] || ninja -C "$build" -j "${CAISSE_JOBS:-8}" caisse_tests

dir=$(mktemp -d /tmp/caisse-cups.XXXXXX)
pid=
cleanup() {
  if [ -n "$pid" ]; then
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

mkdir -p "$dir"/{etc,spool,cache,state,run,tmp,log,out,work}
# The filters run as the spooler's own user: it must reach the spool and the output.
chmod 0755 "$dir"
cp /etc/cups/raw.types /etc/cups/raw.convs "$dir/etc/"
chmod 0777 "$dir/out" "$dir/tmp"
sock="$dir/run/cups.sock"

cat >"$dir/etc/cups-files.conf" <<EOF
ServerRoot $dir/etc
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
TempDir $dir/tmp
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/etc/printcap
FileDevice Yes
SystemGroup root lpadmin
EOF

# A pass-through filter: a plain raw queue with a file device writes nothing.
cat >"$dir/etc/capture.ppd" <<'EOF'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "CAPTURE.PPD"
*Manufacturer: "Test"
*Product: "(Capture)"
*ModelName: "Capture"
*ShortNickName: "Capture"
*NickName: "Capture"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter: "application/vnd.cups-raw 0 gziptoany"
*OpenUI *PageSize/Page Size: PickOne
*DefaultPageSize: X80
*PageSize X80/80mm: "<</PageSize[226 842]>>setpagedevice"
*CloseUI: *PageSize
*DefaultImageableArea: X80
*ImageableArea X80/80mm: "0 0 226 842"
*DefaultPaperDimension: X80
*PaperDimension X80/80mm: "226 842"
EOF

start_cupsd() {
  local port=$1
  cat >"$dir/etc/cupsd.conf" <<EOF
Listen 127.0.0.1:$port
Listen $sock
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
LogLevel warn
<Location />
  Order allow,deny
  Allow 127.0.0.1
  Allow @LOCAL
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
EOF
  cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" &
  pid=$!
  # `lpstat -r` exits 0 whether or not a scheduler answers: read what it says.
  # A first start on a fresh machine takes far longer than the usual 40 ms.
  local deadline=$((SECONDS + ${CAISSE_CUPS_START_SECONDS:-30}))
  while [ "$SECONDS" -lt "$deadline" ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" 2>/dev/null || true
      pid=
      return 1
    fi
    if [ "$(lpstat -h "$sock" -r 2>/dev/null)" = "scheduler is running" ]; then return 0; fi
    sleep 0.05
  done
  echo "50-cups: cupsd (pid $pid) did not answer on $sock within ${CAISSE_CUPS_START_SECONDS:-30} s" >&2
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
  return 2
}

started=
for _ in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 40000))
  # A port that answers is taken; try another.
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then continue; fi
  # A daemon that died may have lost a race for the port: try another. One
  # that runs but never answers will not do better on another port.
  if start_cupsd "$port"; then started=1; break; elif [ $? -eq 2 ]; then break; fi
done
if [ -z "$started" ]; then
  echo "50-cups: the private cupsd did not start" >&2
  cat "$dir/log/error_log" 2>/dev/null >&2 || true
  exit 1
fi

queue=caisse-capture
lpadmin -h "$sock" -p "$queue" -E -v "file://$dir/out/ticket.bin" -P "$dir/etc/capture.ppd"

status=0
cd "$dir/work"
CUPS_SERVER="$sock" CAISSE_TEST_CUPS=1 CAISSE_CUPS_QUEUE="$queue" CAISSE_CUPS_CAPTURE="$dir/out/ticket.bin" \
  CAISSE_CUPS_PORT="$port" "$build/caisse_tests" --gtest_filter='Spooler*' || status=$?
if [ "$status" -ne 0 ]; then
  echo "50-cups: cupsd error log:" >&2
  tail -n 40 "$dir/log/error_log" >&2 2>/dev/null || true
fi
exit "$status"
