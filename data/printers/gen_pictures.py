#!/usr/bin/env python3
"""Draws the XPM pictures of the printer types and writes their fullgui.def layouts.

Developer script: its output under pixmap/ (the pictures and each type's fullgui.def; printers.def,
the status.def and the oppanel.def files are written by hand) is checked in and staged by the build, so the build
does not need Python. Run it again after changing a picture or a layout:

    python3 data/printers/gen_pictures.py

The layout of each type (picture sizes, positions, stacking words) is written from the same
numbers the pictures are drawn with, so the two cannot drift apart.
"""

import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xpmdraw import Canvas, grey, mix  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PIXMAP = os.path.join(HERE, "pixmap")

# Palette
OUT = "#3c3f44"        # outlines
DARK = "#55595f"
SLOT = "#26282b"       # paper slots, recesses
BODY = "#d8d9d4"       # printer plastic
BODY_HI = "#eeeeea"
BODY_LO = "#b9bab4"
TRAY = "#c9cac4"
TRAY_LO = "#a9aaa4"
PAPER = "#ffffff"
PAPER_EDGE = "#c8ccd2"
LCD = "#9fc28f"
LCD_TXT = "#2c4a22"
GREEN = "#2fb34a"
AMBER = "#f0a81c"
RED = "#d4301f"
YELLOW = "#ffd52e"
BLUE = "#2c62c9"
CYAN = "#19a9d8"
MAGENTA = "#d12c8f"
TONER_Y = "#f2d61d"
BLACK = "#1e1e1e"
SMOKE = "#56606c"      # the smoked lid window of the inkjet
ICON_BG = "#d9d9d9"    # bound to the widget's background


