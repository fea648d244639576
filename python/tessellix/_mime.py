"""What a file is, from its 'ftyp' box alone: is_supported() and get_file_mimetype()."""

import os

# Brands of HEVC-coded files and the generic image brands they are written with.
HEVC_BRANDS = {b"heic", b"heix", b"heim", b"heis", b"hevc", b"hevx", b"hevm", b"hevs"}
GENERIC_BRANDS = {b"mif1", b"msf1", b"mif2", b"miaf"}
AV1_BRANDS = {b"avif", b"avis"}
_SEQUENCE_BRANDS = {b"hevc", b"hevx", b"hevm", b"hevs", b"msf1"}


def _head(source, size=256):
    """The first bytes of a path, bytes or a file object (whose position is kept)."""
    if isinstance(source, (bytes, bytearray, memoryview)):
        return bytes(source[:size])
    if hasattr(source, "read"):
        at = source.tell() if hasattr(source, "tell") else None
        head = source.read(size)
        if at is not None:
            source.seek(at)
        return head
    try:
        with open(os.fspath(source), "rb") as file:
            return file.read(size)
    except OSError:
        return b""


def brands(head):
    """(major brand, [compatible brands]) of an 'ftyp' box at the start, or (None, [])."""
    if len(head) < 16 or head[4:8] != b"ftyp":
        return None, []
    size = min(int.from_bytes(head[:4], "big"), len(head))
    return head[8:12], [head[at:at + 4] for at in range(16, size - 3, 4)]


def mimetype_of(head):
    major, compatible = brands(head)
    if major is None:
        return ""
    every = [major] + compatible
    if major in (b"avif", b"avis"):
        return "image/avif" if major == b"avif" else "image/avif-sequence"
    if major in HEVC_BRANDS:
        return "image/heic-sequence" if major in _SEQUENCE_BRANDS else "image/heic"
    if major in GENERIC_BRANDS:
        if b"avif" in every:
            return "image/avif"
        if any(brand in HEVC_BRANDS for brand in every):
            return "image/heic-sequence" if major == b"msf1" else "image/heic"
        return "image/heif-sequence" if major == b"msf1" else "image/heif"
    return ""


def readable(head):
    """Whether the file says it holds images this decoder reads: HEVC- or AV1-coded HEIF (AVIF),
    or a generic image file."""
    major, compatible = brands(head)
    every = [major] + compatible
    if major is None:
        return False
    return any(brand in HEVC_BRANDS | AV1_BRANDS for brand in every) or major in GENERIC_BRANDS


def get_file_mimetype(source):
    """"image/heic", "image/heif", "image/heic-sequence", "image/avif", ... by the file's brands
    (a path, bytes or a file object); "" for a file that is not HEIF."""
    return mimetype_of(_head(source))


def is_supported(source):
    """Whether the file (a path, bytes or a file object) says it is a HEIF or AVIF file this module
    reads."""
    return readable(_head(source))
