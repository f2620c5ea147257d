# SPDX-License-Identifier: GPL-2.0-or-later
# The table the peer comparison reads: 100 rows of the sixteen values and
# eight picture columns, each a 32 x 32 BMP of its own (8 distinct ones).
import random, os
from PIL import Image
os.makedirs('table/pics', exist_ok=True)
names = ["gold","damage","armour","gauge1","gauge2","level","name","strength","agility","intelligence","intelligence_bonus","agility_bonus","strength_bonus","damage_bonus","armour_bonus","movement"]
pics = ["portrait","emblem","item1","item2","item3","item4","item5","item6"]
distinct = []
for k in range(8):
    rnd = random.Random(k)
    im = Image.new('RGB', (32, 32))
    im.putdata([(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(32*32)])
    distinct.append(im)
lines = [",".join(names + pics)]
for r in range(100):
    vals = [str(1000 + r), "%d-%d" % (r, r + 9), str(r), " %d / 9999" % r, " %d / 9999" % r, "Level %d" % r, "Hero %d" % r,
            str(r), str(r), str(r), "+%d" % r, "+%d" % r, "+%d" % r, "+%d" % r, "+%d" % r, "MS %d" % r]
    cells = ['"%s"' % v for v in vals]
    for c in range(8):
        name = "pics/r%03dc%d.bmp" % (r, c)
        distinct[(r + c) % 8].save("table/" + name, "BMP")
        cells.append(name)
    lines.append(",".join(cells))
open("table/pictures.csv", "w").write("\r\n".join(lines) + "\r\n")
