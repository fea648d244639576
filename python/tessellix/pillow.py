"""A Pillow plug-in: PIL.Image.open reads HEIC/HEIF through Tessellix and Image.save writes it
(register()).

The frames are the file's top-level images in file order; the file opens at its primary image
(info["primary"] is True there). An HDR photo's info["gain_map"] holds its gain map's numbers
(tessellix.GainMap.metadata); the picture Pillow gets is the SDR one, and image.heif.to_numpy(hdr=True)
renders the HDR one. Failures are Pillow's own: a file that cannot be read raises
PIL.UnidentifiedImageError from Image.open, a picture that cannot be decoded OSError from load().
"""

import numpy
from PIL import Image as PILImage
from PIL import ImageFile

import tessellix
from tessellix import _mime

_SUFFIXES = {".heic": "image/heic", ".heif": "image/heif", ".hif": "image/heif", ".heics": "image/heic-sequence",
             ".heifs": "image/heif-sequence", ".avif": "image/avif"}
_options = {"convert_hdr_to_8bit": True}


def _accept(prefix):
    return _mime.readable(prefix[:256]) if len(prefix) >= 16 else False


def _to_pillow_samples(pixels, deep_gray):
    if pixels.dtype == numpy.uint16 and not (deep_gray and pixels.shape[2] == 1):
        pixels = tessellix._to_8_bits(pixels)
    return pixels[:, :, 0] if pixels.shape[2] == 1 else pixels


def _pillow_mode(image, deep_gray):
    if image.mode == "I;16":
        return "I;16" if deep_gray else "L"
    return image.mode.split(";")[0]


def to_pillow(image, convert_hdr_to_8bit=True, fill_damaged_tiles=False):
    """A tessellix.Image as a PIL.Image.Image: 8-bit samples, or I;16 for a deeper gray picture
    unless `convert_hdr_to_8bit`; a grid's damaged tiles mid grey with `fill_damaged_tiles`."""
    deep_gray = not convert_hdr_to_8bit
    pixels = _to_pillow_samples(image.to_numpy(fill_damaged_tiles=fill_damaged_tiles), deep_gray)
    mode = _pillow_mode(image, deep_gray)
    if mode == "I;16":
        return PILImage.frombuffer("I;16", image.size, numpy.ascontiguousarray(pixels).tobytes(), "raw", "I;16", 0, 1)
    picture = PILImage.fromarray(pixels, mode)
    picture.info.update(image.info)
    return picture


def thumbnail(picture, min_box=0):
    """The smallest thumbnail of an image Image.open gave whose longer side is at least `min_box`,
    as a PIL image; the image itself when it has none."""
    image = getattr(picture, "heif", None)
    if image is None:
        return picture
    fitting = sorted((max(small.size), index) for index, small in enumerate(image.thumbnails)
                     if max(small.size) >= min_box)
    if not fitting:
        return picture
    return to_pillow(image.thumbnails[fitting[0][1]])


def _completed(data):
    """A file cut inside its last top-level box, 'mdat' (the coded pictures), with that box filled
    out with zero bytes to the size it declares; None for a file cut anywhere else, or one that
    would need more than it holds (a damaged size rather than a cut)."""
    at = 0
    while at + 8 <= len(data):
        size, header = int.from_bytes(data[at:at + 4], "big"), 8
        if size == 1 and at + 16 <= len(data):
            size, header = int.from_bytes(data[at + 8:at + 16], "big"), 16
        if size < header:
            return None
        if at + size > len(data):
            missing = at + size - len(data)
            if data[at + 4:at + 8] != b"mdat" or missing > len(data):
                return None
            return bytes(data) + b"\x00" * missing
        at += size
    return None


def _open_heif(fp, path):
    """The file Pillow hands over: read where it lies when Image.open gave a path, else its bytes.
    With ImageFile.LOAD_TRUNCATED_IMAGES, a file cut short in its coded pictures opens as far as it
    goes: the pictures whose bytes are all there decode, and load() shows a grid's tiles that were
    cut mid grey."""
    name = getattr(fp, "name", None)
    name = name if isinstance(name, str) else None
    try:
        return tessellix.open(path) if path else tessellix.open(fp.read(), name=name)
    except tessellix.Error:
        if not ImageFile.LOAD_TRUNCATED_IMAGES:
            raise
        if path:
            with open(path, "rb") as whole:
                data = whole.read()
        else:
            fp.seek(0)
            data = fp.read()
        completed = _completed(data)
        if completed is None:
            raise
        return tessellix.open(completed, name=path or name)


class TessellixImageFile(ImageFile.ImageFile):
    format = "HEIF"
    format_description = "HEIF/HEIC image (Tessellix)"
    _close_exclusive_fp_after_loading = False
    # An image unpickled or copied by Pillow holds its pixels already.
    _decoded = True

    def _open(self):
        # Image.open gives a file name when it opened the file itself: read where it lies.
        path = self.filename if isinstance(getattr(self, "filename", None), str) and self.filename else None
        try:
            heif = _open_heif(self.fp, path)
        except tessellix.Error as failure:
            # Pillow turns this into UnidentifiedImageError, as for any file its readers cannot read.
            raise SyntaxError(str(failure)) from failure
        self._heif = heif
        self._frames = heif.images or [heif.primary]
        self.n_frames = len(self._frames)
        self.is_animated = self.n_frames > 1
        self.custom_mimetype = heif.mimetype or None
        self._frame = heif.primary_index
        self._select(self._frames[self._frame])

    def _select(self, image):
        self.heif = image
        self._size = image.size
        self.mode = _pillow_mode(image, not _options["convert_hdr_to_8bit"])
        self.info = dict(image.info) if image.decodable or image._info["base"] else {"primary": image.primary}
        self.tile = []
        self._decoded = False

    def seek(self, frame):
        if not self._seek_check(frame):
            return
        self._frame = frame
        self.im = None
        self._select(self._frames[frame])

    def tell(self):
        return self._frame

    def getxmp(self):
        """The XMP packet as a dict, as Pillow's other readers give it ({} when there is none)."""
        # Writers pad the packet with NUL bytes, which no XML reader takes.
        return self._getxmp(self.info["xmp"].rstrip(b"\x00")) if "xmp" in self.info else {}

    def load(self):
        if not self._decoded:
            try:
                # A file cut short shows the tiles it holds, the rest mid grey, as Pillow's JPEG
                # reader shows a truncated JPEG.
                picture = to_pillow(self.heif, _options["convert_hdr_to_8bit"], ImageFile.LOAD_TRUNCATED_IMAGES)
            except tessellix.Error as failure:
                raise OSError(str(failure)) from failure
            self.im = picture.im
            self._decoded = True
            # The bytes are read: a file Image.open opened itself is closed now, as Pillow does.
            if self._exclusive_fp and self.fp:
                self.fp.close()
                self.fp = None
        return PILImage.Image.load(self)


def register(convert_hdr_to_8bit=True):
    _options["convert_hdr_to_8bit"] = convert_hdr_to_8bit
    import mimetypes

    from . import _write

    PILImage.register_open(TessellixImageFile.format, TessellixImageFile, _accept)
    PILImage.register_save(TessellixImageFile.format, _write.pillow_save)
    PILImage.register_save_all(TessellixImageFile.format, _write.pillow_save_all)
    PILImage.register_extensions(TessellixImageFile.format, list(_SUFFIXES))
    PILImage.register_mime(TessellixImageFile.format, "image/heic")
    for suffix, mimetype in _SUFFIXES.items():
        mimetypes.add_type(mimetype, suffix)
