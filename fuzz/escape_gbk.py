#!/usr/bin/env python3
"""Copies the source tree for a clang build, with GBK literals as escapes.

The product's sources are UTF-8 and its targets compile with
-fexec-charset=GBK, which clang does not offer. This writes a copy of the
tree in which every plain narrow string or character literal that holds
non-ASCII text has that text as the GBK bytes, written as octal escapes
(glibc's iconv does the conversion, as it does inside GCC), and in which the
top CMakeLists.txt passes no charset flags. Test sources are copied as they
are (they are not built there). Files whose bytes would not change are not
rewritten, so a second run rebuilds only what changed.

Usage: escape_gbk.py SOURCE_ROOT DEST_ROOT FILE...   (paths relative to SOURCE_ROOT)
"""
import os
import subprocess
import sys

PREFIXES_REFUSED = {"L", "u", "U", "u8", "R", "LR", "uR", "UR", "u8R"}
GBK_FLAGS_LINE = "set(VELMORA_GBK_FLAGS -finput-charset=UTF-8 -fexec-charset=GBK)"


def to_gbk(texts):
    """Converts a list of UTF-8 texts (no newlines) to GBK bytes in one call."""
    if not texts:
        return []
    joined = "\n".join(texts).encode("utf-8")
    out = subprocess.run(["iconv", "-f", "UTF-8", "-t", "GBK"], input=joined,
                         capture_output=True, check=True).stdout
    parts = out.split(b"\n")
    if len(parts) != len(texts):
        raise RuntimeError("iconv changed the number of lines")
    return parts


def escape_bytes(b):
    return "".join("\\%03o" % c if c >= 0x80 else chr(c) for c in b)


def literals(text, path):
    """Yields (start, end, prefix) of every string and character literal body."""
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
        elif c.isalpha() or c == "_":
            j = i
            while j < n and (text[j].isalnum() or text[j] == "_"):
                j += 1
            word = text[i:j]
            if j < n and text[j] in "\"'" and word in PREFIXES_REFUSED:
                if word.endswith("R"):
                    # Raw string: skip to its closing delimiter.
                    open_paren = text.index("(", j)
                    delim = text[j + 1:open_paren]
                    close = text.index(")" + delim + '"', open_paren)
                    if any(ord(ch) > 127 for ch in text[open_paren:close]):
                        raise RuntimeError("%s: non-ASCII raw string" % path)
                    i = close + len(delim) + 2
                    continue
                end = literal_end(text, j)
                if any(ord(ch) > 127 for ch in text[j + 1:end]):
                    raise RuntimeError("%s: non-ASCII %s literal" % (path, word))
                i = end + 1
                continue
            i = j
        elif c.isdigit():
            # A number, whose ' are digit separators, not quotes.
            j = i
            while j < n and (text[j].isalnum() or text[j] in "._'" or
                             (text[j] in "+-" and text[j - 1] in "eEpP")):
                j += 1
            i = j
        elif c in "\"'":
            end = literal_end(text, i)
            yield i + 1, end
            i = end + 1
        else:
            i += 1


def literal_end(text, start):
    quote = text[start]
    i = start + 1
    while text[i] != quote:
        if text[i] == "\\":
            i += 1
        elif text[i] == "\n":
            raise RuntimeError("unterminated literal at %d" % start)
        i += 1
    return i


def escaped(text, path):
    spans = [(s, e) for s, e in literals(text, path) if any(ord(ch) > 127 for ch in text[s:e])]
    converted = to_gbk([text[s:e] for s, e in spans])
    out, last = [], 0
    for (s, e), gbk in zip(spans, converted):
        out.append(text[last:s])
        out.append(escape_bytes(gbk))
        last = e
    out.append(text[last:])
    return "".join(out)


def main():
    src, dest, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    for rel in files:
        with open(os.path.join(src, rel), "rb") as f:
            data = f.read()
        parts = rel.split("/")
        if rel.endswith((".cpp", ".h")) and "tests" not in parts:
            if any(b >= 0x80 for b in data):
                data = escaped(data.decode("utf-8"), rel).encode("utf-8")
        if rel == "CMakeLists.txt":
            text = data.decode("utf-8")
            if GBK_FLAGS_LINE not in text:
                raise RuntimeError("CMakeLists.txt: the GBK flags line has changed")
            data = text.replace(GBK_FLAGS_LINE, 'set(VELMORA_GBK_FLAGS "")').encode("utf-8")
        target = os.path.join(dest, rel)
        try:
            with open(target, "rb") as f:
                if f.read() == data:
                    continue
        except FileNotFoundError:
            os.makedirs(os.path.dirname(target) or ".", exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
