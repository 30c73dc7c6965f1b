#!/usr/bin/env python3
"""Builds the embedded assets of the desktop client from their public sources.

Run once by hand when an icon or font changes; the build itself only reads the
committed results (fonts/, icons/, spinner/, logo/, quarvel.qrc).

  npm pack @expo-google-fonts/albert-sans @carbon/icons   (in a temp folder, unpacked)
  apt-get install fonts-jetbrains-mono librsvg2-bin
  resources/generate.py --albert <albert-sans package> --carbon <carbon icons package>
"""
import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# Icon names as the glyph table uses them -> file name in the Carbon set.
ICONS = {
    "chevron-down": "chevron--down",
    "edit": "edit",
    "add": "add",
    "close": "close",
    "settings": "settings",
    "microphone": "microphone",
    "search": "search",
    "attachment": "attachment",
    "send-alt": "send--alt",
    "renew": "renew",
    "checkmark": "checkmark",
    "trash-can": "trash-can",
    "save": "save",
    "terminal": "terminal",
    "arrow-right": "arrow--right",
    "user": "user",
    "data-base": "data--base",
    "archive": "archive",
    "time": "time",
    "notebook": "notebook",
    "folder-open": "folder--open",
    "document": "document",
    "launch": "launch",
    "chat": "chat",
    "copy": "copy",
    "connect": "connect",
    "checkmark-filled": "checkmark--filled",
    "information": "information",
    "machine-learning-model": "machine-learning-model",
    "logout": "logout",
    "view": "view",
    "view-off": "view--off",
    "warning-alt": "warning--alt",
}
SIZES = (16, 24, 32)

FONTS = [
    ("KYFONT1", "albert", "400Regular/AlbertSans_400Regular.ttf"),
    ("KYFONT2", "albert", "600SemiBold/AlbertSans_600SemiBold.ttf"),
    ("KYFONT3", "albert", "700Bold/AlbertSans_700Bold.ttf"),
    ("KYFONT4", "albert", "400Regular_Italic/AlbertSans_400Regular_Italic.ttf"),
    ("KYFONT5", "jetbrains", "JetBrainsMono-Regular.ttf"),
    ("KYFONT6", "jetbrains", "JetBrainsMono-Bold.ttf"),
]
JETBRAINS_DIR = "/usr/share/fonts/truetype/jetbrains-mono"


def render(svg_text_or_path, out_png, size):
    if svg_text_or_path.lstrip().startswith("<svg"):
        with tempfile.NamedTemporaryFile("w", suffix=".svg", delete=False) as f:
            f.write(svg_text_or_path)
            src = f.name
    else:
        src = svg_text_or_path
    try:
        subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-f", "png",
                        "-o", out_png, src], check=True)
    finally:
        if src != svg_text_or_path:
            os.unlink(src)


def spinner_svg(frame, white):
    # 32 px master of the drawn spinner: pen 4 (2 px at the usual 16 px), a full
    # track and a 100 degree arc that advances 9 degrees per frame, clockwise.
    pw, size = 4.0, 32.0
    r = (size - pw) / 2
    c = size / 2
    start = math.radians((frame - 1) * 9)
    end = math.radians((frame - 1) * 9 + 100)
    x1, y1 = c + r * math.cos(start), c + r * math.sin(start)
    x2, y2 = c + r * math.cos(end), c + r * math.sin(end)
    if white:
        track = 'stroke="#FFFFFF" stroke-opacity="%.4f"' % (90 / 255)
        arc = 'stroke="#FFFFFF"'
    else:
        track = 'stroke="#C9D5FF"'
        arc = 'stroke="#1D4BFF"'
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">'
            f'<circle cx="{c}" cy="{c}" r="{r}" fill="none" stroke-width="{pw}" {track}/>'
            f'<path d="M {x1:.3f} {y1:.3f} A {r} {r} 0 0 1 {x2:.3f} {y2:.3f}" fill="none" '
            f'stroke-width="{pw}" stroke-linecap="round" {arc}/></svg>')


# The sidebar's mark, the empty chat's picture, the login card's mark, the answers' avatar.
LOGO_SIZES = (28, 36, 44, 26)


def logo_svg():
    # A neutral mark of our own: accent tile, white speech ring, mint dot.
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">'
            '<rect x="8" y="8" width="240" height="240" rx="56" fill="#1D4BFF"/>'
            '<circle cx="124" cy="122" r="62" fill="none" stroke="#FFFFFF" stroke-width="22"/>'
            '<path d="M 160 166 L 196 204 L 150 186 Z" fill="#FFFFFF"/>'
            '<circle cx="124" cy="122" r="20" fill="#2DD4A7"/></svg>')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--albert", required=True, help="unpacked @expo-google-fonts/albert-sans")
    ap.add_argument("--carbon", required=True, help="unpacked @carbon/icons")
    args = ap.parse_args()

    entries = []
    for sub in ("fonts", "icons", "spinner", "logo"):
        path = os.path.join(HERE, sub)
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)

    for alias, origin, rel in FONTS:
        src = os.path.join(args.albert, rel) if origin == "albert" else os.path.join(JETBRAINS_DIR, rel)
        dst = os.path.join("fonts", os.path.basename(rel))
        shutil.copyfile(src, os.path.join(HERE, dst))
        entries.append((alias, dst))

    for name, carbon in ICONS.items():
        for size in SIZES:
            svg = os.path.join(args.carbon, "svg", str(size), carbon + ".svg")
            if not os.path.exists(svg):
                svg = os.path.join(args.carbon, "svg", "32", carbon + ".svg")
            alias = "KYICON_%s_%d" % (name.replace("-", "_").upper(), size)
            dst = os.path.join("icons", alias + ".png")
            render(svg, os.path.join(HERE, dst), size)
            entries.append((alias, dst))

    for white in (False, True):
        for frame in range(1, 41):
            alias = "KYSPIN_%s_%02d" % ("W" if white else "B", frame)
            dst = os.path.join("spinner", alias + ".png")
            render(spinner_svg(frame, white), os.path.join(HERE, dst), 32)
            entries.append((alias, dst))

    # The logo at each size the window draws it: rendered from the drawing at
    # that size, nothing is scaled down at the program's start.
    for size in LOGO_SIZES:
        alias = "KYLOGO_%d" % size
        dst = os.path.join("logo", alias + ".png")
        render(logo_svg(), os.path.join(HERE, dst), size)
        entries.append((alias, dst))

    with open(os.path.join(HERE, "quarvel.qrc"), "w", encoding="utf-8") as f:
        f.write("<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/quarvel\">\n")
        for alias, path in entries:
            f.write(f'  <file alias="{alias}">{path}</file>\n')
        f.write("</qresource>\n</RCC>\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
