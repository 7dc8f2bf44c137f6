#!/usr/bin/env python3
"""Writes the example game directory: a sealed map of three rooms joined by doorways, with
lights, a door with an origin brush, a detail crate, a grouped pillar, a curved pillar (a patch)
and two placements of a small triangle model (an obelisk in the VTM format); its shader script,
small TGA textures and the model. Usage: make_example_game.py [game directory], by default the
repository's example game, examples/vexon/maingame."""
import math
import os
import struct
import sys

TEXTURES = {
    # name: (r, g, b) of the checker's light squares
    "floor": (150, 130, 100),
    "wall": (120, 120, 130),
    "ceiling": (200, 200, 190),
    "door": (140, 90, 50),
    "crate": (170, 140, 60),
    "trim": (90, 110, 150),
    "stone": (130, 150, 120),
}

SHADERS = """// Shaders of the example map.
textures/example/trim
{
\tvxe_editorimage textures/example/trim.tga
\ttesssize 64
\t{
\t\tmap textures/example/trim.tga
\t}
}

textures/example/crate
{
\tsurfaceparm detail
\t{
\t\tmap textures/example/crate.tga
\t}
}

textures/common/caulk
{
\tvxe_editorimage textures/example/wall.tga
\tsurfaceparm nodraw
}

textures/common/origin
{
\tvxe_editorimage textures/example/trim.tga
\tsurfaceparm nodraw
\tsurfaceparm origin
}
"""


