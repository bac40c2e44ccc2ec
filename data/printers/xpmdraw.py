"""A tiny raster canvas that writes XPM pictures (no third-party modules).

Colours are '#rrggbb' texts; None is transparent (the picture's mask). A colour may carry an X
colour symbol ("background") so that the program binds it to the widget's own colour.
"""

FONT3x5 = {
    "A": ["010", "101", "111", "101", "101"], "B": ["110", "101", "110", "101", "110"],
    "C": ["011", "100", "100", "100", "011"], "D": ["110", "101", "101", "101", "110"],
    "E": ["111", "100", "110", "100", "111"], "F": ["111", "100", "110", "100", "100"],
    "G": ["011", "100", "101", "101", "011"], "H": ["101", "101", "111", "101", "101"],
    "I": ["111", "010", "010", "010", "111"], "J": ["001", "001", "001", "101", "010"],
    "K": ["101", "101", "110", "101", "101"], "L": ["100", "100", "100", "100", "111"],
    "M": ["101", "111", "111", "101", "101"], "N": ["110", "101", "101", "101", "101"],
    "O": ["010", "101", "101", "101", "010"], "P": ["110", "101", "110", "100", "100"],
    "Q": ["010", "101", "101", "110", "011"], "R": ["110", "101", "110", "101", "101"],
    "S": ["011", "100", "010", "001", "110"], "T": ["111", "010", "010", "010", "010"],
    "U": ["101", "101", "101", "101", "111"], "V": ["101", "101", "101", "101", "010"],
    "W": ["101", "101", "111", "111", "101"], "X": ["101", "101", "010", "101", "101"],
    "Y": ["101", "101", "010", "010", "010"], "Z": ["111", "001", "010", "100", "111"],
    "0": ["111", "101", "101", "101", "111"], "1": ["010", "110", "010", "010", "111"],
    "2": ["110", "001", "010", "100", "111"], "3": ["110", "001", "010", "001", "110"],
    "4": ["101", "101", "111", "001", "001"], "5": ["111", "100", "110", "001", "110"],
    "6": ["011", "100", "111", "101", "111"], "7": ["111", "001", "010", "010", "010"],
    "8": ["111", "101", "111", "101", "111"], "9": ["111", "101", "111", "001", "110"],
    "!": ["010", "010", "010", "000", "010"], "-": ["000", "000", "111", "000", "000"],
    "+": ["000", "010", "111", "010", "000"], " ": ["000", "000", "000", "000", "000"],
    "?": ["110", "001", "010", "000", "010"], ".": ["000", "000", "000", "000", "010"],
    "%": ["101", "001", "010", "100", "101"], ":": ["000", "010", "000", "010", "000"],
}

XPM_CHARS = ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789@$%&*=-;:>,<1/()[]{}|~^"


def mix(c1, c2, t):
    """The colour t of the way from c1 to c2."""
    a = [int(c1[i:i + 2], 16) for i in (1, 3, 5)]
    b = [int(c2[i:i + 2], 16) for i in (1, 3, 5)]
    return "#%02x%02x%02x" % tuple(round(a[k] + (b[k] - a[k]) * t) for k in range(3))


def grey(c):
    """The same colour without its hue (for the pictures of a printer that is down)."""
    r, g, b = (int(c[i:i + 2], 16) for i in (1, 3, 5))
    v = round(0.30 * r + 0.59 * g + 0.11 * b)
    v = round(v * 0.8 + 0x60 * 0.2)
    return "#%02x%02x%02x" % (v, v, v)