def save(canvas, rel):
    path = os.path.join(PIXMAP, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    name = os.path.splitext(os.path.basename(rel))[0]
    with open(path, "w") as f:
        f.write(canvas.xpm(name))


def icon_canvas(w, h):
    c = Canvas(w, h, ICON_BG)
    c.symbol(ICON_BG, "background")
    return c


# ---------------------------------------------------------------------------------------------
# Printer parts. Each returns a Canvas whose transparent pixels are outside the part.

def laser_body(w, h, duo=False):
    """Front view of a desktop laser printer: top face with the output recess, front cover,
    control panel, paper-path seam and vents."""
    c = Canvas(w, h)
    top = 22
    # top face, slightly narrower at the back
    c.polygon([(8, 0), (w - 8, 0), (w, top), (0, top)], BODY_HI)
    c.outline([(8, 0), (w - 9, 0), (w - 1, top), (0, top)], OUT)
    # output recess in the top face with a printed sheet in it
    c.polygon([(40, 3), (w - 70, 3), (w - 64, top - 4), (34, top - 4)], SLOT)
    c.polygon([(48, 6), (w - 78, 6), (w - 74, top - 5), (44, top - 5)], PAPER)
    for k in range(3):
        c.hline(54, w - 90, 9 + 3 * k, PAPER_EDGE)
    # front face
    c.vgrad(0, top, w, h - top, BODY, BODY_LO)
    c.frame(0, top, w, h - top, OUT)
    c.hline(1, w - 2, top + 1, BODY_HI)
    # control panel on the right of the front face
    px, py = w - 62, top + 6
    c.round_rect(px, py, 54, 24, 3, DARK)
    c.rect(px + 4, py + 4, 30, 10, LCD)
    c.text(px + 6, py + 6, "RDY", LCD_TXT)
    c.ellipse(px + 42, py + 8, 3, 3, GREEN)
    c.ellipse(px + 42, py + 17, 3, 3, AMBER)
    for k in range(3):
        c.rect(px + 5 + k * 10, py + 17, 7, 4, BODY_HI)
    # front cover seam and its handle
    seam = top + 38
    c.hline(6, w - 7, seam, BODY_LO)
    c.hline(6, w - 7, seam + 1, BODY_HI)
    c.round_rect(w // 2 - 24, seam + 6, 48, 8, 3, SLOT)
    c.hline(w // 2 - 20, w // 2 + 20, seam + 7, DARK)
    # vents on the left
    for k in range(5):
        c.rect(10, top + 8 + k * 5, 26, 2, BODY_LO)
    # brand
    c.text(12, h - 12, "KESTREL", DARK)
    if duo:
        # PostScript model with a fax modem: a keypad beside the display and a line socket
        kx, ky = px - 30, py + 2
        c.rect(kx - 2, ky - 2, 26, 22, DARK)
        for r in range(3):
            for k in range(3):
                c.rect(kx + k * 8, ky + r * 6, 6, 4, BODY_HI)
        c.rect(w - 24, h - 26, 12, 8, SLOT)
        c.rect(w - 21, h - 24, 6, 4, DARK)
        c.text(w - 46, h - 12, "PS", BLUE)
        c.text(w - 30, h - 12, "FAX", BLUE)
    # feet
    c.rect(6, h - 2, 14, 2, SLOT)
    c.rect(w - 20, h - 2, 14, 2, SLOT)
    return c


def drawer(w, h, number, low=TRAY_LO, body=TRAY):
    """A paper drawer: front with a handle recess, its number and a paper-level gauge."""
    c = Canvas(w, h)
    c.vgrad(0, 0, w, h, body, low)
    c.frame(0, 0, w, h, OUT)
    c.hline(1, w - 2, 1, mix(body, PAPER, 0.6))
    c.round_rect(w // 2 - 22, h // 2 - 4, 44, 8, 3, SLOT)
    c.hline(w // 2 - 18, w // 2 + 18, h // 2 - 3, DARK)
    c.text(8, h // 2 - 2, str(number), OUT)
    # paper gauge: a small window with white bars
    gx, gy = w - 26, h // 2 - 4
    c.rect(gx, gy, 16, 8, SLOT)
    for k in range(3):
        c.rect(gx + 2 + k * 5, gy + 2, 3, 4, PAPER)
    c.rect(4, h - 2, w - 8, 1, low)
    return c


def duplex_unit(w, h):
    c = Canvas(w, h)
    c.vgrad(0, 0, w, h, BODY, BODY_LO)
    c.frame(0, 0, w, h, OUT)
    for k in range(4):
        c.hline(12, 40, 5 + k * 4, BODY_LO)
    label = "DUPLEX"
    c.text(w // 2 - Canvas.text_width(label) // 2, h // 2 - 2, label, DARK)
    # two arrows: one sheet going round
    ax = w - 44
    c.line(ax, h // 2, ax + 24, h // 2, OUT)
    c.line(ax + 20, h // 2 - 3, ax + 24, h // 2, OUT)
    c.line(ax + 20, h // 2 + 3, ax + 24, h // 2, OUT)
    return c


def top_bin(w, h):
    """The standard output bin on top: a stack of printed sheets and the paper stop."""
    c = Canvas(w, h)
    for k in range(4):
        c.rect(10 + k * 2, 4 + k * 2, w - 40 - k * 4, 3, PAPER)
        c.hline(10 + k * 2, w - 31 - k * 2, 4 + k * 2 + 2, PAPER_EDGE)
    c.rect(w - 18, 0, 6, h - 4, DARK)  # paper stop
    c.frame(w - 18, 0, 6, h - 4, OUT)
    return c


def stacker(w, h):
    """An output stacker with three mailbox slots, mounted on top."""
    c = Canvas(w, h)
    c.vgrad(0, 0, w, h, BODY_HI, BODY)
    c.frame(0, 0, w, h, OUT)
    for k in range(3):
        y = 8 + k * 15
        c.rect(12, y, w - 24, 8, SLOT)
        c.rect(18, y + 2, w - 50, 3, PAPER)
        c.text(w - 20, y + 2, str(k + 1), PAPER)
    return c


def mp_tray(w, h):
    """The multi-purpose tray folded down from the front, coming towards the viewer: a
    trapezoid that widens downwards, with a sheet on it and its two side guides."""
    c = Canvas(w, h)
    inset = 16
    c.polygon([(inset, 0), (w - inset, 0), (w, h - 4), (0, h - 4)], TRAY)
    c.outline([(inset, 0), (w - inset - 1, 0), (w - 1, h - 5), (0, h - 5)], OUT)
    c.rect(2, h - 4, w - 4, 4, TRAY_LO)
    c.frame(2, h - 4, w - 4, 4, OUT)
    c.polygon([(inset + 14, 2), (w - inset - 14, 2), (w - 22, h - 7), (22, h - 7)], PAPER)
    for k in range(3):
        c.hline(inset + 18 + k, w - inset - 18 - k, 6 + 5 * k, PAPER_EDGE)
    c.line(inset + 10, 1, 16, h - 6, DARK, 2)
    c.line(w - inset - 11, 1, w - 17, h - 6, DARK, 2)
    return c


def jam_marker(s):
    """A warning triangle over a crumpled sheet."""
    c = Canvas(s, s)
    c.polygon([(4, s - 8), (s // 2, s - 14), (s - 6, s - 4), (8, s - 2)], PAPER)
    c.outline([(4, s - 8), (s // 2, s - 14), (s - 6, s - 4), (8, s - 2)], PAPER_EDGE)
    warn_triangle(c, s // 2, 2, s - 10, RED)
    return c


def warn_triangle(c, cx, y, size, edge, fill=YELLOW):
    pts = [(cx, y), (cx + size // 2, y + size - 2), (cx - size // 2, y + size - 2)]
    c.polygon(pts, edge)
    inner = [(cx, y + 4), (cx + size // 2 - 4, y + size - 4), (cx - size // 2 + 4, y + size - 4)]
    c.polygon(inner, fill)
    c.rect(cx - 1, y + size // 3, 2, size // 3, BLACK)
    c.rect(cx - 1, y + size - 7, 2, 2, BLACK)


def empty_overlay(w, h):
    """Marks an empty drawer: a red frame and a warning sign at the handle."""
    c = Canvas(w, h)
    c.frame(0, 0, w, h, RED, 2)
    warn_triangle(c, w // 2 + 34, 1, min(h - 2, 24), RED)
    c.text(w // 2 + 48, h // 2 - 2, "EMPTY", RED)
    return c


def open_overlay(w, h):
    """Marks an open drawer: an amber frame, the gap above the drawer and an arrow out."""
    c = Canvas(w, h)
    c.frame(0, 0, w, h, AMBER, 2)
    c.rect(2, 2, w - 4, 3, SLOT)
    ax = 24
    c.line(ax, h // 2, ax + 30, h // 2, AMBER, 3)
    c.polygon([(ax + 30, h // 2 - 6), (ax + 40, h // 2), (ax + 30, h // 2 + 7)], AMBER)
    c.text(ax + 46, h // 2 - 2, "OPEN", AMBER)
    return c


def plotter_body(w, h):
    """A large-format plotter on its stand: the long body with the carriage window, the control
    panel at the right, the media slot, and two legs on castors joined by a cross bar."""
    c = Canvas(w, h)
    bh = 62
    c.round_rect(0, 0, w, bh, 6, OUT)
    c.round_rect(1, 1, w - 2, bh - 2, 5, BODY)
    c.vgrad(6, 2, w - 12, bh - 4, BODY_HI, BODY_LO)
    # top cover seam and the carriage window
    c.hline(4, w - 5, 14, BODY_LO)
    c.round_rect(30, 18, w - 100, 22, 3, DARK)
    c.round_rect(32, 20, w - 104, 18, 2, "#6d7f8f")
    c.hline(34, w - 74, 22, "#8fa3b5")
    # control panel on the right
    c.round_rect(w - 62, 18, 50, 26, 3, DARK)
    c.rect(w - 58, 22, 28, 9, LCD)
    c.text(w - 56, 24, "RDY", LCD_TXT)
    c.ellipse(w - 21, 26, 3, 3, GREEN)
    for k in range(3):
        c.rect(w - 58 + k * 10, 35, 7, 4, BODY_HI)
    # media slot along the front
    c.rect(20, bh - 12, w - 40, 4, SLOT)
    c.text(8, 4, "KESTREL", DARK)
    # stand: two legs, a cross bar and castors
    for lx in (28, w - 40):
        c.rect(lx, bh, 12, h - bh - 8, DARK)
        c.frame(lx, bh, 12, h - bh - 8, OUT)
        c.rect(lx - 10, h - 10, 32, 5, DARK)
        c.ellipse(lx - 6, h - 3, 3, 3, BLACK)
        c.ellipse(lx + 18, h - 3, 3, 3, BLACK)
    c.rect(40, h - 40, w - 80, 6, DARK)
    return c


def media_roll(w, h):
    """The media roll held between the legs: a white cylinder with its dark end caps."""
    c = Canvas(w, h)
    c.vgrad(6, 0, w - 12, h, PAPER, "#c9ced6")
    c.hline(6, w - 7, 0, PAPER_EDGE)
    c.hline(6, w - 7, h - 1, "#9aa0aa")
    for x in (0, w - 8):
        c.ellipse(x + 4, h / 2, 4, h / 2, DARK)
        c.ellipse(x + 4, h / 2, 2, 3, BLACK)
    return c


def sheet_feed(w, h):
    """The sheet feed tray folded out above the body's front: a slanted board with a sheet."""
    c = Canvas(w, h)
    c.polygon([(10, 0), (w - 10, 0), (w, h), (0, h)], TRAY)
    c.outline([(10, 0), (w - 11, 0), (w - 1, h - 1), (0, h - 1)], OUT)
    c.polygon([(24, 2), (w - 24, 2), (w - 16, h - 3), (16, h - 3)], PAPER)
    return c


def plot_basket(w, h):
    """The output basket in front of the stand, with a plotted drawing hanging into it."""
    c = Canvas(w, h)
    # the drawing coming down from the media slot
    sx, sw = w // 2 - 45, 90
    c.rect(sx, 0, sw, h - 20, PAPER)
    c.frame(sx, 0, sw, h - 20, PAPER_EDGE)
    c.line(sx + 8, 10, sx + 36, 30, BLUE)
    c.line(sx + 36, 30, sx + 70, 12, BLUE)
    c.frame(sx + 50, 24, 30, 14, RED)
    c.ring(sx + 22, 22, 7, GREEN)
    # the cloth basket
    c.polygon([(0, h - 24), (w, h - 24), (w - 14, h), (14, h)], "#7d8b99")
    c.outline([(0, h - 24), (w - 1, h - 24), (w - 15, h - 1), (14, h - 1)], OUT)
    for k in range(4):
        c.hline(10 + k * 3, w - 11 - k * 3, h - 20 + k * 5, "#6a7785")
    return c


def cartridge(w, h, colours, label):
    c = Canvas(w, h)
    c.rect(0, 0, w, h, DARK)
    c.frame(0, 0, w, h, BLACK)
    band = (w - 4) // len(colours)
    for k, col in enumerate(colours):
        c.rect(2 + k * band, h - 8, band, 6, col)
    c.text(3, 3, label, PAPER)
    return c


def inkjet_body(w, h):
    """Front view of a desktop inkjet: the lid with its smoked window onto the carriage and its
    two cartridge bays, the paper exit slot across the front, and the button strip with the
    power, resume and ink lights."""
    c = Canvas(w, h)
    lid = 36
    # the lid: a top face that narrows towards the back
    c.polygon([(14, 0), (w - 14, 0), (w, lid), (0, lid)], BODY_HI)
    c.outline([(14, 0), (w - 15, 0), (w - 1, lid), (0, lid)], OUT)
    # the smoked window and, behind it, the carriage rail with the carriage
    wx0, wx1 = 30, w - 66
    c.polygon([(wx0 + 6, 6), (wx1 - 4, 6), (wx1, lid - 4), (wx0, lid - 4)], SMOKE)
    c.hline(wx0 + 3, wx1 - 2, 27, "#8a95a3")
    c.hline(wx0 + 3, wx1 - 2, 28, "#3b424c")
    c.rect(INK_BAY_X - 4, 7, 2 * INK_BAY_W + INK_BAY_GAP + 8, 23, "#2f343b")
    for k in range(2):
        bx = INK_BAY_X + k * (INK_BAY_W + INK_BAY_GAP)
        c.rect(bx, INK_BAY_Y, INK_BAY_W, INK_BAY_H, SLOT)
        c.frame(bx, INK_BAY_Y, INK_BAY_W, INK_BAY_H, "#4a515b")
    # a grip in the lid's front edge
    c.rect(w // 2 - 18, lid - 3, 36, 2, BODY_LO)
    # front face
    c.vgrad(0, lid, w, h - lid, BODY, BODY_LO)
    c.frame(0, lid, w, h - lid, OUT)
    c.hline(1, w - 2, lid + 1, BODY_HI)
    # the paper exit slot, with the tip of a sheet coming out
    c.round_rect(24, h - 30, w - 70, 10, 3, SLOT)
    c.rect(44, h - 26, w - 110, 3, PAPER)
    # button strip on the right: power with its green light, resume, and the ink light
    px = w - 38
    c.round_rect(px, lid + 8, 30, h - lid - 18, 4, DARK)
    c.ellipse(px + 10, lid + 17, 5, 5, BODY_HI)
    c.ring(px + 10, lid + 17, 3, OUT)
    c.rect(px + 9, lid + 13, 2, 4, OUT)
    c.ellipse(px + 23, lid + 17, 2, 2, GREEN)
    c.round_rect(px + 5, lid + 28, 11, 7, 2, BODY_HI)
    c.ellipse(px + 23, lid + 31, 2, 2, AMBER)
    c.polygon([(px + 10, lid + 40), (px + 13, lid + 46), (px + 7, lid + 46)], BODY_HI)
    c.ellipse(px + 10, lid + 47, 3, 3, BODY_HI)
    c.ellipse(px + 23, lid + 45, 2, 2, "#6b6f74")
    # brand, and the seam of the front
    c.text(10, lid + 10, "KESTREL", DARK)
    c.text(10, lid + 18, "COLOR INKJET", BLUE)
    c.hline(4, w - 44, h - 12, BODY_LO)
    # feet
    c.rect(10, h - 2, 18, 2, SLOT)
    c.rect(w - 28, h - 2, 18, 2, SLOT)
    return c


# The carriage bays in the lid window, in body coordinates: location 1 (black or photo) on the
# left, location 2 (colour) on the right.
INK_BAY_X, INK_BAY_Y, INK_BAY_W, INK_BAY_H, INK_BAY_GAP = 70, 8, 30, 20, 6


def sheet_feeder(w, h):
    """The sheet feeder standing up behind the lid: a backboard leaning away, a stack of paper
    in it between its two guides, and the extension on top. The lower edge goes behind the lid."""
    c = Canvas(w, h)
    ext = 14
    # extension flap
    c.polygon([(w // 2 - 34, 0), (w // 2 + 34, 0), (w // 2 + 38, ext + 2), (w // 2 - 38, ext + 2)], TRAY_LO)
    c.outline([(w // 2 - 34, 0), (w // 2 + 33, 0), (w // 2 + 37, ext + 2), (w // 2 - 38, ext + 2)], OUT)
    # backboard
    c.polygon([(12, ext), (w - 12, ext), (w, h), (0, h)], TRAY)
    c.outline([(12, ext), (w - 13, ext), (w - 1, h - 1), (0, h - 1)], OUT)
    # the paper, a little lower than the backboard, with the edges of the sheets
    c.polygon([(28, ext + 8), (w - 44, ext + 8), (w - 38, h), (22, h)], PAPER)
    for k in range(4):
        c.hline(26 + k, w - 42 - k, h - 6 - 3 * k, PAPER_EDGE)
    c.outline([(28, ext + 8), (w - 45, ext + 8), (w - 39, h - 1), (22, h - 1)], PAPER_EDGE)
    # the paper guides: a fixed one on the left, the sliding one on the right with its grip
    c.line(21, ext + 6, 15, h - 1, DARK, 3)
    gx = w - 40
    c.line(gx, ext + 6, gx + 6, h - 1, DARK, 3)
    c.rect(gx - 2, ext + 22, 9, 8, DARK)
    c.hline(gx, gx + 4, ext + 25, BODY_HI)
    return c


def envelope_slot(w, h):
    """The envelope slot on the right of the lid: a narrow housing with one envelope standing in it."""
    c = Canvas(w, h)
    house = 10
    ex, ew = 5, w - 10
    eh = h - house + 3
    c.rect(ex, 0, ew, eh, PAPER)
    c.frame(ex, 0, ew, eh, PAPER_EDGE)
    c.line(ex, 0, ex + ew // 2, eh // 2, PAPER_EDGE)
    c.line(ex + ew - 1, 0, ex + ew // 2, eh // 2, PAPER_EDGE)
    c.rect(ex + ew - 9, 3, 5, 6, "#e3a0a0")  # the stamp
    c.round_rect(0, h - house, w, house, 3, DARK)
    c.rect(4, h - house + 2, w - 8, 3, SLOT)
    return c


def output_tray(w, h):
    """The output tray folded out under the exit slot, coming towards the viewer, with a
    printed colour page on it."""
    c = Canvas(w, h)
    inset = 14
    c.polygon([(inset, 0), (w - inset, 0), (w, h - 5), (0, h - 5)], TRAY)
    c.outline([(inset, 0), (w - inset - 1, 0), (w - 1, h - 6), (0, h - 6)], OUT)
    c.rect(2, h - 5, w - 4, 5, TRAY_LO)
    c.frame(2, h - 5, w - 4, 5, OUT)
    # the page: a photo and lines of text
    c.polygon([(inset + 24, 1), (w - inset - 24, 1), (w - 30, h - 8), (30, h - 8)], PAPER)
    c.rect(inset + 34, 4, 34, 16, "#7fb6e6")
    c.rect(inset + 34, 14, 34, 6, "#58a04a")
    c.ellipse(inset + 60, 9, 3, 3, YELLOW)
    for k in range(4):
        c.hline(inset + 76, w - inset - 36 - k, 5 + 4 * k, DARK)
    c.hline(inset + 30, w - inset - 34, 26, MAGENTA)
    c.hline(inset + 28, w - inset - 32, 30, DARK)
    return c


def ink_head(kind):
    """A print cartridge seen from the front through the lid window: the black, colour or photo
    cartridge, standard or high capacity (XL)."""
    c = Canvas(INK_BAY_W, INK_BAY_H)
    w, h = INK_BAY_W, INK_BAY_H
    shell = "#2b2b2b" if kind.startswith("black") else "#5c6068"
    c.rect(0, 2, w, h - 2, shell)
    c.frame(0, 2, w, h - 2, BLACK)
    c.rect(w // 2 - 6, 0, 12, 3, "#8a8f96")  # the latch
    colours = {"black": [BLACK], "colour": [CYAN, MAGENTA, TONER_Y],
               "photo": ["#6a6a6a", "#7fd3ee", "#ee8fc8"]}[kind.split("_")[0]]
    band = (w - 4) // len(colours)
    for k, col in enumerate(colours):
        c.rect(2 + k * band, h - 7, band, 5, col)
    if kind.startswith("black"):
        c.frame(2, h - 7, w - 4, 5, "#8a8f96")  # the black ink window against the black shell
    c.rect(2, 5, w - 4, 6, PAPER)
    label = {"black": "K", "colour": "CMY", "photo": "PH"}[kind.split("_")[0]]
    if kind.endswith("_xl"):
        label += " XL"
    c.text(w // 2 - Canvas.text_width(label) // 2, 6, label, OUT)
    return c


def ink_out_marker(w, h):
    """Marks an empty cartridge: a red frame and a red drop with a bar through it."""
    c = Canvas(w, h)
    c.frame(0, 0, w, h, RED, 2)
    cx = w // 2
    c.polygon([(cx, 3), (cx + 6, 12), (cx - 6, 12)], RED)
    c.ellipse(cx, 13, 6, 5, RED)
    c.rect(cx - 4, 12, 8, 2, PAPER)
    return c


def feeder_empty_overlay(w, h):
    """Marks an empty sheet feeder: the backboard without paper, outlined in red, with a warning
    sign and the word EMPTY."""
    c = Canvas(w, h)
    ext = 14
    c.polygon([(12, ext), (w - 12, ext), (w, h), (0, h)], TRAY)
    c.line(21, ext + 6, 15, h - 1, DARK, 3)
    c.line(w - 40, ext + 6, w - 34, h - 1, DARK, 3)
    c.outline([(12, ext), (w - 13, ext), (w - 1, h - 1), (0, h - 1)], RED, 2)
    warn_triangle(c, w // 2 + 24, ext + 10, 26, RED)
    c.text(w // 2 + 8, ext + 40, "EMPTY", RED)
    return c


def envelope_empty_overlay(w, h):
    """Marks an empty envelope slot: its housing framed in red and a small warning sign above it."""
    c = Canvas(w, h)
    c.frame(0, h - 10, w, 10, RED, 2)
    warn_triangle(c, w // 2, 4, 18, RED)
    return c


# ---------------------------------------------------------------------------------------------
# Status icons of the printer list (state button) and the view's icon window.

def type_icon(kind, state):
    """24 x 24: the printer's silhouette; state 1 adds a warning sign, state 2 greys it out and
    crosses it."""
    c = icon_canvas(24, 24)
    if kind == "plotter":
        c.rect(0, 5, 24, 8, OUT)
        c.rect(1, 6, 22, 6, BODY)
        c.rect(4, 7, 10, 3, "#6d7f8f")
        c.rect(17, 7, 4, 2, LCD)
        c.rect(3, 13, 3, 9, DARK)
        c.rect(18, 13, 3, 9, DARK)
        c.rect(3, 17, 18, 2, DARK)
        c.rect(7, 12, 10, 4, PAPER)
        led = (19, 10)
    elif kind == "inkjet":
        # a low body, the sheet feeder with paper standing up behind it, the output tray in front
        c.polygon([(6, 1), (16, 1), (18, 10), (4, 10)], TRAY)
        c.outline([(6, 1), (15, 1), (17, 10), (4, 10)], OUT)
        c.rect(8, 2, 6, 7, PAPER)
        c.polygon([(2, 9), (22, 9), (23, 12), (1, 12)], BODY_HI)
        c.outline([(2, 9), (21, 9), (22, 12), (1, 12)], OUT)
        c.rect(6, 10, 10, 2, SMOKE)
        c.rect(1, 12, 22, 7, BODY)
        c.frame(1, 12, 22, 7, OUT)
        c.rect(4, 16, 12, 1, SLOT)
        c.polygon([(4, 19), (20, 19), (22, 22), (2, 22)], TRAY)
        c.outline([(4, 19), (19, 19), (21, 22), (2, 22)], OUT)
        led = (19, 14)
    else:
        c.polygon([(3, 4), (21, 4), (23, 8), (1, 8)], BODY_HI)
        c.outline([(3, 4), (20, 4), (22, 8), (1, 8)], OUT)
        c.rect(7, 5, 8, 2, PAPER)
        c.rect(1, 8, 22, 12, BODY)
        c.frame(1, 8, 22, 12, OUT)
        c.rect(1, 20, 22, 3, TRAY)
        c.frame(1, 19, 22, 4, OUT)
        c.rect(16, 10, 5, 3, LCD)
        c.hline(5, 12, 12, BODY_LO)
        if kind == "duo":
            for k in range(3):
                c.rect(10 + k * 2, 10, 1, 1, DARK)
                c.rect(10 + k * 2, 12, 1, 1, DARK)
            c.text(3, 14, "PS", BLUE)
        led = (18, 14)
    if state == 0:
        c.rect(led[0], led[1], 2, 2, GREEN)
    elif state == 1:
        warn_triangle(c, 17, 11, 13, RED)
    else:
        c.map(lambda col: col if col == ICON_BG else grey(col))
        c.line(13, 12, 21, 20, RED, 2)
        c.line(21, 12, 13, 20, RED, 2)
    return c


# ---------------------------------------------------------------------------------------------
# Icons of the icons directory named by the layouts and the printer list.

def port_icon(kind):
    """24 x 16 port-kind pictures: nothing, one arrow, two arrows, two arrows with escapes."""
    c = icon_canvas(24, 16)
    if kind == "blank":
        return c
    c.line(2, 5, 19, 5, BLUE, 2)
    c.polygon([(17, 1), (23, 5), (17, 10)], BLUE)
    if kind in ("bidi", "bidi_esc"):
        c.line(4, 11, 21, 11, GREEN, 2)
        c.polygon([(7, 7), (0, 11), (7, 15)], GREEN)
    if kind == "bidi_esc":
        c.rect(10, 6, 5, 4, ICON_BG)
        c.text(11, 5, "E", RED)
    return c


def button_icon(what):
    """40 x 40 pictures of the view's button bar."""
    c = icon_canvas(40, 40)
    if what == "chvtrprt_icon":  # detailed settings: a form with sliders
        c.rect(6, 5, 28, 30, PAPER)
        c.frame(6, 5, 28, 30, OUT)
        for k in range(4):
            y = 10 + k * 6
            c.hline(10, 29, y, DARK)
            c.rect(12 + (k * 7) % 15, y - 2, 4, 5, BLUE)
    elif what == "quickup1_icon":  # quick setup: a lightning bolt over a page
        c.rect(8, 6, 22, 28, PAPER)
        c.frame(8, 6, 22, 28, OUT)
        c.polygon([(22, 3), (12, 21), (19, 21), (15, 37), (29, 15), (21, 15), (26, 3)], AMBER)
        c.outline([(22, 3), (12, 21), (19, 21), (15, 37), (29, 15), (21, 15), (26, 3)], OUT)
    elif what == "resource_icon1":  # resources: a font page "Aa" and a memory module
        c.rect(5, 4, 20, 26, PAPER)
        c.frame(5, 4, 20, 26, OUT)
        c.text(8, 8, "AA", BLUE, 2)
        c.rect(14, 28, 22, 8, GREEN)
        c.frame(14, 28, 22, 8, OUT)
        for k in range(4):
            c.rect(16 + k * 5, 30, 3, 4, BLACK)
    elif what == "vtrprt_icon1":  # local queues: a page going into a printer
        c.rect(13, 3, 14, 14, PAPER)
        c.frame(13, 3, 14, 14, OUT)
        for k in range(3):
            c.hline(15, 24, 6 + k * 3, DARK)
        c.rect(4, 16, 32, 14, BODY)
        c.frame(4, 16, 32, 14, OUT)
        c.rect(10, 20, 20, 3, SLOT)
        c.rect(4, 30, 32, 5, TRAY)
        c.frame(4, 30, 32, 5, OUT)
    elif what == "exitup_icon":  # close: an open door with an arrow
        c.rect(8, 4, 18, 32, "#8a5a2b")
        c.frame(8, 4, 18, 32, OUT)
        c.polygon([(8, 4), (18, 8), (18, 39), (8, 36)], "#b07a44")
        c.line(20, 20, 34, 20, RED, 3)
        c.polygon([(31, 14), (38, 20), (31, 26)], RED)
    elif what in ("lock_icon", "unlock_icon"):
        c.rect(9, 18, 22, 16, AMBER)
        c.frame(9, 18, 22, 16, OUT)
        c.rect(19, 23, 3, 6, OUT)
        if what == "lock_icon":
            c.ring(20, 18, 8, OUT, 3)
            c.rect(9, 18, 22, 16, AMBER)
            c.frame(9, 18, 22, 16, OUT)
            c.rect(19, 23, 3, 6, OUT)
        else:
            c.ring(28, 12, 8, OUT, 3)
            c.rect(20, 12, 20, 6, ICON_BG)
            c.rect(33, 12, 3, 6, OUT)
            c.rect(9, 18, 22, 16, AMBER)
            c.frame(9, 18, 22, 16, OUT)
            c.rect(19, 23, 3, 6, OUT)
    elif what in ("reset_printer_icon", "reset_adapter_icon"):
        if what == "reset_printer_icon":
            c.rect(6, 14, 28, 16, BODY)
            c.frame(6, 14, 28, 16, OUT)
            c.rect(6, 30, 28, 5, TRAY)
            c.frame(6, 30, 28, 5, OUT)
            c.rect(12, 18, 16, 3, SLOT)
        else:  # a print-server box with a network plug
            c.rect(6, 16, 28, 14, "#4a5a70")
            c.frame(6, 16, 28, 14, OUT)
            for k in range(3):
                c.rect(10 + k * 6, 20, 4, 4, GREEN if k == 0 else AMBER)
            c.rect(28, 30, 4, 8, DARK)
        c.ring(20, 9, 7, BLUE, 2)  # circular arrow
        c.rect(20, 1, 8, 8, ICON_BG)
        c.polygon([(19, 0), (25, 2), (19, 6)], BLUE)
    elif what == "extstatus_icon":  # the extended status: a list with a warning sign
        c.rect(5, 5, 26, 30, PAPER)
        c.frame(5, 5, 26, 30, OUT)
        for k in range(5):
            c.hline(9, 26, 10 + k * 5, DARK)
        warn_triangle(c, 29, 20, 15, RED)
    return c


# ---------------------------------------------------------------------------------------------
# Layouts

def pic_line(key, picture, layer, x, y, name, yanchor=None, fudge=0):
    """One picture line of a single-size item: key, size word (the picture's own size), x word,
    y word, file."""
    xw = "p%d" % x
    if yanchor is None:
        yw = "p%d" % y
    else:
        yw = "p0c%s" % yanchor
        if y:
            yw += "o%d" % y
    if fudge:
        yw += "f%d" % fudge
    return '"%s s1h%dw%do%d %s %s %s"' % (key, picture.h, picture.w, layer, xw, yw, name)


def write_layout(typedir, model, lines, pictures, buttons):
    """fullgui.def of one type: one panel placement, one button bar, one status area, one
    picture item with one size group."""
    board_h, board_w = 490, 750
    out = []
    out.append("/* Graphical view of the %s. Written by gen_pictures.py; edit the script, not"
               " this file. */" % model)
    out.append("FULLGUI {")
    out.append('  "%d %d 1 1 1 1 0"' % (board_h, board_w))
    out.append("  /* panel placement: x y width height restricted and two words */")
    out.append('  "0 0 405 280 NO panel picture"')
    out.append("  /* button bar: x y height width scrolled count; buttons: action picture x y restricted */")
    out.append('  "10 8 50 730 NO %d"' % len(buttons))
    for i, (action, pic, restricted) in enumerate(buttons):
        out.append('  "%s %s %d 4 %s"' % (action, pic, 4 + i * 48, "YES" if restricted else "NO"))
    out.append("  /* status area: x y two numbers flag count title */")
    out.append('  "310 100 425 280 NO 0 Printer options"')
    out.append("  /* picture item: x y height width scrolled, area x y height width, lines variants,")
    out.append("     capacity, logo x y, text x y height width, name, font */")
    out.append('  "10 66 414 290 NO 5 36 372 278 %d 1 6 8 6 310 66 24 425 printer fixed"' % len(lines))
    for ln in lines:
        out.append("  " + ln)
    out.append("}")
    path = os.path.join(PIXMAP, typedir, "fullgui.def")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")
    for name, canvas in pictures.items():
        save(canvas, os.path.join(typedir, name + ".xpm"))


BUTTONS = [
    ("detailed_settings()", "chvtrprt_icon", False),
    ("quick_setup()", "quickup1_icon", True),
    ("resource_manager()", "resource_icon1", True),
    ("vtrprt()", "vtrprt_icon1", True),
    ("create_ext_status()", "extstatus_icon", False),
    ("reset_printer()", "reset_printer_icon", True),
    ("reset_adapter()", "reset_adapter_icon", True),
    ("exit()", "exitup_icon", False),
]


def laser_type(typedir, model, duo):
    bw, bh = 200, 130
    bx, by = 42, 90
    dup_h, t1_h, t2_h = 22, 34, 44
    pics = {
        "base": laser_body(bw, bh, duo),
        "topbin": top_bin(150, 14),
        "stacker": stacker(170, 56),
        "duplex": duplex_unit(bw, dup_h),
        "tray1": drawer(bw, t1_h, 1),
        "tray2": drawer(bw, t2_h, 2),
        "tray3": drawer(bw, t2_h, 3),
        "mptray": mp_tray(150, 30),
        "empty1": empty_overlay(bw, t1_h),
        "empty2": empty_overlay(bw, t2_h),
        "open1": open_overlay(bw, t1_h),
        "open2": open_overlay(bw, t2_h),
        "jam": jam_marker(40),
    }
    L = []
    L.append(pic_line("BASE_PRINTER", pics["base"], 0, bx, by, "base"))
    # outputs stack upward from the top of the body; the top bin sinks 6 pixels into it
    L.append(pic_line("O1C250", pics["topbin"], 1, bx + 20, 0, "topbin", "-", 6))
    L.append(pic_line("O2C500", pics["stacker"], 2, bx + 15, 0, "stacker", "-", 4))
    L.append(pic_line("DUPLEX", pics["duplex"], 1, bx, by + bh, "duplex"))
    # trays stack downward under the body (and under the duplex unit)
    for media in (0, 1):
        L.append(pic_line("T1F%dC250" % media, pics["tray1"], 1, bx, 0, "tray1", "+"))
        L.append(pic_line("T2F%dC500" % media, pics["tray2"], 1, bx, 0, "tray2", "+"))
        L.append(pic_line("T3F%dC500" % media, pics["tray3"], 1, bx, 0, "tray3", "+"))
        L.append(pic_line("MT1F%dC100" % media, pics["mptray"], 2, bx + 25, by + bh - 34, "mptray"))
    # status pictures: empty and open drawers over the drawer they name, a jam over the body
    for cap, n, pic in ((250, 1, "1"), (500, 2, "2"), (500, 3, "2")):
        L.append(pic_line("EA6L1IIT%dC8#%d" % (n, cap), pics["empty" + pic], 3, bx, 0, "empty" + pic, "+"))
        L.append(pic_line("EA6L1IIT%dC1#%d" % (n, cap), pics["open" + pic], 3, bx, 0, "open" + pic, "+"))
    for key in JAM_KEYS:
        L.append(pic_line(key, pics["jam"], 4, bx + 80, by + 30, "jam"))
    write_layout(typedir, model, L, pics, BUTTONS)


def plotter_type(typedir, model):
    bw, bh = 270, 150
    bx, by = 4, 110
    pics = {
        "base": plotter_body(bw, bh),
        "roll": media_roll(bw - 96, 26),
        "sheetfeed": sheet_feed(160, 20),
        "basket": plot_basket(bw - 40, 64),
        "head_black": cartridge(24, 18, [BLACK], "K"),
        "head_colour": cartridge(30, 18, [CYAN, MAGENTA, TONER_Y], "C"),
        "head_photo": cartridge(30, 18, ["#5a5a5a", "#7fd3ee", "#ee8fc8"], "P"),
        "rollempty": empty_overlay(bw - 96, 26),
        "jam": jam_marker(40),
    }
    L = []
    L.append(pic_line("BASE_PRINTER", pics["base"], 0, bx, by, "base"))
    # the roll hangs between the legs; the sheet feed folds out above the front
    for media in (0, 1):
        L.append(pic_line("T1F%dC1" % media, pics["roll"], 1, bx + 48, by + 66, "roll"))
        L.append(pic_line("MP1F%dC1" % media, pics["sheetfeed"], 1, bx + 55, by - 18, "sheetfeed"))
    L.append(pic_line("O1C1", pics["basket"], 2, bx + 20, by + 56, "basket"))
    # print heads show through the carriage window
    for kind, pic, x in ((7, "head_black", 40), (55, "head_black", 40), (8, "head_colour", 70),
                         (62, "head_colour", 70), (13, "head_photo", 104), (61, "head_photo", 104)):
        loc = 1 if pic == "head_black" else 2 if pic == "head_colour" else 3
        L.append(pic_line("PH%dL%d" % (kind, loc), pics[pic], 2, bx + x, by + 20, pic))
    L.append(pic_line("EA6L1IIT1C8#1", pics["rollempty"], 3, bx + 48, by + 66, "rollempty"))
    for key in JAM_KEYS:
        L.append(pic_line(key, pics["jam"], 4, bx + 110, by + 8, "jam"))
    pics["cart1"] = cartridge_button_picture()
    write_layout(typedir, model, L, pics, BUTTONS)


# Status keys whose picture is the jam sign: an internal jam reported by the print server, an
# escape (SNMP) jam and the jam bit of the basic flags word.
JAM_KEYS = ("EA5L3I1C1", "ESCS3G13I1C8", "R8")


def inkjet_type(typedir, model):
    bw, bh = 250, 100
    bx, by = 14, 170
    fw, fh = 170, 96           # the sheet feeder; its lowest 14 rows stand behind the lid
    fx, fy = bx + 10, by - fh + 14
    ew, eh = 44, 40            # the envelope slot, its housing sitting on the lid
    ex, ey = bx + 188, by - eh + 8
    ow, oh = 190, 40           # the output tray, hanging in front of the lower body
    ox, oy = bx + 19, by + bh - 18
    pics = {
        "base": inkjet_body(bw, bh),
        "feeder": sheet_feeder(fw, fh),
        "envslot": envelope_slot(ew, eh),
        "outtray": output_tray(ow, oh),
        "head_black": ink_head("black"),
        "head_black_xl": ink_head("black_xl"),
        "head_colour": ink_head("colour"),
        "head_colour_xl": ink_head("colour_xl"),
        "head_photo": ink_head("photo"),
        "head_photo_xl": ink_head("photo_xl"),
        "inkout": ink_out_marker(INK_BAY_W, INK_BAY_H),
        "feederempty": feeder_empty_overlay(fw, fh),
        "envempty": envelope_empty_overlay(ew, eh),
        "jam": jam_marker(40),
    }
    L = []
    # the feeder stands behind the body, so the body is drawn over it
    L.append(pic_line("BASE_PRINTER", pics["base"], 1, bx, by, "base"))
    # input 1 is the sheet feeder, input 2 the envelope slot
    for media in (0, 1):
        L.append(pic_line("F1F%dC100" % media, pics["feeder"], 0, fx, fy, "feeder"))
        L.append(pic_line("ME2F%dC10" % media, pics["envslot"], 2, ex, ey, "envslot"))
    L.append(pic_line("O1C50", pics["outtray"], 2, ox, oy, "outtray"))
    # cartridges in the carriage, seen through the lid window: location 1 holds the black or
    # the photo cartridge, location 2 the colour one
    bay = [bx + INK_BAY_X + k * (INK_BAY_W + INK_BAY_GAP) for k in range(2)]
    hy = by + INK_BAY_Y
    for kind, pic, loc in ((7, "head_black", 1), (55, "head_black_xl", 1), (13, "head_photo", 1),
                           (61, "head_photo_xl", 1), (8, "head_colour", 2), (62, "head_colour_xl", 2)):
        L.append(pic_line("PH%dL%d" % (kind, loc), pics[pic], 3, bay[loc - 1], hy, pic))
    # status pictures: the empty feeder and envelope slot, empty cartridges (supply 1 black,
    # 2 to 4 cyan, yellow and magenta of the colour cartridge), jams at the inputs and inside
    L.append(pic_line("EA6L1IIF1C8#100", pics["feederempty"], 0, fx, fy, "feederempty"))
    L.append(pic_line("EA6L1IIME2C8#10", pics["envempty"], 3, ex, ey, "envempty"))
    for supply in (1, 2, 3, 4):
        L.append(pic_line("EA7L7IS%dC255" % supply, pics["inkout"], 4, bay[0 if supply == 1 else 1], hy,
                          "inkout"))
    L.append(pic_line("EA5L1IIT1C1", pics["jam"], 5, fx + 30, fy + 22, "jam"))
    L.append(pic_line("EA5L1IIT2C1", pics["jam"], 5, ex + 2, ey - 10, "jam"))
    for key in JAM_KEYS:
        L.append(pic_line(key, pics["jam"], 5, bx + 100, by + 44, "jam"))
    write_layout(typedir, model, L, pics, BUTTONS)


def cartridge_button_picture():
    """55 x 55: the cartridge tool's button, two cartridges and a wrench."""
    c = icon_canvas(55, 55)
    c.paste(cartridge(18, 26, [BLACK], "K"), 8, 10)
    c.paste(cartridge(22, 26, [CYAN, MAGENTA, TONER_Y], "C"), 28, 10)
    c.line(10, 46, 44, 40, DARK, 4)
    c.ellipse(45, 40, 5, 5, DARK)
    c.ellipse(45, 40, 2, 2, ICON_BG)
    return c


# ---------------------------------------------------------------------------------------------
# Pictures of the X front end's main window, view tabs, options tree, supply levels and panel
# window, in the icons directory and its size directories.

def level_fill(c, x, y, w, h, share, colour, empty="#f4f4f4"):
    """A gauge filled from the bottom by share (0 to 1)."""
    c.rect(x, y, w, h, empty)
    fill = max(0, min(h, round(h * share)))
    c.rect(x, y + h - fill, w, fill, colour)
    c.frame(x - 1, y - 1, w + 2, h + 2, OUT)


def toner_bar(level):
    """toner_1 (full) to toner_5 (empty): a toner cartridge lying on its side with its level."""
    share = {1: 1.0, 2: 0.8, 3: 0.55, 4: 0.3, 5: 0.05}[level]
    c = icon_canvas(170, 60)
    c.round_rect(4, 10, 150, 40, 8, DARK)
    c.round_rect(6, 12, 146, 36, 7, "#4a4e55")
    c.rect(154, 20, 10, 20, DARK)
    c.rect(14, 20, 128, 20, "#f4f4f4")
    c.rect(14, 20, round(128 * share), 20, BLACK)
    c.frame(13, 19, 130, 22, OUT)
    return c


def toner_bottle(colour, k):
    """toners_<c>_<k>: one of four toner cartridges standing up, filled to k tenths."""
    c = icon_canvas(160, 90)
    c.round_rect(50, 4, 60, 82, 6, DARK)
    level_fill(c, 58, 12, 44, 66, k / 10.0, colour)
    c.rect(70, 0, 20, 6, DARK)
    return c


def ink_cartridge(colour, k):
    """tonerc_<c>_<k>: an ink cartridge with a window showing the ink left (k tenths)."""
    c = icon_canvas(76, 76)
    c.round_rect(14, 6, 48, 64, 5, DARK)
    c.rect(18, 10, 40, 6, colour)
    level_fill(c, 24, 22, 28, 40, k / 10.0, colour)
    c.rect(30, 70, 16, 5, BLACK)
    return c


def tab(kind, pressed):
    """63 x 50 tab labels of the view: a tab with a pictogram of its content."""
    c = icon_canvas(63, 50)
    face = "#b8bec6" if pressed else "#e2e5e9"
    c.round_rect(2, 2, 59, 52, 8, OUT)
    c.round_rect(3, 3, 57, 52, 7, face)
    if kind == "oppanel":
        c.round_rect(12, 12, 40, 26, 3, DARK)
        c.rect(16, 16, 22, 8, LCD)
        c.ellipse(44, 20, 3, 3, GREEN)
        for k in range(3):
            c.rect(16 + k * 8, 28, 6, 4, BODY_HI)
    elif kind == "option":
        c.rect(14, 12, 8, 6, AMBER)
        c.vline(17, 18, 38, OUT)
        for y in (24, 32):
            c.hline(17, 26, y, OUT)
            c.rect(27, y - 3, 8, 6, BLUE)
            c.hline(37, 50, y, DARK)
    elif kind == "status":
        c.rect(14, 10, 30, 32, PAPER)
        c.frame(14, 10, 30, 32, OUT)
        for k in range(5):
            c.hline(18, 38, 15 + k * 5, DARK)
        warn_triangle(c, 44, 22, 17, RED)
    else:  # ink
        for k, col in enumerate((CYAN, MAGENTA, TONER_Y, BLACK)):
            level_fill(c, 14 + k * 10, 14, 6, 24, (4 - k) / 4.0, col)
    if pressed:
        c.hline(4, 58, 4, "#8d949c")
    return c


def tree_icon(name):
    """20 x 20 pictures of the options tree."""
    c = icon_canvas(20, 20)
    if name in ("folder", "folder_open"):
        c.rect(2, 4, 7, 3, AMBER)
        c.rect(2, 6, 16, 11, AMBER)
        c.frame(2, 6, 16, 11, OUT)
        if name == "folder_open":
            c.polygon([(4, 17), (7, 10), (20, 10), (17, 17)], YELLOW)
            c.outline([(4, 17), (7, 10), (19, 10), (17, 17)], OUT)
    elif name == "color_tree_icon":
        for k, col in enumerate((CYAN, MAGENTA, TONER_Y)):
            c.ellipse(7 + (k % 2) * 6, 7 + (k // 2) * 6, 5, 5, col)
    elif name == "duplex_tree_icon":
        c.rect(3, 3, 10, 13, PAPER)
        c.frame(3, 3, 10, 13, OUT)
        c.rect(7, 6, 10, 13, PAPER)
        c.frame(7, 6, 10, 13, OUT)
        c.text(9, 9, "2", BLUE)
    elif name == "serial_tree_icon":
        c.text(2, 7, "SN", OUT)
        c.hline(2, 17, 14, OUT)
    elif name in ("in_tree_icon", "tray_tree_icon", "manual_tree_icon", "env_tree_icon"):
        c.rect(2, 11, 16, 6, TRAY)
        c.frame(2, 11, 16, 6, OUT)
        if name == "in_tree_icon":
            c.line(10, 1, 10, 9, GREEN, 2)
            c.polygon([(6, 6), (10, 11), (14, 6)], GREEN)
        elif name == "manual_tree_icon":
            c.polygon([(3, 10), (9, 3), (11, 4), (6, 10)], PAPER)
            c.outline([(3, 10), (9, 3), (11, 4), (6, 10)], OUT)
        elif name == "env_tree_icon":
            c.rect(4, 3, 12, 8, PAPER)
            c.frame(4, 3, 12, 8, OUT)
            c.line(4, 3, 10, 7, OUT)
            c.line(15, 3, 10, 7, OUT)
        else:
            c.rect(4, 8, 12, 3, PAPER)
    elif name == "paper_tree_icon":
        c.rect(5, 2, 10, 16, PAPER)
        c.frame(5, 2, 10, 16, OUT)
        for k in range(3):
            c.hline(7, 12, 6 + k * 3, DARK)
    elif name in ("out_tree_icon", "bin_tree_icon"):
        c.rect(2, 3, 16, 6, TRAY)
        c.frame(2, 3, 16, 6, OUT)
        if name == "out_tree_icon":
            c.line(10, 10, 10, 18, BLUE, 2)
            c.polygon([(6, 14), (10, 19), (14, 14)], BLUE)
        else:
            c.rect(4, 5, 12, 2, PAPER)
    elif name == "options_tree_icon":
        c.rect(3, 3, 14, 14, BODY)
        c.frame(3, 3, 14, 14, OUT)
        c.rect(9, 5, 2, 10, GREEN)
        c.rect(5, 9, 10, 2, GREEN)
    elif name in ("flash_tree_icon", "ram_tree_icon"):
        c.rect(2, 6, 16, 8, GREEN if name == "ram_tree_icon" else "#3a6ea5")
        c.frame(2, 6, 16, 8, OUT)
        for k in range(4):
            c.rect(4 + k * 4, 8, 2, 4, BLACK)
        for k in range(6):
            c.rect(3 + k * 3, 14, 1, 3, AMBER)
    elif name == "driver_tree_icon":
        c.ring(10, 10, 8, DARK, 3)
        c.ellipse(10, 10, 3, 3, DARK)
    elif name == "ina_tree_icon":
        c.rect(3, 5, 14, 9, "#4a5a70")
        c.frame(3, 5, 14, 9, OUT)
        c.rect(5, 7, 2, 2, GREEN)
        c.rect(8, 14, 4, 5, DARK)
    elif name == "file_open":
        c.polygon([(4, 2), (12, 2), (16, 6), (16, 18), (4, 18)], PAPER)
        c.outline([(4, 2), (12, 2), (16, 6), (16, 18), (4, 18)], OUT)
        c.line(12, 2, 12, 6, OUT)
        c.line(12, 6, 16, 6, OUT)
    elif name == "noinfo":
        c.ring(10, 10, 8, RED, 2)
        c.line(5, 15, 15, 5, RED, 2)
    elif name == "ink_tree_icon":
        c.polygon([(10, 2), (15, 11), (5, 11)], BLUE)
        c.ellipse(10, 12, 5, 5, BLUE)
    return c


def wordmark(text, height, colour=BLUE):
    """A name set in the block font, scaled to the height (10 to 30 pixels)."""
    scale = max(1, (height - 2) // 5)
    w = Canvas.text_width(text, scale) + 6
    c = icon_canvas(w, height)
    c.text(3, (height - 5 * scale) // 2, text, colour, scale)
    return c


def kestrel_logo(height):
    """The suite's logo: a stylised kestrel wing over the letters KV."""
    scale = max(1, (height - 2) // 5)
    tw = Canvas.text_width("KV", scale)
    c = icon_canvas(tw + height + 6, height)
    c.polygon([(2, height - 2), (height, 1), (height - height // 3, height - 2)], AMBER)
    c.outline([(2, height - 2), (height - 1, 1), (height - height // 3, height - 2)], OUT)
    c.text(height + 3, (height - 5 * scale) // 2, "KV", BLUE, scale)
    return c


def shell_icon(kind):
    """48 x 48 icons of the main window: the management program and the queue tools."""
    c = icon_canvas(48, 48)
    c.polygon([(6, 14), (42, 14), (46, 20), (2, 20)], BODY_HI)
    c.outline([(6, 14), (41, 14), (45, 20), (2, 20)], OUT)
    c.rect(2, 20, 44, 18, BODY)
    c.frame(2, 20, 44, 18, OUT)
    c.rect(2, 38, 44, 6, TRAY)
    c.frame(2, 38, 44, 6, OUT)
    c.rect(32, 24, 10, 5, LCD)
    if kind == "kv2":
        c.polygon([(8, 12), (30, 2), (22, 12)], AMBER)
        c.outline([(8, 12), (29, 2), (22, 12)], OUT)
        c.text(8, 27, "KV", BLUE, 2)
    else:
        for k in range(3):
            c.rect(10 + k * 4, 2 + k * 3, 14, 12, PAPER)
            c.frame(10 + k * 4, 2 + k * 3, 14, 12, OUT)
        c.text(8, 27, "Q", BLUE, 2)
    return c


def panel_icon(error):
    """32 x 32 icon of the operator-panel window; red when the printer has an alert."""
    c = icon_canvas(32, 32)
    c.round_rect(2, 6, 28, 20, 3, DARK)
    c.rect(5, 9, 16, 7, RED if error else LCD)
    c.ellipse(25, 12, 2, 2, RED if error else GREEN)
    for k in range(3):
        c.rect(5 + k * 6, 19, 4, 3, BODY_HI)
    return c


def panel_lock(locked):
    c = icon_canvas(25, 25)
    c.rect(5, 11, 15, 11, AMBER)
    c.frame(5, 11, 15, 11, OUT)
    c.rect(12, 14, 2, 5, OUT)
    if locked:
        c.ring(12.5, 11, 5.5, OUT, 2)
        c.rect(5, 11, 15, 11, AMBER)
        c.frame(5, 11, 15, 11, OUT)
        c.rect(12, 14, 2, 5, OUT)
    else:
        c.ring(18, 7, 5.5, OUT, 2)
        c.rect(12, 7, 13, 4, ICON_BG)
        c.rect(22, 7, 2, 4, OUT)
    return c


def splash():
    """400 x 240 splash screen: the wordmark over a row of the printers it manages."""
    c = Canvas(400, 240, "#f0f3f7")
    c.vgrad(0, 0, 400, 240, "#f7f9fb", "#c9d3de")
    name = "KESTROVANE"
    c.text((400 - Canvas.text_width(name, 6)) // 2, 22, name, "#1d3f7a", 6)
    sub = "NETWORK PRINTER MANAGEMENT"
    c.text((400 - Canvas.text_width(sub, 2)) // 2, 66, sub, DARK, 2)
    c.paste(laser_body(200, 130), 12, 100)
    c.paste(plotter_body(170, 120), 222, 112)
    c.polygon([(40, 96), (96, 82), (76, 96)], AMBER)
    c.outline([(40, 96), (95, 82), (76, 96)], OUT)
    return c


def x_front_end_pictures():
    for level in range(1, 6):
        save(toner_bar(level), os.path.join("icons", "20", "toner_%d.xpm" % level))
    for k in range(1, 11):
        for code, colour in (("b", BLACK), ("c", CYAN), ("m", MAGENTA), ("y", TONER_Y)):
            save(toner_bottle(colour, k), os.path.join("icons", "20", "toners_%s_%d.xpm" % (code, k)))
            save(ink_cartridge(colour, k), os.path.join("icons", "20", "tonerc_%s_%d.xpm" % (code, k)))
    for kind in ("oppanel", "option", "status", "ink"):
        name = "Tab" + kind
        save(tab(kind, False), os.path.join("icons", name + ".xpm"))
        save(tab(kind, True), os.path.join("icons", name + "Pressed.xpm"))
    for name in ("folder", "folder_open", "color_tree_icon", "duplex_tree_icon", "serial_tree_icon",
                 "in_tree_icon", "tray_tree_icon", "manual_tree_icon", "env_tree_icon", "paper_tree_icon",
                 "out_tree_icon", "bin_tree_icon", "options_tree_icon", "flash_tree_icon",
                 "driver_tree_icon", "ram_tree_icon", "ina_tree_icon", "file_open", "noinfo",
                 "ink_tree_icon"):
        save(tree_icon(name), os.path.join("icons", "20", name + ".xpm"))
    save(panel_lock(True), os.path.join("icons", "20", "lock_oppanel.xpm"))
    save(panel_lock(False), os.path.join("icons", "20", "unlock_oppanel.xpm"))
    save(kestrel_logo(20), os.path.join("icons", "20", "kv.xpm"))
    save(wordmark("VANTREL", 20), os.path.join("icons", "20", "vantrel.xpm"))
    for size in (10, 15, 20, 25, 30):
        save(kestrel_logo(size), os.path.join("icons", str(size), "logo.xpm"))
    save(shell_icon("kv2"), os.path.join("icons", "kv2.xpm"))
    save(shell_icon("vtrprt"), os.path.join("icons", "vtrprt_icon.xpm"))
    save(panel_icon(False), os.path.join("icons", "fpicon.xpm"))
    save(panel_icon(True), os.path.join("icons", "fperror.xpm"))
    save(splash(), "splash_screen.xpm")


# -- operator panels and the Find Printer dialog ------------------------------------------------

PANEL_SIZES = {"laser5": (320, 190), "duo": (380, 220), "plotter": (340, 185), "inkjet": (300, 135)}
CELL_W, CELL_H = 6, 13  # the "fixed" font the display lines fall back to


def read_oppanel(typedir):
    """The numbers of a type's oppanel.def: display lines, lights and buttons (picture positions)."""
    text = open(os.path.join(PIXMAP, typedir, "oppanel.def")).read()
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    entries = re.findall(r'"([^"]*)"', text)
    head = [int(v) for v in entries[0].split()]
    nlines, nleds, nbuttons = head[2], head[3], head[4]
    at = 1
    lines, leds, buttons = [], [], []
    for _ in range(nlines):
        f = entries[at].split()
        at += 1 + int(f[10])
        lines.append((int(f[0]), int(f[1]), int(f[4]), int(f[5])))
    for _ in range(nleds):
        f = entries[at].split()
        at += 1 + int(f[11])
        leds.append((int(f[4]), int(f[5]), " ".join(f[14:])))
    for _ in range(nbuttons):
        f = entries[at].split()
        at += 1
        buttons.append((int(f[6]), int(f[7]), int(f[8]), int(f[9]), " ".join(f[12:])))
    return lines, leds, buttons


def panel_picture(typedir):
    """The operator panel of a type as the panel window shows it: bezel, display, light sockets
    with their names and the keys, at the positions of the type's oppanel.def."""
    w, h = PANEL_SIZES[typedir]
    c = Canvas(w, h, BODY)
    c.vgrad(0, 0, w, h, BODY_HI, BODY_LO)
    c.round_rect(4, 4, w - 8, h - 8, 6, DARK)
    c.round_rect(7, 7, w - 14, h - 14, 5, "#6a6f76")
    lines, leds, buttons = read_oppanel(typedir)
    for rows, cols, x, y in lines:
        lw, lh = cols * CELL_W + 4, rows * CELL_H + 4
        c.rect(x - 6, y - 6, lw + 12, lh + 12, SLOT)
        c.rect(x - 2, y - 2, lw + 4, lh + 4, LCD)
    for x, y, label in leds:
        c.ellipse(x + 6, y + 6, 8, 8, SLOT)
        c.text(x + 20, y + 3, label, BODY_HI, 1)
    for x, y, bh, bw, label in buttons:
        c.round_rect(x - 2, y - 2, bw + 4, bh + 4, 4, SLOT)
        c.round_rect(x, y, bw, bh, 3, BODY)
        c.text(x + (bw - Canvas.text_width(label)) // 2, y + (bh - 5) // 2, label, OUT, 1)
    return c


def search_picture(what):
    """The picture buttons of the Find Printer dialog: a magnifier to start, a cross to cancel, a
    connector for the port; each in its idle and its pointed-at colours."""
    if what.startswith("search_port"):
        c = icon_canvas(40, 24)
        body = AMBER if what.endswith("yellow") else "#9a9da2"
        c.round_rect(4, 5, 32, 14, 3, body)
        c.frame(4, 5, 32, 14, OUT)
        for k in range(4):
            c.rect(9 + k * 6, 9, 3, 6, SLOT)
        return c
    c = icon_canvas(48, 40)
    if what in ("search_idle", "search_start"):
        ring = GREEN if what == "search_start" else BLUE
        c.ring(19, 17, 10, ring, 3)
        c.ellipse(19, 17, 7, 7, PAPER)
        c.line(26, 24, 38, 35, OUT, 4)
    else:
        back = YELLOW if what == "search_cancel_yellow" else RED
        c.ellipse(24, 20, 15, 15, back)
        c.ring(24, 20, 15, OUT, 1)
        c.line(16, 12, 32, 28, PAPER, 3)
        c.line(32, 12, 16, 28, PAPER, 3)
    return c


def panel_and_search_pictures():
    for typedir in PANEL_SIZES:
        save(panel_picture(typedir), os.path.join(typedir, "oppanel_GUI.xpm"))
    for name in ("search_idle", "search_start", "search_cancel_red", "search_cancel_yellow",
                 "search_port_yellow", "search_port_gray"):
        save(search_picture(name), os.path.join("icons", name + ".xpm"))


TYPES = [
    # model code, directory, silhouette of the status icons
    (8, "laser5", "laser"),
    (20, "duo", "duo"),
    (13, "plotter", "plotter"),
    (15, "inkjet", "inkjet"),
]


def main():
    laser_type("laser5", "PCL 5 laser printer", False)
    laser_type("duo", "PostScript and PCL laser printer with fax modem", True)
    plotter_type("plotter", "HP-GL/2 large-format plotter")
    inkjet_type("inkjet", "PCL 3 colour inkjet printer")
    for model, typedir, kind in TYPES:
        for state, suffix in ((0, "ok"), (1, "err"), (2, "down")):
            save(type_icon(kind, state), os.path.join(typedir, "%s_%s.xpm" % (typedir, suffix)))
    for kind in ("blank", "unidi", "bidi", "bidi_esc"):
        save(port_icon(kind), os.path.join("icons", kind + ".xpm"))
    for _, pic, _ in BUTTONS + [("", "lock_icon", False), ("", "unlock_icon", False)]:
        save(button_icon(pic), os.path.join("icons", pic + ".xpm"))
    x_front_end_pictures()
    panel_and_search_pictures()


if __name__ == "__main__":
    main()
