"""Tessellix's HEIF/HEIC decoder for Python.

    import tessellix
    image = tessellix.open("photo.heic")      # a path, or the file's bytes
    image.size, image.mode, image.metadata   # (width, height), "RGB"/"RGBA"/"L"/"LA", exif/xmp/icc
    pixels = image.to_numpy()                 # H x W x C, uint8 (uint16 for deeper pictures)
    tessellix.register_pillow()               # PIL.Image.open reads HEIC/HEIF through Tessellix

Failures raise tessellix.Error with the tool's one-line message, "FILE: what went wrong".
"""

import os

from ._tessellix import Error, File

__all__ = ["Error", "HeifFile", "Image", "open", "register_pillow"]

_MODES = {(False, False): "RGB", (False, True): "RGBA", (True, False): "L", (True, True): "LA"}


class Image:
    """One image of a HEIF file (or its thumbnail), as it is meant to be seen."""

    def __init__(self, file, info, thumbnail=False):
        self._file = file
        self._info = info
        self._thumbnail = thumbnail
        self.id = info["id"]
        self.primary = info["primary"] and not thumbnail
        self.size = (info["width"], info["height"])
        self.bit_depth = info["bit_depth"]
        self.has_alpha = info["has_alpha"]
        self.mode = _MODES[(info["monochrome"], info["has_alpha"])]
        self._metadata = None

    @property
    def metadata(self):
        """{"exif": bytes, "xmp": bytes, "icc": bytes, "warnings": [str]}: empty bytes when absent. The
        EXIF orientation says 1, as the pixels come turned already."""
        if self._metadata is None:
            self._metadata = self._file.metadata(self.id)
        return self._metadata

    @property
    def thumbnails(self):
        """The thumbnails this decoder reads (HEVC ones; a JPEG thumbnail is passed over)."""
        thumbnails = []
        for id in self._info["thumbnails"]:
            try:
                thumbnails.append(Image(self._file, self._file.describe(id), thumbnail=True))
            except Error:
                pass
        return thumbnails

    def to_numpy(self, transforms=True, alpha=True, threads=0, width=0, height=0, exact=False):
        """H x W x C samples (C 1 to 4), uint8, or uint16 for pictures deeper than 8 bits: the pixels
        of `tessellix decode`'s PNG. The array holds the decoder's own memory (no copy). `width`,
        `height` scale it as the tool's --width, --height and --size do, keeping its shape (`exact`:
        both sides as given)."""
        return self._file.decode(self.id, thumbnail=False, transforms=transforms, alpha=alpha, threads=threads,
                                 width=width, height=height, exact=exact)

    def to_yuv(self, threads=0):
        """The planes as coded: {"width", "height", "bit_depth", "full_range", "planes": [bytes]}."""
        return self._file.decode_yuv(self.id, threads=threads)

    def save(self, path, format=None, quality=90, **options):
        """Writes the image as `tessellix decode` does (PNG, JPEG or Y4M by suffix or format)."""
        format = format or os.path.splitext(str(path))[1].lstrip(".").lower()
        self._file.write(str(path), format, self.id, quality=quality, **options)

    def __repr__(self):
        return f"<tessellix.Image {self.id} {self.size[0]}x{self.size[1]} {self.mode}>"


class HeifFile:
    """An opened file: its top-level images, the primary one first among equals."""

    def __init__(self, file):
        self._file = file
        self.name = file.name
        self.images = [Image(file, info) for info in file.images()]
        self.primary = next(image for image in self.images if image.primary) if any(
            image.primary for image in self.images) else Image(file, file.describe(file.primary_id))

    # The primary image's attributes, so that open(...).to_numpy() reads like Pillow.
    def __getattr__(self, name):
        return getattr(self.primary, name)

    def __iter__(self):
        return iter(self.images)

    def __len__(self):
        return len(self.images)


def open(source, name=None, **limits):
    """A path (str or os.PathLike), or the file's bytes (`name` is what messages call them).
    `limits`: max_pixels, max_tiles_per_grid, max_items, max_metadata_bytes, max_associations_per_item,
    max_box_depth, max_input_bytes, as the tool's --max-*."""
    if isinstance(source, (bytes, bytearray, memoryview)):
        return HeifFile(File.from_bytes(bytes(source), name or "<memory>", **limits))
    return HeifFile(File.open(os.fspath(source), **limits))


def register_pillow():
    """Lets PIL.Image.open read HEIC/HEIF files through Tessellix."""
    from . import pillow

    pillow.register()
