"""Writing HEIF from Pillow (Image.save) and numpy (tessellix.encode), read back by Pillow, the
native module and the peer's reader: pixels within the codec's error, metadata kept, several
images with their primary, thumbnails, deeper pictures."""

import io
import json
import re
import shutil
import subprocess
import warnings

import numpy
import pytest
from PIL import Image as PILImage

import tessellix
from conftest import FIXTURES, gradient, run_tool

tessellix.register_pillow()

ORIENTATION = 0x0112
MAKE = 0x010F
XMP = b"<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/></x:xmpmeta>"


def largest_difference(a, b):
    return int(numpy.abs(numpy.asarray(a).astype(int) - numpy.asarray(b).astype(int)).max())


@pytest.mark.parametrize("suffix, format", [(".heic", None), (".heif", None), (".hif", None), (".bin", "HEIF")])
def test_pillow_saves_heif_and_reads_it_back(tmp_path, suffix, format):
    picture = PILImage.fromarray(gradient(120, 80))
    path = tmp_path / ("saved" + suffix)
    picture.save(path, format=format, quality=90)
    with PILImage.open(path) as back:
        assert back.format == "HEIF" and back.size == (120, 80) and back.mode == "RGB"
        assert largest_difference(back, picture) <= 6


def test_metadata_is_kept(tmp_path):
    exif = PILImage.Exif()
    exif[MAKE] = "Tessellix test"
    icc = PILImage.open(io.BytesIO(_srgb_png())).info.get("icc_profile") or b""
    picture = PILImage.fromarray(gradient(64, 48))
    picture.save(tmp_path / "meta.heic", exif=exif, xmp=XMP, icc_profile=icc or None)
    with PILImage.open(tmp_path / "meta.heic") as back:
        assert back.getexif()[MAKE] == "Tessellix test"
        assert back.info["xmp"] == XMP
        if icc:
            assert back.info["icc_profile"] == icc


def _srgb_png():
    """A PNG carrying an ICC profile when this Pillow can make one (ImageCms), else plain."""
    out = io.BytesIO()
    try:
        from PIL import ImageCms

        profile = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
        PILImage.new("RGB", (4, 4)).save(out, "PNG", icc_profile=profile)
    except Exception:  # no littleCMS in this Pillow: the test keeps to EXIF and XMP
        PILImage.new("RGB", (4, 4)).save(out, "PNG")
    return out.getvalue()


def test_a_photo_with_an_exif_orientation_is_turned_once(tmp_path):
    exif = PILImage.Exif()
    exif[ORIENTATION] = 6
    PILImage.fromarray(gradient(64, 48)).save(tmp_path / "turned.heic", exif=exif)
    with PILImage.open(tmp_path / "turned.heic") as back:
        assert back.size == (48, 64)
        assert back.getexif().get(ORIENTATION, 1) == 1
        from PIL import ImageOps

        assert ImageOps.exif_transpose(back).size == (48, 64)


def test_several_images_keep_their_order_and_primary(tmp_path):
    pictures = [PILImage.fromarray(gradient(64 + 16 * index, 48)) for index in range(3)]
    path = tmp_path / "three.heic"
    pictures[0].save(path, save_all=True, append_images=pictures[1:], primary_index=1)
    with PILImage.open(path) as back:
        assert (back.n_frames, back.tell(), back.size) == (3, 1, (80, 48))
        for index, picture in enumerate(pictures):
            back.seek(index)
            assert back.size == picture.size and back.info["primary"] == (index == 1)
            assert largest_difference(back, picture) <= 8
    # A file read with several images is written back with its primary image.
    again = tmp_path / "again.heic"
    with PILImage.open(path) as back:
        back.save(again, save_all=True)
    assert tessellix.open(again).primary_index == 1 and len(tessellix.open(again)) == 3


