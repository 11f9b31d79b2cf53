#!/usr/bin/env bash
# Capture, JPEG re-encoding and text recognition side by side with the tools a user would otherwise
# pick, in one run on a private Xvfb whose screen shows a page of text. Each result is a ratio:
#  - "capture.screen" (1920x1080) against scrot, maim and ImageMagick's import, and the PNG's size
#    against scrot's;
#  - "image.jpeg" of a 2880x1800 PNG to 1280 wide at quality 60 against ImageMagick's convert and
#    PIL in one warm process;
#  - "ocr.recognize" of English and Korean screenshots against the tesseract command on the same
#    image: word recall and time (the helper's second and later calls), and the recall of the
#    command's page segmentation modes;
#  - resident memory growth over 1,000 region captures in one process.
# A peer that is not installed is skipped with a line saying so.
#   bench/capture.sh [build-dir]      (N=10 runs per timing by default; N_OCR=3 for recognition)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
HELPER="$PWD/$BUILD/MirvaneMacHelper"
[ -x "$HELPER" ] || { echo "build the helper first: cmake --build $BUILD" >&2; exit 1; }
N=${N:-10}
N_OCR=${N_OCR:-3}
PY=/usr/bin/python3  # Debian's, with PIL

# shellcheck source=scripts/private-desktop.sh
source scripts/private-desktop.sh
WORK=$(mktemp -d)
trap 'stop_private_desktop; rm -rf "$WORK"' EXIT
start_private_desktop 2>/dev/null
$PY bench/capture_text.py render "$WORK"
# The root window shows the English page: a screen of text for every capture below.
/usr/bin/display -window root "$WORK/en.png" >/dev/null 2>&1 || true

