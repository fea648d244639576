import os

import numpy
import pytest
from PIL import Image as PILImage

from conftest import run_tool, sample

# The project's small fixtures (the batch's own logic is under test, not the decoder's speed) and
# two that fail.
FILES = ["grid_2x2.heic", "single.heic", "mono.heic", "alpha.heic", "overlay.heic", "damaged_truncated.heic",
         "damaged_property_size.heic"]


@pytest.fixture(scope="module")
def client():
    distributed = pytest.importorskip("distributed")
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                       dashboard_address=None)
    with distributed.Client(cluster) as client:
        yield client
    cluster.close()


def test_the_batch_gives_the_tools_pictures(tool, tmp_path, client):
    from tessellix import batch

    source = tmp_path / "photos"
    (source / "nested").mkdir(parents=True)
    for index, name in enumerate(FILES):
        (source / ("nested" if index % 2 else "") / name).symlink_to(sample(name))
    destination = tmp_path / "out"

    result = batch.run(str(source), str(destination), "jpg", client=client, quiet=True)

    failed = dict(result["failed"])
    assert sorted(os.path.basename(path) for path in failed) == ["damaged_property_size.heic",
                                                                 "damaged_truncated.heic"]
    for path, message in failed.items():
        expected = run_tool(tool, "decode", path, tmp_path / "refused.jpg")
        assert "tessellix: " + message == expected.stderr.strip()
    assert len(result["converted"]) == len(FILES) - 2
    for output in result["converted"]:
        relative = os.path.relpath(output, destination)
        original = source / (os.path.splitext(relative)[0] + ".heic")
        reference = tmp_path / "reference.jpg"
        assert run_tool(tool, "decode", original, reference).returncode == 0
        # The JPEG writer codes strips in parallel, so the bytes follow the thread count; the
        # picture does not.
        with PILImage.open(output) as written, PILImage.open(reference) as expected:
            assert written.size == expected.size and written.mode == expected.mode, relative
            assert numpy.array_equal(numpy.asarray(written), numpy.asarray(expected)), relative
    assert not [name for _, _, names in os.walk(destination) for name in names if not name.endswith(".jpg")]

    again = batch.run(str(source), str(destination), "jpg", client=client, quiet=True)
    assert sorted(again["skipped"]) == sorted(result["converted"])
    assert not again["converted"] and len(again["failed"]) == 2


def test_the_command_line_reports_failures_and_goes_on(tmp_path):
    import subprocess
    import sys

    source = tmp_path / "photos"
    source.mkdir()
    for name in ("mono.heic", "damaged_truncated.heic"):
        (source / name).symlink_to(sample(name))
    result = subprocess.run([sys.executable, "-m", "tessellix.batch", str(source), str(tmp_path / "out"), "--format",
                             "png", "--workers", "2"], capture_output=True, text=True, timeout=120)
    assert result.returncode == 1
    assert f"tessellix: {source / 'damaged_truncated.heic'}: " in result.stderr
    assert "1 converted, 0 kept as they were, 1 failed" in result.stderr
    assert (tmp_path / "out" / "mono.png").exists()


def test_files_are_dealt_into_a_few_tasks_for_each_thread():
    from tessellix import batch

    work = [(f"in/{index}.heic", f"out/{index}.jpg") for index in range(50)]
    tasks = batch.deal(work, threads=3)
    assert len(tasks) == 3 * batch.TASKS_PER_THREAD
    assert sorted(pair for task in tasks for pair in task) == sorted(work)
    assert max(map(len, tasks)) - min(map(len, tasks)) <= 1
    assert batch.deal(work[:2], threads=8) == [[work[0]], [work[1]]]
    assert batch.local_layout(15) == (batch.LOCAL_PROCESSES, 15 // batch.LOCAL_PROCESSES)
    assert batch.local_layout(1, workers=4) == (1, 1)


def test_the_same_batch_runs_on_a_scheduler_address(tmp_path):
    """A scheduler and two workers started as processes of their own on 127.0.0.1, as on a cluster."""
    import socket
    import subprocess
    import sys
    import time

    pytest.importorskip("distributed")
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    address = f"tcp://127.0.0.1:{port}"
    environment = dict(os.environ)
    processes = [subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                                   "--port", str(port), "--dashboard-address", ":0"], env=environment,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    try:
        processes.append(subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker", address, "--host",
                                           "127.0.0.1", "--nworkers", "2", "--nthreads", "1", "--no-dashboard"],
                                          env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        from distributed import Client

        deadline = time.monotonic() + 60
        while True:
            try:
                with Client(address, timeout=5) as client:
                    client.wait_for_workers(2, timeout=60)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.5)
        source = tmp_path / "photos"
        source.mkdir()
        for name in ("grid_2x2.heic", "mono.heic", "damaged_truncated.heic"):
            (source / name).symlink_to(sample(name))
        result = subprocess.run([sys.executable, "-m", "tessellix.batch", str(source), str(tmp_path / "out"),
                                 "--scheduler", address, "-q"], capture_output=True, text=True, timeout=120)
        assert result.returncode == 1, result.stderr
        assert f"tessellix: {source / 'damaged_truncated.heic'}: " in result.stderr
        assert sorted(os.listdir(tmp_path / "out")) == ["grid_2x2.jpg", "mono.jpg"]
    finally:
        for process in reversed(processes):
            process.terminate()
        for process in processes:
            process.wait(timeout=30)