def test_thumbnails_are_written_and_carried_over(tmp_path):
    PILImage.fromarray(gradient(200, 100, 4)).save(tmp_path / "thumbs.heic", thumbnails=[64, 32])
    heif = tessellix.open(tmp_path / "thumbs.heic")
    assert sorted(heif.info["thumbnails"]) == [32, 64] and heif.mode == "RGBA"
    assert all(small.mode == "RGBA" for small in heif.thumbnails)
    with PILImage.open(tmp_path / "thumbs.heic") as back:
        back.save(tmp_path / "copy.heic")
    assert sorted(tessellix.open(tmp_path / "copy.heic").info["thumbnails"]) == [32, 64]


def test_numpy_arrays_encode_to_paths_file_objects_and_bytes(tmp_path):
    pixels = gradient(96, 64, 3)
    tessellix.encode(pixels, tmp_path / "a.heic", quality=90)
    out = io.BytesIO()
    tessellix.encode(pixels, out, quality=90)
    data = tessellix.encode(pixels, quality=90)
    assert out.getvalue() == data == (tmp_path / "a.heic").read_bytes()
    assert largest_difference(tessellix.open(data).to_numpy(), pixels) <= 6


def test_lossless_keeps_every_sample():
    pixels = gradient(64, 48, 4)
    assert largest_difference(tessellix.open(tessellix.encode(pixels, quality=-1)).to_numpy(), pixels) == 0
    assert largest_difference(tessellix.open(tessellix.encode(pixels, lossless=True)).to_numpy(), pixels) == 0


def test_av1_writes_avif_by_codec_or_by_suffix(tmp_path):
    pixels = gradient(96, 64, 4)
    data = tessellix.encode(pixels, quality=90, codec="av1", speed=9)
    assert data[8:12] == b"avif"
    tessellix.encode(pixels, tmp_path / "a.avif", quality=90, speed=9)
    assert (tmp_path / "a.avif").read_bytes() == data
    back = tessellix.open(data)
    assert largest_difference(back.to_numpy(), pixels) <= 8
    assert largest_difference(tessellix.open(tessellix.encode(pixels, lossless=True, codec="av1")).to_numpy(),
                              pixels) == 0
    with pytest.raises(tessellix.Error, match="codec takes hevc or av1"):
        tessellix.encode(pixels, codec="vp9")
    # Pillow's save writes AVIF by the suffix, with the keywords of either codec.
    PILImage.fromarray(pixels).save(tmp_path / "b.avif", quality=90, speed=9)
    with PILImage.open(tmp_path / "b.avif") as image:
        assert image.get_format_mimetype() == "image/avif"
        assert largest_difference(image, pixels) <= 8
    PILImage.fromarray(pixels).save(tmp_path / "c.heif", codec="av1", speed=9)
    assert (tmp_path / "c.heif").read_bytes()[8:12] == b"avif"


@pytest.mark.parametrize("keyword, value, message", [
    ("codec", 1, "codec takes hevc or av1, not 1"),
    ("speed", "3", "speed takes a whole number from 0 to 9, not '3'"),
    ("speed", 2.5, "speed takes a whole number from 0 to 9, not 2.5"),
    ("speed", True, "speed takes a whole number from 0 to 9, not True"),
    ("tile", -5, "tile takes a whole number from 0 to"),
    ("tile", 2**40, "tile takes a whole number from 0 to"),
    ("threads", -1, "threads takes a whole number from 0 to"),
    ("depth", "10", "depth takes a whole number from 0 to"),
])
def test_coding_keywords_of_a_wrong_type_or_range_are_named(keyword, value, message):
    # A clear line naming the keyword, not the binding's list of every argument's type.
    with pytest.raises(ValueError, match=re.escape(message)):
        tessellix.encode(gradient(16, 16, 3), **{"codec": "av1", keyword: value})


