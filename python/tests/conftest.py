import os
import pathlib
import subprocess

import numpy
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
TESTDATA = pathlib.Path(os.environ.get("TESSELLIX_TESTDATA", ROOT.parent / "shared" / "testdata"))
# The project's own fixtures (tests/data, made by make_fixtures.sh), always there.
FIXTURES = ROOT / "tests" / "data"
TOOL = pathlib.Path(os.environ.get("TESSELLIX_TOOL", ROOT / "build" / "bin" / "tessellix"))


@pytest.fixture(scope="session")
def heif_dir():
    folder = TESTDATA / "heif"
    if not folder.is_dir():
        pytest.skip(f"the shared test files are not there ({folder})")
    return folder


@pytest.fixture(scope="session")
def tool():
    if not TOOL.exists():
        pytest.skip(f"the tessellix tool is not built ({TOOL})")
    return TOOL


def run_tool(tool, *args):
    return subprocess.run([str(tool), *map(str, args)], capture_output=True, text=True)


def samples(fixtures, real_files):
    """The cases a test runs on (names of heif/ files, or tuples holding them): the fixtures', and the
    real files' when they are there (a clone without them leaves those cases out rather than skipping
    each)."""
    return list(fixtures) + (list(real_files) if (TESTDATA / "heif").is_dir() else [])


def sample(name):
    """heif/NAME: the fixture of that name, else the real file."""
    fixture = FIXTURES / "heif" / name
    return fixture if fixture.exists() else TESTDATA / "heif" / name


def expected_sums():
    """{file: md5} of the primary images' planes as coded, from the fixtures' and the real files'
    expected.md5 and camera.md5."""
    sums = {}
    for folder in (FIXTURES / "heif", TESTDATA / "heif"):
        for table in ("expected.md5", "camera.md5"):
            if not (folder / table).exists():
                continue
            for line in (folder / table).read_text().splitlines():
                fields = line.split()
                if len(fields) >= 2 and not line.startswith("#"):
                    sums[fields[1]] = fields[0]
    return sums


def gradient(width, height, channels=3, dtype=numpy.uint8):
    """A smooth picture that survives lossy coding well enough to compare."""
    top = numpy.iinfo(dtype).max
    y, x = numpy.mgrid[0:height, 0:width]
    planes = [(x * top // max(1, width - 1)), (y * top // max(1, height - 1)),
              ((x + y) * top // max(1, width + height - 2)), numpy.full((height, width), top * 3 // 4)]
    return numpy.stack(planes[:channels], axis=2).astype(dtype)


@pytest.fixture(scope="session")
def make_heif(tool, tmp_path_factory):
    """make_heif(name, pixels, *encode options, exif=None): a HEIF file of these pixels, encoded by the
    tool from a PNG (16-bit when the pixels are); EXIF bytes go into the PNG's eXIf chunk."""
    folder = tmp_path_factory.mktemp("made")

    def make(name, pixels, *options, exif=None):
        from PIL import Image as PILImage

        png = folder / (name + ".png")
        if pixels.dtype == numpy.uint16:
            write_png16(png, pixels)
        else:
            picture = PILImage.fromarray(pixels[:, :, 0] if pixels.shape[2] == 1 else pixels)
            picture.save(png, exif=exif) if exif else picture.save(png)
        output = folder / (name + ".heic")
        result = run_tool(tool, "encode", png, output, *options)
        assert result.returncode == 0, result.stderr
        return output

    return make


def write_png16(path, pixels):
    """A 16-bit PNG (Pillow 9.4 writes no 16-bit colour PNG), written with zlib alone."""
    import struct
    import zlib

    height, width, channels = pixels.shape
    colour = {1: 0, 2: 4, 3: 2, 4: 6}[channels]
    rows = b"".join(b"\x00" + pixels[y].astype(">u2").tobytes() for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 16, colour, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
                     chunk(b"IEND", b""))


def read_png(path):
    """(samples H x W x C, {chunk type: data}) of a PNG the tool wrote: 8 or 16 bits, rows filtered
    with None or Up (the only filters its writer uses), read with zlib and numpy alone (Pillow 9.4
    reads 16-bit colour as 8 bits)."""
    import struct
    import zlib

    data = pathlib.Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, chunks, idat = 8, {}, []
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IDAT":
            idat.append(body)
        else:
            chunks[kind.decode()] = body
        at += 12 + length
    width, height, depth, colour = struct.unpack(">IIBB", chunks["IHDR"][:10])
    channels = {0: 1, 4: 2, 2: 3, 6: 4}[colour]
    row = width * channels * depth // 8
    raw = numpy.frombuffer(zlib.decompress(b"".join(idat)), numpy.uint8).reshape(height, row + 1)
    filters = set(numpy.unique(raw[:, 0]).tolist())
    assert filters <= {0, 2}, f"filters {filters} (a reader of None and Up only)"
    rows = raw[:, 1:].copy()
    up = raw[:, 0] == 2
    # Up adds the row above, modulo 256: a running sum down each run of Up rows.
    for y in range(1, height):
        if up[y]:
            rows[y] += rows[y - 1]
    if depth == 16:
        return rows.view(">u2").astype(numpy.uint16).reshape(height, width, channels), chunks
    return rows.reshape(height, width, channels), chunks


def pq_to_linear(codes):
    """16-bit BT.2100 PQ codes to linear light where SDR white (203 cd/m2) is 1."""
    m1, m2 = 2610 / 16384, 2523 / 4096 * 128
    c1, c2, c3 = 3424 / 4096, 2413 / 4096 * 32, 2392 / 4096 * 32
    signal = numpy.power(codes.astype(numpy.float64) / 65535, 1 / m2)
    nits = 10000 * numpy.power(numpy.maximum(signal - c1, 0) / (c2 - c3 * signal), 1 / m1)
    return nits / 203
