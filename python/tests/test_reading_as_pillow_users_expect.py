"""Reading HEIF through Pillow and the native module as Pillow's users expect: photos turned once,
Pillow's own exceptions, file-order frames with the primary marked, a plain info dict that pickles,
file objects, depth and auxiliary images, modes for deeper pictures, mimetypes."""

import copy
import io
import mimetypes
import pickle
import shutil
import subprocess

import numpy
import pytest
from PIL import Image as PILImage
from PIL import ImageFile, ImageOps, UnidentifiedImageError

import tessellix
from conftest import ROOT, TESTDATA, gradient, run_tool

tessellix.register_pillow()

ORIENTATION = 0x0112
MAKE = 0x010F


def shared(name):
    """A real file of the shared folder, or with "fixture:" one of the project's own (tests/data)."""
    if name.startswith("fixture:"):
        return ROOT / "tests" / "data" / "heif" / name[len("fixture:"):]
    path = TESTDATA / "heif" / name
    if not path.exists():
        pytest.skip(f"the shared test files are not there ({path})")
    return path


def exif_with_orientation(orientation):
    exif = PILImage.Exif()
    exif[ORIENTATION] = orientation
    exif[MAKE] = "Tessellix test"
    return exif.tobytes()


@pytest.fixture(scope="module")
def turned_photo(make_heif, tool, tmp_path_factory):
    """A portrait phone photo as phones write them: pixels coded sideways, 'irot' turning them, and
    EXIF Orientation 6 saying the same (64x48 coded, 48x64 shown)."""
    plain = make_heif("landscape", gradient(64, 48))
    folder = tmp_path_factory.mktemp("turned")
    (folder / "six.exif").write_bytes(exif_with_orientation(6))
    turned = folder / "portrait.heic"
    result = run_tool(tool, "edit", plain, turned, "--rotate", "90", "--set-exif", folder / "six.exif")
    assert result.returncode == 0, result.stderr
    return turned


@pytest.fixture(scope="module")
def small_photo(make_heif):
    return make_heif("small", gradient(96, 64), "--thumbnail", "32", "--quality", "90")


# --- orientation ---------------------------------------------------------------------------------

@pytest.mark.parametrize("source", ["own", "fixture:photo.heic", "yuv420_image_with_yuv400_gainmap.heic"])
def test_exif_transpose_leaves_a_turned_photo_as_it_comes(turned_photo, source):
    path = turned_photo if source == "own" else shared(source)
    with PILImage.open(path) as image:
        shown = image.size
        assert shown[0] < shown[1]  # portrait, turned by the file's own rotation
        assert image.getexif().get(ORIENTATION, 1) == 1
        assert image.info["original_orientation"] == 6
        assert ImageOps.exif_transpose(image).size == shown
    assert tessellix.open(path).metadata["exif"].startswith(b"Exif\x00\x00")


def test_exif_survives_saving_as_jpeg(turned_photo, tmp_path):
    with PILImage.open(turned_photo) as image:
        assert image.info["exif"].startswith(b"Exif\x00\x00")
        image.save(tmp_path / "copy.jpg", exif=image.info["exif"])
    with PILImage.open(tmp_path / "copy.jpg") as jpeg:
        assert jpeg.getexif()[MAKE] == "Tessellix test"
        assert jpeg.getexif()[ORIENTATION] == 1


# --- exceptions ----------------------------------------------------------------------------------

