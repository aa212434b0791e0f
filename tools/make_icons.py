# SPDX-License-Identifier: MIT
# Regenerate with: /usr/bin/python3 tools/make_icons.py webui/res demo/wwwroot (needs python3-pil).
# Draws the dialogs' 16x16 GIF pictures and the demo's 48x48 PNG login indicators.
from PIL import Image, ImageDraw
import sys, os
out_gif, out_png = sys.argv[1], sys.argv[2]
os.makedirs(out_gif, exist_ok=True); os.makedirs(out_png, exist_ok=True)

def icon(draw_fn, name):
    im = Image.new("RGBA", (64, 64), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    draw_fn(d)
    im = im.resize((16, 16), Image.LANCZOS)
    # GIF: one transparent index, everything else opaque.
    alpha = im.getchannel("A")
    rgb = Image.new("RGB", im.size, (255, 255, 255))
    rgb.paste(im, mask=alpha)
    p = rgb.convert("P", palette=Image.ADAPTIVE, colors=255)
    mask = alpha.point(lambda a: 255 if a < 90 else 0)
    p.paste(255, mask=mask)
    p.save(os.path.join(out_gif, name), transparency=255)

def person(d, dx=0, dy=0, s=1.0, col=(52, 101, 164), outline=(32, 64, 110)):
    d.ellipse([dx + 20*s, dy + 6*s, dx + 44*s, dy + 30*s], fill=(246, 200, 160), outline=outline, width=3)
    d.pieslice([dx + 8*s, dy + 30*s, dx + 56*s, dy + 86*s], 180, 360, fill=col, outline=outline, width=3)

def key(d, dx=0, dy=0, col=(230, 180, 30)):
    d.ellipse([dx+4, dy+18, dx+30, dy+44], fill=col, outline=(120, 90, 10), width=4)
    d.ellipse([dx+12, dy+26, dx+22, dy+36], fill=(0, 0, 0, 0))
    d.rectangle([dx+28, dy+27, dx+60, dy+35], fill=col, outline=(120, 90, 10), width=2)
    d.rectangle([dx+48, dy+35, dx+54, dy+46], fill=col, outline=(120, 90, 10), width=2)

icon(lambda d: person(d, 0, 2), "user.gif")
def groups(d):
    person(d, 16, 0, 0.8, (115, 160, 80), (60, 90, 40))
    person(d, -4, 10, 0.8, (52, 101, 164))
icon(groups, "groups.gif")
icon(lambda d: key(d, 0, 4), "permission.gif")
def userperm(d):
    person(d, -6, 0, 0.85)
    key(d, 8, 18)
icon(userperm, "userpermission.gif")
def disable(d):
    d.ellipse([6, 6, 58, 58], outline=(200, 30, 30), width=8)
    d.line([16, 48, 48, 16], fill=(200, 30, 30), width=8)
icon(disable, "disable.gif")
def hide(d):
    d.ellipse([4, 18, 60, 46], fill=(255, 255, 255), outline=(60, 60, 60), width=4)
    d.ellipse([22, 22, 42, 42], fill=(60, 60, 60))
    d.line([8, 56, 56, 8], fill=(200, 30, 30), width=6)
icon(hide, "hide.gif")
def custom(d):
    d.ellipse([10, 10, 54, 54], fill=(150, 150, 160), outline=(70, 70, 80), width=4)
    for x, y in [(32, 2), (32, 62), (2, 32), (62, 32)]:
        d.rectangle([x-6, y-6, x+6, y+6], fill=(150, 150, 160))
    d.ellipse([24, 24, 40, 40], fill=(255, 255, 255), outline=(70, 70, 80), width=3)
icon(custom, "custom.gif")
def readonly(d):
    d.rectangle([14, 28, 50, 58], fill=(230, 180, 30), outline=(120, 90, 10), width=4)
    d.arc([20, 6, 44, 40], 180, 360, fill=(120, 120, 120), width=6)
    d.line([20, 24, 20, 30], fill=(120, 120, 120), width=6)
    d.line([44, 24, 44, 30], fill=(120, 120, 120), width=6)
icon(readonly, "readonly.gif")
def component(d):
    d.rectangle([8, 14, 56, 50], fill=(240, 240, 240), outline=(80, 80, 80), width=4)
    d.rectangle([14, 22, 40, 30], fill=(52, 101, 164))
    d.rectangle([14, 36, 50, 42], fill=(160, 160, 160))
icon(component, "component.gif")
def comptype(d):
    d.polygon([(32, 4), (60, 18), (60, 46), (32, 60), (4, 46), (4, 18)], fill=(115, 160, 80), outline=(60, 90, 40))
    d.line([4, 18, 32, 32, 60, 18], fill=(60, 90, 40), width=3)
    d.line([32, 32, 32, 60], fill=(60, 90, 40), width=3)
icon(comptype, "comptype.gif")
def policy(d):
    d.polygon([(32, 4), (58, 14), (54, 42), (32, 60), (10, 42), (6, 14)], fill=(52, 101, 164), outline=(32, 64, 110))
    d.line([20, 32, 30, 42, 46, 22], fill=(255, 255, 255), width=6)
icon(policy, "policy.gif")

def members(colored, name):
    im = Image.new("RGBA", (192, 192), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    c1 = (115, 160, 80) if colored else (170, 170, 170)
    c2 = (52, 101, 164) if colored else (130, 130, 130)
    o = (40, 40, 40) if colored else (90, 90, 90)
    face = (246, 200, 160) if colored else (215, 215, 215)
    for dx, dy, col in [(70, 0, c1), (0, 30, c2)]:
        d.ellipse([dx+40, dy+20, dx+100, dy+80], fill=face, outline=o, width=5)
        d.pieslice([dx+12, dy+84, dx+128, dy+230], 180, 360, fill=col, outline=o, width=5)
    im.resize((48, 48), Image.LANCZOS).save(os.path.join(out_png, name), optimize=True)
members(True, "members_48.png")
members(False, "members_gray_48.png")
