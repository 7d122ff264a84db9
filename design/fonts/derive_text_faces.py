#!/usr/bin/python3
"""Copies of the text faces that leave pictographs to the colour emoji font.

Qt 6.4 gives each character to the first font of a QFont's family list that
has a glyph for it, and it ignores the emoji variation selector. Inter draws
its own black ❤ and DejaVu Sans Mono its own ☕, so "❤️" in a title or "☕"
in a monospaced line would come out as outlines however the emoji font is
ordered. These copies are the same faces, glyph for glyph, with those
characters no longer mapped, so the emoji font after them answers.

A third copy, of DejaVu Sans's symbol blocks only, stands between each text
face and the emoji font: arrows, shapes and check marks a face lacks (Noto
Serif has no ↔ or ▶) are drawn as text symbols, not as colour buttons.

A character is left to the emoji font when the emoji font has it and it is
drawn as a picture: every character Unicode presents as emoji by default,
and the emoji of the Miscellaneous Symbols and Dingbats blocks (❤ ☀ ⚠ ✔),
which people type meaning the picture. Typographic symbols stay with the
text face: digits, ©, ®, ™, arrows, geometric shapes.

Usage: derive_text_faces.py OUTPUT_DIR
Writes one file per style of each face under its own family name, and a
list of what it wrote to OUTPUT_DIR/faces.txt.
"""

import os
import subprocess
import sys

from fontTools.ttLib import TTFont

# (installed family, family of the copy, the only characters it keeps).
# The faces PLFont uses for sans and mono text, and the symbols behind every
# text face. The serif faces have no pictographs of their own.
SYMBOL_BLOCKS = (0x2000, 0x2BFF)
FACES = [
    ("Inter", "Brevicanto Inter", None),
    ("DejaVu Sans Mono", "Brevicanto DejaVu Sans Mono", None),
    ("DejaVu Sans", "Brevicanto Symbols", SYMBOL_BLOCKS),
]
EMOJI_FAMILY = "Noto Color Emoji"
EMOJI_DATA = "/usr/share/unicode/emoji/emoji-data.txt"
PICTOGRAPH_BLOCKS = [(0x2600, 0x26FF), (0x2700, 0x27BF)]


def font_files(family):
    """The static (non-variable) files fontconfig knows for a family."""
    out = subprocess.run(["fc-list", "--format", "%{file}|%{family}|%{width}\n", f"{family}:variable=false"],
                         check=True, capture_output=True, text=True).stdout
    files = set()
    for line in out.splitlines():
        path, names, width = line.split("|")
        # fc-list matches any family name of the file: keep the face's own
        # files, not "Inter Display" or "DejaVu Sans Condensed" ones.
        if names.split(",")[0] == family and width == "100":
            files.add(path)
    return sorted(files)


def emoji_properties():
    """Code points with the Emoji and Emoji_Presentation properties."""
    emoji, presentation = set(), set()
    with open(EMOJI_DATA, encoding="utf-8") as data:
        for line in data:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            points, prop = (part.strip() for part in line.split(";"))
            first, _, last = points.partition("..")
            span = range(int(first, 16), int(last or first, 16) + 1)
            if prop == "Emoji":
                emoji.update(span)
            elif prop == "Emoji_Presentation":
                presentation.update(span)
    return emoji, presentation


def pictographs():
    emoji, presentation = emoji_properties()
    in_blocks = {cp for cp in emoji if any(lo <= cp <= hi for lo, hi in PICTOGRAPH_BLOCKS)}
    emoji_files = font_files(EMOJI_FAMILY)
    if not emoji_files:
        sys.exit(f"derive_text_faces: the {EMOJI_FAMILY} font is not installed (scripts/setup installs it)")
    drawn = set(TTFont(emoji_files[0], lazy=True).getBestCmap())
    return (presentation | in_blocks) & drawn


def rename(font, family, copy_family):
    """Gives the copy its own family name, so it never stands in for the original."""
    for record in font["name"].names:
        text = record.toUnicode()
        if record.nameID in (1, 3, 4, 16, 18) and family in text:
            record.string = text.replace(family, copy_family, 1)
        elif record.nameID == 6:
            record.string = "Brevicanto" + text


def derive(path, family, copy_family, keep, dropped, out_dir):
    # The source's own date, so that a rebuild writes the same bytes.
    font = TTFont(path, recalcTimestamp=False)
    for table in font["cmap"].tables:
        if table.isUnicode():
            for cp in list(table.cmap):
                if cp in dropped or (keep and not keep[0] <= cp <= keep[1]):
                    del table.cmap[cp]
    rename(font, family, copy_family)
    target = os.path.join(out_dir, "Brevicanto-" + os.path.basename(path))
    font.save(target)
    return target


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    dropped = pictographs()
    written = []
    for family, copy_family, keep in FACES:
        files = font_files(family)
        if not files:
            sys.exit(f"derive_text_faces: the {family} font is not installed (scripts/setup installs it)")
        written += [derive(path, family, copy_family, keep, dropped, out_dir) for path in files]
    with open(os.path.join(out_dir, "faces.txt"), "w", encoding="utf-8") as listing:
        listing.write("".join(os.path.basename(path) + "\n" for path in written))


if __name__ == "__main__":
    main()
