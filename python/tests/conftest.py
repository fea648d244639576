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
