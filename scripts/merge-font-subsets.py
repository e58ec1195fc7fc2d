#!/usr/bin/python3
"""Builds one font file per weight from the per-script subsets an @fontsource package ships.

A family that ships split by character range (latin, latin-ext, vietnamese) cannot be used as one family
by the application's font engine: every Vietnamese letter would fall back to another face inside a word.
This merges the subsets of each weight into one TrueType file (fontTools' merger, as pyftmerge does) and
names every file of the family alike: one family name, the weight's own style name and weight class, so
each weight is its own face of one family.

    merge-font-subsets.py <package files folder> <file prefix> "<family name>" <output folder>

Writes <output folder>/<file prefix>-<weight>.ttf for every weight of the normal style found.
"""

import re
import sys
from pathlib import Path

from fontTools.merge import Merger
from fontTools.ttLib import TTFont

# In this order: the first file that maps a character keeps it.
SUBSETS = ["latin", "latin-ext", "vietnamese"]
WEIGHT_NAMES = {100: "Thin", 200: "ExtraLight", 300: "Light", 400: "Regular", 500: "Medium",
                600: "SemiBold", 700: "Bold", 800: "ExtraBold", 900: "Black"}


def set_names(font, family, weight):
    style = WEIGHT_NAMES[weight]
    full = family if style == "Regular" else f"{family} {style}"
    postscript = re.sub(r"[^A-Za-z0-9]", "", family) + "-" + style
    name = font["name"]
    for record_id in (1, 2, 4, 6, 16, 17):
        name.removeNames(nameID=record_id)
    for record_id, text in ((1, family), (2, style), (4, full), (6, postscript), (16, family), (17, style)):
        name.setName(text, record_id, 3, 1, 0x409)
        name.setName(text, record_id, 1, 0, 0)
    font["OS/2"].usWeightClass = weight
    # Regular and Bold carry their own style bits; every other weight is "regular" of its weight class.
    selection = font["OS/2"].fsSelection & ~0b1100001
    selection |= 0b100000 if weight == 700 else 0b1000000 if weight == 400 else 0
    font["OS/2"].fsSelection = selection
    font["head"].macStyle = 1 if weight == 700 else 0


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    source, prefix, family, output = Path(argv[1]), argv[2], argv[3], Path(argv[4])
    output.mkdir(parents=True, exist_ok=True)
    pattern = re.compile(re.escape(prefix) + r"-(" + "|".join(map(re.escape, SUBSETS)) + r")-(\d+)-normal\.woff2$")
    weights = {}
    for path in source.iterdir():
        match = pattern.match(path.name)
        if match:
            weights.setdefault(int(match.group(2)), {})[match.group(1)] = path
    if not weights:
        sys.stderr.write(f"merge-font-subsets: no {prefix} files in {source}\n")
        return 1
    for weight, files in sorted(weights.items()):
        if weight not in WEIGHT_NAMES or "latin" not in files:
            continue
        parts = [str(files[s]) for s in SUBSETS if s in files]
        merged = Merger().merge(parts) if len(parts) > 1 else TTFont(parts[0])
        merged.flavor = None
        set_names(merged, family, weight)
        merged.save(str(output / f"{prefix}-{weight}.ttf"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
