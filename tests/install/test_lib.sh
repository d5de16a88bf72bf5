# Shell functions the install tests share (sourced, not run).

skip() { echo "skipped: $1"; exit 77; }
fail() { echo "FAIL: $1" >&2; exit 1; }

# The sheet needs chromium: skipped without it.
need_chromium() {
    local chromium=${QELT_CHROMIUM:-/usr/bin/chromium}
    [[ -x $chromium ]] || skip "no chromium at $chromium (scripts/setup.sh installs it)"
}

# check_sheet PNG fails unless PNG is a contact sheet of at least two cells
# (240 x 264 each, the source and one level) with a picture in them: two
# blank cells compress to a few kilobytes.
check_sheet() {
    local png=$1 name
    name=$(basename "$png")
    hex() { od -An -tx1 -j"$1" -N"$2" "$png" | tr -d ' \n'; }
    local signature width height size
    signature=$(hex 0 8)
    width=$((16#$(hex 16 4)))
    height=$((16#$(hex 20 4)))
    [[ $signature == 89504e470d0a1a0a ]] || fail "$name is not a PNG"
    ((width >= 480 && height >= 264)) || fail "$name is ${width} x ${height}"
    size=$(stat -c %s "$png")
    ((size > 20000)) || fail "$name is only $size bytes"
}
