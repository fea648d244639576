import hashlib
import pathlib

import numpy
import pytest
from PIL import Image as PILImage

import tessellix
from conftest import expected_sums, run_tool, sample, samples

# Small and middle-sized pictures, so that the suite stays quick; 200MP.heic is for the benchmarks.
SUMMED = samples(["photo.heic", "grid_2x2.heic", "tile_larger.heic", "single.heic", "mono.heic", "slices_10bit.heic",
                  "yuv420_12bit.heic", "yuv422_10bit.heic", "yuv444.heic", "gbr.heic", "alpha_grid.heic"],
                 ["pug.heic", "xiaomi.heic", "grid_960x640.heic", "empty_icc.heic", "autumn_1440x960.heic",
                  "zPug_3.heic", "L_exif_xmp_iptc.heic", "Sony.HIF"])
# 8-bit pictures (Pillow reads 8-bit PNG exactly), with transforms, alpha, overlays and gray ones.
AS_TOOL_PNG = samples(["photo.heic", "grid_2x2.heic", "tile_larger.heic", "single.heic", "mono.heic", "overlay.heic",
                       "alpha.heic", "alpha_grid.heic", "xform_r90_mh_clap.heic", "xform_r270_mv.heic"],
                      ["pug.heic", "xiaomi.heic", "grid_960x640.heic", "empty_icc.heic", "autumn_1440x960.heic",
                       "zPug_3.heic", "overlay_1000x680.heic", "with-alpha-512x512.heic", "blue_alpha.heic"])


@pytest.mark.parametrize("name", SUMMED)
def test_planes_match_the_sums(name):
    yuv = tessellix.open(sample(name)).to_yuv()
    assert hashlib.md5(b"".join(yuv["planes"])).hexdigest() == expected_sums()[name]


def tool_png(tool, source, tmp_path):
    output = tmp_path / (source.stem + ".png")
    result = run_tool(tool, "decode", source, output)
    assert result.returncode == 0, result.stderr
    with PILImage.open(output) as png:
        pixels = numpy.asarray(png)
    return pixels if pixels.ndim == 3 else pixels[:, :, None]


@pytest.mark.parametrize("name", AS_TOOL_PNG)
def test_pixels_are_the_tools_png(tool, tmp_path, name):
    image = tessellix.open(sample(name))
    pixels = image.to_numpy()
    expected = tool_png(tool, sample(name), tmp_path)
    assert pixels.dtype == numpy.uint8
    assert pixels.shape == expected.shape
    assert (image.size[1], image.size[0]) == pixels.shape[:2]
    assert {1: "L", 2: "LA", 3: "RGB", 4: "RGBA"}[pixels.shape[2]] == image.mode
    assert numpy.array_equal(pixels, expected)


@pytest.mark.parametrize("name", samples(["grid_2x2.heic"], ["grid_960x640.heic"]))
def test_bytes_decode_as_the_file_does(name):
    path = sample(name)
    from_memory = tessellix.open(path.read_bytes()).to_numpy()
    assert numpy.array_equal(from_memory, tessellix.open(path).to_numpy())


@pytest.mark.parametrize("name", samples(["single.heic"], ["autumn_1440x960.heic"]))
def test_the_array_is_the_decoders_memory(name):
    pixels = tessellix.open(sample(name)).to_numpy()
    assert not pixels.flags.owndata and pixels.flags.c_contiguous


DEEP = {"slices_10bit.heic": [(16, 16), (32, 32)], "Sony.HIF": [(1616, 1080), (320, 212), (160, 120)]}


@pytest.mark.parametrize("name", samples(["slices_10bit.heic"], ["Sony.HIF"]))
def test_deep_pictures_give_16_bit_samples(name):
    image = tessellix.open(sample(name))
    assert image.bit_depth == 10
    assert image.to_numpy(threads=4).dtype == numpy.uint16
    assert [thumbnail.size for thumbnail in image.thumbnails] == DEEP[name]


@pytest.mark.parametrize("name", samples(["mono.heic", "photo.heic"], ["L_exif_xmp_iptc.heic"]))
def test_metadata(name):
    metadata = tessellix.open(sample(name)).metadata
    assert metadata["exif"][:6] == b"Exif\x00\x00" and metadata["exif"][6:8] in (b"II", b"MM")
    assert b"x:xmpmeta" in metadata["xmp"]


@pytest.mark.parametrize("name", samples(["damaged_truncated.heic", "damaged_property_size.heic",
                                          "damaged_iloc_past_end.heic", "damaged_hvcc_no_arrays.heic",
                                          "sequence.heic"],
                                         ["truncated.heic", "corrupted.heic"]))
