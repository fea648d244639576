"""A small HEIF box writer and reader for the fixture script (make_fixtures.sh).

The writer puts coded HEVC pictures (made by FFmpeg's libx265) into HEIF files item by item, so that
every structure the project reads can be made small and on purpose, including broken ones. The reader
takes the coded tiles of a primary image back out of any file (also those made by `tessellix encode`),
so that FFmpeg, not the project, decodes them for the expected sums.
"""

import struct


def box(kind, payload):
    return struct.pack(">I4s", 8 + len(payload), kind.encode()) + payload


def full_box(kind, version, flags, payload):
    return box(kind, struct.pack(">I", (version << 24) | flags) + payload)


def annexb_units(stream):
    """The NAL units of an Annex B stream, without their start codes."""
    units = []
    i = 0
    starts = []
    while True:
        j = stream.find(b"\x00\x00\x01", i)
        if j < 0:
            break
        starts.append(j + 3)
        i = j + 3
    for n, start in enumerate(starts):
        end = starts[n + 1] - 3 if n + 1 < len(starts) else len(stream)
        unit = stream[start:end]
        while unit.endswith(b"\x00") and n + 1 < len(starts):
            unit = unit[:-1]
        units.append(unit)
    return units


def unit_type(unit):
    return (unit[0] >> 1) & 0x3F


class CodedPicture:
    """One HEVC intra picture: its parameter sets (for hvcC) and its slice units (the item data)."""

    def __init__(self, stream, width, height):
        units = annexb_units(stream)
        self.vps = [u for u in units if unit_type(u) == 32]
        self.sps = [u for u in units if unit_type(u) == 33]
        self.pps = [u for u in units if unit_type(u) == 34]
        self.slices = [u for u in units if unit_type(u) < 32]
        self.width = width
        self.height = height

    def data(self, extra_units=()):
        units = list(extra_units) + self.slices
        return b"".join(struct.pack(">I", len(u)) + u for u in units)

    def hvcc(self, arrays=True):
        sps = self.sps[0]
        # The profile, tier and level fields as they stand in the SPS after its 2-byte header and
        # the 1-byte sub-layer field.
        ptl = BitReader(sps).data[3:15]
        record = bytes([1, ptl[0]]) + ptl[1:5] + ptl[5:11] + bytes([ptl[11]])
        chroma, luma_bits, chroma_bits = sps_formats(sps)
        record += struct.pack(">HBBBBHB", 0xF000, 0xFC, 0xFC | chroma, 0xF8 | (luma_bits - 8),
                              0xF8 | (chroma_bits - 8), 0, 0x0F)
        kinds = [(32, self.vps), (33, self.sps), (34, self.pps)] if arrays else []
        record += bytes([len(kinds)])
        for kind, units in kinds:
            record += bytes([0x80 | kind]) + struct.pack(">H", len(units))
            for unit in units:
                record += struct.pack(">H", len(unit)) + unit
        return record


class BitReader:
    def __init__(self, data):
        # Emulation prevention bytes removed.
        out = bytearray()
        zeros = 0
        for b in data:
            if zeros >= 2 and b == 3:
                zeros = 0
                continue
            out.append(b)
            zeros = zeros + 1 if b == 0 else 0
        self.data = bytes(out)
        self.pos = 0

    def u(self, n):
        value = 0
        for _ in range(n):
            value = (value << 1) | ((self.data[self.pos >> 3] >> (7 - (self.pos & 7))) & 1)
            self.pos += 1
        return value

    def ue(self):
        zeros = 0
        while self.u(1) == 0:
            zeros += 1
        return (1 << zeros) - 1 + self.u(zeros)


