#!/usr/bin/python3
"""Builds the seed corpora of the fuzz targets into OUT/<target>/ from the shared real files
(TESTDATA, never copied into the project) and the small crafted files of fuzz/seeds/.

Whole files seed the file readers; records and parameter sets cut out of them seed the record
readers. Each seed is named after where it was cut from."""

import struct
import sys
from pathlib import Path

# Containers whose children the walk descends into, with the bytes before their first child.
CONTAINERS = {b"moov": 0, b"trak": 0, b"mdia": 0, b"minf": 0, b"stbl": 0, b"stsd": 8,
              b"avc1": 78, b"hvc1": 78, b"hev1": 78, b"meta": 4, b"iprp": 0, b"ipco": 0}


def boxes(data, start=0, end=None):
    """(type, payload start, payload end) of every box, depth first."""
    end = len(data) if end is None else end
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        header = 8
        if size == 1 and at + 16 <= end:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
            header = 16
        elif size == 0:
            size = end - at
        if size < header or at + size > end:
            return
        yield kind, at + header, at + size
        if kind in CONTAINERS:
            yield from boxes(data, at + header + CONTAINERS[kind], at + size)
        at += size


def annexb_units(data):
    """The NAL units of an Annex B stream, without their start codes."""
    starts = []
    i = 0
    while True:
        i = data.find(b"\x00\x00\x01", i)
        if i < 0:
            break
        starts.append(i + 3)
        i += 3
    units = []
    for n, s in enumerate(starts):
        e = starts[n + 1] - 3 if n + 1 < len(starts) else len(data)
        if n + 1 < len(starts) and e > s and data[e - 1] == 0:
            e -= 1
        units.append(data[s:e])
    return units


def record_units(record, at, count, units):
    """Appends `count` units, each behind a 16-bit length, from `at`; returns where they end, or
    None when the record is cut short."""
    for _ in range(count):
        if at + 2 > len(record):
            return None
        length = struct.unpack(">H", record[at:at + 2])[0]
        units.append(record[at + 2:at + 2 + length])
        at += 2 + length
    return at


def hvcc_units(record):
    """The units of an hvcC record's arrays."""
    units = []
    at = 23
    for _ in range(record[22] if len(record) >= 23 else 0):
        if at is None or at + 3 > len(record):
            break
        at = record_units(record, at + 3, struct.unpack(">H", record[at + 1:at + 3])[0], units)
    return units


def avcc_units(record):
    """The SPS and then PPS units of an avcC record."""
    units = []
    if len(record) < 7:
        return units
    at = record_units(record, 6, record[5] & 0x1F, units)
    if at is not None and at < len(record):
        record_units(record, at + 1, record[at], units)
    return units


def length_prefixed_units(data, size=4):
    units, at = [], 0
    while at + size <= len(data):
        length = int.from_bytes(data[at:at + size], "big")
        if length == 0 or at + size + length > len(data):
            break
        units.append(data[at + size:at + size + length])
        at += size + length
    return units


def box(kind, payload):
    return struct.pack(">I4s", 8 + len(payload), kind) + payload


def with_grid_transforms(data):
    """The file with 'clap', 'irot' and 'imir' added to the primary item's properties (item 1)."""
    found = {kind: (start, end) for kind, start, end in boxes(data) if kind in (b"ipco", b"ipma", b"meta", b"iprp")}
    if len(found) != 4:
        return None
    ipco_start, ipco_end = found[b"ipco"]
    ipma_start, ipma_end = found[b"ipma"]
    count = sum(1 for _ in boxes(data, ipco_start, ipco_end))
    clap = box(b"clap", struct.pack(">8I", 50, 1, 40, 1, 0xFFFFFFFE, 1, 3, 2))
    added = clap + box(b"irot", b"\x01") + box(b"imir", b"\x01")
    version_flags = struct.unpack(">I", data[ipma_start:ipma_start + 4])[0]
    if version_flags != 0:
        return None
    entries = bytearray(data[ipma_start + 8:ipma_end])
    # The first entry is item 1: its association count grows by three.
    if entries[:2] != b"\x00\x01":
        return None
    old = entries[2]
    entries[3 + old:3 + old] = bytes([count + 1, count + 2, count + 3])
    entries[2] = old + 3
    new_ipma = data[ipma_start - 8:ipma_start + 8] + bytes(entries)
    new_ipma = struct.pack(">I", len(new_ipma)) + new_ipma[4:]
    out = bytearray(data[:ipco_end] + added + data[ipco_end:ipma_start - 8] + new_ipma + data[ipma_end:])
    grow = len(out) - len(data)
    # The enclosing boxes grow; item data after 'meta' moves, so 'iloc' offsets do too.
    for kind in (b"ipco", b"iprp", b"meta"):
        start = found[kind][0] - 8
        size = struct.unpack(">I", out[start:start + 4])[0]
        out[start:start + 4] = struct.pack(">I", size + (len(added) if kind == b"ipco" else grow))
    for kind, start, end in boxes(bytes(out)):
        if kind == b"iloc":
            return shift_iloc(out, start, end, grow)
    return None


