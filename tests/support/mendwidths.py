#!/usr/bin/python3
"""mendwidths.py IN.svg OUT.svg

dvisvgm 3.0.3 writes a polyline's stroke-width only where it differs from
the one before it, but SVG does not carry the attribute from element to
element, so every line after the first of a pen prints 1pt wide (4.2 pixels
at 300 dpi, against the 1.8 of the pen 6 of a tbl table).  The mended
reference gives each stroke the width written before it.
"""
import re
import sys

s = open(sys.argv[1]).read()
width = [None]


def mend(m):
    t = m.group(0)
    w = re.search(r"stroke-width='([^']*)'", t)
    if w:
        width[0] = w.group(1)
    elif "stroke=" in t and width[0] is not None:
        t = t.replace("stroke=", "stroke-width='%s' stroke=" % width[0], 1)
    return t


open(sys.argv[2], "w").write(re.sub(r"<(polyline|path|ellipse|circle|line)\b[^>]*>", mend, s))
