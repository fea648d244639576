"""A Pillow image plug-in: PIL.Image.open reads HEIC/HEIF through Tessellix (register())."""

import numpy
from PIL import Image as PILImage
from PIL import ImageFile

import tessellix

# The major brands of HEVC-coded HEIF files and of the generic image brands they are written with.
_BRANDS = {b"heic", b"heix", b"heim", b"heis", b"hevc", b"hevx", b"hevm", b"hevs", b"mif1", b"msf1", b"mif2"}


def _accept(prefix):
    return len(prefix) >= 12 and prefix[4:8] == b"ftyp" and prefix[8:12] in _BRANDS


def _to_pillow_samples(pixels):
    """Pillow has no 16-bit colour modes: deeper pictures are rounded to 8 bits."""
    if pixels.dtype == numpy.uint16:
        pixels = ((pixels.astype(numpy.uint32) * 255 + 32767) // 65535).astype(numpy.uint8)
    return pixels[:, :, 0] if pixels.shape[2] == 1 else pixels


def to_pillow(image):
    """A tessellix.Image as a PIL.Image.Image."""
    return PILImage.fromarray(_to_pillow_samples(image.to_numpy()), image.mode)


class TessellixImageFile(ImageFile.ImageFile):
    format = "HEIF"
    format_description = "HEIF/HEIC image (Tessellix)"

    def _open(self):
        name = getattr(self.fp, "name", None)
        heif = tessellix.open(self.fp.read(), name=name if isinstance(name, str) else None)
        # Frame 0 is the primary image, then the file's other top-level images in file order.
        self._frames = [heif.primary] + [image for image in heif.images if image.id != heif.primary.id]
        self.n_frames = len(self._frames)
        self.is_animated = False
        self._frame = 0
        self._select(heif.primary)

    def _select(self, image):
        self._tessellix = image
        self._size = image.size
        self.mode = image.mode
        self.info = {}
        metadata = image.metadata
        if metadata["exif"]:
            # As Pillow's JPEG reader gives it: behind the APP1 identifier.
            self.info["exif"] = b"Exif\x00\x00" + metadata["exif"]
        if metadata["icc"]:
            self.info["icc_profile"] = metadata["icc"]
        if metadata["xmp"]:
            self.info["xmp"] = metadata["xmp"]
        self.info["thumbnails"] = [_Thumbnail(thumbnail) for thumbnail in self._tessellix.thumbnails]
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

    def load(self):
        if not self._decoded:
            self.im = to_pillow(self._tessellix).im
            self._decoded = True
        return PILImage.Image.load(self)


class _Thumbnail:
    """A thumbnail of the picture, decoded when asked: .size, .mode, .to_pillow()."""

    def __init__(self, image):
        self.image = image
        self.size = image.size
        self.mode = image.mode

    def to_pillow(self):
        return to_pillow(self.image)


def register():
    PILImage.register_open(TessellixImageFile.format, TessellixImageFile, _accept)
    PILImage.register_extensions(TessellixImageFile.format, [".heic", ".heif", ".hif"])
    PILImage.register_mime(TessellixImageFile.format, "image/heif")
