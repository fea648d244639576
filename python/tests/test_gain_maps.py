"""HDR photos from Python: image.gain_map (the numbers in the ISO 21496-1 form and the picture),
to_numpy(hdr=True) in linear light and hdr="pq" as the tool's --hdr PNG, Pillow's info["gain_map"]."""

import pickle

import numpy
import pytest
from PIL import Image as PILImage

import tessellix
from conftest import pq_to_linear, read_png, run_tool, sample, samples

tessellix.register_pillow()

def _linear(samples):
    """8-bit sRGB samples in linear light."""
    signal = samples.astype(numpy.float64) / 255
    return numpy.where(signal <= 0.04045, signal / 12.92, ((signal + 0.055) / 1.055) ** 2.4)


# file: (kind, gain map item, 'tmap' item, log2 alternate headroom, Apple's linear headroom, source)
GAIN_MAPS = {
    "photo.heic": ("Apple", 18, None, 2.0, 4.0, "XMP"),
    "gainmap_iso.heic": ("ISO", 2, 3, 3.0, None, ""),
    "pug.heic": ("Apple", 52, None, 1.8, 3.482, "maker note, tag 33 alone"),
    "yuv420_image_with_yuv400_gainmap.heic": ("ISO", 63, 66, 1.69, None, ""),
    # 16320x12240: read for its numbers alone, no picture decoded.
    "200MP.heic": ("Samsung", 819, None, 2.3, None, "XMP"),
}


@pytest.mark.parametrize("name", samples(["photo.heic", "gainmap_iso.heic"],
                                         ["pug.heic", "yuv420_image_with_yuv400_gainmap.heic", "200MP.heic"]))
def test_gain_map_numbers_of_every_kind(name):
    kind, item, tone_map_item, alternate, apple, source = GAIN_MAPS[name]
    gain_map = tessellix.open(sample(name)).gain_map
    assert gain_map is not None
    assert (gain_map.kind, gain_map.item, gain_map.tone_map_item, gain_map.source) == (kind, item, tone_map_item,
                                                                                        source)
    assert gain_map.alternate_hdr_headroom == pytest.approx(alternate, abs=0.01)
    assert gain_map.headroom == pytest.approx(2 ** max(gain_map.alternate_hdr_headroom, gain_map.base_hdr_headroom))
    assert gain_map.apple_headroom == (None if apple is None else pytest.approx(apple, abs=0.01))
    channels = len(gain_map.gain_map_min)
    assert channels in (1, 3)
    for field in ("gain_map_max", "gamma", "base_offset", "alternate_offset"):
        assert len(getattr(gain_map, field)) == channels
    assert all(high > low for low, high in zip(gain_map.gain_map_min, gain_map.gain_map_max))
    # The same numbers as a plain dict, which pickles.
    assert gain_map.metadata["kind"] == kind
    assert pickle.loads(pickle.dumps(gain_map.metadata)) == gain_map.metadata


def test_the_tone_mapped_frame_is_the_photo_rendered_with_its_gain_map():
    heif = tessellix.open(sample("gainmap_iso.heic"))
    tone_mapped = next(image for image in heif if image.id == 3)  # the 'tmap' image
    assert tone_mapped.gain_map.tone_map_item == 3
    assert numpy.array_equal(tone_mapped.to_numpy(hdr=True), heif.primary.to_numpy(hdr=True))


def test_a_photo_without_one_has_none():
    image = tessellix.open(sample("single.heic"))
    assert image.gain_map is None
    assert "gain_map" not in image.info


def test_thumbnails_and_auxiliary_images_have_none():
    image = tessellix.open(sample("photo.heic"))
    assert image.thumbnails and image.thumbnails[0].gain_map is None
    assert image.depth_images[0].gain_map is None
    with pytest.raises(ValueError):
        image.thumbnails[0].to_numpy(hdr=True)


def test_the_picture_turns_and_scales_with_the_photo():
    image = tessellix.open(sample("photo.heic"))  # 232x176 as coded, held sideways (irot 270)
    assert image.size == (176, 232)
    gain_map = image.gain_map
    turned = gain_map.to_numpy()
    assert turned.shape == (116, 88, 1) and turned.dtype == numpy.uint8
    as_coded = gain_map.to_numpy(transforms=False)
    assert as_coded.shape == (88, 116, 1)
    assert numpy.array_equal(turned, numpy.rot90(as_coded, -1))
    assert numpy.array_equal(numpy.asarray(gain_map), turned)
    # The photo at half its size: the gain map at half its own.
    assert gain_map.to_numpy(width=88).shape == (58, 44, 1)
    picture = gain_map.to_pillow()
    assert (picture.mode, picture.size) == ("L", (88, 116))


