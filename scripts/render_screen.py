#!/usr/bin/python3
"""Draws a screen dump of tools/screen_capture as a PNG: render_screen.py DUMP OUT.png

Colours are the PC text palette, which the program's 16 colours are meant to be;
the block elements of the frame are drawn as exact cell fractions so the boxes
join without seams, everything else in DejaVu Sans Mono.
"""
import sys

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"
CELL_W, CELL_H, FONT_SIZE = 10, 20, 16
MARGIN = 8

# Terminal colour index (ANSI order) to the PC text palette's RGB.
PALETTE = [
    (0x00, 0x00, 0x00), (0xAA, 0x00, 0x00), (0x00, 0xAA, 0x00), (0xAA, 0x55, 0x00),
    (0x00, 0x00, 0xAA), (0xAA, 0x00, 0xAA), (0x00, 0xAA, 0xAA), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0xFF, 0x55, 0x55), (0x55, 0xFF, 0x55), (0xFF, 0xFF, 0x55),
    (0x55, 0x55, 0xFF), (0xFF, 0x55, 0xFF), (0x55, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
DEFAULT_FG, DEFAULT_BG = PALETTE[7], PALETTE[0]

# Block elements as (left, top, right, bottom) fractions of the cell.
BLOCKS = {
    0x2580: (0, 0, 1, 0.5),    # upper half
    0x2584: (0, 0.5, 1, 1),    # lower half
    0x2588: (0, 0, 1, 1),      # full
    0x258C: (0, 0, 0.5, 1),    # left half
    0x2590: (0.5, 0, 1, 1),    # right half
}
SHADES = {0x2591: 0.25, 0x2592: 0.5, 0x2593: 0.75}


def colour(text, flags, default):
    if text == "d":
        return default
    if text.startswith("#"):
        return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))
    index = int(text[1:])
    if "b" in flags and index < 8:
        index += 8  # bold brightens the first eight, as terminals commonly do
    if index < 16:
        return PALETTE[index]
    if index < 232:  # the 6x6x6 cube
        index -= 16
        steps = [0, 95, 135, 175, 215, 255]
        return (steps[index // 36], steps[index // 6 % 6], steps[index % 6])
    grey = 8 + (index - 232) * 10
    return (grey, grey, grey)


def mix(a, b, t):
    return tuple(round(x * (1 - t) + y * t) for x, y in zip(a, b))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: render_screen.py DUMP OUT.png")
    with open(sys.argv[1], encoding="ascii") as f:
        header = f.readline().split()
        if header[:1] != ["screen"]:
            sys.exit("render_screen.py: not a screen dump")
        rows, cols = int(header[1]), int(header[2])
        cells = [line.split() for line in f if line.strip()]

    image = Image.new("RGB", (cols * CELL_W + 2 * MARGIN, rows * CELL_H + 2 * MARGIN), DEFAULT_BG)
    draw = ImageDraw.Draw(image)
    regular = ImageFont.truetype(FONT, FONT_SIZE)
    bold = ImageFont.truetype(FONT_BOLD, FONT_SIZE)
    for row, col, cp, fg, bg, flags in cells:
        row, col, cp = int(row), int(col), int(cp)
        fg_rgb, bg_rgb = colour(fg, flags, DEFAULT_FG), colour(bg, "", DEFAULT_BG)
        if "r" in flags:
            fg_rgb, bg_rgb = bg_rgb, fg_rgb
        x, y = MARGIN + col * CELL_W, MARGIN + row * CELL_H
        draw.rectangle([x, y, x + CELL_W - 1, y + CELL_H - 1], fill=bg_rgb)
        if cp in BLOCKS:
            l, t, r, b = BLOCKS[cp]
            draw.rectangle([x + round(l * CELL_W), y + round(t * CELL_H),
                            x + round(r * CELL_W) - 1, y + round(b * CELL_H) - 1], fill=fg_rgb)
        elif cp in SHADES:
            draw.rectangle([x, y, x + CELL_W - 1, y + CELL_H - 1],
                           fill=mix(bg_rgb, fg_rgb, SHADES[cp]))
        elif cp > 0x20:
            draw.text((x + CELL_W / 2, y + CELL_H / 2), chr(cp), fill=fg_rgb,
                      font=bold if "b" in flags else regular, anchor="mm")
        if "u" in flags:
            draw.line([x, y + CELL_H - 2, x + CELL_W - 1, y + CELL_H - 2], fill=fg_rgb)
    image.save(sys.argv[2], optimize=True)


if __name__ == "__main__":
    main()
