"""Tessellix's HEIF/HEIC decoder and encoder for Python.

    import tessellix
    heif = tessellix.open("photo.heic")       # a path, the file's bytes, or a file object
    heif.size, heif.mode, heif.info           # of the primary image; heif[i] is the i-th in file order
    pixels = heif.to_numpy()                  # H x W x C, uint8 (uint16 for deeper pictures)
    heif.gain_map                             # an HDR photo's gain map (picture and numbers), or None
    hdr = heif.to_numpy(hdr=True)             # float32 linear light, SDR white 1.0 (hdr="pq": uint16 PQ)
    tessellix.encode(pixels, "copy.heic", quality=80)
    tessellix.register_pillow()               # PIL.Image.open and Image.save read and write HEIF

Failures raise tessellix.Error (an OSError, and a RuntimeError as before) with the tool's one-line
message, "FILE: what went wrong". A loss that was not asked for (samples rounded to fewer bits,
alpha left out of a JPEG) is a tessellix.TessellixWarning, one message each; nothing is printed.
"""

import copy
import os

import numpy

from ._tessellix import Error, File
from . import _mime
from ._mime import get_file_mimetype, is_supported
from ._warnings import TessellixWarning, warn_all
from ._write import encode

__all__ = ["Error", "HeifFile", "TessellixWarning", "Image", "encode", "get_file_mimetype", "is_supported", "open", "register_pillow"]

# The orientation an EXIF block says (IFD0 tag 0x0112), read without decoding anything else.
_ORIENTATION_TAG = 0x0112


def _exif_orientation(exif):
    """1 to 8 from an 'Exif\\0\\0'-prefixed block; None when it has none."""
    tiff = exif[6:]
    if len(tiff) < 8 or tiff[:2] not in (b"II", b"MM"):
        return None
    order = "little" if tiff[:2] == b"II" else "big"
    at = int.from_bytes(tiff[4:8], order)
    if at + 2 > len(tiff):
        return None
    for index in range(int.from_bytes(tiff[at:at + 2], order)):
        entry = at + 2 + 12 * index
        if entry + 12 > len(tiff):
            return None
        if int.from_bytes(tiff[entry:entry + 2], order) == _ORIENTATION_TAG:
            value = int.from_bytes(tiff[entry + 8:entry + 10], order)
            return value if 1 <= value <= 8 else None
    return None


# (monochrome, alpha, deep): the mode of the samples to_numpy gives by default.
_MODES = {(False, False, False): "RGB", (False, True, False): "RGBA", (True, False, False): "L",
          (True, True, False): "LA", (False, False, True): "RGB;16", (False, True, True): "RGBA;16",
          (True, False, True): "I;16", (True, True, True): "LA;16"}
# What to_numpy(mode=...) takes: (channel order, 16-bit samples). BGR orders the colour channels as
# OpenCV does; ";16" asks for 16-bit samples of an 8-bit picture too (scaled, 255 -> 65535).
_WANTED_MODES = {"RGB": ("RGB", False), "RGBA": ("RGBA", False), "BGR": ("BGR", False), "BGRA": ("BGRA", False),
                 "L": ("L", False), "LA": ("LA", False), "RGB;16": ("RGB", True), "RGBA;16": ("RGBA", True),
                 "BGR;16": ("BGR", True), "BGRA;16": ("BGRA", True), "L;16": ("L", True), "I;16": ("L", True),
                 "LA;16": ("LA", True)}