def with_primary(data, item):
    """The file with another primary item ('pitm' version 0)."""
    for kind, start, end in boxes(data):
        if kind == b"pitm" and end - start == 6 and data[start] == 0:
            return data[:start + 4] + struct.pack(">H", item) + data[end:]
    return None


def shift_iloc(out, start, end, grow):
    version = out[start]
    sizes = struct.unpack(">H", out[start + 4:start + 6])[0]
    offset_size, length_size, base_size = sizes >> 12, (sizes >> 8) & 15, (sizes >> 4) & 15
    index_size = sizes & 15 if version else 0
    at = start + 6
    count_size = 2 if version < 2 else 4
    count = int.from_bytes(out[at:at + count_size], "big")
    at += count_size
    for _ in range(count):
        at += 2 if version < 2 else 4
        method = 0
        if version >= 1:
            method = out[at + 1] & 15
            at += 2
        at += 2
        base = int.from_bytes(out[at:at + base_size], "big") if base_size else 0
        at += base_size
        extents = struct.unpack(">H", out[at:at + 2])[0]
        at += 2
        for _ in range(extents):
            at += index_size
            if method == 0 and base_size == 0 and offset_size:
                value = int.from_bytes(out[at:at + offset_size], "big") + grow
                out[at:at + offset_size] = value.to_bytes(offset_size, "big")
            at += offset_size + length_size
    return bytes(out)