@pytest.mark.parametrize("sides", [[0], [5], [100000], [-1], ["x"], [32.5], 64])
def test_thumbnail_sides_out_of_range_are_refused(sides):
    # Given sides are checked as the tool's --thumbnail is, rather than left out without a word.
    with pytest.raises(ValueError, match="thumbnails take longer sides from 16 to 4096"):
        tessellix.encode(gradient(64, 48, 3), thumbnails=sides)


def test_thumbnail_sides_may_be_numpy_integers():
    image = tessellix.open(tessellix.encode(gradient(64, 48, 3), thumbnails=numpy.array([32])))
    assert image.info["thumbnails"] == [32]


def test_none_takes_the_coding_keywords_default(tmp_path):
    pixels = gradient(32, 16, 3)
    default = tessellix.encode(pixels)
    assert tessellix.encode(pixels, codec=None, speed=None, preset=None, tile=None, threads=None) == default
    tessellix.encode(pixels, tmp_path / "a.avif", codec=None, speed=None)
    assert (tmp_path / "a.avif").read_bytes()[8:12] == b"avif"
    # Pillow's save alike: codec=None is the suffix's codec, not HEVC in a file named .avif.
    PILImage.fromarray(pixels).save(tmp_path / "b.avif", codec=None)
    assert (tmp_path / "b.avif").read_bytes()[8:12] == b"avif"


@pytest.mark.parametrize("depth", [None, 10, 12])
def test_16_bit_samples_are_coded_deeper(depth):
    pixels = gradient(64, 48, 3, numpy.uint16)
    image = tessellix.open(tessellix.encode(pixels, depth=depth, quality=95, chroma=444))
    assert image.bit_depth == (depth or 10) and image.info["chroma"] == 444
    assert largest_difference(image.to_numpy(), pixels) <= 65535 // 100


def test_16_bit_gray_from_pillow_is_coded_deeper(tmp_path):
    picture = PILImage.fromarray(gradient(64, 48, 1, numpy.uint16)[:, :, 0])
    assert picture.mode == "I;16"
    picture.save(tmp_path / "gray.heic")
    image = tessellix.open(tmp_path / "gray.heic")
    assert (image.bit_depth, image.mode, image.chroma) == (10, "I;16", 400)


@pytest.mark.parametrize("mode, stored", [("1", "L"), ("P", "RGB"), ("CMYK", "RGB"), ("LA", "LA"), ("I", "I;16")])
def test_other_pillow_modes_are_stored_as_the_nearest_mode_heif_holds(mode, stored):
    picture = PILImage.fromarray(gradient(32, 16)).convert(mode)
    assert tessellix.open(tessellix.encode(picture)).mode == stored


def test_decoded_images_encode_again():
    heif = tessellix.open(tessellix.encode(gradient(64, 48, 3), quality=90))
    assert tessellix.open(tessellix.encode(heif[0])).size == (64, 48)