def sps_formats(sps):
    """chroma_format_idc and the luma and chroma bit depths of an SPS unit (one sub-layer)."""
    bits = BitReader(sps[2:])
    bits.u(4)
    max_sub_layers = bits.u(3) + 1
    assert max_sub_layers == 1, "the fixture streams have one sub-layer"
    bits.u(1)
    bits.u(96)  # profile_tier_level of the general layer
    bits.ue()
    chroma = bits.ue()
    if chroma == 3:
        bits.u(1)
    bits.ue()
    bits.ue()
    if bits.u(1):
        for _ in range(4):
            bits.ue()
    return chroma, bits.ue() + 8, bits.ue() + 8


class Item:
    def __init__(self, item_id, kind, data=b"", name="", content_type=None, hidden=False):
        self.id = item_id
        self.kind = kind
        self.data = data
        self.name = name
        self.content_type = content_type
        self.hidden = hidden
        self.properties = []  # (property bytes, essential)
        self.in_idat = False


class HeifWriter:
    """Items, their properties and references, written as ftyp, meta and mdat."""

    def __init__(self, brands=("mif1", "heic")):
        self.brands = brands
        self.items = []
        self.references = []  # (type, from, [to])
        self.primary = None
        self.extra_boxes = []  # top-level boxes written after meta (a moov, say)
        self.groups = []  # (type, group id, [item ids])
        self.iloc_hook = None  # called with the iloc payload, may bend it

    def add(self, kind, data=b"", **options):
        item = Item(len(self.items) + 1, kind, data, **options)
        self.items.append(item)
        if self.primary is None:
            self.primary = item.id
        return item

    def refer(self, kind, source, targets):
        self.references.append((kind, source.id, [t.id for t in targets]))

    def write(self):
        ftyp = box("ftyp", self.brands[0].encode() + struct.pack(">I", 0) +
                   b"".join(b.encode() for b in self.brands))
        # The meta box's size does not depend on the offsets it holds: write it twice.
        meta = self._meta(0)
        mdat_start = len(ftyp) + len(meta) + sum(len(b) for b in self.extra_boxes) + 8
        meta = self._meta(mdat_start)
        mdat = box("mdat", b"".join(i.data for i in self.items if not i.in_idat))
        return ftyp + meta + b"".join(self.extra_boxes) + mdat

    def _meta(self, mdat_start):
        hdlr = full_box("hdlr", 0, 0, b"\0\0\0\0pict" + b"\0" * 12 + b"\0")
        pitm = full_box("pitm", 0, 0, struct.pack(">H", self.primary))
        infes = b""
        for item in self.items:
            payload = struct.pack(">HH", item.id, 0) + item.kind.encode() + item.name.encode() + b"\0"
            if item.kind == "mime":
                payload += item.content_type.encode() + b"\0"
            infes += full_box("infe", 2, 1 if item.hidden else 0, payload)
        iinf = full_box("iinf", 0, 0, struct.pack(">H", len(self.items)) + infes)

        iloc = struct.pack(">BBH", 0x44, 0x00, len(self.items))
        offset = mdat_start
        idat_offset = 0
        for item in self.items:
            method = 1 if item.in_idat else 0
            start = idat_offset if item.in_idat else offset
            iloc += struct.pack(">HHHHII", item.id, method, 0, 1, start, len(item.data))
            if item.in_idat:
                idat_offset += len(item.data)
            else:
                offset += len(item.data)
        if self.iloc_hook:
            iloc = self.iloc_hook(iloc)
        iloc = full_box("iloc", 1, 0, iloc)

        iref = b""
        for kind, source, targets in self.references:
            iref += box(kind, struct.pack(">HH", source, len(targets)) +
                        b"".join(struct.pack(">H", t) for t in targets))
        iref = full_box("iref", 0, 0, iref) if iref else b""

        # Properties shared by content: one copy of each distinct property.
        distinct = []
        ipma = b""
        count = 0
        for item in self.items:
            if not item.properties:
                continue
            count += 1
            entries = b""
            for prop, essential in item.properties:
                if prop not in distinct:
                    distinct.append(prop)
                entries += bytes([(0x80 if essential else 0) | (distinct.index(prop) + 1)])
            ipma += struct.pack(">HB", item.id, len(item.properties)) + entries
        iprp = box("iprp", box("ipco", b"".join(distinct)) +
                   full_box("ipma", 0, 0, struct.pack(">I", count) + ipma))
        idat = b"".join(i.data for i in self.items if i.in_idat)
        idat = box("idat", idat) if idat else b""
        grpl = b""
        for kind, group_id, ids in self.groups:
            grpl += full_box(kind, 0, 0, struct.pack(">II", group_id, len(ids)) +
                             b"".join(struct.pack(">I", i) for i in ids))
        grpl = box("grpl", grpl) if grpl else b""
        return full_box("meta", 0, 0, hdlr + pitm + iloc + iinf + iref + iprp + idat + grpl)