def damaged_files(small_photo):
    whole = small_photo.read_bytes()
    return {"empty": b"", "not a picture": b"plain text, no boxes at all", "header only": whole[:40],
            "cut in half": whole[:len(whole) // 2], "box sizes broken": whole[:36] + b"\xff" * 8 + whole[44:]}


@pytest.mark.parametrize("case", ["empty", "not a picture", "header only", "cut in half", "box sizes broken"])
def test_a_file_that_cannot_be_read_is_unidentified(small_photo, case):
    data = damaged_files(small_photo)[case]
    with pytest.raises(UnidentifiedImageError):
        PILImage.open(io.BytesIO(data))
    if case != "not a picture":
        with pytest.raises(OSError):
            tessellix.open(data).to_numpy()


@pytest.mark.parametrize("name", ["fixture:damaged_truncated.heic", "fixture:damaged_property_size.heic", "fixture:damaged_iloc_past_end.heic",
                                  "truncated.heic", "corrupted.heic"])
def test_damaged_files_are_unidentified(name):
    with pytest.raises(UnidentifiedImageError):
        PILImage.open(shared(name))
    with pytest.raises(tessellix.Error) as raised:
        tessellix.open(shared(name))
    assert isinstance(raised.value, OSError) and isinstance(raised.value, RuntimeError)
    assert str(raised.value).startswith(str(shared(name)) + ": ")


def test_load_truncated_images_opens_a_file_cut_in_its_coded_pictures(small_photo, monkeypatch):
    cut = small_photo.read_bytes()[:-20]
    with pytest.raises(UnidentifiedImageError):
        PILImage.open(io.BytesIO(cut))
    monkeypatch.setattr(ImageFile, "LOAD_TRUNCATED_IMAGES", True)
    with PILImage.open(io.BytesIO(cut)) as image:
        image.load()
        assert image.size == (96, 64)
    # Cut in its boxes rather than its pictures: nothing to show.
    with pytest.raises(UnidentifiedImageError):
        PILImage.open(io.BytesIO(small_photo.read_bytes()[:60]))


def test_load_truncated_images_shows_a_grids_whole_tiles_and_the_cut_ones_grey(monkeypatch):
    """photo.heic cut in the middle of its last tile but one (a 4 x 3 grid of 64 x 64 tiles, turned
    by its 'irot'): the whole tiles are the photo's, the tile that was cut is what the decoder
    makes of what is left, and the last tile, of which nothing is left, is mid grey, as Pillow's
    own JPEG reader shows what a truncated JPEG lacks."""
    cut = shared("fixture:damaged_truncated.heic")
    whole = tessellix.open(shared("fixture:photo.heic"))
    with pytest.raises(UnidentifiedImageError):
        PILImage.open(cut)
    monkeypatch.setattr(ImageFile, "LOAD_TRUNCATED_IMAGES", True)
    with PILImage.open(cut) as image:
        image.load()
        shown = numpy.asarray(image)
    assert shown.shape == (232, 176, 3)
    # As coded: tiles 11 (x 128-191) and 12 (x 192-231) of the last row (y 128-175) were cut.
    coded = tessellix.open(_completed_copy(cut)).to_numpy(transforms=False, fill_damaged_tiles=True)
    expected = whole.to_numpy(transforms=False)
    assert (coded[:128] == expected[:128]).all() and (coded[128:, :128] == expected[128:, :128]).all()
    assert (coded[128:, 192:] == 128).all()
    assert (coded[128:, 128:192] != expected[128:, 128:192]).any()
    # Pillow's image is that picture as the file shows it.
    assert (shown == tessellix.open(_completed_copy(cut)).to_numpy(fill_damaged_tiles=True)).all()
    # Asked for without it, the picture is refused as before, naming the tile.
    with pytest.raises(tessellix.Error, match="item 13"):
        tessellix.open(_completed_copy(cut)).to_numpy()


def _completed_copy(path):
    from tessellix import pillow

    return pillow._completed(path.read_bytes())


def test_load_truncated_images_reads_the_shared_truncated_file(monkeypatch):
    path = shared("truncated.heic")
    monkeypatch.setattr(ImageFile, "LOAD_TRUNCATED_IMAGES", True)
    with PILImage.open(path) as image:
        image.load()
        assert image.size == (16, 16)


def test_a_picture_that_cannot_be_decoded_fails_in_load_with_oserror(small_photo):
    data = bytearray(small_photo.read_bytes())
    start = data.rindex(b"mdat") + 4
    data[start:] = b"\x00" * (len(data) - start)  # the boxes stay whole, the coded picture is gone
    image = PILImage.open(io.BytesIO(bytes(data)))
    with pytest.raises(OSError):
        image.load()


# --- frames --------------------------------------------------------------------------------------

def test_the_tiles_of_a_grid_that_are_images_too_are_frames_after_it():
    with PILImage.open(shared("fixture:grid_2x2.heic")) as image:
        assert (image.n_frames, image.tell(), image.size, image.info["primary"]) == (5, 0, (96, 64), True)
        image.seek(3)
        assert image.size == (48, 32) and not image.info["primary"]


def test_frames_are_in_file_order_and_open_at_the_primary_image():
    with PILImage.open(shared("grid_960x640.heic")) as image:
        assert (image.n_frames, image.is_animated, image.tell()) == (5, True, 4)
        assert image.info["primary"] and image.size == (960, 640)
        image.seek(0)
        assert not image.info["primary"] and image.size == (480, 320)
        image.seek(4)
        assert image.info["primary"]
    heif = tessellix.open(shared("grid_960x640.heic"))
    assert heif.primary_index == 4 and [image.primary for image in heif] == [False] * 4 + [True]
    assert heif.size == heif[4].size == (960, 640)


def test_a_single_image_is_one_frame(small_photo):
    with PILImage.open(small_photo) as image:
        assert (image.n_frames, image.is_animated, image.tell(), image.info["primary"]) == (1, False, 0, True)


@pytest.mark.parametrize("name, size", [("fixture:gainmap_iso.heic", (96, 64)),
                                        ("yuv420_image_with_yuv400_gainmap.heic", (3024, 4032))])
def test_a_file_with_a_gain_map_image_opens_every_frame(name, size):
    """The 'tmap' image (the picture with its gain map applied) shows its base image's pixels."""
    with PILImage.open(shared(name)) as image:
        assert image.n_frames == 2
        for frame in range(image.n_frames):
            image.seek(frame)
            image.load()
            assert image.size == size


# --- info ----------------------------------------------------------------------------------------

INFO = [("own", {"bit_depth": 8, "chroma": 420, "thumbnails": [32], "depth_images": [], "aux": {}}),
        ("fixture:photo.heic", {"original_orientation": 6, "thumbnails": [58], "depth_images": [17],
                                "aux": {"urn:com:apple:photo:2020:aux:hdrgainmap": [18]},
                                "tiling": {"columns": 4, "rows": 3, "tile_width": 64, "tile_height": 64}}),
        ("fixture:slices_10bit.heic", {"bit_depth": 10, "thumbnails": [16, 32]}),
        ("fixture:mono.heic", {"chroma": 400, "original_orientation": 1}),
        ("pug.heic", {"bit_depth": 8, "chroma": 420, "depth_images": [54],
                      "tiling": {"columns": 8, "rows": 6, "tile_width": 512, "tile_height": 512}}),
        ("Sony.HIF", {"bit_depth": 10, "thumbnails": [1616, 320, 160], "original_orientation": 1}),
        ("zPug_3.heic", {"chroma": 400, "thumbnails": [32]}),
        ("L_exif_xmp_iptc.heic", {"chroma": 400})]


@pytest.mark.parametrize("source, expected", INFO, ids=[source for source, _ in INFO])
def test_info_describes_the_image_in_plain_values(small_photo, source, expected):
    path = small_photo if source == "own" else shared(source)
    with PILImage.open(path) as image:
        info = image.info
    for key in ("primary", "bit_depth", "chroma", "thumbnails", "depth_images", "aux", "original_orientation"):
        assert key in info, key
    for key, value in expected.items():
        assert info[key] == value, key
    if "nclx_profile" in info:
        assert set(info["nclx_profile"]) == {"color_primaries", "transfer_characteristics", "matrix_coefficients",
                                             "full_range_flag"}
    assert pickle.loads(pickle.dumps(info)) == info


@pytest.mark.parametrize("source", ["own", "fixture:photo.heic", "zPug_3.heic"])
def test_images_pickle_and_deepcopy(small_photo, source):
    path = small_photo if source == "own" else shared(source)
    with PILImage.open(path) as image:
        assert image.info["thumbnails"]
        for derived in (image, image.copy(), image.convert("RGB")):
            restored = pickle.loads(pickle.dumps(derived))
            assert restored.tobytes() == derived.tobytes() and restored.info == derived.info
            assert copy.deepcopy(derived).tobytes() == derived.tobytes()


def test_copying_a_heif_file_shares_its_images(small_photo):
    heif = tessellix.open(small_photo)
    for copied in (copy.copy(heif), copy.deepcopy(heif)):
        assert copied.size == heif.size
        assert numpy.array_equal(copied.to_numpy(), heif.to_numpy())


@pytest.mark.parametrize("name", ["fixture:mono.heic", "L_exif_xmp_iptc.heic"])
def test_xmp_reads_as_pillow_reads_it(name):
    with PILImage.open(shared(name)) as image:
        assert b"x:xmpmeta" in image.info["xmp"]
        assert "xmpmeta" in image.getxmp()


def test_the_file_is_closed_once_loaded(small_photo):
    image = PILImage.open(small_photo)
    handle = image.fp
    image.load()
    assert handle.closed and image.fp is None
    image.close()


# --- sources -------------------------------------------------------------------------------------

def test_bytesio_and_file_objects_read_as_paths(small_photo):
    expected = tessellix.open(small_photo).to_numpy()
    data = small_photo.read_bytes()
    assert numpy.array_equal(tessellix.open(io.BytesIO(data)).to_numpy(), expected)
    with open(small_photo, "rb") as file:
        assert numpy.array_equal(tessellix.open(file).to_numpy(), expected)
    packed = io.BytesIO(b"prefix" + data)
    packed.seek(6)
    assert numpy.array_equal(tessellix.open(packed).to_numpy(), expected)
    with PILImage.open(io.BytesIO(data)) as image:
        assert numpy.array_equal(numpy.asarray(image), expected)


# --- depth and auxiliary images ------------------------------------------------------------------

def test_depth_and_auxiliary_images_of_the_fixture():
    heif = tessellix.open(shared("fixture:photo.heic"))
    [depth] = heif.depth_images
    assert depth.mode == "L" and heif.aux("depth").id == depth.id == heif.info["depth_images"][0]
    assert heif.aux("gainmap").size == (116, 88) and heif.aux("gainmap").to_numpy().shape == (88, 116, 1)
    assert tessellix.open(shared("fixture:alpha.heic")).aux("alpha").mode == "L"


def test_depth_and_auxiliary_images():
    heif = tessellix.open(shared("pug.heic"))
    [depth] = heif.depth_images
    assert depth.mode == "L" and depth.to_numpy().shape == (576, 768, 1)
    assert heif.aux("depth").id == depth.id
    gain_map = heif.aux("gainmap")
    assert gain_map.size == (2016, 1512) and heif.aux("urn:example:none") is None
    assert heif.aux("urn:com:apple:photo:2020:aux:hdrgainmap").id == gain_map.id
    assert heif.info["aux"] == {"urn:com:apple:photo:2020:aux:hdrgainmap": [gain_map.id]}
    assert tessellix.open(shared("with-alpha-512x512.heic")).aux("alpha").mode == "L"


# --- modes ---------------------------------------------------------------------------------------

@pytest.fixture(scope="module")
def deep_photos(make_heif):
    pixels = gradient(64, 48, 3, numpy.uint16)
    gray = gradient(64, 48, 1, numpy.uint16)
    return {8: (make_heif("rgb8", gradient(64, 48)), 255), 10: (make_heif("rgb10", pixels, "--depth", "10"), 1023),
            12: (make_heif("rgb12", pixels, "--depth", "12", "--chroma", "444"), 4095),
            "gray10": (make_heif("gray10", gray, "--depth", "10"), 1023)}


@pytest.mark.parametrize("name, depth", [("fixture:slices_10bit.heic", 10), ("fixture:yuv420_12bit.heic", 12)])
def test_deeper_fixtures_give_16_bit_samples(name, depth):
    image = tessellix.open(shared(name))
    assert image.mode == "RGB;16" and image.bit_depth == depth
    assert image.to_numpy().dtype == numpy.uint16 and image.to_numpy(unscaled=True).max() < (1 << depth)
    with PILImage.open(shared(name)) as pillow:
        assert pillow.mode == "RGB" and numpy.asarray(pillow).dtype == numpy.uint8


@pytest.mark.parametrize("depth", [8, 10, 12])
def test_modes_and_dtypes_follow_the_bit_depth(deep_photos, depth):
    path, top = deep_photos[depth]
    image = tessellix.open(path)
    assert image.bit_depth == depth and image.info["bit_depth"] == depth
    pixels = image.to_numpy()
    assert image.mode == ("RGB" if depth == 8 else "RGB;16")
    assert pixels.dtype == (numpy.uint8 if depth == 8 else numpy.uint16) and pixels.shape == (48, 64, 3)
    unscaled = image.to_numpy(unscaled=True)
    assert unscaled.max() <= top and abs(int(unscaled.max()) - top) <= top // 50
    bgr = image.to_numpy(mode="BGR")
    assert bgr.dtype == numpy.uint8 and numpy.array_equal(bgr, image.to_numpy(mode="RGB")[:, :, ::-1])
    assert image.to_numpy(mode="BGRA;16").shape == (48, 64, 4) and image.to_numpy(mode="RGBA")[0, 0, 3] == 255
    with PILImage.open(path) as pillow:
        assert pillow.mode == "RGB"
        eight = numpy.asarray(pillow).astype(int)
        assert numpy.abs(eight - image.to_numpy(mode="RGB").astype(int)).max() == 0


def test_deeper_gray_comes_to_pillow_as_i16_on_request(deep_photos):
    image = tessellix.open(deep_photos["gray10"][0])
    assert image.mode == "I;16"
    deep = tessellix.pillow.to_pillow(image, convert_hdr_to_8bit=False)
    assert deep.mode == "I;16"
    assert numpy.array_equal(numpy.asarray(deep), image.to_numpy()[:, :, 0])
    assert tessellix.pillow.to_pillow(image).mode == "L"


def test_rows_come_with_the_stride_asked_for(small_photo):
    image = tessellix.open(small_photo)
    pixels = image.to_numpy(stride=96 * 3 + 64)
    assert pixels.strides[0] == 96 * 3 + 64
    assert numpy.array_equal(pixels, image.to_numpy())
    with pytest.raises(ValueError):
        image.to_numpy(stride=10)
    assert image.stride == 96 * 3 and len(image.data) == image.stride * 64
    frame = PILImage.frombytes(image.mode, image.size, image.data, "raw", image.mode, image.stride)
    assert numpy.array_equal(numpy.asarray(frame), image.to_numpy())


# --- what a file is ------------------------------------------------------------------------------

def test_is_supported_and_mimetypes(small_photo, tmp_path):
    data = small_photo.read_bytes()
    for source in (small_photo, data, io.BytesIO(data)):
        assert tessellix.is_supported(source)
        assert tessellix.get_file_mimetype(source) == "image/heic"
    png = tmp_path / "a.png"
    PILImage.new("RGB", (4, 4)).save(png)
    for other in (b"", b"not a picture", png):
        assert not tessellix.is_supported(other) and tessellix.get_file_mimetype(other) == ""
    sequence = data[:8] + b"hevc" + data[12:]
    generic = data[:8] + b"mif1" + data[12:16] + b"mif1" * ((int.from_bytes(data[:4], "big") - 16) // 4) + \
        data[int.from_bytes(data[:4], "big"):]
    assert tessellix.get_file_mimetype(sequence) == "image/heic-sequence"
    assert tessellix.get_file_mimetype(generic) == "image/heif"
    assert tessellix.get_file_mimetype(data[:8] + b"avif" + data[12:]) == "image/avif"
    with PILImage.open(small_photo) as image:
        assert image.get_format_mimetype() == "image/heic"
    assert mimetypes.guess_type("a.heics")[0] == "image/heic-sequence"
    assert mimetypes.guess_type("a.heifs")[0] == "image/heif-sequence"
    assert {".heic", ".heif", ".hif", ".heics", ".heifs"} <= {
        suffix for suffix, format in PILImage.registered_extensions().items() if format == "HEIF"}


def test_avif_files_read_as_heif_ones(tmp_path):
    if shutil.which("avifenc") is None:
        pytest.skip("avifenc is not installed")
    PILImage.fromarray(gradient(64, 48)).save(tmp_path / "picture.png")
    result = subprocess.run(["avifenc", "--min", "10", "--max", "20", str(tmp_path / "picture.png"),
                             str(tmp_path / "picture.avif")], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    path = tmp_path / "picture.avif"
    assert tessellix.is_supported(path) and tessellix.get_file_mimetype(path) == "image/avif"
    with PILImage.open(path) as image:
        assert image.get_format_mimetype() == "image/avif" and image.size == (64, 48)
        assert largest_difference(image, gradient(64, 48)) <= 8


def largest_difference(a, b):
    return int(numpy.abs(numpy.asarray(a).astype(int) - numpy.asarray(b).astype(int)).max())