def test_the_peers_reader_reads_what_is_written(tmp_path):
    if shutil.which("heif-convert") is None:
        pytest.skip("heif-convert is not installed")
    pictures = [PILImage.fromarray(gradient(96, 64, 4)), PILImage.fromarray(gradient(40, 30, 1)[:, :, 0])]
    pictures[0].save(tmp_path / "two.heic", save_all=True, append_images=pictures[1:], thumbnails=[32])
    result = subprocess.run(["heif-convert", str(tmp_path / "two.heic"), str(tmp_path / "two.png")],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    written = sorted(path.name for path in tmp_path.glob("two*.png"))
    assert len(written) == 2, written


@pytest.mark.parametrize("call, error", [
    (lambda: tessellix.encode(numpy.zeros((4, 4, 3), numpy.float32)), ValueError),
    (lambda: tessellix.encode(gradient(16, 16), quality=101), ValueError),
    (lambda: tessellix.encode(gradient(16, 16), chroma=411), ValueError),
    (lambda: tessellix.encode(gradient(16, 16), save_all=True, primary_index=3), ValueError),
    (lambda: tessellix.encode(numpy.zeros((4, 4, 5), numpy.uint8)), tessellix.Error),
    (lambda: tessellix.encode(12), TypeError),
    (lambda: tessellix.encode("no such picture.jpg"), tessellix.Error),
    (lambda: tessellix.encode(str(FIXTURES / "heif" / "photo.heic"), exif=b"II*\0"), ValueError),
])
def test_what_cannot_be_coded_is_refused(call, error):
    with pytest.raises(error):
        call()


def test_losses_come_as_tessellix_warnings_not_text_on_standard_error(tmp_path, capfd):
    """A loss the caller did not ask for is a warning Python's filters govern (one message each,
    naming the picture), and the file is written all the same; nothing is printed."""
    deep = (numpy.arange(32 * 16 * 3, dtype=numpy.uint32) * 997 % 65536).astype(numpy.uint16).reshape(16, 32, 3)
    with pytest.warns(tessellix.TessellixWarning) as told:
        data = tessellix.encode(deep, lossless=True)
    assert [str(w.message) for w in told] == [
        "picture 1: its 16-bit samples are rounded to 12 bits; the rounded samples are kept without loss"]
    assert told[0].filename == __file__
    with pytest.warns(tessellix.TessellixWarning, match="^picture 1: chroma 420 halves the colour planes"):
        PILImage.fromarray(gradient(32, 16)).save(tmp_path / "halved.heic", lossless=True, chroma=420)
    assert tessellix.open(data).size == (32, 16)
    # Decoding too: an image with alpha written as JPEG says that the alpha is left out.
    tessellix.encode(numpy.dstack([gradient(32, 16), numpy.full((16, 32, 1), 128, numpy.uint8)]),
                     tmp_path / "alpha.heic")
    with pytest.warns(tessellix.TessellixWarning, match="alpha.heic: JPEG cannot hold an alpha channel"):
        tessellix.open(tmp_path / "alpha.heic").save(tmp_path / "alpha.jpg")
    assert (tmp_path / "alpha.jpg").stat().st_size > 0
    assert capfd.readouterr().err == ""
    # Python's filters decide: "error" makes each one an exception.
    with warnings.catch_warnings():
        warnings.simplefilter("error", tessellix.TessellixWarning)
        with pytest.raises(tessellix.TessellixWarning, match="rounded to 12 bits"):
            tessellix.encode(deep, lossless=True)


@pytest.mark.parametrize("apple", [False, True])
def test_an_ultra_hdr_jpeg_keeps_its_gain_map_as_the_tool_does(tmp_path, tool, apple):
    ultra = tmp_path / "photo.jpg"
    assert run_tool(tool, "decode", "-q", FIXTURES / "heif" / "photo.heic", ultra).returncode == 0
    extra = ["--apple-gainmap"] if apple else []
    assert run_tool(tool, "encode", ultra, tmp_path / "tool.heic", "--jobs", "1", *extra).returncode == 0
    tessellix.encode(ultra, tmp_path / "python.heic", threads=1, apple_gainmap=apple)
    # The same library call: the same file, byte for byte.
    assert (tmp_path / "python.heic").read_bytes() == (tmp_path / "tool.heic").read_bytes()
    assert tessellix.encode(str(ultra), threads=1, apple_gainmap=apple) == (tmp_path / "tool.heic").read_bytes()
    described = json.loads(run_tool(tool, "info", "--json", tmp_path / "python.heic").stdout)
    gain_map = described["images"][0]["gain_map"]
    assert gain_map["kind"] == "ISO 21496-1" and gain_map["tmap"]
    assert gain_map["channels"][0]["gain_map_max"] == pytest.approx(2.0, abs=1e-6)
    auxiliary = [a["auxiliary_type"] for a in described["images"][0]["auxiliary_images"]]
    assert ("urn:com:apple:photo:2020:aux:hdrgainmap" in auxiliary) == apple
