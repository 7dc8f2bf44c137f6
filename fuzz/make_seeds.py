#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz harness into fuzz/corpus/<harness>/: small valid inputs of
each format, made here (the JPEG seeds by a few lines of C against libjpeg) or taken from the
example game. Run it again after changing a seed; the files it writes are committed."""
import base64
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")
EXAMPLE = os.path.join(ROOT, "examples", "vexon", "maingame")


def write(harness, name, data):
    folder = os.path.join(CORPUS, harness)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def classic_box(lo, hi, texture="base/wall"):
    x0, y0, z0 = lo
    x1, y1, z1 = hi
    planes = [((x0, 0, 0), (x0, 1, 0), (x0, 0, 1)), ((x1, 0, 0), (x1, 0, 1), (x1, 1, 0)),
              ((0, y0, 0), (0, y0, 1), (1, y0, 0)), ((0, y1, 0), (1, y1, 0), (0, y1, 1)),
              ((0, 0, z0), (1, 0, z0), (0, 1, z0)), ((0, 0, z1), (0, 1, z1), (1, 0, z1))]
    text = "{\n"
    for p in planes:
        text += " ".join("( %g %g %g )" % q for q in p) + " %s 0 0 0 0.5 0.5\n" % texture
    return text + "}\n"


def maps():
    room = ""
    lo, hi, w = (0, 0, 0), (128, 128, 64), 16
    for axis in range(3):
        for sign in (-1, 1):
            a = [lo[i] - w for i in range(3)]
            b = [hi[i] + w for i in range(3)]
            if sign < 0:
                b[axis] = lo[axis]
            else:
                a[axis] = hi[axis]
            room += classic_box(a, b)
    write("map", "room.map", '{\n"classname" "worldspawn"\n"_blocksize" "64"\n' + room +
          '}\n{\n"classname" "light"\n"origin" "32 32 32"\n}\n'
          '{\n"classname" "func_door"\n"origin" "8 0 0"\n' + classic_box((40, 40, 0), (48, 80, 48), "base/door") + "}\n"
          '{\n"classname" "func_group"\n' + classic_box((90, 90, 0), (100, 100, 8), "base/trim 8 16 90 1 1 134217728 0 0") + "}\n")
    write("map", "primitive.map", '{\n"classname" "worldspawn"\n{\nbrushDef\n{\n'
          '( 0 0 0 ) ( 0 1 0 ) ( 0 0 1 ) ( ( 0.0078125 0 0 ) ( 0 0.0078125 0 ) ) base/wall 0 0 0\n'
          '( 64 0 0 ) ( 64 0 1 ) ( 64 1 0 ) ( ( 0.0078125 0 0 ) ( 0 0.0078125 0 ) ) base/wall\n'
          '( 0 0 0 ) ( 0 0 1 ) ( 1 0 0 ) ( ( 0.0078125 0 0 ) ( 0 0.0078125 0 ) ) base/wall\n'
          '( 0 64 0 ) ( 1 64 0 ) ( 0 64 1 ) ( ( 0.0078125 0 0 ) ( 0 0.0078125 0 ) ) base/wall\n'
          '( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) ( ( 0.0078125 0 0 ) ( 0 0.0078125 0 ) ) base/wall\n'
          '( 0 0 64 ) ( 0 1 64 ) ( 1 0 64 ) ( ( 0.0078125 0 0 ) ( 0 0.0078125 0 ) ) base/wall\n'
          '}\n}\n{\npatchDef2\n{\nbase/curve\n( 3 3 0 0 0 )\n(\n'
          '( ( 0 0 0 0 0 ) ( 32 0 16 0.5 0 ) ( 64 0 0 1 0 ) )\n'
          '( ( 0 32 16 0 0.5 ) ( 32 32 32 0.5 0.5 ) ( 64 32 16 1 0.5 ) )\n'
          '( ( 0 64 0 0 1 ) ( 32 64 16 0.5 1 ) ( 64 64 0 1 1 ) )\n)\n}\n}\n}\n')
    shutil.copy(os.path.join(EXAMPLE, "maps", "example.map"), os.path.join(CORPUS, "map", "example.map"))
    # The whole BSP stage starts from the small maps only: the example takes a while per run.
    os.makedirs(os.path.join(CORPUS, "compile"), exist_ok=True)
    for name in ("room.map", "primitive.map"):
        shutil.copy(os.path.join(CORPUS, "map", name), os.path.join(CORPUS, "compile", name))


def shaders():
    write("shaders", "keywords.shader",
          "textures/base/water\n{\nsurfaceparm water\nsurfaceparm trans\ncull none\ntesssize 64\n"
          "deformVertexes autosprite\nzcomp_surfacelight 300\nzcomp_lightsubdivide 32\n"
          "zcomp_sun 1 0.9 0.8 200 45 60\nzcomp_backsplash 10 24\nzcomp_flare flareShader\n"
          "zcomp_lightmapsamplesize 8\nzcomp_globaltexture\nzcomp_backshader textures/base/back\n"
          "qer_editorimage textures/base/water.tga\nzcomp_lightimage textures/base/glow\n"
          "{\nmap $lightmap\nrgbGen identity\n}\n}\n"
          "textures/base/sky\n{\nsurfaceparm sky\nsurfaceparm noimpact\nsurfaceparm nolightmap\n"
          "zcomp_notjunc\nzcomp_vertexscale 0.5\n}\n")
    # The keys of light beside the basic ones, with good and bad values.
    write("shaders", "lightkeys.shader",
          "textures/base/outdoor\n{\nzcomp_skylight 100 4\nzcomp_sunext 1 0.9 0.8 100 30 60 3 16\n"
          "zcomp_lightrgb 0.5 0.7 1\n}\ntextures/base/round\n{\nzcomp_shadeangle 60\nzcomp_lightmapbrightness 1.5\n"
          "zcomp_texturesize 128 64\nzcomp_nolightmap\nzcomp_nofog\n}\ntextures/base/bad\n{\nzcomp_skylight -1 x\n"
          "zcomp_sunext 0 0 0 1e30 0 0 -5 100000\nzcomp_lightrgb nan 1\nzcomp_shadeangle 400\n"
          "zcomp_texturesize 0\n}\n")
    shutil.copy(os.path.join(EXAMPLE, "scripts", "example.shader"), os.path.join(CORPUS, "shaders", "example.shader"))


def tokenizer():
    # The first byte seeds which calls the harness makes.
    write("tokenizer", "comments", "\x05alpha beta ; comment\n// line\n# hash\n/* block\n * / */ \"quoted ; text\"\n"
          "( 1 2 3 ) ( ( 1 2 3 ) ( 4 5 6 ) )\n$include scripts/other.txt\nlast\n")
    write("tokenizer", "numbers", "\x21( 1.5 -2 3e2 )\n( ( 1 0 0 ) ( 0 1 0 ) )\nkey value\n\"\" \xe9tail\n")


def entity_text():
    write("entities", "world", '{\n"classname" "worldspawn"\n"message" "a level"\n}\n'
          '{\n"classname" "light"\n"origin" "1 2 3"\n"light" "300"\n"_color" "1 0.5 0"\n}\n{\n}\n')
    with open(os.path.join(EXAMPLE, "maps", "example.bsp"), "rb") as f:
        level = f.read()
    offset, length = struct.unpack_from("<ii", level, 8)
    write("entities", "example", level[offset:offset + length].rstrip(b"\0"))


def level_files():
    # Header, every lump empty but the entity text.
    text = b'{\n"classname" "worldspawn"\n}\n\0'
    header = b"RLVL" + struct.pack("<i", 46)
    lumps = b""
    for lump in range(17):
        lumps += struct.pack("<ii", 144, len(text) if lump == 0 else 0)
    write("levelfile", "empty.bsp", header + lumps + text + b"\0" * ((4 - len(text) % 4) % 4))
    # The example level without its lightmap pages, which are most of its bytes.
    with open(os.path.join(EXAMPLE, "maps", "example.bsp"), "rb") as f:
        example = f.read()
    lumps = [struct.unpack_from("<ii", example, 8 + 8 * i) for i in range(17)]
    body, table = b"", b""
    for number, (offset, length) in enumerate(lumps):
        data = b"" if number == 14 else example[offset:offset + length]
        table += struct.pack("<ii", 144 + len(body), len(data))
        body += data + b"\0" * ((4 - len(data) % 4) % 4)
    write("levelfile", "example.bsp", example[:8] + table + body)


def portal_files():
    square = "(0 0 0 ) (0 64 0 ) (0 64 64 ) (0 0 64 ) "
    write("portalfile", "two.prt", "PRT1\n3\n2\n1\n4 0 1 0 " + square + "\n4 1 2 1 " + square.replace("(0", "(64") +
          "\n4 0 (-64 0 0 ) (-64 64 0 ) (-64 64 64 ) (-64 0 64 ) \n\x01")
    # A row of eight boxes, 64 units each along X: a portal between neighbours, the four side
    # walls of every box as solid faces.
    portals, faces = [], []
    for i in range(8):
        x0, x1 = 64 * i, 64 * (i + 1)
        if i < 7:
            portals.append("4 %d %d %d (%d 0 0 ) (%d 64 0 ) (%d 64 64 ) (%d 0 64 ) " % (i, i + 1, i % 2, x1, x1, x1, x1))
        faces.append("4 %d (%d 0 0 ) (%d 0 64 ) (%d 0 64 ) (%d 0 0 ) " % (i, x0, x0, x1, x1))
        faces.append("4 %d (%d 64 0 ) (%d 64 0 ) (%d 64 64 ) (%d 64 64 ) " % (i, x0, x1, x1, x0))
        faces.append("4 %d (%d 0 0 ) (%d 0 0 ) (%d 64 0 ) (%d 64 0 ) " % (i, x0, x1, x1, x0))
        faces.append("4 %d (%d 0 64 ) (%d 64 64 ) (%d 64 64 ) (%d 0 64 ) " % (i, x0, x0, x1, x1))
    write("portalfile", "row.prt", "PRT1\n8\n%d\n%d\n%s\n%s\n" % (len(portals), len(faces), "\n".join(portals),
                                                                   "\n".join(faces)))


def tga_header(kind, width, height, bits, descriptor=0):
    return struct.pack("<BBBHHBHHHHBB", 0, 0, kind, 0, 0, 0, 0, 0, width, height, bits, descriptor)


def images():
    write("tga", "rgb24.tga", tga_header(2, 2, 2, 24) + bytes(range(12)))
    write("tga", "grey8.tga", tga_header(3, 3, 1, 8) + bytes([0, 128, 255]))
    write("tga", "rle32.tga", tga_header(10, 4, 2, 32, 8) + bytes([0x83, 1, 2, 3, 4, 0x01, 5, 6, 7, 8, 9, 10, 11, 12,
                                                                    0x81, 13, 14, 15, 16]))
    with open(os.path.join(EXAMPLE, "textures", "example", "trim.tga"), "rb") as f:
        write("tga", "example.tga", f.read())

    palette = bytes((i * 7) % 256 for i in range(768))
    # PCX: 4 x 2, rows of 4 bytes, one run and literals.
    pcx = struct.pack("<BBBBHHHHHH", 10, 5, 1, 8, 0, 0, 3, 1, 72, 72) + bytes(48) + bytes([0, 1]) + struct.pack("<HH", 4, 1)
    pcx += bytes(128 - len(pcx))
    pcx += bytes([0xc3, 9, 200 & 63, 0xc1, 200, 1, 2, 3, 4]) + b"\x0c" + palette
    write("pcx", "small.pcx", pcx)

    # BMP: 3 x 2, 8 bits, a 40-byte header, rows padded to 4 bytes.
    entries = b"".join(bytes([palette[i * 3 + 2], palette[i * 3 + 1], palette[i * 3], 0]) for i in range(256))
    pixels = bytes([1, 2, 3, 0, 4, 5, 6, 0])
    offset = 14 + 40 + len(entries)
    bmp = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    bmp += struct.pack("<IiiHHIIiiII", 40, 3, 2, 1, 8, 0, len(pixels), 2835, 2835, 0, 0) + entries + pixels
    write("bmp", "small.bmp", bmp)
    core = b"BM" + struct.pack("<IHHI", 0, 0, 0, 14 + 12 + 768) + struct.pack("<IHHHH", 12, 2, 2, 1, 8)
    core += b"".join(bytes([palette[i * 3 + 2], palette[i * 3 + 1], palette[i * 3]]) for i in range(256)) + bytes(4)
    write("bmp", "core.bmp", core)

    def chunk(name, data):
        return name + struct.pack(">I", len(data)) + data + (b"\0" if len(data) % 2 else b"")

    def bmhd(width, height, compression):
        return struct.pack(">HHhhBBBBHBBhh", width, height, 0, 0, 8, 0, compression, 0, 0, 1, 1, width, height)

    def form(kind, chunks):
        return b"FORM" + struct.pack(">I", 4 + len(chunks)) + kind + chunks

    write("lbm", "packed.lbm", form(b"PBM ", chunk(b"BMHD", bmhd(5, 2, 1)) + chunk(b"CMAP", palette) +
                                   chunk(b"BODY", bytes([0x01, 4, 6, 0xfe, 5, 0x80, 0xfc, 1]))))
    write("lbm", "raw.lbm", form(b"PBM ", chunk(b"BMHD", bmhd(3, 2, 0)) + chunk(b"CMAP", palette[:9]) +
                                chunk(b"BODY", bytes([1, 2, 3, 0, 4, 5, 6, 0]))))
    jpegs()


JPEG_WRITER = r"""
#include <stdio.h>
#include <stdlib.h>
#include <jpeglib.h>
static void encode(const char* path, int width, int height, int components, J_COLOR_SPACE space, int progressive) {
  struct jpeg_compress_struct c;
  struct jpeg_error_mgr e;
  unsigned char* out = NULL;
  unsigned long size = 0;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = components;
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 75, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  unsigned char* row = malloc(width * components);
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < width * components; x++) row[x] = (unsigned char)(x * 37 + c.next_scanline * 11);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  FILE* f = fopen(path, "wb");
  fwrite(out, 1, size, f);
  fclose(f);
  free(row);
  free(out);
}
int main(int argc, char** argv) {
  char path[4096];
  snprintf(path, sizeof(path), "%s/rgb.jpg", argv[1]);
  encode(path, 16, 8, 3, JCS_RGB, 0);
  snprintf(path, sizeof(path), "%s/progressive.jpg", argv[1]);
  encode(path, 8, 16, 3, JCS_RGB, 1);
  snprintf(path, sizeof(path), "%s/grey.jpg", argv[1]);
  encode(path, 9, 7, 1, JCS_GRAYSCALE, 0);
  return 0;
}
"""


def jpegs():
    folder = os.path.join(CORPUS, "jpeg")
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "writer.c")
        with open(source, "w") as f:
            f.write(JPEG_WRITER)
        program = os.path.join(work, "writer")
        subprocess.run(["cc", source, "-o", program, "-ljpeg"], check=True)
        subprocess.run([program, folder], check=True)


def archives():
    folder = os.path.join(CORPUS, "archive")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "pak.vxa")
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("scripts/shaderlist.txt", (2020, 1, 1, 0, 0, 0)), "base\n",
                   compress_type=zipfile.ZIP_DEFLATED)
        z.writestr(zipfile.ZipInfo("Scripts\\Base.shader", (2020, 1, 1, 0, 0, 0)), "textures/base/a\n{\n}\n",
                   compress_type=zipfile.ZIP_STORED)
        z.writestr(zipfile.ZipInfo("textures/base/a.tga", (2020, 1, 1, 0, 0, 0)),
                   tga_header(2, 2, 2, 24) + bytes(range(12)), compress_type=zipfile.ZIP_DEFLATED)


def models():
    with open(os.path.join(EXAMPLE, "models", "example", "obelisk.vtm"), "rb") as f:
        write("vtm", "obelisk.vtm", f.read())
    vertices = "".join("\t\t\t*MESH_VERTEX %d\t%g\t%g\t%g\n" % (i, x, y, z) for i, (x, y, z) in
                       enumerate([(-8, -8, 0), (8, -8, 0), (8, 8, 0), (-8, 8, 0), (0, 0, 16)]))
    faces = [(0, 1, 4), (1, 2, 4), (2, 3, 4), (3, 0, 4)]
    face_list = "".join("\t\t\t*MESH_FACE %d:\tA:\t%d B:\t%d C:\t%d AB:\t1 BC:\t1 CA:\t0\t *MESH_SMOOTHING 1 "
                        "\t*MESH_MTLID 0\n" % ((i,) + f) for i, f in enumerate(faces))
    tfaces = "".join("\t\t\t*MESH_TFACE %d\t%d\t%d\t%d\n" % ((i,) + f) for i, f in enumerate(faces))
    tverts = "".join("\t\t\t*MESH_TVERT %d\t%g\t%g\t0\n" % (i, u, v) for i, (u, v) in
                     enumerate([(0, 0), (1, 0), (1, 1), (0, 1), (0.5, 0.25)]))
    write("ase", "pyramid.ase",
          "*3DSMAX_ASCIIEXPORT\t200\n*COMMENT \"pyramid\"\n*SCENE {\n\t*SCENE_FILENAME \"pyramid.max\"\n}\n"
          "*MATERIAL_LIST {\n\t*MATERIAL_COUNT 1\n\t*MATERIAL 0 {\n\t\t*MATERIAL_NAME \"stone\"\n"
          "\t\t*MAP_DIFFUSE {\n\t\t\t*MAP_NAME \"map\"\n"
          "\t\t\t*BITMAP \"c:\\game\\maingame\\textures\\base\\stone.tga\"\n\t\t}\n\t}\n}\n"
          "*GEOMOBJECT {\n\t*NODE_NAME \"sides\"\n\t*MESH {\n\t\t*TIMEVALUE 0\n\t\t*MESH_NUMVERTEX 5\n"
          "\t\t*MESH_NUMFACES 4\n\t\t*MESH_VERTEX_LIST {\n" + vertices + "\t\t}\n\t\t*MESH_FACE_LIST {\n" +
          face_list + "\t\t}\n\t\t*MESH_NUMTVERTEX 5\n\t\t*MESH_TVERTLIST {\n" + tverts +
          "\t\t}\n\t\t*MESH_NUMTVFACES 4\n\t\t*MESH_TFACELIST {\n" + tfaces +
          "\t\t}\n\t}\n\t*MATERIAL_REF 0\n}\n")

    write("obj", "crate.obj",
          "# crate\nmtllib crate.mtl\no crate\n"
          "v -8 -8 0\nv 8 -8 0\nv 8 8 0\nv -8 8 0\nv -8 -8 16\nv 8 -8 16\nv 8 8 16\nv -8 8 16\n"
          "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 -1\nvn 0 0 1\nvn 1 0 0\n"
          "usemtl wood\nf 1/1/1 4/4/1 3/3/1 2/2/1\nf 5/1/2 6/2/2 7/3/2 8/4/2\n"
          "usemtl metal\ns 1\nf -7/1/3 -6/2/3 -2/3/3 -3/4/3\nf 1//1 2//1 6//1\nf 3 4 8 7 5\n")
    write("obj", "crate.mtl",
          "newmtl wood\nKd 1 1 1\nmap_Kd -s 1 1 1 ../../textures/base/wood.tga\n"
          "newmtl metal\nmap_Kd c:\\game\\maingame\\textures\\base\\metal.tga\n")
    gltf_models()


def gltf_models():
    positions = [(0, 0, 0), (16, 0, 0), (0, 16, 0), (16, 16, 0)]
    data = b"".join(struct.pack("<3f", *p) for p in positions)
    data += b"".join(struct.pack("<3f", 0, 0, 1) for _ in positions)
    data += b"".join(struct.pack("<2f", p[0] / 16, p[1] / 16) for p in positions)
    data += struct.pack("<6H", 0, 1, 2, 2, 1, 3)
    doc = {
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"children": [1], "translation": [0, 8, 0]},
                  {"mesh": 0, "rotation": [0, 0.7071068, 0, 0.7071068], "scale": [2, 2, -2]}],
        "meshes": [{"name": "panel", "primitives": [
            {"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2}, "indices": 3, "material": 0},
            {"attributes": {"POSITION": 0}, "mode": 5}]}],
        "materials": [{"name": "panel", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
        "textures": [{"source": 0}],
        "images": [{"uri": "../../textures/base/panel.png"}],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3",
             "min": [0, 0, 0], "max": [16, 16, 0]},
            {"bufferView": 0, "byteOffset": 48, "componentType": 5126, "count": 4, "type": "VEC3"},
            {"bufferView": 0, "byteOffset": 96, "componentType": 5126, "count": 4, "type": "VEC2"},
            {"bufferView": 1, "componentType": 5123, "count": 6, "type": "SCALAR"}],
        "bufferViews": [{"buffer": 0, "byteLength": 128}, {"buffer": 0, "byteOffset": 128, "byteLength": 12}],
        "buffers": [{"byteLength": len(data),
                     "uri": "data:application/octet-stream;base64," + base64.b64encode(data).decode()}],
    }
    write("gltf", "panel.gltf", json.dumps(doc, indent=1))
    doc["buffers"] = [{"byteLength": len(data)}]
    text = json.dumps(doc).encode()
    text += b" " * (-len(text) % 4)
    binary = data + b"\0" * (-len(data) % 4)
    chunks = struct.pack("<I4s", len(text), b"JSON") + text + struct.pack("<I4s", len(binary), b"BIN\0") + binary
    write("gltf", "panel.glb", b"glTF" + struct.pack("<II", 2, 12 + len(chunks)) + chunks)


def main():
    if os.path.isdir(CORPUS):
        shutil.rmtree(CORPUS)
    maps()
    shaders()
    tokenizer()
    entity_text()
    level_files()
    portal_files()
    images()
    archives()
    models()
    print("seeds written to", os.path.relpath(CORPUS, os.getcwd()))


if __name__ == "__main__":
    sys.exit(main())
