#!/usr/bin/python3
# Text screens with known words for the recognition benchmark, and word recall against them.
#   capture_text.py render DIR     writes DIR/en.png, DIR/ko.png (1920x1080) and DIR/en.txt, DIR/ko.txt
#   capture_text.py recall TRUTH   reads recognised text on stdin; prints the shares of TRUTH's words found
# Needs Debian's python3 (PIL) and the fonts the setup script installs.
import collections
import re
import sys

LATIN = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
LATIN_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
HANGUL = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
HANGUL_KR = 1  # the Korean face inside the collection

ENGLISH = [
    (LATIN_BOLD, 22, "Quarterly Report Settings"),
    (LATIN, 15, "File   Edit   View   Insert   Format   Tools   Window   Help"),
    (LATIN, 16, "The quarterly figures show steady growth in every region we serve."),
    (LATIN, 16, "Revenue rose by eleven percent while operating costs stayed nearly flat."),
    (LATIN, 16, "Customer support answered most requests within two business days."),
    (LATIN, 15, "Open the attached spreadsheet to compare the monthly totals side by side."),
    (LATIN, 15, "Please review the draft before Friday and send your comments to the team."),
    (LATIN, 18, "Save   Cancel   Apply   Export   Print   Share"),
    (LATIN, 14, "Last updated on Monday morning by the finance department"),
    (LATIN, 16, "Warehouse shipments increased after the new scheduling system went live."),
    (LATIN, 16, "Marketing spent less than planned and reached more people than expected."),
    (LATIN, 15, "Search   Downloads   Documents   Pictures   Music   Videos   Trash"),
]

KOREAN = [
    (22, "분기 보고서 설정"),
    (15, "파일   편집   보기   삽입   서식   도구   창   도움말"),
    (16, "새 폴더   다운로드   문서   사진   음악   동영상   휴지통"),
    (18, "저장   취소   적용   내보내기   인쇄   공유"),
    (16, "계정 정보   비밀번호 변경   알림 설정   개인 정보 보호"),
    (15, "최근 항목   즐겨찾기   공유 문서   내 드라이브"),
    (16, "검색어를 입력하세요"),
    (16, "변경 사항을 저장하시겠습니까"),
    (15, "네트워크 연결   블루투스   디스플레이   소리   전원"),
    (18, "확인   다시 시도   닫기   다음   이전"),
]


def render(folder):
    from PIL import Image, ImageDraw, ImageFont

    def page(lines, path, truth_path):
        image = Image.new("RGB", (1920, 1080), (250, 250, 250))
        draw = ImageDraw.Draw(image)
        # A window-like layout: a title bar, a side bar and a content column, text at screen sizes.
        draw.rectangle((0, 0, 1919, 36), fill=(225, 228, 235))
        draw.rectangle((0, 37, 260, 1079), fill=(238, 240, 244))
        y, words = 70, []
        for i, (font_path, size, text) in enumerate(lines):
            font = ImageFont.truetype(font_path, size, index=HANGUL_KR if font_path == HANGUL else 0)
            x = 300 if i % 3 else 320
            draw.text((x, y), text, font=font, fill=(20, 20, 20))
            words.extend(text.split())
            y += size * 3 + 12
        image.save(path)
        with open(truth_path, "w", encoding="utf-8") as out:
            out.write(" ".join(words) + "\n")

    page(ENGLISH, folder + "/en.png", folder + "/en.txt")
    page([(HANGUL, size, text) for size, text in KOREAN], folder + "/ko.png", folder + "/ko.txt")


def tokens(text):
    out = []
    for word in text.split():
        word = re.sub(r"^\W+|\W+$", "", word).lower()
        if word:
            out.append(word)
    return collections.Counter(out)


def recall(truth_path):
    """Two shares of the truth's words found: as whole words of the recognised text, and anywhere
    in it once white space is ignored. Korean word spacing is narrow on screen, so an engine that
    reads every syllable right may still join or split words; the second figure counts those."""
    with open(truth_path, encoding="utf-8") as f:
        truth = tokens(f.read())
    text = sys.stdin.read()
    found = tokens(text)
    spaceless = re.sub(r"\s+", "", re.sub(r"[^\w\s]", "", text)).lower()
    total = max(sum(truth.values()), 1)
    whole = sum(min(n, found[w]) for w, n in truth.items())
    anywhere = sum(min(n, spaceless.count(w)) for w, n in truth.items())
    print("%.3f (%.3f ignoring spaces)" % (whole / total, anywhere / total))


if __name__ == "__main__":
    if sys.argv[1] == "render":
        render(sys.argv[2])
    else:
        recall(sys.argv[2])
