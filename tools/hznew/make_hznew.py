#!/usr/bin/env python3
"""Writes assets/HZNew.txt: the pinyin initials of the GBK characters that the
model's built-in GB2312 range table does not cover (everything outside level
one), one initial letter followed by its characters on a line.

Source: the kMandarin readings (the most common reading of each character) of
the Unicode Han Database, Unihan_Readings.txt from Debian's unicode-data
package, under the Unicode License (see assets/HZNew.txt.LICENSE).

The model finds a character's line by a byte search, so a character's bytes
could also match across the trail byte of one character and the lead byte of
the next. The characters of a line are ordered so that no such pair forms a
character of another letter; a line is cut where no order helps. The result
is checked the way the model reads it. The first line is the licence's
notice of modification.

Usage: tools/hznew/make_hznew.py [Unihan_Readings.txt.bz2] > assets/HZNew.txt
"""
import bz2
import sys
import unicodedata

SOURCE = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode/Unihan_Readings.txt.bz2"


def readings():
    out = {}
    with bz2.open(SOURCE, "rt", encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 3 and parts[1] == "kMandarin":
                out[chr(int(parts[0][2:], 16))] = parts[2].split()[0]
    return out


def initial(reading):
    letter = unicodedata.normalize("NFD", reading)[0].upper()
    return letter if "A" <= letter <= "Z" else None


def in_level_one(code):
    return 0xB0 <= code[0] <= 0xD7 and code[1] >= 0xA1


def fullwidth_letter(code):
    return code[0] == 0xA3 and 0xC1 <= code[1] <= 0xDA


def gbk_codes():
    for lead in range(0x81, 0xFF):
        for trail in range(0x40, 0xFF):
            if trail == 0x7F:
                continue
            code = bytes((lead, trail))
            try:
                ch = code.decode("gbk")
            except UnicodeDecodeError:
                continue
            yield code, ch


def main():
    pinyin = readings()
    letter_of = {}  # every code the model may look up in the list: its letter or None
    for code, ch in gbk_codes():
        if in_level_one(code) or fullwidth_letter(code):
            continue
        letter_of[code] = initial(pinyin[ch]) if ch in pinyin else None

    def harmless(prev, nxt, letter):
        pair = bytes((prev[1], nxt[0]))
        return pair not in letter_of or letter_of[pair] == letter

    lines = []
    for letter in sorted({l for l in letter_of.values() if l}):
        chars = [c for c, l in letter_of.items() if l == letter]
        # A character whose trail byte is below 0x80 may stand before any
        # other (no character starts with that byte); the others need a
        # follower that makes a harmless pair, so they are placed first,
        # while the free ones last.
        hard = [c for c in chars if c[1] >= 0x80]
        free = [c for c in chars if c[1] < 0x80]
        line = []
        while hard or free:
            prev = line[-1] if line else None
            pick = None
            for pool in (hard, free):
                for i, c in enumerate(pool):
                    if prev is None or prev[1] < 0x80 or harmless(prev, c, letter):
                        pick = pool.pop(i)
                        break
                if pick:
                    break
            if pick is None:
                lines.append((letter, line))
                line = []
            else:
                line.append(pick)
        lines.append((letter, line))

    texts = [letter.encode() + b"".join(chars) for letter, chars in lines]
    for code, letter in letter_of.items():
        found = next((t[:1].decode() for t in texts if len(t) >= 2 and code in t), None)
        if found != letter:
            sys.exit("%s reads as %s, not %s" % (code.hex(), found, letter))
    # The licence asks for a notice in the modified file itself; a line of
    # plain ASCII never contains a GBK character, so the model's search
    # passes over it.
    sys.stdout.write("# Modified from the kMandarin readings of the Unicode Han Database; see HZNew.txt.LICENSE\n")
    for t in texts:
        sys.stdout.write(t.decode("gbk") + "\n")
    sys.stderr.write("%d lines, %d characters\n" % (len(texts), sum(len(c) for _, c in lines)))


main()