def _to_8_bits(samples):
    return ((samples.astype(numpy.uint32) * 255 + 32767) // 65535).astype(numpy.uint8)


def _to_16_bits(samples):
    return samples.astype(numpy.uint16) * 257


def _unscaled(samples, bit_depth):
    """16-bit samples (full scale 65535) as the coded values of `bit_depth` bits (10-bit: 0 to 1023)."""
    top = (1 << bit_depth) - 1
    return ((samples.astype(numpy.uint32) * top + 32767) // 65535).astype(numpy.uint16)


class Image:
    """One image of a HEIF file (or its thumbnail, or an auxiliary image), as it is meant to be seen.

    `info` is a plain dict (it pickles and copies): "primary", "bit_depth", "chroma", "exif", "xmp",
    "icc_profile" or "nclx_profile", "thumbnails" (their longer sides), "depth_images" (their
    item ids), "aux" ({URN: [item ids]}), "tiling", "original_orientation", and for an HDR photo
    "gain_map" (its GainMap's metadata)."""

    def __init__(self, file, info, kind="image"):
        self._file = file
        self._info = info
        self._kind = kind
        self.id = info["id"]
        self.primary = info["primary"] and kind == "image"
        self.size = (info["width"], info["height"])
        self.bit_depth = info["bit_depth"]
        self.has_alpha = info["has_alpha"]
        self.chroma = info["chroma"]
        self.decodable = info["decodable"]
        self.mode = _MODES[(info["monochrome"], info["has_alpha"], info["bit_depth"] > 8)]
        self._metadata = None
        self._plain_info = None
        self._gain_map = False  # not looked for yet

    @property
    def _shown(self):
        """The image whose pixels this one shows: a gain-mapped 'tmap' image's base image."""
        if not self.decodable and self._info["base"]:
            return Image(self._file, self._file.describe(self._info["base"]), self._kind)
        return self

    def _check_decodable(self):
        if not self.decodable and not self._info["base"]:
            raise Error(f"{self._file.name}: {self._info['problem']}")

    @property
    def metadata(self):
        """{"exif": bytes, "xmp": bytes, "icc": bytes, "warnings": [str]}: empty bytes when absent.
        EXIF comes behind its 'Exif\\0\\0' identifier, as Pillow gives and takes it; its orientation
        says 1 where the file's own rotation or mirroring turns the pixels."""
        if self._metadata is None:
            self._check_decodable()
            self._metadata = self._file.metadata(self._shown.id)
        return self._metadata

    @property
    def info(self):
        if self._plain_info is None:
            self._plain_info = self._make_info()
        return self._plain_info

    def _make_info(self):
        info = {"primary": self.primary, "bit_depth": self.bit_depth, "chroma": self.chroma}
        if not self.decodable and not self._info["base"]:
            return info
        metadata = self.metadata
        if metadata["exif"]:
            info["exif"] = metadata["exif"]
            as_coded = self._file.metadata(self._shown.id, transforms=False)["exif"]
            info["original_orientation"] = _exif_orientation(as_coded) or 1
        else:
            info["original_orientation"] = None
        if metadata["xmp"]:
            info["xmp"] = metadata["xmp"]
        colour = self._info["colour"]
        if metadata["icc"]:
            info["icc_profile"] = metadata["icc"]
        if colour["nclx"]:
            info["nclx_profile"] = {"color_primaries": colour["primaries"],
                                    "transfer_characteristics": colour["transfer"],
                                    "matrix_coefficients": colour["matrix"], "full_range_flag": colour["full_range"]}
        info["thumbnails"] = [max(thumbnail.size) for thumbnail in self.thumbnails]
        info["depth_images"] = [aux["id"] for aux in self._info["auxiliary"] if aux["name"] == "depth"]
        auxiliary = {}
        for aux in self._info["auxiliary"]:
            if aux["name"] not in ("alpha", "depth"):
                auxiliary.setdefault(aux["urn"], []).append(aux["id"])
        info["aux"] = auxiliary
        tiling = self._info["tiling"]
        if tiling["columns"]:
            info["tiling"] = dict(tiling)
        if self.gain_map is not None:
            info["gain_map"] = self.gain_map.metadata
        return info

    @property
    def gain_map(self):
        """The HDR gain map of a photo (tessellix.GainMap: its numbers and its picture), or None. A
        damaged gain map is None, with a tessellix.TessellixWarning saying what is wrong with it."""
        if self._gain_map is False:
            self._gain_map = None
            if self._kind == "image" and (self.decodable or self._info["base"]):
                numbers, passed_over = self._file.gain_map(self._shown.id)
                warn_all(f"{self._file.name}: {line}" for line in passed_over)
                if numbers is not None:
                    self._gain_map = GainMap(self._file, self._shown.id, numbers)
        return self._gain_map

    @property
    def thumbnails(self):
        """The thumbnails this decoder reads (HEVC ones; a JPEG thumbnail is passed over)."""
        thumbnails = []
        for id in self._info["thumbnails"]:
            described = self._file.describe(id)
            if described["decodable"]:
                thumbnails.append(Image(self._file, described, kind="thumbnail"))
        return thumbnails

    @property
    def depth_images(self):
        """The image's depth maps, as gray images."""
        return [self._auxiliary(aux["id"]) for aux in self._info["auxiliary"] if aux["name"] == "depth"]

    def aux(self, type):
        """The first auxiliary image of `type` ("alpha", "depth", "gainmap" or a URN), or None."""
        for aux in self._info["auxiliary"]:
            if type in (aux["name"], aux["urn"]):
                return self._auxiliary(aux["id"])
        return None

    def _auxiliary(self, id):
        described = dict(self._file.describe(id))
        described["has_alpha"] = False
        return Image(self._file, described, kind="auxiliary")

    def to_numpy(self, mode=None, unscaled=False, stride=None, transforms=True, threads=0, width=0, height=0,
                 exact=False, alpha=None, hdr=False, headroom=None, fill_damaged_tiles=False):
        """H x W x C samples (C 1 to 4), uint8, or uint16 for pictures deeper than 8 bits (scaled to
        16 bits, 1023 -> 65535, the samples of `tessellix decode`'s PNG; `unscaled` gives them as
        coded, 0 to 1023). `mode` asks for another layout: "RGB", "BGR", "RGBA", "BGRA", "L", "LA",
        each with ";16" for 16-bit samples (and "I;16"). With `stride` the rows lie that many bytes
        apart (the array is a view of a buffer of stride x H bytes). `width`, `height` scale it as
        the tool's --width, --height and --size do, keeping its shape (`exact`: both sides as given).
        `fill_damaged_tiles` shows the tiles of a grid whose data is damaged (a file cut short) mid
        grey instead of failing, as Pillow shows a truncated JPEG (ImageFile.LOAD_TRUNCATED_IMAGES).

        `hdr=True` renders the photo with its gain map: float32 RGB (or gray) in linear light, SDR
        white 1.0, in the photo's primaries; `hdr="pq"` gives the same as uint16 BT.2100 PQ codes
        with SDR white at 203 cd/m2, the samples of `tessellix decode --hdr`'s PNG. `headroom` is the
        display's, the ratio of its peak white to SDR white (above 1), as the tool's --headroom; by
        default the photo's full headroom. The alpha channel is left out. A photo without a gain
        map gives its SDR picture (1.0 at most); a gain map that cannot be used leaves it SDR, with
        a tessellix.TessellixWarning."""
        if hdr:
            return self._hdr(hdr, headroom, stride, transforms, threads, width, height, exact, mode, unscaled)
        if headroom is not None:
            raise ValueError("headroom is for an HDR rendering (hdr=True or hdr=\"pq\")")
        if not fill_damaged_tiles:
            self._check_decodable()
        if mode is not None and mode not in _WANTED_MODES:
            raise ValueError(f"mode takes {', '.join(_WANTED_MODES)}, not {mode!r}")
        order, deep = _WANTED_MODES[mode] if mode else (None, None)
        if alpha is None:
            alpha = order is None or order.endswith("A")
        decode = dict(transforms=transforms, alpha=alpha, threads=threads, width=width, height=height, exact=exact,
                      fill_damaged_tiles=fill_damaged_tiles)
        if self._kind == "auxiliary":
            decode["alpha"] = False
        pixels = self._file.decode(self._shown.id, **decode)
        if order is None and not unscaled and stride is None:
            return pixels  # the decoder's own memory, no copy
        if order is not None:
            pixels = self._arranged(pixels, order)
            if deep and pixels.dtype == numpy.uint8:
                pixels = _to_16_bits(pixels)
            elif not deep and pixels.dtype == numpy.uint16:
                pixels = _to_8_bits(pixels)
        if unscaled and pixels.dtype == numpy.uint16 and self.bit_depth > 8:
            pixels = _unscaled(pixels, self.bit_depth)
        if stride is None:
            return numpy.ascontiguousarray(pixels)
        return _with_stride(pixels, stride)

    def _hdr(self, hdr, headroom, stride, transforms, threads, width, height, exact, mode, unscaled):
        if hdr not in (True, "linear", "pq"):
            raise ValueError(f"hdr takes True (or \"linear\") or \"pq\", not {hdr!r}")
        if mode is not None or unscaled:
            raise ValueError("an HDR rendering comes as float32 (or PQ) RGB or gray: mode and unscaled do not apply")
        if self._kind != "image":
            raise ValueError("an HDR rendering is a photo's; its thumbnails and auxiliary images have none")
        self._check_decodable()
        pixels, passed_over = self._file.decode_hdr(
            self._shown.id, transfer="pq" if hdr == "pq" else "linear",
            headroom=0.0 if headroom is None else float(headroom), transforms=transforms, threads=threads,
            width=width, height=height, exact=exact)
        warn_all(f"{self._file.name}: {line}" for line in passed_over)
        return pixels if stride is None else _with_stride(pixels, stride)

    @staticmethod
    def _arranged(pixels, order):
        channels = pixels.shape[2]
        if order in ("L", "LA"):
            if channels >= 3:
                raise ValueError("a colour image gives no gray samples; convert it with Pillow")
            return pixels[:, :, :1] if order == "L" else (pixels if channels == 2 else _with_opaque(pixels))
        if channels <= 2:
            pixels = numpy.concatenate([pixels[:, :, :1]] * 3 + ([pixels[:, :, 1:]] if channels == 2 else []), axis=2)
        if order.endswith("A") and pixels.shape[2] == 3:
            pixels = _with_opaque(pixels)
        elif not order.endswith("A"):
            pixels = pixels[:, :, :3]
        if order.startswith("BGR"):
            pixels = pixels[:, :, [2, 1, 0] + ([3] if order.endswith("A") else [])]
        return pixels

    def __array__(self, dtype=None):
        pixels = self.to_numpy()
        return pixels if dtype is None else pixels.astype(dtype)

    @property
    def stride(self):
        """Bytes from one row of `data` to the next (rows packed)."""
        height, width, channels = self.to_numpy().shape
        return width * channels * (2 if self.mode.endswith(";16") else 1)

    @property
    def data(self):
        """The samples of to_numpy() as bytes, rows `stride` apart."""
        return self.to_numpy().tobytes()

    def to_pillow(self):
        """A PIL.Image.Image of the picture (8-bit samples; a deeper gray picture as I;16)."""
        from . import pillow

        return pillow.to_pillow(self)

    def to_yuv(self, threads=0):
        """The planes as coded: {"width", "height", "bit_depth", "full_range", "planes": [bytes]}."""
        self._check_decodable()
        return self._file.decode_yuv(self._shown.id, threads=threads)

    def save(self, path, format=None, quality=90, **options):
        """Writes the image as `tessellix decode` does (PNG, JPEG or Y4M by suffix or format)."""
        self._check_decodable()
        format = format or os.path.splitext(str(path))[1].lstrip(".").lower()
        warn_all(self._file.write(str(path), format, self._shown.id, quality=quality, **options))

    def __repr__(self):
        return f"<tessellix.Image {self.id} {self.size[0]}x{self.size[1]} {self.mode}>"


class GainMap:
    """An HDR photo's gain map, whatever wrote it (kind "Apple", "ISO" or "Samsung"), in the form of
    ISO 21496-1 (Adobe's and Android's Ultra HDR share it). For a gain map sample g (0 to 1), in
    linear light with SDR white 1:

        log2 gain = gain_map_min + (gain_map_max - gain_map_min) * g ** (1 / gamma)
        hdr = (sdr + base_offset) * 2 ** (log2 gain * weight) - alternate_offset

    where weight is 0 on a display of base_hdr_headroom and 1 from alternate_hdr_headroom on (both
    log2 of the ratio of peak white to SDR white). The per-channel numbers are tuples of one value
    (for red, green and blue alike) or three. Apple's gain maps come converted: gamma 1, offsets 0
    and the picture's samples remapped, so the formula holds for every kind. `metadata` is the same
    as a plain dict (Pillow's info["gain_map"]); `headroom` is the full headroom as a ratio."""

    _FIELDS = ("kind", "item", "tone_map_item", "base_hdr_headroom", "alternate_hdr_headroom", "headroom",
               "use_base_colour_space", "gain_map_min", "gain_map_max", "gamma", "base_offset",
               "alternate_offset", "apple_headroom", "source", "summary")

    def __init__(self, file, photo, numbers):
        self._file = file
        self._photo = photo
        self.metadata = dict(numbers)
        for name in self._FIELDS:
            setattr(self, name, numbers[name])

    def to_numpy(self, transforms=True, threads=0, width=0, height=0, exact=False):
        """The gain map picture, H x W x 1 uint8, at its own resolution, turned, mirrored and cropped
        as the photo is; `width`, `height` and `exact` are those of the photo (as Image.to_numpy
        takes them), and the gain map is scaled as much as they scale the photo."""
        return self._file.decode_gain_map(self._photo, transforms=transforms, threads=threads, width=width,
                                          height=height, exact=exact)

    def __array__(self, dtype=None):
        pixels = self.to_numpy()
        return pixels if dtype is None else pixels.astype(dtype)

    def to_pillow(self):
        """The gain map picture as a PIL.Image.Image of mode "L"."""
        from PIL import Image as PILImage

        return PILImage.fromarray(numpy.ascontiguousarray(self.to_numpy()[:, :, 0]), "L")

    def __repr__(self):
        return f"<tessellix.GainMap {self.summary}>"


def _with_opaque(pixels):
    opaque = numpy.full(pixels.shape[:2] + (1,), 65535 if pixels.dtype == numpy.uint16 else 255, pixels.dtype)
    return numpy.concatenate([pixels, opaque], axis=2)


def _with_stride(pixels, stride):
    height, width, channels = pixels.shape
    row = width * channels * pixels.itemsize
    if stride < row:
        raise ValueError(f"a stride of {stride} bytes cannot hold rows of {row} bytes")
    buffer = numpy.zeros(stride * height, numpy.uint8)
    view = numpy.ndarray(pixels.shape, pixels.dtype, buffer, 0, (stride, channels * pixels.itemsize, pixels.itemsize))
    view[...] = pixels
    return view


class HeifFile:
    """An opened file: its top-level images in file order (`primary_index` is the primary one's).
    Attributes that it does not have are the primary image's (heif.size, heif.to_numpy())."""

    def __init__(self, file, mimetype="image/heif"):
        self._file = file
        self.name = file.name
        self.images = [Image(file, file.describe(id)) for id in file.image_ids()]
        primary = [index for index, image in enumerate(self.images) if image.primary]
        if primary:
            self.primary_index = primary[0]
            self.primary = self.images[self.primary_index]
        else:  # a primary image that is not top-level (hidden, say) is still the file's picture
            self.primary_index = 0
            self.primary = Image(file, file.describe(file.primary_id))
        self.mimetype = mimetype

    def __getattr__(self, name):
        # Only for the primary image's public attributes: copy and pickle look up special names on
        # an object whose __init__ has not run, which must fail rather than recurse.
        if name.startswith("_") or "primary" not in self.__dict__:
            raise AttributeError(name)
        return getattr(self.primary, name)

    def __deepcopy__(self, memo):
        # The native file is read-only and safe across threads: copies share it.
        return copy.copy(self)

    def __iter__(self):
        return iter(self.images)

    def __len__(self):
        return len(self.images)

    def __getitem__(self, index):
        return self.images[index]

    def __repr__(self):
        return f"<tessellix.HeifFile {self.name!r} {len(self.images)} images, primary {self.primary_index}>"


def _opened(source, name, limits):
    """The native file, and the first bytes its type is told by."""
    if isinstance(source, (bytes, bytearray, memoryview)):
        data = bytes(source)
        return File.from_bytes(data, name or "<memory>", **limits), data[:256]
    if hasattr(source, "read"):
        label = name or getattr(source, "name", None)
        data = source.read()
        return File.from_bytes(data, label if isinstance(label, str) else "<file object>", **limits), data[:256]
    path = os.fspath(source)
    return File.open(path, **limits), _mime._head(path)


def open(source, name=None, **limits):
    """A path (str or os.PathLike), the file's bytes, or a file object read from where it stands
    (`name` is what messages call bytes and file objects). `limits`: max_pixels,
    max_tiles_per_grid, max_items, max_metadata_bytes, max_associations_per_item, max_box_depth,
    max_input_bytes, as the tool's --max-*."""
    file, head = _opened(source, name, limits)
    return HeifFile(file, _mime.mimetype_of(head))


def register_pillow(convert_hdr_to_8bit=True):
    """Lets PIL.Image.open read HEIC/HEIF files through Tessellix, and Image.save write them.
    Pictures deeper than 8 bits come to Pillow as 8-bit samples; with `convert_hdr_to_8bit` false,
    a deeper gray picture comes as I;16 (Pillow 9.4 has no 16-bit colour modes: for 16-bit colour
    samples use tessellix.open(...).to_numpy())."""
    from . import pillow

    pillow.register(convert_hdr_to_8bit=convert_hdr_to_8bit)