have() { command -v "$1" >/dev/null 2>&1 || { echo "  $1: not installed, skipped"; return 1; }; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f ms", s * 1000 }'; }
# Mean seconds per run of a command over $runs runs (default N).
time_cmd() {
  local runs=${runs:-$N} s e
  s=$(date +%s.%N)
  for _ in $(seq "$runs"); do "$@" >/dev/null 2>&1; done
  e=$(date +%s.%N)
  awk -v s="$s" -v e="$e" -v n="$runs" 'BEGIN { print (e - s) / n }'
}
# Mean seconds per request of the helper over $runs requests after one warm-up request in the same
# process. With a third argument, the texts of the last answer's words are written there.
time_helper() {
  TMPDIR=$WORK $PY - "$HELPER" "$1" "$2" "${runs:-$N}" "${3:-}" <<'PY'
import json, subprocess, sys, time
helper, method, params, n, words_out = sys.argv[1], sys.argv[2], json.loads(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
p = subprocess.Popen([helper, "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
def call(i):
    p.stdin.write(json.dumps({"jsonrpc": "2.0", "id": i, "method": method, "params": params}) + "\n")
    p.stdin.flush()
    r = json.loads(p.stdout.readline())
    if "error" in r:
        sys.exit("helper error: %s" % r["error"])
    return r["result"]
last = call(0)  # warm: the X connection, the engines, the buffers
t = time.perf_counter()
for i in range(n):
    last = call(i + 1)
print((time.perf_counter() - t) / n)
if words_out:
    with open(words_out, "w", encoding="utf-8") as f:
        f.write("\n".join(w["text"] for w in last["words"]) + "\n")
p.stdin.close()
p.wait()
PY
}
# The helper's screen capture to a file: the path of the newest default capture.
newest_capture() { ls -t "$WORK"/mirvane/capture_*.png | head -1; }

echo "== capture.screen 1920x1080, $N runs each (peer time / helper time)"
H=$(time_helper capture.screen '{}')
cp "$(newest_capture)" "$WORK/h.png"
line="  helper $(ms "$H")"
if have scrot; then
  S=$(time_cmd scrot -o "$WORK/s.png")
  line+=" | scrot $(ms "$S") ($(ratio "$S" "$H")x)"
fi
if have maim; then M=$(time_cmd maim "$WORK/m.png"); line+=" | maim $(ms "$M") ($(ratio "$M" "$H")x)"; fi
if [ -x /usr/bin/import ]; then
  I=$(time_cmd /usr/bin/import -window root "$WORK/i.png")
  line+=" | import $(ms "$I") ($(ratio "$I" "$H")x)"
else echo "  import: not installed, skipped"; fi
echo "$line"
if [ -f "$WORK/s.png" ]; then
  echo "  PNG size helper/scrot: $(ratio "$(stat -c %s "$WORK/h.png")" "$(stat -c %s "$WORK/s.png")")" \
       "($(stat -c %s "$WORK/h.png") / $(stat -c %s "$WORK/s.png") bytes)"
fi

echo "== image.jpeg of a 2880x1800 PNG to 1280 wide at quality 60, $N runs each (peer time / helper time)"
$PY -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).resize((2880, 1800), Image.BICUBIC).save(sys.argv[2])' \
  "$WORK/h.png" "$WORK/big.png"
H=$(time_helper image.jpeg "{\"imagePath\":\"$WORK/big.png\",\"maxWidth\":1280,\"quality\":60}")
line="  helper $(ms "$H")"
if [ -x /usr/bin/convert ]; then
  C=$(time_cmd /usr/bin/convert "$WORK/big.png" -resize 1280x -quality 60 "$WORK/c.jpg")
  line+=" | convert $(ms "$C") ($(ratio "$C" "$H")x)"
else echo "  convert: not installed, skipped"; fi
P=$($PY - "$WORK/big.png" "$N" <<'PY'
import io, sys, time
from PIL import Image
path, n = sys.argv[1], int(sys.argv[2])
def once():
    im = Image.open(path).convert("RGB")
    im = im.resize((1280, round(im.height * 1280 / im.width)), Image.BILINEAR)
    im.save(io.BytesIO(), "JPEG", quality=60)
once()
t = time.perf_counter()
for _ in range(n):
    once()
print((time.perf_counter() - t) / n)
PY
)
echo "$line | PIL warm $(ms "$P") ($(ratio "$P" "$H")x)"

echo "== ocr.recognize of 1920x1080 screenshots against the tesseract command (eng+kor), $N_OCR runs each"
H_EN=$(runs=$N_OCR time_helper ocr.recognize "{\"imagePath\":\"$WORK/h.png\"}" "$WORK/h_en.txt")
/usr/bin/display -window root "$WORK/ko.png" >/dev/null 2>&1 || true
runs=1 time_helper capture.screen '{}' >/dev/null
cp "$(newest_capture)" "$WORK/ko_shot.png"
H_KO=$(runs=$N_OCR time_helper ocr.recognize "{\"imagePath\":\"$WORK/ko_shot.png\"}" "$WORK/h_ko.txt")
recall() { $PY bench/capture_text.py recall "$1" <"$2"; }
echo "  helper (2nd+ call): English $(ms "$H_EN"), recall $(recall "$WORK/en.txt" "$WORK/h_en.txt");" \
     "Korean $(ms "$H_KO"), recall $(recall "$WORK/ko.txt" "$WORK/h_ko.txt")"
if have tesseract; then
  for lang in en ko; do
    shot=$WORK/h.png; [ $lang = ko ] && shot=$WORK/ko_shot.png
    T=$(runs=$N_OCR time_cmd tesseract "$shot" - -l eng+kor)
    T1=$(runs=$N_OCR OMP_THREAD_LIMIT=1 time_cmd tesseract "$shot" - -l eng+kor)
    tesseract "$shot" - -l eng+kor 2>/dev/null >"$WORK/t_$lang.txt"
    h=$H_EN; [ $lang = ko ] && h=$H_KO
    echo "  tesseract on $lang: $(ms "$T"), recall $(recall "$WORK/$lang.txt" "$WORK/t_$lang.txt");" \
         "helper/command time $(ratio "$h" "$T") (single-threaded command $(ms "$T1"), helper/that $(ratio "$h" "$T1"))"
  done
  echo "  page segmentation modes of the command (recall English / Korean):"
  for psm in 3 4 6 11 12; do
    e=$(OMP_THREAD_LIMIT=1 tesseract "$WORK/h.png" - -l eng+kor --psm $psm 2>/dev/null | recall "$WORK/en.txt" /dev/stdin)
    k=$(OMP_THREAD_LIMIT=1 tesseract "$WORK/ko_shot.png" - -l eng+kor --psm $psm 2>/dev/null | recall "$WORK/ko.txt" /dev/stdin)
    echo "    --psm $psm: $e / $k"
  done
fi

echo "== 1,000 region captures (400x300) in one process: resident memory growth"
$PY - "$HELPER" "$WORK" <<'PY'
import json, subprocess, sys, time
helper, work = sys.argv[1], sys.argv[2]
p = subprocess.Popen([helper, "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
def rss():
    with open("/proc/%d/status" % p.pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
def call(i):
    p.stdin.write(json.dumps({"jsonrpc": "2.0", "id": i, "method": "capture.region", "params": {
        "left": 10, "top": 10, "width": 400, "height": 300, "outputPath": work + "/r.png"}}) + "\n")
    p.stdin.flush()
    r = json.loads(p.stdout.readline())
    if "error" in r:
        sys.exit("helper error: %s" % r["error"])
for i in range(20):
    call(i)
before = rss()
t = time.perf_counter()
for i in range(1000):
    call(i)
elapsed = time.perf_counter() - t
print("  RSS growth: %.2f MB (%d -> %d kB), %.2f ms per capture" % ((rss() - before) / 1024.0, before, rss(), elapsed))
p.stdin.close()
p.wait()
PY
