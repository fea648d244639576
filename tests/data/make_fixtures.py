"""Makes the project's own test fixtures under tests/data (see README.md there; run make_fixtures.sh).

Pictures are drawn here (numpy), coded by FFmpeg's libx265 and put into HEIF files by heifbox.py,
or by the project's own `tessellix encode` where it makes that kind of file. The expected sums are
FFmpeg's: the coded tiles are taken back out of each file and decoded by FFmpeg, not by the project.
"""

import hashlib
import io
import json
import os
import struct
import subprocess
import sys
import zlib

import numpy as np

import heifbox as hb

OUT = os.path.dirname(os.path.abspath(__file__))
HEIF = os.path.join(OUT, "heif")
GRID = os.path.join(OUT, "grid")
VIDEO = os.path.join(OUT, "video")
TOOL = os.environ.get("TESSELLIX_TOOL", "")
FFMPEG = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin"]
# One thread and no SEI naming the encoder's version and options: the same bytes on every run.
X265 = "log-level=error:pools=1:frame-threads=1:info=0:keyint=1"


def picture(width, height, seed=0):
    """A picture with edges, gradients and colour in every tile: RGB, 16 bits per sample. The edges
    are in the luma alone (a checkerboard of grey steps) and the colours change smoothly, as in a
    photo: a 4:2:0 picture of sharp colour edges looks different through every chroma upsampler."""
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    edges = ((x.astype(int) // 8 + y.astype(int) // 8 + seed) % 2) * 0.2
    r = 0.45 + 0.3 * np.sin(x / (23.0 + seed) + y / 31.0) + edges
    g = 0.2 + 0.5 * (x + y) / float(width + height) + edges
    b = 0.35 + 0.25 * np.cos(y / 19.0 + seed) + edges
    rgb = np.stack([r, g, b], axis=-1)
    return (np.clip(rgb, 0, 1) * 65535).astype(np.uint16)


def alpha_plane(width, height):
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    d = np.hypot(x - width / 2, y - height / 2) / (0.5 * max(width, height))
    return (np.clip(1.2 - d, 0, 1) * 65535).astype(np.uint16)


def hevc(rgb16, pix_fmt, params="", full_range=False, gray=False):
    """One intra picture of `rgb16` (or its first channel when gray) coded as pix_fmt, Annex B."""
    height, width = rgb16.shape[:2]
    if gray:
        raw = rgb16[..., 0].astype("<u2").tobytes() if rgb16.ndim == 3 else rgb16.astype("<u2").tobytes()
        source = "gray16le"
    else:
        raw = rgb16.astype("<u2").tobytes()
        source = "rgb48le"
    colour = ["-color_range", "pc" if full_range else "tv"]
    scale = "scale=out_range=%s:out_color_matrix=bt601" % ("full" if full_range else "limited")
    if pix_fmt.startswith("gbr"):
        scale = "null"
    x265 = X265 + (":" + params if params else "")
    profile = {"yuv420p": "main", "yuvj420p": "main", "yuv420p10le": "main10"}.get(pix_fmt)
    if profile:
        x265 += ":profile=" + profile
    command = FFMPEG + ["-f", "rawvideo", "-pix_fmt", source, "-s", "%dx%d" % (width, height), "-i", "-",
                        "-vf", scale, "-pix_fmt", pix_fmt, *colour, "-frames:v", "1", "-c:v", "libx265",
                        "-preset", "medium", "-crf", "28", "-x265-params", x265, "-fflags", "+bitexact",
                        "-f", "hevc", "-"]
    stream = subprocess.run(command, input=raw, capture_output=True, check=True).stdout
    return hb.CodedPicture(stream, width, height)


def tiles_of(rgb16, rows, columns, tile_w, tile_h, pix_fmt, **options):
    """The tiles of a picture cut row-major; tiles past its edges are padded by repeating the edge."""
    height, width = rgb16.shape[:2]
    padded = np.pad(rgb16, ((0, max(0, rows * tile_h - height)), (0, max(0, columns * tile_w - width)))
                    + ((0, 0),) * (rgb16.ndim - 2), mode="edge")
    return [hevc(padded[r * tile_h:(r + 1) * tile_h, c * tile_w:(c + 1) * tile_w], pix_fmt, **options)
            for r in range(rows) for c in range(columns)]


def coded_item(writer, pic, extra=(), **options):
    item = writer.add("hvc1", pic.data(), **options)
    item.properties = [(hb.hvcc(pic), True), (hb.ispe(pic.width, pic.height), False)] + list(extra)
    return item


def grid_item(writer, tiles, rows, columns, width, height, extra=(), hide_tiles=True):
    grid = writer.add("grid", hb.grid_descriptor(rows, columns, width, height))
    grid.in_idat = True
    grid.properties = [(hb.ispe(width, height), False)] + list(extra)
    items = [coded_item(writer, t, hidden=hide_tiles) for t in tiles]
    writer.refer("dimg", grid, items)
    return grid, items


# Metadata.
def tiff(entries, gps=None):
    """A big-endian TIFF structure with IFD0 `entries` [(tag, type, count, value bytes)] and a GPS IFD."""
    def ifd(fields, start, tail_extra=b""):
        fields = sorted(fields)
        body = struct.pack(">H", len(fields))
        data = b""
        data_start = start + 2 + 12 * len(fields) + 4
        for tag, kind, count, value in fields:
            if len(value) <= 4:
                body += struct.pack(">HHI", tag, kind, count) + value.ljust(4, b"\0")
            else:
                body += struct.pack(">HHII", tag, kind, count, data_start + len(data))
                data += value + (b"\0" if len(value) % 2 else b"")
        return body + struct.pack(">I", 0) + data

    entries = list(entries)
    head = b"MM\0*" + struct.pack(">I", 8)
    if gps is None:
        return head + ifd(entries, 8)
    # IFD0 with a pointer to the GPS IFD after it.
    probe = ifd(entries + [(0x8825, 4, 1, b"\0\0\0\0")], 8)
    gps_start = 8 + len(probe)
    first = ifd(entries + [(0x8825, 4, 1, struct.pack(">I", gps_start))], 8)
    return head + first + ifd(gps, gps_start)


def rational(*pairs):
    return b"".join(struct.pack(">II", n, d) for n, d in pairs)


def photo_exif(orientation):
    entries = [(0x010F, 2, 10, b"Tessellix\0"), (0x0110, 2, 8, b"Fixture\0"),
               (0x0112, 3, 1, struct.pack(">H", orientation)),
               (0x0132, 2, 20, b"2024:05:01 12:00:00\0")]
    gps = [(0x0000, 1, 4, bytes([2, 3, 0, 0])), (0x0001, 2, 2, b"N\0"),
           (0x0002, 5, 3, rational((48, 1), (51, 1), (2400, 100))), (0x0003, 2, 2, b"E\0"),
           (0x0004, 5, 3, rational((2, 1), (17, 1), (4000, 100)))]
    return b"\0\0\0\0" + tiff(entries, gps)


XMP = (b'<?xpacket begin="\xef\xbb\xbf" id="W5M0MpCehiHzreSzNTczkc9d"?>'
       b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
       b'<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"'
       b' xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:CreatorTool="Tessellix fixture">'
       b'<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Tessellix fixture</rdf:li></rdf:Alt></dc:title>'
       b'</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>')


APPLE_GAIN_MAP_XMP = (b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
                      b'<rdf:Description rdf:about="" xmlns:HDRGainMap="http://ns.apple.com/HDRGainMap/1.0/"'
                      b' HDRGainMap:HDRGainMapVersion="65536" HDRGainMap:HDRGainMapHeadroom="4.0"/>'
                      b'</rdf:RDF></x:xmpmeta>')


def add_exif_xmp(writer, image, orientation=1, exif_padding=0):
    exif = writer.add("Exif", photo_exif(orientation) + b"\0" * exif_padding)
    writer.refer("cdsc", exif, [image])
    xmp = writer.add("mime", XMP, content_type="application/rdf+xml")
    writer.refer("cdsc", xmp, [image])


def icc_profile():
    """A small display RGB profile: header, description, white point and three tone curves."""
    def tag_text(text):
        return b"desc" + b"\0" * 4 + struct.pack(">I", len(text) + 1) + text + b"\0" + b"\0" * 79

    def xyz(x, y, z):
        return b"XYZ \0\0\0\0" + struct.pack(">iii", *(int(v * 65536) for v in (x, y, z)))

    curve = b"curv\0\0\0\0" + struct.pack(">IH", 1, int(2.2 * 256)) + b"\0\0"
    tags = [(b"desc", tag_text(b"Tessellix fixture RGB")), (b"wtpt", xyz(0.9642, 1.0, 0.8249)),
            (b"rXYZ", xyz(0.4361, 0.2225, 0.0139)), (b"gXYZ", xyz(0.3851, 0.7169, 0.0971)),
            (b"bXYZ", xyz(0.1431, 0.0606, 0.7141)), (b"rTRC", curve), (b"gTRC", curve), (b"bTRC", curve)]
    table = b""
    data = b""
    offset = 128 + 4 + 12 * len(tags)
    for signature, body in tags:
        table += signature + struct.pack(">II", offset + len(data), len(body))
        data += body + b"\0" * (-len(body) % 4)
    size = offset + len(data)
    header = struct.pack(">I4sI4s4s4s", size, b"none", 0x02100000, b"mntr", b"RGB ", b"XYZ ")
    header += struct.pack(">6H", 2024, 5, 1, 12, 0, 0) + b"acsp" + b"APPL" + struct.pack(">I", 0)
    header += b"none" + b"none" + b"\0" * 8 + struct.pack(">I", 0) + struct.pack(">iii", 63190, 65536, 54061)
    header += b"none" + b"\0" * 44
    assert len(header) == 128
    return header + struct.pack(">I", len(tags)) + table + data


# Files.
def write(name, data, folder=HEIF):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    return data


def single(pic, extra=(), brands=("mif1", "heic")):
    w = hb.HeifWriter(brands)
    item = coded_item(w, pic, extra)
    return w, item


def make_photo():
    """A phone photo in small: cut edge tiles, held sideways ('irot' 270 and EXIF Orientation 6), EXIF
    with GPS, XMP, an ICC profile and nclx, a thumbnail, a depth image and an Apple HDR gain map."""
    width, height = 232, 176
    rgb = picture(width, height)
    w = hb.HeifWriter()
    grid, _ = grid_item(w, tiles_of(rgb, 3, 4, 64, 64, "yuvj420p", full_range=True), 3, 4, width, height,
                        extra=[(hb.icc(icc_profile()), False), (hb.nclx(1, 13, 6, True), False), (hb.irot(3), True)])
    add_exif_xmp(w, grid, orientation=6)
    small = np.ascontiguousarray(rgb[::4, ::4])
    thumb = coded_item(w, hevc(small, "yuvj420p", full_range=True), [(hb.irot(3), True)])
    w.refer("thmb", thumb, [grid])
    depth = coded_item(w, hevc(alpha_plane(58, 44), "gray", gray=True, full_range=True),
                       [(hb.auxc("urn:mpeg:hevc:2015:auxid:2"), True)], hidden=True)
    w.refer("auxl", depth, [grid])
    gain = coded_item(w, hevc(np.ascontiguousarray(rgb[::2, ::2]), "gray", gray=True, full_range=True),
                      [(hb.auxc("urn:com:apple:photo:2020:aux:hdrgainmap"), True)], hidden=True)
    w.refer("auxl", gain, [grid])
    # Apple's gain map says its headroom (here 4: two stops) in an XMP packet of its own.
    gain_xmp = w.add("mime", APPLE_GAIN_MAP_XMP, content_type="application/rdf+xml")
    w.refer("cdsc", gain_xmp, [gain])
    return write("photo.heic", w.write())


def make_grid_2x2():
    """2x2 grid of 48x32 tiles, limited range, the tiles also top-level images."""
    rgb = picture(96, 64, seed=1)
    w = hb.HeifWriter()
    grid_item(w, tiles_of(rgb, 2, 2, 48, 32, "yuv420p"), 2, 2, 96, 64, hide_tiles=False)
    return write("grid_2x2.heic", w.write())


def make_tile_larger():
    """One 64x48 tile for an image of 63x47 (odd sizes, the tile wider and taller than the image), an
    empty ICC profile, and a second top-level image."""
    w = hb.HeifWriter()
    grid_item(w, tiles_of(picture(63, 47, seed=2), 1, 1, 64, 48, "yuvj420p", full_range=True), 1, 1, 63, 47,
              extra=[(hb.icc(b""), False)])
    coded_item(w, hevc(picture(32, 32, seed=3), "yuvj420p", full_range=True))
    return write("tile_larger.heic", w.write())


def make_missing_tile():
    """A 2x2 grid whose last cell has no tile: the grid names three."""
    rgb = picture(96, 64, seed=4)
    w = hb.HeifWriter()
    grid = w.add("grid", hb.grid_descriptor(2, 2, 96, 64))
    grid.in_idat = True
    grid.properties = [(hb.ispe(96, 64), False)]
    tiles = [coded_item(w, t, hidden=True) for t in tiles_of(rgb, 2, 2, 48, 32, "yuv420p")[:3]]
    w.refer("dimg", grid, tiles)
    return write("missing_tile.heic", w.write())


def make_oversized_exif():
    """An EXIF block of 80 KB, mostly unused space after its tags: more than a JPEG segment holds."""
    w, image = single(hevc(picture(48, 32, seed=21), "yuv420p"))
    add_exif_xmp(w, image, exif_padding=80000)
    return write("exif_oversized.heic", w.write())


def make_single():
    w, _ = single(hevc(picture(80, 48, seed=5), "yuv420p"))
    return write("single.heic", w.write())


def make_mono():
    """A monochrome image with EXIF and XMP, and a grid item beside it that is not the primary image."""
    # Full range: FFmpeg's scaler does not narrow gray samples to the limited range.
    w, image = single(hevc(picture(32, 32, seed=6), "gray", gray=True, full_range=True))
    add_exif_xmp(w, image)
    grid_item(w, tiles_of(picture(64, 32, seed=7), 1, 2, 32, 32, "gray", gray=True, full_range=True), 1, 2, 64, 32)
    return write("mono.heic", w.write())


def make_slices():
    """A camera file in small: 2x2 grid of 64x64 tiles of two slice segments each, 10-bit 4:2:0,
    EXIF, XMP and two thumbnails."""
    rgb = picture(128, 128, seed=8)
    w = hb.HeifWriter()
    grid, _ = grid_item(w, tiles_of(rgb, 2, 2, 64, 64, "yuv420p10le", params="slices=2"), 2, 2, 128, 128)
    add_exif_xmp(w, grid)
    for step in (8, 4):
        thumb = coded_item(w, hevc(np.ascontiguousarray(rgb[::step, ::step]), "yuv420p"))
        w.refer("thmb", thumb, [grid])
    return write("slices_10bit.heic", w.write())


def make_overlays():
    """Two overlays on a canvas filled with a colour: opaque layers, one reaching past the canvas, and
    one whose layer has an alpha image."""
    for name, with_alpha in (("overlay.heic", False), ("overlay_alpha.heic", True)):
        w = hb.HeifWriter()
        overlay = w.add("iovl", hb.overlay_descriptor((65535, 32768, 0, 65535), (120, 80),
                                                      [(8, 8), (70, 40)]))
        overlay.in_idat = True
        overlay.properties = [(hb.ispe(120, 80), False)]
        first = coded_item(w, hevc(picture(64, 48, seed=9), "yuv420p"), hidden=True)
        second = coded_item(w, hevc(picture(64, 48, seed=10), "yuv420p"), hidden=True)
        w.refer("dimg", overlay, [first, second])
        if with_alpha:
            alpha = coded_item(w, hevc(alpha_plane(64, 48), "gray", gray=True, full_range=True),
                               [(hb.auxc("urn:mpeg:hevc:2015:auxid:1"), True)], hidden=True)
            w.refer("auxl", alpha, [second])
        write(name, w.write())


def make_alpha_forms():
    """Alpha made by the box writer: premultiplied, and at another size than its image."""
    rgb = picture(64, 48, seed=11)
    for name, size, premultiplied in (("alpha_premultiplied.heic", (64, 48), True),
                                      ("alpha_other_size.heic", (32, 24), False)):
        colour = rgb
        if premultiplied:
            # The colour stored multiplied by its alpha, as 'prem' says it is.
            colour = (rgb.astype(np.float64) * (alpha_plane(*size)[..., None] / 65535.0)).astype(np.uint16)
        w, image = single(hevc(colour, "yuvj420p", full_range=True))
        alpha = coded_item(w, hevc(alpha_plane(*size), "gray", gray=True, full_range=True),
                           [(hb.auxc("urn:mpeg:hevc:2015:auxid:1"), True)], hidden=True)
        w.refer("auxl", alpha, [image])
        if premultiplied:
            w.refer("prem", image, [alpha])
        write(name, w.write())


def jpeg_of(rgb16, huffman=()):
    raw = (rgb16 >> 8).astype(np.uint8).tobytes()
    height, width = rgb16.shape[:2]
    return subprocess.run(FFMPEG + ["-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "%dx%d" % (width, height),
                                    "-i", "-", "-frames:v", "1", "-pix_fmt", "yuvj420p", "-q:v", "4", *huffman,
                                    "-fflags", "+bitexact", "-flags:v", "+bitexact", "-f", "mjpeg", "-"],
                          input=raw, capture_output=True, check=True).stdout


def make_jpeg_thumbnail():
    rgb = picture(96, 64, seed=12)
    w, image = single(hevc(rgb, "yuvj420p", full_range=True))
    thumb = w.add("jpeg", jpeg_of(np.ascontiguousarray(rgb[::2, ::2])))
    thumb.properties = [(hb.ispe(48, 32), False)]
    w.refer("thmb", thumb, [image])
    return write("thumbnail_jpeg.heic", w.write())


def jpeg_segments(stream):
    """The marker segments of a JPEG stream up to its SOS: (marker, whole segment bytes); the rest
    (SOS, the entropy-coded data, EOI) as one last entry with marker None."""
    assert stream[:2] == b"\xff\xd8"
    at, segments = 2, []
    while stream[at + 1] != 0xDA:
        length = (stream[at + 2] << 8) | stream[at + 3]
        segments.append((stream[at + 1], stream[at:at + 2 + length]))
        at += 2 + length
    segments.append((None, stream[at:]))
    return segments


def make_jpeg_tables():
    """jpeg_grid.heic's grid with the tiles' shared tables (DQT, DHT) taken out of each tile's data
    into one 'jpgC' (after an SOI), the tiles' data starting at their next segment; and its JPEG
    thumbnail split the same way but keeping its SOI in the data."""
    rgb = picture(128, 96, seed=14)
    tables_of = lambda segments: b"".join(seg for marker, seg in segments if marker in (0xDB, 0xC4))
    rest_of = lambda segments: b"".join(seg for marker, seg in segments if marker not in (0xDB, 0xC4))
    w = hb.HeifWriter(("mif1", "jpeg"))
    grid = w.add("grid", hb.grid_descriptor(2, 2, 120, 90))
    grid.in_idat = True
    grid.properties = [(hb.ispe(120, 90), False)]
    tiles, shared = [], None
    for row in range(2):
        for column in range(2):
            # The standard Huffman tables, as tiles that share them are coded (not optimised per tile).
            tile_rgb = np.ascontiguousarray(rgb[row * 48:(row + 1) * 48, column * 64:(column + 1) * 64])
            segments = jpeg_segments(jpeg_of(tile_rgb, ("-huffman", "default")))
            shared = shared or tables_of(segments)
            assert tables_of(segments) == shared, "the tiles' tables differ"
            tile = w.add("jpeg", rest_of(segments))
            tile.hidden = True
            tile.properties = [(hb.ispe(64, 48), False), (hb.jpgc(b"\xff\xd8" + shared), True)]
            tiles.append(tile)
    w.refer("dimg", grid, tiles)
    segments = jpeg_segments(jpeg_of(np.ascontiguousarray(rgb[::4, ::4])))
    thumb = w.add("jpeg", b"\xff\xd8" + rest_of(segments))
    thumb.properties = [(hb.ispe(32, 24), False), (hb.jpgc(tables_of(segments)), True)]
    w.refer("thmb", thumb, [grid])
    return write("jpeg_tables.heic", w.write())


def make_tile_alpha_grid():
    """A 2x2 grid without an alpha image of its own whose every tile has one ('auxl' per tile)."""
    rgb = picture(96, 64, seed=15)
    w = hb.HeifWriter()
    _, tiles = grid_item(w, tiles_of(rgb, 2, 2, 48, 32, "yuvj420p", full_range=True), 2, 2, 96, 64)
    alpha = alpha_plane(96, 64)
    for n, tile in enumerate(tiles):
        r, c = divmod(n, 2)
        part = np.ascontiguousarray(alpha[r * 32:(r + 1) * 32, c * 48:(c + 1) * 48])
        item = coded_item(w, hevc(part, "gray", gray=True, full_range=True),
                          [(hb.auxc("urn:mpeg:mpegB:cicp:systems:auxiliary:alpha"), True)], hidden=True)
        w.refer("auxl", item, [tile])
    return write("alpha_per_tile.heic", w.write())


def make_jpeg_grid():
    """A 2x2 grid of JPEG-coded tiles (each a whole JPEG stream) whose output cuts the last column and
    row, with a JPEG thumbnail."""
    rgb = picture(128, 96, seed=14)
    w = hb.HeifWriter(("mif1", "jpeg"))
    grid = w.add("grid", hb.grid_descriptor(2, 2, 120, 90))
    grid.in_idat = True
    grid.properties = [(hb.ispe(120, 90), False)]
    tiles = []
    for row in range(2):
        for column in range(2):
            tile = w.add("jpeg", jpeg_of(np.ascontiguousarray(rgb[row * 48:(row + 1) * 48, column * 64:(column + 1) * 64])))
            tile.hidden = True
            tile.properties = [(hb.ispe(64, 48), False)]
            tiles.append(tile)
    w.refer("dimg", grid, tiles)
    thumb = w.add("jpeg", jpeg_of(np.ascontiguousarray(rgb[::4, ::4])))
    thumb.properties = [(hb.ispe(32, 24), False)]
    w.refer("thmb", thumb, [grid])
    return write("jpeg_grid.heic", w.write())


def gain_map_metadata():
    """Gain-map metadata as the ISO gain-map format lays it out: one channel, the base image SDR."""
    payload = struct.pack(">HH", 0, 0)  # minimum and writer versions
    payload += bytes([0])  # flags: one channel, no base colour space, not backward direction
    payload += struct.pack(">II", 0, 1)  # base HDR headroom 0/1
    payload += struct.pack(">II", 3, 1)  # alternate HDR headroom 3/1
    payload += struct.pack(">iIiIIIiIiI", 0, 1, 3, 1, 1, 1, 1, 64, 1, 64)  # min, max, gamma, offsets
    return bytes([0]) + payload


def make_iso_gain_map():
    """A photo with an ISO gain map: a 'tmap' derived image over the photo and a monochrome gain map,
    the two in an alternative group, EXIF and XMP."""
    rgb = picture(96, 64, seed=13)
    w = hb.HeifWriter(("mif1", "heic", "tmap"))
    base = coded_item(w, hevc(rgb, "yuvj420p", full_range=True), [(hb.nclx(1, 13, 6, True), False)])
    gain = coded_item(w, hevc(np.ascontiguousarray(rgb[::2, ::2]), "gray", gray=True, full_range=True),
                      hidden=True)
    tmap = w.add("tmap", gain_map_metadata())
    tmap.in_idat = True
    tmap.properties = [(hb.ispe(96, 64), False), (hb.nclx(9, 16, 9, True), False)]
    w.refer("dimg", tmap, [base, gain])
    w.groups.append(("altr", 100, [tmap.id, base.id]))
    add_exif_xmp(w, base)
    return write("gainmap_iso.heic", w.write())


def make_turned_iso_gain_map():
    """A 'tmap' primary with transforms of its own (a quarter turn anticlockwise, then a mirror of left
    and right) over a base turned half round and its gain map turned alike: a picture a reader shows
    through both."""
    rgb = picture(96, 64, seed=21)
    w = hb.HeifWriter(("mif1", "heic", "tmap"))
    base = coded_item(w, hevc(rgb, "yuvj420p", full_range=True),
                      [(hb.nclx(1, 13, 6, True), False), (hb.irot(2), True)])
    gain = coded_item(w, hevc(np.ascontiguousarray(rgb[::2, ::2]), "gray", gray=True, full_range=True),
                      [(hb.irot(2), True)], hidden=True)
    tmap = w.add("tmap", gain_map_metadata())
    tmap.in_idat = True
    tmap.properties = [(hb.ispe(96, 64), False), (hb.nclx(9, 16, 9, True), False), (hb.irot(1), True),
                       (hb.imir(1), True)]
    w.refer("dimg", tmap, [base, gain])
    w.groups.append(("altr", 100, [tmap.id, base.id]))
    w.primary = tmap.id
    return write("gainmap_iso_turned.heic", w.write())


def make_colours():
    rgb = picture(48, 32, seed=14)
    for name, colour in (("nclx_srgb.heic", hb.nclx(1, 13, 6, False)), ("nclx_p3.heic", hb.nclx(12, 13, 6, False)),
                         ("nclx_pq.heic", hb.nclx(9, 16, 9, False)), ("nclx_hlg.heic", hb.nclx(9, 18, 9, False)),
                         ("icc.heic", hb.icc(icc_profile()))):
        depth = "yuv420p10le" if name in ("nclx_pq.heic", "nclx_hlg.heic") else "yuv420p"
        w, _ = single(hevc(rgb, depth), [(colour, False)])
        write(name, w.write())


def make_formats():
    rgb = picture(48, 32, seed=15)
    for name, pix_fmt, full in (("yuv420_12bit.heic", "yuv420p12le", False), ("yuv422.heic", "yuv422p", False),
                                ("yuv444.heic", "yuv444p", False), ("yuv444_10bit.heic", "yuv444p10le", False),
                                ("gbr.heic", "gbrp", True), ("yuv422_10bit.heic", "yuv422p10le", False)):
        extra = [(hb.nclx(1, 13, 0, True), False)] if pix_fmt == "gbrp" else []
        w, _ = single(hevc(rgb, pix_fmt, full_range=full), extra)
        write(name, w.write())


def make_transforms():
    """Every rotation and mirror, with and without a crop, on one 24x16 picture: xform_rR_mM[_clap]."""
    pic = hevc(picture(24, 16, seed=16), "yuv420p")
    for quarters in range(4):
        for axis in (None, 0, 1):
            for crop in (False, True):
                extra = []
                if crop:
                    extra.append((hb.clap(16, 10, -2, 2), True))
                extra.append((hb.irot(quarters), True))
                if axis is not None:
                    extra.append((hb.imir(axis), True))
                w, _ = single(pic, extra)
                name = "xform_r%d_%s%s.heic" % (quarters * 90, "m" + "vh"[axis] if axis is not None else "m0",
                                                "_clap" if crop else "")
                write(name, w.write())


def make_damaged(photo):
    """Truncated, zero-length units, hvcC without arrays, an iloc extent past the end, bad tile data."""
    # Cut in the middle of the last tile but one (item 12): the last tile (13) and the items after
    # it are gone, the tiles before it are whole.
    offset, length = hb.HeifReader(photo).extents[12][1][0]
    write("damaged_truncated.heic", photo[:offset + length // 2])
    pic = hevc(picture(32, 32, seed=17), "yuv420p")
    w = hb.HeifWriter()
    item = w.add("hvc1", pic.data(extra_units=[b""]))
    item.properties = [(hb.hvcc(pic), True), (hb.ispe(32, 32), False)]
    write("damaged_zero_length_unit.heic", w.write())
    w, _ = single(pic)
    w.items[0].properties[0] = (hb.hvcc(pic, arrays=False), True)
    write("damaged_hvcc_no_arrays.heic", w.write())
    w, _ = single(pic)

    def past_the_end(iloc):
        # The one extent's length made to reach far past the end of the file.
        return iloc[:-4] + struct.pack(">I", 0x7FFFFFF0)
    w.iloc_hook = past_the_end
    write("damaged_iloc_past_end.heic", w.write())
    data = bytearray(single(pic)[0].write())
    # The property container garbled: its size says more than the meta box holds.
    at = data.find(b"iprp") - 4
    data[at:at + 4] = struct.pack(">I", 0x00FFFF00)
    write("damaged_property_size.heic", bytes(data))


def make_sequence():
    """An image sequence as FFmpeg's MP4 muxer writes one ('msf1', a 'moov' track of four HEVC
    pictures) and no still image: the reader, which reads still images, refuses it by name."""
    path = os.path.join(HEIF, "sequence.heic")
    subprocess.run(FFMPEG + ["-y", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10", "-frames:v", "4", "-c:v",
                             "libx265", "-x265-params", X265.replace("keyint=1", "keyint=4"), "-pix_fmt", "yuv420p",
                             "-tag:v", "hvc1", "-brand", "msf1", "-fflags", "+bitexact", "-flags:v", "+bitexact",
                             "-f", "mp4", path], check=True)


def encode_with_tool():
    """Files the project's encoder makes: alpha (8 and 10 bits, and as a grid), thumbnails, lossless GBR, a
    gain map."""
    if not TOOL:
        sys.exit("make_fixtures: TESSELLIX_TOOL must name the tessellix tool")
    from PIL import Image
    tmp = os.path.join(OUT, ".tmp")
    os.makedirs(tmp, exist_ok=True)

    def png(name, rgb16, alpha=None, bits=8):
        arrays = [rgb16[..., i] for i in range(3)] + ([alpha] if alpha is not None else [])
        stacked = np.stack(arrays, axis=-1)
        path = os.path.join(tmp, name)
        if bits == 8:
            Image.fromarray((stacked >> 8).astype(np.uint8), "RGBA" if alpha is not None else "RGB").save(path)
        else:
            write_png16(path, stacked)
        return path

    def encode(source, name, *options):
        subprocess.run([TOOL, "encode", source, os.path.join(HEIF, name), "--preset", "medium", "--jobs", "1",
                        *options], check=True)

    rgb = picture(64, 48, seed=18)
    encode(png("alpha.png", rgb, alpha_plane(64, 48)), "alpha.heic")
    encode(png("alpha16.png", rgb, alpha_plane(64, 48), bits=16), "alpha_10bit.heic")
    big = picture(160, 96, seed=19)
    encode(png("alpha_grid.png", big, alpha_plane(160, 96)), "alpha_grid.heic", "--tile", "64",
           "--thumbnail", "40")
    encode(png("gbr.png", rgb), "encoded_gbr_lossless.heic", "--lossless")
    encode(png("thumb.png", big), "encoded_grid_thumbnail.heic", "--tile", "64", "--thumbnail", "48",
           "--chroma", "444")
    # Large enough that writing its picture takes a while (signals, a full disk), small in bytes; its
    # thumbnail stands in for it in small previews.
    encode(png("large.png", picture(2048, 1536, seed=20)), "large_grid.heic", "--tile", "512", "--quality", "10",
           "--preset", "ultrafast", "--thumbnail", "256")
    # The photo's Apple gain map as the tool writes it into an Ultra HDR JPEG (the ISO form, the
    # photo shown upright), coded back: an ISO 21496-1 'tmap' file of the project's own encoder.
    ultra_hdr = os.path.join(tmp, "photo_ultra_hdr.jpg")
    subprocess.run([TOOL, "decode", "-q", os.path.join(HEIF, "photo.heic"), ultra_hdr], check=True)
    encode(ultra_hdr, "encoded_gainmap_iso.heic", "--apple-gainmap")
    for name in os.listdir(tmp):
        os.remove(os.path.join(tmp, name))
    os.rmdir(tmp)


def write_png16(path, samples):
    height, width, channels = samples.shape
    colour = {3: 2, 4: 6}[channels]
    raw = b"".join(b"\0" + samples[y].astype(">u2").tobytes() for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 16, colour, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# Expected sums.
PIX_FMTS = {(0, 8): "gray", (0, 10): "gray10le", (0, 12): "gray12le"}


def tile_planes(reader, item_id):
    """FFmpeg's decoded planes of one coded item: [plane arrays], pixel format name."""
    sps = next(unit for kind, unit in reader.parameter_sets(item_id) if kind == 33)
    chroma, bits, _ = hb.sps_formats(sps)
    probe = subprocess.run(["ffprobe", "-v", "error", "-f", "hevc", "-select_streams", "v", "-show_entries",
                            "stream=width,height,pix_fmt", "-of", "json", "-"], input=reader.annexb(item_id),
                           capture_output=True, check=True).stdout
    stream = json.loads(probe)["streams"][0]
    raw = subprocess.run(FFMPEG + ["-f", "hevc", "-i", "-", "-f", "rawvideo", "-"], input=reader.annexb(item_id),
                         capture_output=True, check=True).stdout
    width, height = stream["width"], stream["height"]
    dtype = np.uint8 if bits == 8 else np.dtype("<u2")
    sub_x, sub_y = {0: (1, 1), 1: (2, 2), 2: (2, 1), 3: (1, 1)}[chroma]
    sizes = [(height, width)] + ([] if chroma == 0 else [((height + sub_y - 1) // sub_y,
                                                          (width + sub_x - 1) // sub_x)] * 2)
    samples = np.frombuffer(raw, dtype=dtype)
    planes = []
    at = 0
    for h, w in sizes:
        planes.append(samples[at:at + h * w].reshape(h, w))
        at += h * w
    return planes, stream["pix_fmt"], (sub_x, sub_y)


def composed_md5(reader, item_id):
    """md5 of an image's planes as coded, tiles pasted row-major and clipped, with a description."""
    kind = reader.kinds[item_id]
    width, height = reader.size(item_id)
    if kind == "hvc1":
        planes, pix_fmt, _ = tile_planes(reader, item_id)
        planes = [p[:(height if i == 0 else p.shape[0]), :(width if i == 0 else p.shape[1])]
                  for i, p in enumerate(planes)]
        return hashlib.md5(b"".join(p.tobytes() for p in planes)).hexdigest(), "not a grid", pix_fmt
    rows, columns, width, height = reader.grid(item_id)
    tiles = reader.tiles(item_id)
    canvas = None
    for n, tile in enumerate(tiles):
        planes, pix_fmt, (sub_x, sub_y) = tile_planes(reader, tile)
        tile_h, tile_w = planes[0].shape
        if canvas is None:
            canvas = [np.zeros((height, width), planes[0].dtype)]
            canvas += [np.zeros(((height + sub_y - 1) // sub_y, (width + sub_x - 1) // sub_x), planes[0].dtype)
                       for _ in planes[1:]]
        r, c = divmod(n, columns)
        for i, plane in enumerate(planes):
            x0 = c * tile_w // (sub_x if i else 1)
            y0 = r * tile_h // (sub_y if i else 1)
            target = canvas[i]
            h = min(plane.shape[0], target.shape[0] - y0)
            w = min(plane.shape[1], target.shape[1] - x0)
            if h > 0 and w > 0:
                target[y0:y0 + h, x0:x0 + w] = plane[:h, :w]
    sample = reader.size(tiles[0])
    describe = "%d of %s" % (len(tiles), "%dx%d" % sample if sample[0] != sample[1] else str(sample[0]))
    return hashlib.md5(b"".join(p.tobytes() for p in canvas)).hexdigest(), describe, pix_fmt


def write_expected(names, table, header):
    lines = header + ["# %-32s  %-26s  %-11s  %-12s %s" % ("md5", "file", "size", "tiles", "pixel format")]
    for name in names:
        reader = hb.HeifReader(open(os.path.join(HEIF, name), "rb").read())
        image = reader.primary
        md5, tiles, pix_fmt = composed_md5(reader, image)
        width, height = reader.size(image)
        if pix_fmt.startswith("yuvj"):
            pix_fmt += " (full range)"
        lines.append("%s  %-26s  %-11s  %-12s %s" % (md5, name, "%dx%d" % (width, height), tiles, pix_fmt))
    with open(os.path.join(HEIF, table), "w") as f:
        f.write("\n".join(lines) + "\n")


def write_grid_parts(name, stem):
    """The grid decoder's inputs cut out of a fixture: packet, hvcC, Annex B forms and a description."""
    reader = hb.HeifReader(open(os.path.join(HEIF, name), "rb").read())
    grid = reader.primary
    tiles = reader.tiles(grid)
    rows, columns, width, height = reader.grid(grid)
    packet = b"".join(reader.item_data(t) for t in tiles)
    record = reader.property(tiles[0], "hvcC")
    annexb = [reader.annexb(t) for t in tiles]
    parameter_sets = b"".join(b"\0\0\0\1" + unit for _, unit in reader.parameter_sets(tiles[0]))
    slices = b"".join(a[len(parameter_sets):] for a in annexb)
    write(stem + ".packet", packet, GRID)
    write(stem + ".hvcc", record, GRID)
    write(stem + ".annexb.packet", slices, GRID)
    write(stem + ".annexb.extradata", parameter_sets, GRID)
    tile_w, tile_h = reader.size(tiles[0])
    md5, _, pix_fmt = composed_md5(reader, grid)
    description = {"width": width, "height": height, "tile_width": tile_w, "tile_height": tile_h,
                   "tiles": len(tiles), "nalu_length_size": (record[21] & 3) + 1, "composed_yuv_md5": md5,
                   "pixel_format": "%s (8-bit 4:2:0, planes Y, U, V, chroma planes (w+1)/2 x (h+1)/2)" % pix_fmt}
    with open(os.path.join(GRID, stem + ".json"), "w") as f:
        f.write(json.dumps(description, indent=1) + "\n")


HEADER = [
    "# md5 of the primary image's decoded planes, no display transform applied (no rotation, mirror or crop):",
    "# the tiles decoded by FFmpeg (not by this project), pasted row-major onto a canvas of the image's size,",
    "# clipped at the right and bottom edges. Planes in order Y, U, V (Y only for monochrome; G, B, R for planar",
    "# GBR), 8-bit samples (deeper ones as 16-bit little-endian words, as in Y4M), rows without padding, chroma",
    "# planes of 4:2:0 sized (w+1)/2 x (h+1)/2, samples as coded (no range conversion). Made by make_fixtures.sh.",
]


def main():
    for folder in (HEIF, GRID, VIDEO):
        os.makedirs(folder, exist_ok=True)
    photo = make_photo()
    make_grid_2x2()
    make_tile_larger()
    make_missing_tile()
    make_single()
    make_oversized_exif()
    make_mono()
    make_slices()
    make_overlays()
    make_alpha_forms()
    make_jpeg_thumbnail()
    make_jpeg_grid()
    make_jpeg_tables()
    make_tile_alpha_grid()
    make_iso_gain_map()
    make_turned_iso_gain_map()
    make_colours()
    make_formats()
    make_transforms()
    make_damaged(photo)
    make_sequence()
    encode_with_tool()
    decodable = ["photo.heic", "grid_2x2.heic", "tile_larger.heic", "single.heic", "mono.heic",
                 "alpha_premultiplied.heic", "alpha_other_size.heic", "thumbnail_jpeg.heic", "gainmap_iso.heic",
                 "nclx_srgb.heic", "nclx_p3.heic", "nclx_pq.heic", "nclx_hlg.heic", "icc.heic",
                 "yuv420_12bit.heic", "yuv422.heic", "yuv422_10bit.heic", "yuv444.heic", "yuv444_10bit.heic",
                 "gbr.heic", "alpha.heic", "alpha_10bit.heic", "alpha_grid.heic", "encoded_gbr_lossless.heic",
                 "encoded_grid_thumbnail.heic", "large_grid.heic", "xform_r0_m0.heic"]
    write_expected(decodable, "expected.md5", HEADER)
    write_expected(["slices_10bit.heic"], "camera.md5",
                   ["# Same layout as expected.md5, for files whose tiles are coded as several slice segments each."])
    write_grid_parts("grid_2x2.heic", "grid_2x2")
    write_grid_parts("photo.heic", "photo")


if __name__ == "__main__":
    main()
