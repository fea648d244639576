#!/usr/bin/env bash
# The desktop thumbnailer entry as a file manager uses it: installed into a staging prefix, its Exec
# line with %s, %u, %i and %o filled in runs the installed tool, which writes a PNG of the right size
# labelled for the thumbnail cache. Usage: thumbnailer_install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

cmake --install "$build" --prefix "$stage/usr" >/dev/null
entry="$stage/usr/share/thumbnailers/tessellix.thumbnailer"
[ -f "$entry" ] || { echo "FAIL: no $entry"; exit 1; }
for type in image/heic image/heif image/avif; do
    grep -q "^MimeType=.*$type;" "$entry" || { echo "FAIL: $entry names no $type"; exit 1; }
done
exec_line=$(sed -n 's/^Exec=//p' "$entry")
try_exec=$(sed -n 's/^TryExec=//p' "$entry")
[ "$try_exec" = "$stage/usr/bin/tessellix" ] || { echo "FAIL: TryExec=$try_exec"; exit 1; }

input="$source/samples/sample_grid.heic"
shared="$source/../shared/testdata/heif/pug.heic"
[ -f "$shared" ] && input=$shared
output="$stage/out/preview"  # file managers hand a temporary name, often without a suffix
mkdir -p "$stage/out"
uri="file://$input"
# The substitutions as the thumbnailer specification gives them; each field one word.
command=()
for word in $exec_line; do
    case $word in
        %s) command+=(128) ;;
        %u) command+=("$uri") ;;
        %i) command+=("$input") ;;
        %o) command+=("$output") ;;
        *) command+=("$word") ;;
    esac
done
"${command[@]}"

/usr/bin/python3 - "$output" "$uri" "$(stat -c %Y "$input")" <<'PY'
import struct, sys
path, uri, mtime = sys.argv[1:]
data = open(path, "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
width, height = struct.unpack(">II", data[16:24])
texts, at = {}, 8
while at + 12 <= len(data):
    size, kind = struct.unpack(">I4s", data[at:at + 8])
    if kind == b"tEXt":
        key, _, value = data[at + 8:at + 8 + size].partition(b"\0")
        texts[key.decode("latin-1")] = value.decode("latin-1")
    at += 12 + size
assert max(width, height) == 128, f"{width}x{height}"
assert texts.get("Thumb::URI") == uri, texts
assert texts.get("Thumb::MTime") == mtime, texts
print(f"thumbnailer: {width}x{height}, {texts}")
PY
