"""AVIF files (AV1 images) made here by libavif's avifenc (skipped when absent) read through the module
as the tool decodes them: a photo with alpha and a grid."""
import shutil
import subprocess

import numpy
import pytest
from PIL import Image as PILImage

import tessellix
from conftest import gradient, run_tool


@pytest.fixture(scope="module")
def avif_files(tmp_path_factory):
    if shutil.which("avifenc") is None:
        pytest.skip("avifenc is not installed (scripts/install-deps.sh installs it)")
    folder = tmp_path_factory.mktemp("avif")
    PILImage.fromarray(gradient(256, 128, 4)).save(folder / "rgba.png")
    PILImage.fromarray(gradient(256, 128, 3)).save(folder / "rgb.png")
    made = {"alpha": folder / "alpha.avif", "grid": folder / "grid.avif"}
    subprocess.run(["avifenc", "-s", "9", folder / "rgba.png", made["alpha"]], check=True, capture_output=True)
    subprocess.run(["avifenc", "-s", "9", "--grid", "2x1", folder / "rgb.png", made["grid"]], check=True,
                   capture_output=True)
    return made


@pytest.mark.parametrize("name,channels", [("alpha", 4), ("grid", 3)])
def test_avif_pixels_are_the_tools_png(avif_files, tool, tmp_path, name, channels):
    image = tessellix.open(avif_files[name])
    pixels = image.to_numpy()
    assert pixels.shape == (128, 256, channels)
    output = tmp_path / (name + ".png")
    result = run_tool(tool, "decode", avif_files[name], output)
    assert result.returncode == 0, result.stderr
    with PILImage.open(output) as png:
        assert numpy.array_equal(pixels, numpy.asarray(png))
