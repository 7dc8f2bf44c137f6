#!/usr/bin/env python3
"""Writes a small but complete level file: one box room as a world model with a shader,
planes, a node tree of two leafs, brushes, a surface with its vertices and indexes, and
entity text. Used for the shipped example until maps are compiled."""
import struct
import sys

def pad4(b):
    return b + b"\0" * ((4 - len(b) % 4) % 4)

def main(path):
    lumps = {}
    lumps[1] = struct.pack("<64sii", b"textures/base/wall", 0, 1)
    planes = []
    for axis in range(3):
        for sign in (1, -1):
            n = [0.0, 0.0, 0.0]
            n[axis] = float(sign)
            planes.append(struct.pack("<4f", *n, 128.0 * sign))
    lumps[2] = b"".join(planes)
    lumps[3] = struct.pack("<iii3i3i", 0, -1, -2, -128, -128, -128, 128, 128, 128)
    lumps[4] = (struct.pack("<ii3i3iiiii", -1, -1, 128, -128, -128, 128, 128, 128, 0, 0, 0, 1) +
                struct.pack("<ii3i3iiiii", 0, 0, -128, -128, -128, 128, 128, 128, 0, 1, 0, 0))
    lumps[5] = struct.pack("<i", 0)
    lumps[6] = struct.pack("<i", 0)
    lumps[7] = struct.pack("<6f4i", -128, -128, -128, 128, 128, 128, 0, 1, 0, 1)
    lumps[8] = struct.pack("<3i", 0, 6, 0)
    lumps[9] = b"".join(struct.pack("<ii", p, 0) for p in range(6))
    verts = [(-128, -128, 0), (128, -128, 0), (128, 128, 0), (-128, 128, 0)]
    lumps[10] = b"".join(struct.pack("<3f2f2f3f4B", *v, v[0] / 64, v[1] / 64, 0, 0, 0, 0, 1, 255, 255, 255, 255)
                         for v in verts)
    lumps[11] = struct.pack("<6i", 0, 1, 2, 0, 2, 3)
    lumps[13] = struct.pack("<8i4i3f9f2i", 0, -1, 1, 0, 4, 0, 6, -1, 0, 0, 0, 0,
                            0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0)
    text = ('{\n"message" "example room"\n"classname" "worldspawn"\n}\n'
            '{\n"origin" "0 0 32"\n"classname" "info_player_start"\n}\n'
            '{\n"light" "300"\n"origin" "0 0 96"\n"classname" "light"\n}\n')
    lumps[0] = text.encode() + b"\0"
    order = [1, 2, 4, 3, 8, 9, 5, 6, 7, 10, 13, 16, 14, 15, 0, 12, 11]
    header = bytearray(144)
    header[0:8] = b"RLVL" + struct.pack("<i", 46)
    body = b""
    for lump in order:
        data = lumps.get(lump, b"")
        offset = 144 + len(body)
        struct.pack_into("<ii", header, 8 + lump * 8, offset, len(data))
        body += pad4(data)
    with open(path, "wb") as f:
        f.write(bytes(header) + body)

if __name__ == "__main__":
    main(sys.argv[1])
