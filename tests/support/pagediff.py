#!/usr/bin/python3
"""pagediff.py OURS REF [--colour] [--rows N] [--turn] [--expect DX,DY] [--diff OUT.png]

Compares our rendering of a page with the reference rendering, by the
measure of ../shared/tools/imgdiff.py: both blurred (Gaussian, radius 1), a
pixel differs where the blurred levels are more than a quarter of full
scale apart, tried at every shift of the reference within one pixel.

Gray by default; with --colour red, green and blue are compared each as a
page of its own, so that a colour turned into another of the same grey
still differs.  --rows keeps the top N rows of both; --turn turns our page
a quarter clockwise first (a landscape sheet set upright).  Sizes that
differ by up to 5 pixels (a page size rounded to whole points) are cropped
to the common size, and two pixels along every edge are left out.

One line per channel, as
  gray: differ 0.293% at shift dx=+0 dy=+1 (25458 of 8703348 pixels; 6.42% of inked pixels); at dx=+0 dy=+1: 25458
The last figure is the count at the expected shift.  Exit status 0, or 2
when an image cannot be read or the sizes are too far apart.
"""
import sys

import numpy as np
from PIL import Image, ImageFilter

Image.MAX_IMAGE_PIXELS = None


def load(path, mode):
    im = Image.open(path)
    if im.mode in ("RGBA", "LA", "P"):
        im = im.convert("RGBA")
        bg = Image.new("RGBA", im.size, (255, 255, 255, 255))
        bg.alpha_composite(im)
        im = bg
    return im.convert(mode)


def blurred(im):
    return np.asarray(im.filter(ImageFilter.GaussianBlur(1.0)), dtype=np.int16)


def channel(name, a, b, expect):
    lim = int(0.25 * 255)
    fa, fb = blurred(a), blurred(b)
    # Ink is what stands out from the paper: on white paper the pixels
    # darker than mid-gray, as imgdiff.py counts them; under a background
    # (the paper's commonest level in the reference) whatever is more than
    # half the scale away from it.
    ra, rb = np.asarray(a, dtype=np.int16), np.asarray(b, dtype=np.int16)
    paper = int(np.bincount(rb.ravel(), minlength=256).argmax())
    ink = int(((np.abs(ra - paper) > 127) | (np.abs(rb - paper) > 127)).sum())
    h, w = fb.shape
    counts = {}
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            # The row or column shifted in from outside repeats the edge:
            # white on white paper, as in imgdiff.py, and no false edge
            # where a background fills the sheet.
            sb = np.pad(fb, 1, mode="edge")[1 - dy:1 - dy + h, 1 - dx:1 - dx + w]
            counts[(dx, dy)] = int((np.abs(fa - sb) > lim).sum())
    # as imgdiff.py: the unshifted page first, another shift only when it
    # differs strictly less
    best = (0, 0)
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            if counts[(dx, dy)] < counts[best]:
                best = (dx, dy)
    n, total = counts[best], fa.size
    print("%s: differ %.3f%% at shift dx=%+d dy=%+d (%d of %d pixels; %.2f%% of inked pixels); "
          "at dx=%+d dy=%+d: %d; ink %d" % (
              name, 100.0 * n / total, best[0], best[1], n, total,
              100.0 * n / ink if ink else 0.0, expect[0], expect[1], counts[expect], ink))
    return fa, fb


def main(argv):
    files, colour, rows, turn, expect, diff = [], False, 0, False, (0, 0), None
    i = 1
    while i < len(argv):
        a = argv[i]
        if a == "--colour":
            colour = True
        elif a == "--turn":
            turn = True
        elif a == "--rows":
            i += 1
            rows = int(argv[i])
        elif a == "--expect":
            i += 1
            expect = tuple(int(v) for v in argv[i].split(","))
        elif a == "--diff":
            i += 1
            diff = argv[i]
        else:
            files.append(a)
        i += 1
    if len(files) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    mode = "RGB" if colour else "L"
    try:
        a, b = load(files[0], mode), load(files[1], mode)
    except Exception as e:  # noqa: BLE001
        print("pagediff.py: %s" % e)
        return 2
    if turn:
        a = a.rotate(-90, expand=True)
    if a.size != b.size:
        if max(abs(a.size[0] - b.size[0]), abs(a.size[1] - b.size[1])) > 5:
            print("pagediff.py: sizes differ: %dx%d and %dx%d" % (a.size + b.size))
            return 2
    w, h = min(a.size[0], b.size[0]), min(a.size[1], b.size[1])
    if rows:
        h = min(h, rows)
    # The sheet's last row and column are where the two renderers round the
    # page size each their own way (a background shows it): the two pixels
    # along each edge are left out.
    a, b = a.crop((2, 2, w - 2, h - 2)), b.crop((2, 2, w - 2, h - 2))
    names = ("red", "green", "blue") if colour else ("gray",)
    pa, pb = (a.split(), b.split()) if colour else ((a,), (b,))
    for name, ca, cb in zip(names, pa, pb):
        channel(name, ca, cb, expect)
    if diff:
        na, nb = np.asarray(a.convert("L")) < 128, np.asarray(b.convert("L")) < 128
        rgb = np.full(na.shape + (3,), 255, dtype=np.uint8)
        rgb[na & nb] = (150, 150, 150)
        rgb[na & ~nb] = (255, 0, 0)
        rgb[nb & ~na] = (0, 0, 255)
        Image.fromarray(rgb).save(diff)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