@pytest.mark.parametrize("name, options", samples(
    [("photo.heic", {}), ("photo.heic", {"width": 100, "headroom": 2.5}), ("gainmap_iso.heic", {}),
     ("gainmap_iso.heic", {"headroom": 3})],
    [("pug.heic", {}), ("yuv420_image_with_yuv400_gainmap.heic", {"width": 600})]))
def test_pq_is_the_tools_hdr_png_and_linear_is_what_it_codes(tool, tmp_path, name, options):
    png = tmp_path / "hdr.png"
    arguments = [f"--{key}={value}" for key, value in options.items()]
    result = run_tool(tool, "decode", "--hdr", *arguments, sample(name), png)
    assert result.returncode == 0, result.stderr
    expected, chunks = read_png(png)
    assert chunks["cICP"][1] == 16  # PQ
    image = tessellix.open(sample(name))
    pq = image.to_numpy(hdr="pq", **options)
    assert pq.dtype == numpy.uint16
    assert numpy.array_equal(pq, expected)
    linear = image.to_numpy(hdr=True, **options)
    assert linear.dtype == numpy.float32 and linear.shape == pq.shape
    decoded = pq_to_linear(pq)
    assert numpy.allclose(linear, decoded, rtol=0.004, atol=1e-4)


def test_sdr_white_is_one_without_headroom_to_spare_and_at_least_one_with_it():
    image = tessellix.open(sample("gainmap_iso.heic"))
    assert numpy.allclose(image.to_numpy(hdr=True, headroom=1.0001), _linear(image.to_numpy()), rtol=0.001,
                          atol=1e-5)
    # A photo without a gain map renders its SDR picture.
    plain = tessellix.open(sample("single.heic"))
    white = plain.to_numpy(hdr=True)
    assert white.max() <= 1.0
    assert numpy.allclose(white, _linear(plain.to_numpy()), atol=1e-6)


@pytest.mark.parametrize("name", samples(["photo.heic", "gainmap_iso.heic"],
                                         ["yuv420_image_with_yuv400_gainmap.heic", "pug.heic"]))
def test_sdr_white_patches_stay_at_sdr_white_or_above_and_highlights_reach_the_headroom(name):
    image = tessellix.open(sample(name))
    size = {"width": 1500} if image.size[0] > 1500 else {}
    sdr = image.to_numpy(**size)
    linear = image.to_numpy(hdr=True, **size)
    # These gain maps hold no gain below 0 stops: nothing is darker than its SDR self.
    assert min(image.gain_map.gain_map_min) >= 0
    assert (linear >= 0.999 * _linear(sdr) - 1e-6).all()
    near_white = (sdr >= 250).all(axis=2)
    if near_white.any():
        assert linear[near_white].min() >= _linear(numpy.array(250)) * 0.999
    assert linear.max() <= image.gain_map.headroom * 1.05
    assert linear.max() > 1.2 * _linear(sdr).max()  # its highlights are HDR


def test_pillow_info_holds_the_numbers_beside_the_other_keys():
    with PILImage.open(sample("photo.heic")) as picture:
        info = picture.info
        assert info["gain_map"]["kind"] == "Apple"
        assert info["gain_map"] == picture.heif.gain_map.metadata
        for key in ("primary", "exif", "xmp", "thumbnails", "depth_images", "aux"):
            assert key in info
        assert "urn:com:apple:photo:2020:aux:hdrgainmap" in info["aux"]
        picture.load()
        assert pickle.loads(pickle.dumps(picture)).info["gain_map"] == info["gain_map"]
    with PILImage.open(sample("single.heic")) as picture:
        assert "gain_map" not in picture.info


def test_a_damaged_gain_map_is_none_and_the_rendering_sdr_with_a_warning():
    data = bytearray(sample("gainmap_iso.heic").read_bytes())
    # The 'tmap' item's maximum gain 3/1, gamma 1/1 and base offset 1/64: the gamma bent to 0.
    numbers = bytes([0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 64])
    at = data.find(numbers)
    assert at > 0
    data[at + 11] = 0
    image = tessellix.open(bytes(data), name="bent.heic")
    with pytest.warns(tessellix.TessellixWarning, match="the gamma is not above 0"):
        assert image.gain_map is None
    with pytest.warns(tessellix.TessellixWarning, match="the photo is rendered SDR"):
        linear = image.to_numpy(hdr=True)
    assert numpy.allclose(linear, _linear(image.to_numpy()), atol=1e-6)


@pytest.mark.parametrize("options, error", [
    ({"hdr": "log"}, ValueError), ({"hdr": True, "mode": "BGR"}, ValueError),
    ({"hdr": True, "unscaled": True}, ValueError), ({"headroom": 2}, ValueError),
    ({"hdr": True, "headroom": 0.5}, tessellix.Error), ({"hdr": "pq", "headroom": 1}, tessellix.Error)])
def test_options_that_do_not_go_together_are_refused(options, error):
    with pytest.raises(error):
        tessellix.open(sample("photo.heic")).to_numpy(**options)
