# SPDX-License-Identifier: GPL-2.0-or-later
# The same 100 panels composed in one process with Pillow: the background
# art, the eight pictures scaled into their places, the sixteen values drawn
# in two fonts, each panel saved as a JPEG at quality 90 (no sandbox, no
# durable writes).
import csv, os, sys
from PIL import Image, ImageDraw, ImageFont
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
background = Image.open(sys.argv[2]).convert('RGB')
font = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 12)
bold = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf', 11)
places = [(40, 25, 90, 100), (5, 8, 25, 95)] + [(425 + 48 * (k % 2), 25 + 48 * (k // 2), 40, 40) for k in range(6)]
texts = [(435, 3), (88, 80), (88, 122), (50, 130), (50, 146), (150, 25), (150, 45), (270, 80), (270, 105),
         (270, 130), (300, 130), (300, 105), (300, 80), (118, 80), (118, 122), (170, 140)]
with open(sys.argv[3], newline="") as f:
    rows = list(csv.reader(f))
header = rows[0]
for n, row in enumerate(rows[1:]):
    panel = background.copy()
    for k, (x, y, w, h) in enumerate(places):
        picture = Image.open(os.path.join(os.path.dirname(sys.argv[3]), row[16 + k])).convert('RGB')
        panel.paste(picture.resize((w, h)), (x, y))
    draw = ImageDraw.Draw(panel)
    for k, (x, y) in enumerate(texts):
        draw.text((x, y), row[k], fill=(255, 255, 255), font=bold if k in (3, 4) else font)
    panel.save(os.path.join(out, 'hero%03d.jpg' % n), 'JPEG', quality=90)