def test_errors_are_the_tools_lines(tool, tmp_path, name):
    result = run_tool(tool, "decode", sample(name), tmp_path / "out.png")
    assert result.returncode == 1
    with pytest.raises(tessellix.Error) as raised:
        tessellix.open(sample(name)).to_numpy()
    assert "tessellix: " + str(raised.value) == result.stderr.strip()


@pytest.mark.parametrize("name", ["damaged_zero_length_unit.heic", "damaged_hvcc_no_arrays.heic"])
def test_decodable_is_what_decoding_finds(tool, tmp_path, name):
    """An image whose decode fails at its first step is not described as decodable; its problem is the tool's."""
    result = run_tool(tool, "decode", sample(name), tmp_path / "out.png")
    assert result.returncode == 1
    image = next(iter(tessellix.open(sample(name))))
    assert not image.decodable
    assert f"tessellix: {sample(name)}: {image._info['problem']}" == result.stderr.strip()


def test_not_a_heif_file(tmp_path):
    path = tmp_path / "note.heic"
    path.write_bytes(b"not a picture at all")
    with pytest.raises(tessellix.Error, match=str(path)):
        tessellix.open(path)


# A photo turned by 'irot', a file with an (empty) ICC profile, a grid whose tiles are top-level images
# too, and a camera file with thumbnails: the fixtures' and the real ones.
PILLOW_SETS = [
    {"photo": "photo.heic", "icc": "tile_larger.heic", "grid": "grid_2x2.heic", "grid_size": (96, 64),
     "tile_size": (48, 32), "camera": "slices_10bit.heic", "thumbnails": [16, 32], "asked": 20,
     "thumbnail": (32, 32)},
    {"photo": "pug.heic", "icc": "empty_icc.heic", "grid": "grid_960x640.heic", "grid_size": (960, 640),
     "tile_size": (480, 320), "camera": "Sony.HIF", "thumbnails": [1616, 320, 160], "asked": 300,
     "thumbnail": (320, 212)},
]


@pytest.mark.parametrize("files", samples(PILLOW_SETS[:1], PILLOW_SETS[1:]), ids=lambda files: files["photo"])
def test_pillow_reads_heif(tool, tmp_path, files):
    tessellix.register_pillow()
    photo = sample(files["photo"])
    with PILImage.open(photo) as image:
        assert image.format == "HEIF"
        image.load()
        assert numpy.array_equal(numpy.asarray(image), tool_png(tool, photo, tmp_path))
        assert image.info["exif"].startswith(b"Exif\x00\x00")
        assert image.getexif().get(0x0112, 1) == 1  # the pixels are turned already
        assert image.info["icc_profile"] and image.info["icc_profile"] == tessellix.open(photo).metadata["icc"]
    with PILImage.open(sample(files["icc"])) as image:
        run_tool(tool, "decode", sample(files["icc"]), tmp_path / "icc.png")
        with PILImage.open(tmp_path / "icc.png") as png:
            # tile_larger.heic's profile is empty: neither gives one.
            assert image.info.get("icc_profile") == png.info.get("icc_profile")
    with PILImage.open(sample(files["grid"])) as image:
        assert image.n_frames == 5 and image.size == files["grid_size"]
        image.seek(1)
        assert image.size == files["tile_size"]
        image.load()
        assert numpy.array_equal(numpy.asarray(image), tessellix.open(sample(files["grid"]))[1].to_numpy())
    with PILImage.open(sample(files["camera"])) as image:
        assert image.info["thumbnails"] == files["thumbnails"]
        assert tessellix.pillow.thumbnail(image, files["asked"]).size == files["thumbnail"]


@pytest.mark.parametrize("name,width", samples([("photo.heic", 100), ("large_grid.heic", 300)], [("pug.heic", 640)]))
def test_scaled_pixels_are_the_tools_png(tool, tmp_path, name, width):
    output = tmp_path / "scaled.png"
    assert run_tool(tool, "decode", sample(name), output, "--width", str(width)).returncode == 0
    with PILImage.open(output) as png:
        expected = numpy.asarray(png)
    assert numpy.array_equal(tessellix.open(sample(name)).to_numpy(width=width), expected)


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


@pytest.mark.parametrize("name", samples(["photo.heic"], ["pug.heic"]))
def test_limits_refuse_as_the_tools_options(tool, tmp_path, name):
    result = run_tool(tool, "decode", sample(name), tmp_path / "out.png", "--max-pixels", "1000")
    with pytest.raises(tessellix.Error) as raised:
        tessellix.open(sample(name), max_pixels=1000).to_numpy()
    assert "tessellix: " + str(raised.value) == result.stderr.strip()
    with pytest.raises(TypeError):
        tessellix.open(sample(name), max_pictures=1)
