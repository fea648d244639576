import hashlib
import pathlib

import numpy
import pytest
from PIL import Image as PILImage

import tessellix
from conftest import expected_sums, run_tool

# Small and middle-sized pictures, so that the suite stays quick; 200MP.heic is for the benchmarks.
SUMMED = ["pug.heic", "xiaomi.heic", "grid_960x640.heic", "empty_icc.heic", "autumn_1440x960.heic",
          "zPug_3.heic", "L_exif_xmp_iptc.heic", "Sony.HIF"]
# 8-bit pictures (Pillow reads 8-bit PNG exactly), with transforms, alpha, overlays and gray ones.
AS_TOOL_PNG = ["pug.heic", "xiaomi.heic", "grid_960x640.heic", "empty_icc.heic", "autumn_1440x960.heic",
               "zPug_3.heic", "overlay_1000x680.heic", "with-alpha-512x512.heic", "blue_alpha.heic"]


@pytest.mark.parametrize("name", SUMMED)
def test_planes_match_the_sums(heif_dir, name):
    yuv = tessellix.open(heif_dir / name).to_yuv()
    assert hashlib.md5(b"".join(yuv["planes"])).hexdigest() == expected_sums(heif_dir)[name]


def tool_png(tool, source, tmp_path):
    output = tmp_path / (source.stem + ".png")
    result = run_tool(tool, "decode", source, output)
    assert result.returncode == 0, result.stderr
    with PILImage.open(output) as png:
        pixels = numpy.asarray(png)
    return pixels if pixels.ndim == 3 else pixels[:, :, None]


@pytest.mark.parametrize("name", AS_TOOL_PNG)
def test_pixels_are_the_tools_png(heif_dir, tool, tmp_path, name):
    image = tessellix.open(heif_dir / name)
    pixels = image.to_numpy()
    expected = tool_png(tool, heif_dir / name, tmp_path)
    assert pixels.dtype == numpy.uint8
    assert pixels.shape == expected.shape
    assert (image.size[1], image.size[0]) == pixels.shape[:2]
    assert {1: "L", 2: "LA", 3: "RGB", 4: "RGBA"}[pixels.shape[2]] == image.mode
    assert numpy.array_equal(pixels, expected)


def test_bytes_decode_as_the_file_does(heif_dir):
    path = heif_dir / "grid_960x640.heic"
    from_memory = tessellix.open(path.read_bytes()).to_numpy()
    assert numpy.array_equal(from_memory, tessellix.open(path).to_numpy())


def test_the_array_is_the_decoders_memory(heif_dir):
    pixels = tessellix.open(heif_dir / "autumn_1440x960.heic").to_numpy()
    assert not pixels.flags.owndata and pixels.flags.c_contiguous


def test_deep_pictures_give_16_bit_samples(heif_dir):
    image = tessellix.open(heif_dir / "Sony.HIF")
    assert image.bit_depth == 10
    assert image.to_numpy(threads=4).dtype == numpy.uint16
    assert [thumbnail.size for thumbnail in image.thumbnails] == [(1616, 1080), (320, 212), (160, 120)]


def test_metadata(heif_dir):
    metadata = tessellix.open(heif_dir / "L_exif_xmp_iptc.heic").metadata
    assert metadata["exif"][:6] == b"Exif\x00\x00" and metadata["exif"][6:8] in (b"II", b"MM")
    assert b"x:xmpmeta" in metadata["xmp"]


@pytest.mark.parametrize("name", ["truncated.heic", "corrupted.heic"])
def test_errors_are_the_tools_lines(heif_dir, tool, tmp_path, name):
    result = run_tool(tool, "decode", heif_dir / name, tmp_path / "out.png")
    assert result.returncode == 1
    with pytest.raises(tessellix.Error) as raised:
        tessellix.open(heif_dir / name).to_numpy()
    assert "tessellix: " + str(raised.value) == result.stderr.strip()


def test_not_a_heif_file(tmp_path):
    path = tmp_path / "note.heic"
    path.write_bytes(b"not a picture at all")
    with pytest.raises(tessellix.Error, match=str(path)):
        tessellix.open(path)