def main():
    testdata, crafted, out = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3])
    corpora = {}

    def add(target, name, data):
        if data:
            folder = out / target
            folder.mkdir(parents=True, exist_ok=True)
            (folder / name).write_bytes(data)
            corpora[target] = corpora.get(target, 0) + 1

    hvcc_params = {}
    heif_files = sorted(crafted.glob("heif/*")) + sorted((testdata / "heif").glob("*.he*")) + \
        sorted((testdata / "heif").glob("*.HIF")) + sorted((testdata / "heif").glob("*.avif"))
    for path in heif_files:
        data = path.read_bytes()
        name = path.name
        # The box reader reads no item data: the boxes before 'mdat' are what it needs.
        head = data
        for kind, start, end in boxes(data):
            if kind == b"mdat":
                head = data[:start - 8] if start - 8 < len(data) else data
                break
        add("heif_boxes", name + ".boxes", head)
        if len(data) <= 200_000:
            add("heif_boxes", name, data)
            add("heif_decode", name, data)
            add("heif_info", name, data)
        add("heif_info", name + ".boxes", head)
        # An Exif item begins with the offset of the TIFF header behind it (usually 'Exif\0\0').
        at = max(data.find(b"Exif\x00\x00MM\x00*"), data.find(b"Exif\x00\x00II*\x00"))
        if at >= 4:
            add("exif", name + ".exif", data[at - 4:at + 16384])
        for kind, start, end in boxes(data):
            if kind == b"av1C":
                add("av1c", f"{name}.av1C", data[start:end])
            elif kind == b"mdat" and b"av01" in head:
                # The first item's OBUs lead the media data of the files avifenc writes.
                add("av1c", f"{name}.obus", b"\x00" + data[start:min(end, start + 65536)])
        for kind, start, end in boxes(data):
            if kind == b"hvcC":
                record = data[start:end]
                add("hvcc", f"{name}.hvcC", record)
                units = hvcc_units(record)
                add("hevc_parameter_sets", f"{name}.annexb", b"".join(b"\x00\x00\x00\x01" + u for u in units))
                hvcc_params[name] = units
                for n, unit in enumerate(units):
                    add("hevc_parameter_sets", f"{name}.unit{n}", b"\x00\x00\x01" + unit)
                break
    # A HEIF tile's parameter sets and its first slice header, as one stream.
    for path in heif_files:
        data = path.read_bytes()
        if path.name not in hvcc_params:
            continue
        for kind, start, end in boxes(data):
            if kind == b"mdat":
                tile = length_prefixed_units(data[start:end])[:1]
                units = hvcc_params[path.name] + [u[:64] for u in tile]
                add("hevc_slice_header", path.name + ".tile", b"".join(b"\x00\x00\x00\x01" + u for u in units))
                break
    for path in sorted(crafted.glob("heif/*")):
        changed = with_grid_transforms(path.read_bytes())
        if changed:
            add("heif_decode", path.name + ".transforms", changed)
            add("heif_boxes", path.name + ".transforms", changed)
        # The grid's first tile (item 2) as the primary image: the single-image path.
        single = with_primary(path.read_bytes(), 2)
        if single:
            add("heif_decode", path.name + ".tile_as_primary", single)

    # The picture readers' seeds are small crafted files of every layout and metadata they read.
    for kind in ("png", "jpeg", "y4m"):
        for path in sorted(crafted.glob(kind + "/*")):
            add(kind + "_reader", path.name, path.read_bytes())
    # Scaled output: the requests (picture, format, size) of the crafted cases.
    for path in sorted(crafted.glob("scaled/*")):
        add("scaled_output", path.name, path.read_bytes())
    # Gain map metadata: the crafted records, and the EXIF blocks and XMP packets of the real files.
    for path in sorted(crafted.glob("gainmap/*")):
        add("gain_map", path.name, path.read_bytes())
    for path in heif_files:
        data = path.read_bytes()
        at = max(data.find(b"Exif\x00\x00MM\x00*"), data.find(b"Exif\x00\x00II*\x00"))
        if at >= 0:
            add("gain_map", path.name + ".tiff", data[at + 6:at + 6 + 16384])
        start, n = data.find(b"<x:xmpmeta"), 0
        while start >= 0:
            end = data.find(b"</x:xmpmeta>", start)
            if end < 0:
                break
            if b"GainMap" in data[start:end] or b"hdrgm" in data[start:end]:
                add("gain_map", f"{path.name}.xmp{n}", data[start:end + 12])
                n += 1
            start = data.find(b"<x:xmpmeta", end)

    for path in sorted((testdata / "grid").glob("*")):
        data = path.read_bytes()
        if path.suffix == ".hvcc":
            add("hvcc", path.name, data)
        elif path.name.endswith(".annexb.extradata"):
            add("hevc_parameter_sets", path.name, data)
        elif path.name.endswith(".annexb.packet"):
            add("nal_framing", path.name, b"\x08" + data[:16384])
        elif path.suffix == ".packet":
            units = length_prefixed_units(data)
            part = b"".join(len(u).to_bytes(4, "big") + u for u in units[:4])
            add("nal_framing", path.name, b"\x0c" + part)

    for path in sorted((testdata / "video").glob("*")):
        if path.suffix not in (".mp4", ".h264", ".hevc"):
            continue
        data = path.read_bytes()
        add("nal_dump", path.name, data)
        hevc = "hevc" in path.name
        if path.suffix == ".mp4":
            for kind, start, end in boxes(data):
                if kind in (b"avcC", b"hvcC"):
                    record = data[start:end]
                    add("avcc" if kind == b"avcC" else "hvcc", path.name + "." + kind.decode(), record)
                    if kind == b"avcC":
                        for n, unit in enumerate(avcc_units(record)):
                            add("h264_parameter_sets", f"{path.name}.unit{n}", b"\x00\x00\x00\x01" + unit)
                        add("h264_parameter_sets", path.name + ".avcC", record)
            continue
        units = annexb_units(data)
        add("nal_framing", path.name, (b"\x18" if hevc else b"\x10") + data[:16384])
        slices = 0
        for n, unit in enumerate(units):
            kind = (unit[0] >> 1) & 63 if hevc and unit else (unit[0] & 31 if unit else -1)
            if hevc and kind in (32, 33, 34):
                add("hevc_parameter_sets", f"{path.name}.unit{n}", b"\x00\x00\x01" + unit)
            elif not hevc and kind in (7, 8):
                add("h264_parameter_sets", f"{path.name}.unit{n}", b"\x00\x00\x01" + unit)
            elif not hevc and kind in (1, 5) and slices < 24:
                # A slice header is in the first bytes; both framings, 4-byte prefixes.
                header = unit[:48]
                add("h264_slice_header", f"{path.name}.slice{n}.annexb", b"\x00" + b"\x00\x00\x00\x01" + header)
                add("h264_slice_header", f"{path.name}.slice{n}.prefixed",
                    b"\x0c" + len(header).to_bytes(4, "big") + header)
                slices += 1
        # The stream with every unit cut to its first bytes (headers are all the readers need),
        # whole and as its first pictures, for the readers that follow a stream.
        short = b"".join(b"\x00\x00\x00\x01" + u[:64] for u in units)
        first = b"".join(b"\x00\x00\x00\x01" + u[:64] for u in units[:12])
        add("poc_restorer", path.name + ".annexb", (b"\x01" if hevc else b"\x00") + short)
        add("poc_restorer", path.name + ".prefixed", (b"\x03" if hevc else b"\x02") + short)
        if hevc:
            add("hevc_slice_header", path.name + ".first", first)
        else:
            add("h264_slice_header", path.name + ".first", b"\x00" + first)
        if hevc:
            params = [u for u in units if u and ((u[0] >> 1) & 63) in (32, 33, 34)]
            add("hevc_parameter_sets", path.name + ".params", b"".join(b"\x00\x00\x00\x01" + u for u in params))
        else:
            params = [u for u in units if u and (u[0] & 31) in (7, 8)]
            add("h264_parameter_sets", path.name + ".params", b"".join(b"\x00\x00\x00\x01" + u for u in params))

    for target in sorted(corpora):
        print(f"{target}: {corpora[target]} seeds")


if __name__ == "__main__":
    main()