# Properties.
def jpgc(segments):
    return box("jpgC", segments)


def ispe(width, height):
    return full_box("ispe", 0, 0, struct.pack(">II", width, height))


def hvcc(picture, arrays=True):
    return box("hvcC", picture.hvcc(arrays))


def auxc(urn):
    return full_box("auxC", 0, 0, urn.encode() + b"\0")


def pixi(*depths):
    return full_box("pixi", 0, 0, bytes([len(depths)]) + bytes(depths))


def irot(quarters):
    return box("irot", bytes([quarters]))


def imir(axis):
    return box("imir", bytes([axis]))


def clap(width, height, horizontal_offset=0, vertical_offset=0):
    # Fractions of (numerator, denominator): the crop's size and the offset of its centre from the
    # picture's centre.
    return box("clap", struct.pack(">iIiIiIiI", width, 1, height, 1, horizontal_offset, 2, vertical_offset, 2))


def nclx(primaries, transfer, matrix, full_range):
    return box("colr", b"nclx" + struct.pack(">HHHB", primaries, transfer, matrix, 0x80 if full_range else 0))


def icc(profile):
    return box("colr", b"prof" + profile)


def grid_descriptor(rows, columns, width, height):
    return struct.pack(">BBBBHH", 0, 0, rows - 1, columns - 1, width, height)


def overlay_descriptor(fill, canvas, offsets):
    """fill: 16-bit RGBA; canvas: (w, h); offsets: [(x, y)] per layer (32-bit fields)."""
    payload = struct.pack(">BB", 0, 1) + struct.pack(">HHHH", *fill) + struct.pack(">II", *canvas)
    for x, y in offsets:
        payload += struct.pack(">ii", x, y)
    return payload