def tga(size, colour):
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, size, size, 24, 0)
    pixels = bytearray()
    for y in range(size):
        for x in range(size):
            light = ((x // 4) + (y // 4)) % 2 == 0
            r, g, b = colour if light else tuple(c // 2 for c in colour)
            pixels += bytes((b, g, r))
    return header + bytes(pixels)


def packed_normal(x, y, z):
    """The VTM normal of a direction: the azimuth and the angle from +Z, each in 256 steps."""
    length = math.sqrt(x * x + y * y + z * z)
    x, y, z = x / length, y / length, z / length
    azimuth = round(math.atan2(y, x) / (2 * math.pi) * 256) % 256
    polar = round(math.acos(max(-1.0, min(1.0, z))) / (2 * math.pi) * 256) % 256
    return (azimuth << 8) | polar


def obelisk_vtm(shader):
    """A VTM model of one surface: a square column narrowing from 24 units at its foot to 12 at
    its top, 64 high, with a pointed cap. Positions are stored in 1/64 units."""
    rings = [(12, 0), (6, 64)]  # half width, height
    verts = []
    for ring, (half, height) in enumerate(rings):
        for corner, (cx, cy) in enumerate(((-1, -1), (1, -1), (1, 1), (-1, 1))):
            normal = packed_normal(cx, cy, 0.4 if ring else 0.1)
            verts.append((cx * half, cy * half, height, normal, corner / 4.0, 1.0 - ring))
    verts.append((0, 0, 76, packed_normal(0, 0, 1), 0.5, 0.0))  # the cap's tip
    tris = []
    for i in range(4):
        j = (i + 1) % 4
        tris += [(i, j, 4 + j), (i, 4 + j, 4 + i), (4 + i, 4 + j, 8)]
    tris += [(0, 3, 2), (0, 2, 1)]  # the foot, facing down
    # Listed counter-clockwise seen from outside; the level's front faces are clockwise.
    tris = [(a, c, b) for (a, b, c) in tris]

    header_size, frame_size, surface_header, shader_size = 108, 56, 108, 68
    triangles_at = surface_header + shader_size
    texcoords_at = triangles_at + 12 * len(tris)
    vertices_at = texcoords_at + 8 * len(verts)
    surface_size = vertices_at + 8 * len(verts)
    surfaces_at = header_size + frame_size
    out = struct.pack("<4si64siiiiiiiii", b"VTM3", 15, b"obelisk", 0, 1, 0, 1, 0, header_size, surfaces_at,
                      surfaces_at, surfaces_at + surface_size)
    out += struct.pack("<3f3f3ff16s", -12, -12, 0, 12, 12, 76, 0, 0, 0, 80, b"frame0")
    out += struct.pack("<4s64siiiiiiiiii", b"SURF", b"obelisk", 0, 1, 1, len(verts), len(tris), triangles_at,
                       surface_header, texcoords_at, vertices_at, surface_size)
    out += struct.pack("<64si", shader.encode(), 0)
    for t in tris:
        out += struct.pack("<3i", *t)
    for v in verts:
        out += struct.pack("<2f", v[4], v[5])
    for v in verts:
        out += struct.pack("<3hH", v[0] * 64, v[1] * 64, v[2] * 64, v[3])
    return out


def side(normal_axis, sign, coordinate, texture, flags=""):
    """One classic side line for the axial face at that coordinate, its normal pointing out."""
    # Two tangents a, b with a x b = normal: PlaneFromThreePoints takes (p0 - p1) x (p2 - p1).
    axes = [(1, 2), (2, 0), (0, 1)]
    a, b = axes[normal_axis]
    if sign < 0:
        a, b = b, a
    c = [0, 0, 0]
    c[normal_axis] = coordinate
    p1 = list(c)
    p0 = list(c)
    p0[a] += 64
    p2 = list(c)
    p2[b] += 64
    pts = " ".join("( %d %d %d )" % tuple(p) for p in (p0, p1, p2))
    line = "%s %s 0 0 0 0.5 0.5" % (pts, texture)
    if flags:
        line += " " + flags
    return line + "\n"


def box(mins, maxs, texture, faces=None, flags=""):
    """A brush block; faces maps (axis, sign) to a texture replacing the default."""
    out = "{\n"
    for axis in range(3):
        for sign in (1, -1):
            dist = maxs[axis] if sign > 0 else mins[axis]
            tex = (faces or {}).get((axis, sign), texture)
            out += side(axis, sign, dist, tex, flags)
    return out + "}\n"


def cylinder(cx, cy, radius, z0, z1, texture):
    """A patch block: a closed cylinder of four quarter circles (9 x 3 control points), its first
    and last columns the same points. The source lists the grid column by column."""
    columns = []
    for i in range(9):
        angle = math.pi / 4 * (i % 8)
        r = radius * math.sqrt(2) if i % 2 else radius
        x = round(cx + r * math.cos(angle), 3)
        y = round(cy + r * math.sin(angle), 3)
        points = []
        for j in range(3):
            z = z0 + (z1 - z0) * j / 2
            points.append("( %g %g %g %g %g )" % (x, y, z, i / 8.0, j / 2.0))
        columns.append("( " + " ".join(points) + " )")
    return "{\npatchDef2\n{\n%s\n( 9 3 0 0 0 )\n(\n%s\n)\n}\n}\n" % (texture, "\n".join(columns))


def entity(pairs, brushes=()):
    out = "{\n"
    for k, v in pairs:
        out += '"%s" "%s"\n' % (k, v)
    for b in brushes:
        out += b
    return out + "}\n"


def rooms():
    """Three rooms of 256 x 256 x 160 inside, 16-unit walls, 64 x 112 doorways between them."""
    w = 16
    size = 256
    height = 160
    count = 3
    x0, x1 = 0, count * size + (count - 1) * w
    world = []
    # Floor, ceiling and the four outer walls.
    world.append(box((x0 - w, -w, -w), (x1 + w, size + w, 0), "example/wall", {(2, 1): "example/floor"}))
    world.append(box((x0 - w, -w, height), (x1 + w, size + w, height + w), "example/wall", {(2, -1): "example/ceiling"}))
    world.append(box((x0 - w, -w, 0), (x0, size + w, height), "example/wall"))
    world.append(box((x1, -w, 0), (x1 + w, size + w, height), "example/wall"))
    world.append(box((x0, -w, 0), (x1, 0, height), "example/wall"))
    world.append(box((x0, size, 0), (x1, size + w, height), "example/wall"))
    # Inner walls with a doorway in the middle of each.
    door_lo, door_hi, door_top = size // 2 - 32, size // 2 + 32, 112
    doors = []
    for i in range(1, count):
        wx = i * size + (i - 1) * w
        world.append(box((wx, 0, 0), (wx + w, door_lo, height), "example/wall"))
        world.append(box((wx, door_hi, 0), (wx + w, size, height), "example/wall"))
        world.append(box((wx, door_lo, door_top), (wx + w, door_hi, height), "example/wall", {(2, -1): "example/trim"}))
        doors.append((wx, door_lo, door_hi, door_top))
    # A detail crate standing in the first room (detail from its shader and from the side flags).
    world.append(box((64, 64, 0), (112, 112, 48), "example/crate"))
    world.append(box((64, 160, 0), (96, 192, 32), "example/wall", flags="134217728 0 0"))
    # A trim strip along the floor of the last room: split by the shader's tesssize.
    lx = (count - 1) * (size + w)
    world.append(box((lx + 16, 8, 0), (lx + size - 16, 24, 8), "example/trim"))
    # A round pillar in the last room: a curved patch from floor to ceiling.
    world.append(cylinder(lx + 176, 176, 20, 0, height, "example/stone"))

    ents = [entity([("classname", "worldspawn"), ("message", "zcomp example")], world)]
    ents.append(entity([("classname", "info_player_start"), ("origin", "128 128 24"), ("angle", "0")]))
    for i in range(count):
        cx = i * (size + w) + size // 2
        if i == 1:
            cx -= 72  # beside the grouped pillar in the middle of that room, not inside it
        ents.append(entity([("classname", "light"), ("origin", "%d 128 128" % cx), ("light", "300")]))
    ents.append(entity([("classname", "light"), ("origin", "%d 40 64" % (size + w + 128)),
                        ("light", "150"), ("targetname", "flicker")]))
    # A pillar grouped in the editor: it joins the world.
    ents.append(entity([("classname", "func_group")],
                       [box((size + w + 112, 112, 0), (size + w + 144, 144, height), "example/trim")]))
    # A sliding door in the first doorway, with an origin brush.
    wx, lo, hi, top = doors[0]
    ents.append(entity([("classname", "func_door"), ("angle", "90"), ("targetname", "door1")],
                       [box((wx + 4, lo, 0), (wx + 12, hi, top), "example/door"),
                        box((wx + 4, lo, 0), (wx + 12, lo + 8, 8), "common/origin")]))
    ents.append(entity([("classname", "trigger_multiple"), ("target", "door1")],
                       [box((wx - 48, lo, 0), (wx + 64, hi, 96), "common/caulk")]))
    # The same model twice: in a corner of the middle room and, turned, in the last room.
    ents.append(entity([("classname", "misc_model"), ("model", "models/example/obelisk.vtm"),
                        ("origin", "%d 56 0" % (size + w + 200)), ("angle", "30")]))
    ents.append(entity([("classname", "misc_model"), ("model", "models/example/obelisk.vtm"),
                        ("origin", "%d 200 0" % (lx + 200)), ("angle", "90")]))
    return "".join(ents)


def main(game):
    os.makedirs(os.path.join(game, "maps"), exist_ok=True)
    os.makedirs(os.path.join(game, "scripts"), exist_ok=True)
    os.makedirs(os.path.join(game, "textures", "example"), exist_ok=True)
    os.makedirs(os.path.join(game, "models", "example"), exist_ok=True)
    with open(os.path.join(game, "models", "example", "obelisk.vtm"), "wb") as f:
        f.write(obelisk_vtm("textures/example/trim"))
    for name, colour in TEXTURES.items():
        with open(os.path.join(game, "textures", "example", name + ".tga"), "wb") as f:
            f.write(tga(16, colour))
    with open(os.path.join(game, "scripts", "shaderlist.txt"), "w") as f:
        f.write("example\n")
    with open(os.path.join(game, "scripts", "example.shader"), "w") as f:
        f.write(SHADERS)
    with open(os.path.join(game, "maps", "example.map"), "w") as f:
        f.write("// zcomp example map: three rooms, a door, lights, a detail crate, a curved pillar, two models\n")
        f.write(rooms())


if __name__ == "__main__":
    default = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "examples", "vexon", "maingame")
    main(sys.argv[1] if len(sys.argv) > 1 else default)