def test_pillow_reads_heif(heif_dir, tool, tmp_path):
    tessellix.register_pillow()
    with PILImage.open(heif_dir / "pug.heic") as image:
        assert image.format == "HEIF"
        image.load()
        assert numpy.array_equal(numpy.asarray(image), tool_png(tool, heif_dir / "pug.heic", tmp_path))
        assert image.info["exif"].startswith(b"Exif\x00\x00")
        assert image.getexif().get(0x0112, 1) == 1  # the pixels are turned already
        assert image.info["icc_profile"] and image.info["icc_profile"] == tessellix.open(heif_dir / "pug.heic").metadata["icc"]
    with PILImage.open(heif_dir / "empty_icc.heic") as image:
        run_tool(tool, "decode", heif_dir / "empty_icc.heic", tmp_path / "icc.png")
        with PILImage.open(tmp_path / "icc.png") as png:
            assert image.info["icc_profile"] == png.info["icc_profile"]
    with PILImage.open(heif_dir / "grid_960x640.heic") as image:
        assert image.n_frames == 5 and image.size == (960, 640)
        image.seek(1)
        assert image.size == (480, 320)
        image.load()
        assert numpy.array_equal(numpy.asarray(image), tessellix.open(heif_dir / "grid_960x640.heic")[1].to_numpy())
    with PILImage.open(heif_dir / "Sony.HIF") as image:
        assert image.info["thumbnails"] == [1616, 320, 160]
        assert tessellix.pillow.thumbnail(image, 300).size == (320, 212)


def test_scaled_pixels_are_the_tools_png(heif_dir, tool, tmp_path):
    output = tmp_path / "scaled.png"
    assert run_tool(tool, "decode", heif_dir / "pug.heic", output, "--width", "640").returncode == 0
    with PILImage.open(output) as png:
        expected = numpy.asarray(png)
    assert numpy.array_equal(tessellix.open(heif_dir / "pug.heic").to_numpy(width=640), expected)


@pytest.mark.parametrize("size", [{"width": 1}, {"height": 1}, {"height": 3}, {"width": 4, "height": 4},
                                  {"width": 2560}])
def test_extreme_sizes_of_the_sample_are_the_tools_png(tool, tmp_path, size):
    """The committed grid at its smallest sizes (where libswscale used to crash) and grown."""
    sample = pathlib.Path(__file__).resolve().parents[2] / "samples" / "sample_grid.heic"
    options = ["--size", f"{size['width']}x{size['height']}"] if len(size) == 2 else \
        [f"--{name}" for name in size] + [str(value) for value in size.values()]
    output = tmp_path / "extreme.png"
    result = run_tool(tool, "decode", sample, output, *options)
    assert result.returncode == 0, result.stderr
    with PILImage.open(output) as png:
        expected = numpy.asarray(png)
    array = tessellix.open(sample).to_numpy(**size)
    assert array.shape == expected.shape
    assert numpy.array_equal(array, expected)


@pytest.mark.parametrize("fixture, mode, channels, dtype", [("mono.heic", "L", 1, numpy.uint8),
                                                            ("yuv422_10bit.heic", "RGB;16", 3, numpy.uint16)])
def test_description_is_what_the_pixels_are_when_the_sps_cannot_be_read(tmp_path, fixture, mode, channels, dtype):
    """A record whose array count says one array more than it holds: FFmpeg reads its parameter sets, the
    SPS summary cannot. The mode and depth are still those of the picture the decoder gives."""
    data = bytearray((pathlib.Path(__file__).resolve().parents[2] / "tests" / "data" / "heif" / fixture).read_bytes())
    record = data.find(b"hvcC") + 4
    data[record + 22] += 1  # numOfArrays
    path = tmp_path / fixture
    path.write_bytes(bytes(data))
    image = tessellix.open(path)
    pixels = image.to_numpy()
    assert (image.mode, pixels.shape[2], pixels.dtype) == (mode, channels, dtype)
    assert (image.bit_depth > 8) == (dtype == numpy.uint16)
    if channels == 1:
        assert image.to_pillow().mode == "L"


def test_limits_refuse_as_the_tools_options(heif_dir, tool, tmp_path):
    result = run_tool(tool, "decode", heif_dir / "pug.heic", tmp_path / "out.png", "--max-pixels", "1000")
    with pytest.raises(tessellix.Error) as raised:
        tessellix.open(heif_dir / "pug.heic", max_pixels=1000).to_numpy()
    assert "tessellix: " + str(raised.value) == result.stderr.strip()
    with pytest.raises(TypeError):
        tessellix.open(heif_dir / "pug.heic", max_pictures=1)
