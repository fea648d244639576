"""The native code's warnings (a loss the caller did not ask for: samples rounded, colour planes
halved, metadata or alpha left out) as Python warnings, so that the caller's filters govern them
rather than text on standard error that a notebook or a server may never show."""

import os
import sys
import warnings


class TessellixWarning(UserWarning):
    """What was lost in coding or writing a picture that was coded or written all the same; the
    message is one line naming the picture or file ("picture 1: ...", "photo.heic: ...")."""


_PACKAGE = os.path.dirname(os.path.abspath(__file__)) + os.sep


def _outside_callers_level():
    """The stacklevel of the first frame outside this package and Pillow, so that a warning names
    the caller's line (Image.save or tessellix.encode), not ours."""
    frame, level = sys._getframe(2), 2
    while frame is not None:
        path = frame.f_code.co_filename
        if not (path.startswith(_PACKAGE) or f"{os.sep}PIL{os.sep}" in path):
            return level
        frame, level = frame.f_back, level + 1
    return level


def warn_all(messages):
    for message in messages:
        warnings.warn(message, TessellixWarning, stacklevel=_outside_callers_level())
