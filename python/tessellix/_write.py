"""Writing HEIF: tessellix.encode() and Pillow's Image.save(..., format="HEIF") through the project's
encoder (the same coding as `tessellix encode`)."""

import numbers
import os

import numpy

from ._tessellix import encode as _encode
from ._tessellix import encode_picture_file as _encode_picture_file
from ._warnings import warn_all

_CHROMA = {"420": 420, "422": 422, "444": 444, "4:2:0": 420, "4:2:2": 422, "4:4:4": 444, 420: 420, 422: 422,
           444: 444}
# Pillow modes the encoder takes as they are, with the channel count of their samples.
_PLAIN_MODES = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4, "I;16": 1, "I;16L": 1, "I;16B": 1, "I;16N": 1}


def _pillow_pixels(image):
    """The samples of a PIL image: 8-bit gray or RGB(A), or 16-bit gray for the 16-bit modes."""
    if image.mode not in _PLAIN_MODES:
        if image.mode in ("I", "F"):
            # 32-bit integers and floats hold 16-bit gray at most in the files Pillow reads.
            samples = numpy.clip(numpy.asarray(image), 0, 65535).astype(numpy.uint16)
            return samples[:, :, None]
        transparent = image.mode in ("RGBa", "La", "PA") or "transparency" in image.info
        gray = image.mode == "1" or (image.mode == "P" and image.palette and image.palette.mode == "L")
        image = image.convert(("LA" if transparent else "L") if gray else ("RGBA" if transparent else "RGB"))
    samples = numpy.asarray(image)
    if samples.ndim == 2:
        samples = samples[:, :, None]
    if samples.dtype != numpy.uint8:
        samples = samples.astype(numpy.uint16)
    return samples


def _pixels(source):
    """H x W x C uint8 or uint16 samples of a numpy array, a PIL image or a tessellix.Image."""
    if isinstance(source, numpy.ndarray):
        samples = source if source.ndim == 3 else source[:, :, None]
        if samples.dtype not in (numpy.uint8, numpy.uint16):
            raise ValueError(f"pixels are uint8 or uint16 samples, not {samples.dtype}")
        return numpy.ascontiguousarray(samples)
    if hasattr(source, "to_numpy"):
        return numpy.ascontiguousarray(source.to_numpy())
    if hasattr(source, "mode") and hasattr(source, "size"):
        return numpy.ascontiguousarray(_pillow_pixels(source))
    raise TypeError(f"encode takes numpy arrays, PIL images or tessellix images, not {type(source).__name__}")


def _as_bytes(value):
    if value is None:
        return b""
    if hasattr(value, "tobytes"):  # PIL.Image.Exif
        return value.tobytes()
    return value.encode() if isinstance(value, str) else bytes(value)


def _own_info(source):
    info = getattr(source, "info", None)
    return info if isinstance(info, dict) else {}


def _picture(source, exif=None, xmp=None, icc_profile=None, thumbnails=None):
    """The native encoder's picture: samples, metadata (given, else the source's own), thumbnails."""
    pixels = _pixels(source)
    info = _own_info(source)
    metadata = getattr(source, "metadata", None) if not isinstance(source, numpy.ndarray) else None
    if exif is None:
        exif = info.get("exif") or (metadata or {}).get("exif")
    if xmp is None:
        xmp = info.get("xmp") or (metadata or {}).get("xmp")
    if icc_profile is None:
        icc_profile = info.get("icc_profile") or (metadata or {}).get("icc")
    if thumbnails is None:
        thumbnails = info.get("thumbnails", [])
    elif isinstance(thumbnails, (str, bytes)) or not hasattr(thumbnails, "__iter__") or not all(
            isinstance(side, numbers.Integral) and not isinstance(side, bool) and 16 <= side <= 4096
            for side in thumbnails):
        raise ValueError(f"thumbnails take longer sides from 16 to 4096, not {thumbnails!r}")
    longest = max(pixels.shape[:2])
    sides = sorted({int(side) for side in thumbnails if isinstance(side, numbers.Integral) and 16 <= side < longest})
    return {"pixels": pixels, "exif": _as_bytes(exif), "xmp": _as_bytes(xmp), "icc": _as_bytes(icc_profile),
            "thumbnails": sides}


def _frames(source):
    """Every frame of a multi-frame PIL image (a HEIF file Image.open gave), else the image alone."""
    frames = getattr(source, "n_frames", 1)
    if frames <= 1 or not hasattr(source, "seek"):
        return [source]
    at = source.tell()
    copies = []
    for frame in range(frames):
        source.seek(frame)
        copy = source.copy()
        copy.info = dict(source.info)
        copies.append(copy)
    source.seek(at)
    return copies


_INT_MAX = 2**31 - 1


def _whole(name, value, default, low, high):
    # A whole-number keyword (None: its default) checked here, so that a wrong one is named in one
    # line rather than in the binding's list of every argument's type.
    if value is None:
        return default
    if isinstance(value, bool) or not isinstance(value, int) or not low <= value <= high:
        raise ValueError(f"{name} takes a whole number from {low} to {high}, not {value!r}")
    return value


