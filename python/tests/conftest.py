import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
TESTDATA = pathlib.Path(os.environ.get("TESSELLIX_TESTDATA", ROOT.parent / "shared" / "testdata"))
TOOL = pathlib.Path(os.environ.get("TESSELLIX_TOOL", ROOT / "build" / "bin" / "tessellix"))


@pytest.fixture(scope="session")
def heif_dir():
    folder = TESTDATA / "heif"
    if not folder.is_dir():
        pytest.skip(f"the shared test files are not there ({folder})")
    return folder


@pytest.fixture(scope="session")
def tool():
    if not TOOL.exists():
        pytest.skip(f"the tessellix tool is not built ({TOOL})")
    return TOOL


def run_tool(tool, *args):
    return subprocess.run([str(tool), *map(str, args)], capture_output=True, text=True)


def expected_sums(heif_dir):
    """{file: md5} of the primary images' planes as coded, from expected.md5 and camera.md5."""
    sums = {}
    for table in ("expected.md5", "camera.md5"):
        for line in (heif_dir / table).read_text().splitlines():
            fields = line.split()
            if len(fields) >= 2 and not line.startswith("#"):
                sums[fields[1]] = fields[0]
    return sums
