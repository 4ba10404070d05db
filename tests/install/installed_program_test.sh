#!/usr/bin/env bash
# The program as a user gets it: installed from this build into a scratch prefix, the prefix
# moved elsewhere, the build and source folders out of reach (a private mount namespace lays an
# empty file system over them), then started on a virtual display on a card image. It must load
# its map module from the moved prefix and show its texts, skin and map page, which travel inside
# the program: the map page, from the program's resources, shows the window's text in German, the
# language of the settings. A screenshot goes to BUILD/screenshots for people to look at.
#   installed_program_test.sh BUILD SOURCE KXFIXTURE
# Exits 77 (skipped) where the machine cannot make a mount namespace or has no virtual display.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
fixture=$3

skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
for tool in xvfb-run xdotool import unshare python3 desktop-file-validate; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
unshare --mount --propagation private true 2>/dev/null ||
    skip "no private mount namespace here (needs root or user namespaces)"

scratch=$(mktemp -d /tmp/kxplay-install.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# 1. Installed, then moved with its prefix.
cmake --install "$build" --prefix "$scratch/first" >"$scratch/install.log" ||
    { cat "$scratch/install.log"; fail "cmake --install"; }
mv "$scratch/first" "$scratch/moved"
prefix=$scratch/moved
for f in bin/kxplay share/applications/kxplay.desktop share/icons/hicolor/48x48/apps/kxplay.png; do
    [ -f "$prefix/$f" ] || fail "not installed: $f"
done
module=$(find "$prefix" -name 'libkxmap.so')
[ -n "$module" ] || fail "the map module was not installed"
case $module in "$prefix"/bin/*) ;; "$prefix"/lib*) ;; *) fail "module in $module" ;; esac
desktop-file-validate "$prefix/share/applications/kxplay.desktop" || fail "desktop entry"

# 2. A camera card, a settings folder choosing German, made while the build is still there.
"$fixture" card "$scratch/card.img" --size-mib 2100 --recordings 2 --seconds 3 --width 320 \
    --height 240 >/dev/null 2>&1 || fail "kxfixture"
mkdir -p "$scratch/config" "$scratch/state"
printf '[System]\r\nLanguageID=1031\r\n' >"$scratch/config/Default_Folder.ini"
cp "$source/tests/install/page_text.py" "$scratch/"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# 3. Out of reach of the build and source folders, on a virtual display.
cat >"$scratch/run.sh" <<'RUN'
#!/usr/bin/env bash
# Inside the private mount namespace: $1 scratch, $2 prefix, $3 build, $4 source, $5 port.
set -euo pipefail
scratch=$1 prefix=$2 build=$3 source=$4 port=$5
mount -t tmpfs -o size=64k kxgone "$build"
[ -z "$(ls -A "$build")" ] || { echo "the build folder is still there" >&2; exit 1; }
mount -t tmpfs -o size=64k kxgone "$source"
cd /
export KXPLAY_CONFIG_DIR=$scratch/config XDG_STATE_HOME=$scratch/state \
    KXPLAY_DRIVES="E=$scratch/card.img" SDL_AUDIODRIVER=dummy \
    ASAN_OPTIONS=new_delete_type_mismatch=0:detect_leaks=0 \
    QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-logging" \
    QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:$port
exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$scratch/display.sh" "$@"
RUN
cat >"$scratch/display.sh" <<'DISPLAY'
#!/usr/bin/env bash
# On the virtual display: the installed program on the card, with its map panel.
set -euo pipefail
scratch=$1 prefix=$2 build=$3 source=$4 port=$5
pid=
stop() { if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi; pid=; }
trap stop EXIT
# until SECONDS COMMAND...: runs COMMAND every fifth of a second until it succeeds.
until_ok() {
    local end=$((SECONDS + $1)); shift
    until "$@"; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.2
    done
}
module_loaded() { grep -q "$prefix/lib[^ ]*/libkxmap.so" "/proc/$pid/maps"; }
# page EXPRESSION: its value in the map page, when the browser shows that page.
page() { python3 "$scratch/page_text.py" "$port" 167_google.html "$1"; }
page_says() { [ "$(page "$1")" = "$2" ]; }

# The main window on the card, then the map panel (shown at start-up, or by its button: the
# fourth of the tool buttons, 24 pixels apart, the row ending 16 pixels from the window's right
# edge and 10 above its bottom).
"$prefix/bin/kxplay" >"$scratch/main.log" 2>&1 &
pid=$!
# A search that ends without a window must still say so: the pipe's status is not the test's.
wid=$(timeout 120 xdotool search --all --sync --onlyvisible --pid "$pid" --name '^KX Player$' |
    head -1) || true
[ -n "$wid" ] || { echo "no main window" >&2; cat "$scratch/main.log" >&2; exit 1; }
if ! module_loaded; then
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    xdotool mousemove --window "$wid" $((WIDTH - 149)) $((HEIGHT - 21)) click 1
fi
until_ok 120 module_loaded || { echo "the map module was not loaded" >&2; cat "$scratch/main.log" >&2; exit 1; }
# The page of the program's own resources is up, has heard the window and shows, since no map
# service is set, the text the window gave it in the user's language.
until_ok 120 page_says "location.href" "qrc:/map/167_google.html" ||
    { echo "the map page did not come up: $(page location.href || true)" >&2; exit 1; }
until_ok 60 page_says "(document.getElementById('kx_message')||{}).textContent" \
    "Kartendienst nicht erreichbar." ||
    { echo "the map page has not the German text: $(page "document.body.innerText" || true)" >&2; exit 1; }
if grep -v "$prefix" "/proc/$pid/maps" | grep -qE " ($build|$source)/"; then
    echo "something is mapped from the build or source folder" >&2; exit 1
fi
import -window root "$scratch/installed_main_window.png"
stop

echo "started from $prefix: module, page and texts found"
DISPLAY

status=0
unshare --mount --propagation private bash "$scratch/run.sh" "$scratch" "$prefix" "$build" \
    "$source" "$port" || status=$?
mkdir -p "$build/screenshots"
cp -f "$scratch"/installed_*.png "$build/screenshots/" 2>/dev/null || true
[ $status -eq 0 ] || fail "the installed program (see above)"
echo "installed, moved and started without the build: passed"