def _coding(quality=50, lossless=False, chroma=None, subsampling=None, depth=None, preset="slow", tile=0,
            threads=0, keep_orientation=False, codec="hevc", speed=6):
    if quality == -1:  # the common spelling of lossless coding among HEIF writers
        lossless, quality = True, 100
    if not isinstance(quality, int) or not 0 <= quality <= 100:
        raise ValueError(f"quality takes 0 to 100 (or -1 for lossless), not {quality!r}")
    wanted = chroma if chroma is not None else subsampling
    if wanted is not None and wanted not in _CHROMA:
        raise ValueError(f"chroma takes 420, 422 or 444, not {wanted!r}")
    codec = "hevc" if codec is None else codec
    if not isinstance(codec, str):
        raise ValueError(f"codec takes hevc or av1, not {codec!r}")
    preset = "slow" if preset is None else preset
    if not isinstance(preset, str):
        raise ValueError(f"preset takes an x265 preset's name, not {preset!r}")
    return {"quality": quality, "lossless": bool(lossless), "chroma": _CHROMA.get(wanted, 0),
            "depth": _whole("depth", depth, 0, 0, 16), "preset": preset, "tile": _whole("tile", tile, 0, 0, _INT_MAX),
            "threads": _whole("threads", threads, 0, 0, _INT_MAX), "keep_orientation": keep_orientation,
            "codec": codec, "speed": _whole("speed", speed, 6, 0, 9)}


def _encode_file(source, fp, quality, lossless, chroma, depth, apple_gainmap, coding):
    options = _coding(quality, lossless, chroma, depth=depth, **coding)
    path = os.fspath(fp) if isinstance(fp, (str, os.PathLike)) else None
    data, warnings = _encode_picture_file(os.fspath(source), path, apple_gainmap=bool(apple_gainmap), **options)
    warn_all(warnings)
    if path is not None or fp is None:
        return data
    fp.write(data)
    return None


def encode(source, fp=None, quality=50, lossless=False, chroma=None, depth=None, exif=None, xmp=None,
           icc_profile=None, thumbnails=None, save_all=False, append_images=(), primary_index=0,
           apple_gainmap=False, **coding):
    """Codes `source` (a numpy array H x W x C of uint8 or uint16 samples, a PIL image, a
    tessellix.Image, or the path of a PNG, JPEG or Y4M file) as a HEIF file: to `fp` (a path,
    written complete or not at all, or a file object), or returned as bytes when `fp` is None.

    A picture file is coded as `tessellix encode` codes it, with its own metadata: an Ultra HDR
    JPEG keeps its HDR gain map (an ISO 21496-1 'tmap' item; apple_gainmap adds Apple's form).

    quality 0 to 100 (-1: lossless), lossless, chroma 420/422/444, depth 8/10/12 (16-bit samples
    are coded at 10 bits unless told), exif/xmp/icc_profile (the source's own when not given; the
    EXIF orientation is turned into the file's rotation), thumbnails (longer sides, 16 to 4096),
    save_all with append_images for several top-level images (a multi-frame source gives all its
    frames), primary_index the primary one (-1: the last). `coding`: codec ("hevc", or "av1" for
    AVIF, the default for a path ending in .avif), preset (x265's, default "slow"), speed
    (libaom's, 0 to 9, default 6), tile (tile size), threads, subsampling ("4:2:0"...),
    keep_orientation."""
    if coding.get("codec") is None and isinstance(fp, (str, os.PathLike)) and os.fspath(fp).lower().endswith(".avif"):
        coding["codec"] = "av1"
    if isinstance(source, (str, os.PathLike)):
        if exif is not None or xmp is not None or icc_profile is not None or thumbnails or save_all:
            raise ValueError("a picture file is coded with its own metadata, alone: exif, xmp, icc_profile, "
                             "thumbnails and save_all take pictures in memory")
        return _encode_file(source, fp, quality, lossless, chroma, depth, apple_gainmap, coding)
    sources = (_frames(source) if save_all else [source]) + list(append_images if save_all else [])
    pictures = [_picture(sources[0], exif, xmp, icc_profile, thumbnails)]
    pictures += [_picture(other, thumbnails=thumbnails) for other in sources[1:]]
    if primary_index < 0:
        primary_index += len(pictures)
    if not 0 <= primary_index < len(pictures):
        raise ValueError(f"primary_index {primary_index} is not among the {len(pictures)} images")
    options = _coding(quality, lossless, chroma, depth=depth, **coding)
    if isinstance(fp, (str, os.PathLike)):
        warn_all(_encode(pictures, os.fspath(fp), primary=primary_index, **options)[1])
        return None
    data, warnings = _encode(pictures, None, primary=primary_index, **options)
    warn_all(warnings)
    if fp is None:
        return data
    fp.write(data)
    return None


def _pillow_options(image, encoderinfo):
    keys = ("quality", "lossless", "chroma", "depth", "exif", "xmp", "icc_profile", "thumbnails",
            "primary_index", "preset", "tile", "threads", "subsampling", "keep_orientation", "codec", "speed")
    options = {key: encoderinfo[key] for key in keys if key in encoderinfo}
    heif = getattr(image, "_heif", None)
    if "primary_index" not in options and encoderinfo.get("save_all") and heif is not None:
        # A HEIF file read with several images keeps its primary image.
        options["primary_index"] = heif.primary_index
    return options


def _codec_of(filename, options):
    """A file named .avif is coded with AV1 unless told otherwise (Pillow hands over an open file)."""
    if options.get("codec") is None and isinstance(filename, (str, bytes, os.PathLike)) and \
            os.fsdecode(filename).lower().endswith(".avif"):
        options["codec"] = "av1"
    return options


def pillow_save(image, fp, filename):
    encode(image, fp, **_codec_of(filename, _pillow_options(image, image.encoderinfo)))


def pillow_save_all(image, fp, filename):
    info = image.encoderinfo
    encode(image, fp, save_all=True, append_images=info.get("append_images", ()),
           **_codec_of(filename, _pillow_options(image, dict(info, save_all=True))))