class Canvas:
    def __init__(self, w, h, fill=None):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]
        self.symbols = {}

    # -- pixels
    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def get(self, x, y):
        return self.px[y][x] if 0 <= x < self.w and 0 <= y < self.h else None

    def symbol(self, colour, name):
        """Binds a colour of this picture to an X colour symbol."""
        self.symbols[colour] = name

    # -- shapes
    def rect(self, x, y, w, h, c):
        for yy in range(max(0, y), min(self.h, y + h)):
            row = self.px[yy]
            for xx in range(max(0, x), min(self.w, x + w)):
                row[xx] = c

    def frame(self, x, y, w, h, c, t=1):
        self.rect(x, y, w, t, c)
        self.rect(x, y + h - t, w, t, c)
        self.rect(x, y, t, h, c)
        self.rect(x + w - t, y, t, h, c)

    def hline(self, x0, x1, y, c):
        self.rect(min(x0, x1), y, abs(x1 - x0) + 1, 1, c)

    def vline(self, x, y0, y1, c):
        self.rect(x, min(y0, y1), 1, abs(y1 - y0) + 1, c)

    def line(self, x0, y0, x1, y1, c, t=1):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.rect(x0 - t // 2, y0 - t // 2, t, t, c)
            if x0 == x1 and y0 == y1:
                break
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def polygon(self, pts, c):
        """Fills a polygon (even-odd rule, sampled at pixel centres)."""
        ys = [p[1] for p in pts]
        for y in range(max(0, int(min(ys))), min(self.h, int(max(ys)) + 1)):
            cy = y + 0.5
            xs = []
            for i in range(len(pts)):
                (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % len(pts)]
                if (y0 <= cy < y1) or (y1 <= cy < y0):
                    xs.append(x0 + (cy - y0) * (x1 - x0) / (y1 - y0))
            xs.sort()
            for i in range(0, len(xs) - 1, 2):
                for x in range(max(0, int(round(xs[i]))), min(self.w, int(round(xs[i + 1])))):
                    self.px[y][x] = c

    def outline(self, pts, c, t=1):
        for i in range(len(pts)):
            (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % len(pts)]
            self.line(int(x0), int(y0), int(x1), int(y1), c, t)

    def ellipse(self, cx, cy, rx, ry, c):
        for y in range(int(cy - ry) - 1, int(cy + ry) + 2):
            for x in range(int(cx - rx) - 1, int(cx + rx) + 2):
                if ((x + 0.5 - cx) / rx) ** 2 + ((y + 0.5 - cy) / ry) ** 2 <= 1.0:
                    self.put(x, y, c)

    def ring(self, cx, cy, r, c, t=1):
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                d = ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2) ** 0.5
                if r - t <= d <= r:
                    self.put(x, y, c)

    def round_rect(self, x, y, w, h, r, c):
        self.rect(x + r, y, w - 2 * r, h, c)
        self.rect(x, y + r, w, h - 2 * r, c)
        for (cx, cy) in ((x + r, y + r), (x + w - r, y + r), (x + r, y + h - r), (x + w - r, y + h - r)):
            self.ellipse(cx, cy, r, r, c)

    def vgrad(self, x, y, w, h, top, bottom):
        for i in range(h):
            self.rect(x, y + i, w, 1, mix(top, bottom, i / max(1, h - 1)))

    def hgrad(self, x, y, w, h, left, right):
        for i in range(w):
            self.rect(x + i, y, 1, h, mix(left, right, i / max(1, w - 1)))

    def text(self, x, y, s, c, scale=1):
        for ch in s.upper():
            g = FONT3x5.get(ch, FONT3x5["?"])
            for r, row in enumerate(g):
                for k, bit in enumerate(row):
                    if bit == "1":
                        self.rect(x + k * scale, y + r * scale, scale, scale, c)
            x += 4 * scale

    @staticmethod
    def text_width(s, scale=1):
        return (4 * len(s) - 1) * scale

    def paste(self, other, x, y):
        for yy in range(other.h):
            for xx in range(other.w):
                c = other.px[yy][xx]
                if c is not None:
                    self.put(x + xx, y + yy, c)
        self.symbols.update(other.symbols)

    def map(self, fn):
        """Applies a colour function to every opaque pixel."""
        for row in self.px:
            for i, c in enumerate(row):
                if c is not None:
                    row[i] = fn(c)

    # -- output
    def xpm(self, name):
        colours = []
        for row in self.px:
            for c in row:
                if c not in colours:
                    colours.append(c)
        cpp = 1 if len(colours) <= len(XPM_CHARS) else 2
        codes = {}
        for i, c in enumerate(colours):
            if cpp == 1:
                codes[c] = XPM_CHARS[i]
            else:
                codes[c] = XPM_CHARS[i // len(XPM_CHARS)] + XPM_CHARS[i % len(XPM_CHARS)]
        ident = "".join(ch if ch.isalnum() else "_" for ch in name)
        out = ["/* XPM */", "static char *%s[] = {" % ident,
               '"%d %d %d %d",' % (self.w, self.h, len(colours), cpp)]
        for c in colours:
            value = "None" if c is None else c
            sym = " s %s" % self.symbols[c] if c in self.symbols else ""
            out.append('"%s c %s%s",' % (codes[c], value, sym))
        for i, row in enumerate(self.px):
            out.append('"%s"%s' % ("".join(codes[c] for c in row), "," if i < self.h - 1 else ""))
        out.append("};")
        return "\n".join(out) + "\n"