# Reader.
def read_boxes(data, start=0, end=None):
    end = len(data) if end is None else end
    boxes = []
    while start + 8 <= end:
        size, kind = struct.unpack(">I4s", data[start:start + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[start + 8:start + 16])[0]
            header = 16
        elif size == 0:
            size = end - start
        boxes.append((kind.decode("latin-1"), start + header, start + size))
        start += size
    return boxes


class HeifReader:
    """The items of a file: kinds, data, properties and references (what the fixtures need)."""

    def __init__(self, data):
        self.data = data
        top = {k: (s, e) for k, s, e in read_boxes(data)}
        s, e = top["meta"]
        meta = {k: (s2, e2) for k, s2, e2 in read_boxes(data, s + 4, e)}
        self.primary = struct.unpack(">H", data[meta["pitm"][0] + 4:meta["pitm"][0] + 6])[0]
        self.kinds = {}
        s, e = meta["iinf"]
        version = data[s]
        pos = s + 4 + (2 if version == 0 else 4)
        for kind, bs, be in read_boxes(data, pos, e):
            item_id, _, item_type = struct.unpack(">HH4s", data[bs + 4:bs + 12])
            self.kinds[item_id] = item_type.decode()
        self.idat = data[meta["idat"][0]:meta["idat"][1]] if "idat" in meta else b""
        self.extents = {}
        s, e = meta["iloc"]
        version = data[s]
        sizes = data[s + 4]
        offset_size, length_size = sizes >> 4, sizes & 15
        base_size, index_size = data[s + 5] >> 4, data[s + 5] & 15
        pos = s + 6
        count = struct.unpack(">H", data[pos:pos + 2])[0]
        pos += 2

        def number(size):
            nonlocal pos
            value = int.from_bytes(data[pos:pos + size], "big") if size else 0
            pos += size
            return value

        for _ in range(count):
            item_id = number(2)
            method = number(2) & 15 if version in (1, 2) else 0
            number(2)
            base = number(base_size)
            extents = []
            for _ in range(number(2)):
                if version in (1, 2):
                    number(index_size)
                extents.append((base + number(offset_size), number(length_size)))
            self.extents[item_id] = (method, extents)
        s, e = meta["iprp"]
        iprp = {k: (s2, e2) for k, s2, e2 in read_boxes(data, s, e)}
        self.ipco = [(k, data[s2:e2]) for k, s2, e2 in read_boxes(data, *iprp["ipco"])]
        self.properties = {}
        s, e = iprp["ipma"]
        version, flags = data[s], int.from_bytes(data[s + 1:s + 4], "big")
        pos = s + 8
        for _ in range(struct.unpack(">I", data[s + 4:s + 8])[0]):
            item_id = number(2 if version == 0 else 4)
            entries = []
            for _ in range(number(1)):
                value = number(2 if flags & 1 else 1)
                index = value & (0x7FFF if flags & 1 else 0x7F)
                if index:
                    entries.append(self.ipco[index - 1])
            self.properties[item_id] = entries
        self.references = []
        if "iref" in meta:
            s, e = meta["iref"]
            for kind, bs, be in read_boxes(data, s + 4, e):
                source, n = struct.unpack(">HH", data[bs:bs + 4])
                targets = list(struct.unpack(">%dH" % n, data[bs + 4:bs + 4 + 2 * n]))
                self.references.append((kind, source, targets))

    def item_data(self, item_id):
        method, extents = self.extents[item_id]
        source = self.idat if method == 1 else self.data
        return b"".join(source[o:o + n] for o, n in extents)

    def property(self, item_id, kind):
        for k, payload in self.properties.get(item_id, []):
            if k == kind:
                return payload
        return None

    def size(self, item_id):
        return struct.unpack(">II", self.property(item_id, "ispe")[4:12])

    def tiles(self, item_id):
        return next((t for k, s, t in self.references if k == "dimg" and s == item_id), [])

    def parameter_sets(self, item_id):
        """The NAL units of an item's hvcC, in record order, as (type, unit)."""
        record = self.property(item_id, "hvcC")
        units = []
        pos = 23
        for _ in range(record[22]):
            kind = record[pos] & 0x3F
            count = struct.unpack(">H", record[pos + 1:pos + 3])[0]
            pos += 3
            for _ in range(count):
                n = struct.unpack(">H", record[pos:pos + 2])[0]
                units.append((kind, record[pos + 2:pos + 2 + n]))
                pos += 2 + n
        return units

    def annexb(self, item_id):
        """A tile's coded picture as an Annex B stream, parameter sets first."""
        record = self.property(item_id, "hvcC")
        length_size = (record[21] & 3) + 1
        out = b"".join(b"\0\0\0\1" + unit for _, unit in self.parameter_sets(item_id))
        data = self.item_data(item_id)
        pos = 0
        while pos + length_size <= len(data):
            n = int.from_bytes(data[pos:pos + length_size], "big")
            if n:
                out += b"\0\0\0\1" + data[pos + length_size:pos + length_size + n]
            pos += length_size + n
        return out

    def grid(self, item_id):
        """(rows, columns, width, height) of a grid item."""
        d = self.item_data(item_id)
        wide = d[1] & 1
        rows, columns = d[2] + 1, d[3] + 1
        fmt = ">II" if wide else ">HH"
        width, height = struct.unpack(fmt, d[4:4 + (8 if wide else 4)])
        return rows, columns, width, height
