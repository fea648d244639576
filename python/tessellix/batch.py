"""Converts a tree of HEIF/HEIC photos with Dask, in tasks of several files.

    python3 -m tessellix.batch SRC DEST --format jpg                  # a local cluster of this machine's CPUs
    python3 -m tessellix.batch SRC DEST --format jpg --scheduler tcp://HOST:8786   # an existing cluster

The cluster's workers live for the whole batch; the files are dealt into a few tasks for each
thread of every worker (enough that a slow file does not leave the others idle at the end), and each
file is read once, straight to its output, without describing its images first.

Each output is DEST/ + the input's path below SRC with the format's suffix, written as `tessellix
decode` writes it (complete or not at all). Outputs that exist are kept, so a re-run does what is left.
A failing file is reported with the tool's one-line message and never stops the batch; the exit
status is 1 when any file failed.
"""

import argparse
import os
import sys

SUFFIXES = (".heic", ".heif", ".hif")
FORMATS = {"png": ".png", "jpg": ".jpg", "jpeg": ".jpg", "y4m": ".y4m"}


def plan(source, destination, format):
    """[(input, output)] for every HEIF file of `source` (a file or a folder, walked in name order).
    Two inputs that would give the same output (a.heic, a.heif) get NAME-2, NAME-3, ..."""
    suffix = FORMATS[format]
    if os.path.isfile(source):
        inputs = [(source, os.path.basename(source))]
    else:
        inputs = []
        for folder, folders, files in os.walk(source):
            folders.sort()
            for name in sorted(files):
                if name.lower().endswith(SUFFIXES):
                    path = os.path.join(folder, name)
                    inputs.append((path, os.path.relpath(path, source)))
    taken = set()
    work = []
    for path, relative in inputs:
        stem = os.path.splitext(relative)[0]
        output = os.path.join(destination, stem + suffix)
        number = 2
        while output in taken:
            output = os.path.join(destination, f"{stem}-{number}{suffix}")
            number += 1
        taken.add(output)
        work.append((path, output))
    return work


def _worker_threads(threads_by_host):
    """This task's share of its machine's CPUs: every thread of every worker on it decodes at once."""
    cpus = len(os.sched_getaffinity(0))
    try:
        from distributed import get_worker

        worker = get_worker()
        host = worker.address.rsplit(":", 1)[0]
        own = worker.state.nthreads if hasattr(worker, "state") else worker.nthreads
        return max(1, cpus // max(1, threads_by_host.get(host, own)))
    except (ImportError, ValueError):
        return cpus


KEPT = "kept"


def _failure_line(source, failure):
    line = str(failure).splitlines()[0] if str(failure) else type(failure).__name__
    return line if line.startswith(source) else f"{source}: {line}"


def convert(source, output, format, quality, threads):
    """Converts one file; returns (source, output, None), (source, output, KEPT) when the output
    appeared meanwhile, or (source, output, the failure's one line)."""
    try:
        from tessellix._tessellix import File

        if os.path.exists(output):
            return source, output, KEPT
        os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
        # The native file alone: the image is decoded once, straight into its output.
        File.open(source).write(output, format, quality=quality, threads=threads)
        return source, output, None
    except Exception as failure:  # every failure is the file's, reported, never the batch's end
        return source, output, _failure_line(source, failure)


def convert_many(pairs, format, quality, threads_by_host):
    """Runs on a worker: converts [(input, output)] one after the other, as convert() reports each."""
    threads = _worker_threads(threads_by_host)
    return [convert(source, output, format, quality, threads) for source, output in pairs]


# Tasks for each thread of the cluster: more than one, so that the thread that drew the largest
# photos is not left working alone at the end, and few enough that scheduling costs nothing.
TASKS_PER_THREAD = 4


def deal(work, threads):
    """`work` dealt into about TASKS_PER_THREAD tasks for each of `threads`, in turn, so that each
    task takes files from all over the list (the largest photos are not all in one)."""
    count = max(1, min(len(work), threads * TASKS_PER_THREAD))
    return [work[index::count] for index in range(count)]


def _threads_by_host(client):
    threads = {}
    for address, worker in client.scheduler_info()["workers"].items():
        host = address.rsplit(":", 1)[0]
        threads[host] = threads.get(host, 0) + worker.get("nthreads", 1)
    return threads


class _Progress:
    def __init__(self, total, quiet, stream=sys.stderr):
        self.total, self.quiet, self.stream = total, quiet, stream
        self.done = 0
        self.terminal = stream.isatty()

    def note(self, line):
        if self.terminal and not self.quiet:
            self.stream.write("\r\x1b[K")
        self.stream.write(line + "\n")
        self.stream.flush()

    def step(self, failed):
        self.done += 1
        if self.quiet:
            return
        text = f"tessellix.batch: {self.done}/{self.total} done" + (f", {failed} failed" if failed else "")
        self.stream.write(("\r\x1b[K" + text) if self.terminal else text + "\n")
        self.stream.flush()


# Worker processes of a local cluster when not told: each costs a Python start-up and the module's
# import before the first file, so a few processes with a thread per CPU between them do the work
# of one process per CPU (decoding releases the interpreter's lock) without its start-up.
LOCAL_PROCESSES = 2


def local_layout(cpus, workers=None):
    """(processes, threads in each) of a local cluster on `cpus`: `workers` processes (default
    LOCAL_PROCESSES), the CPUs shared between them."""
    processes = max(1, min(cpus, workers or LOCAL_PROCESSES))
    return processes, max(1, cpus // processes)


def run(source, destination, format="jpg", client=None, scheduler=None, workers=None, quality=90, quiet=False):
    """Converts `source` into `destination` on `client` (or a client of `scheduler`, or a local
    cluster of `workers` processes sharing this machine's CPUs, see local_layout). Returns
    {"converted": [outputs], "skipped": [outputs that existed], "failed": [(input, message)]}."""
    format = format.lower()
    if format not in FORMATS:
        raise ValueError(f"--format takes png, jpg or y4m, not '{format}'")
    work = plan(source, destination, format)
    skipped = [output for _, output in work if os.path.exists(output)]
    work = [(path, output) for path, output in work if not os.path.exists(output)]
    result = {"converted": [], "skipped": skipped, "failed": []}
    if not work:
        return result

    from distributed import Client, LocalCluster, as_completed

    own = []
    if client is None:
        if scheduler:
            client = Client(scheduler)
        else:
            processes, threads_each = local_layout(len(os.sched_getaffinity(0)), workers)
            cluster = LocalCluster(n_workers=processes, threads_per_worker=threads_each, processes=True,
                                   host="127.0.0.1", dashboard_address=None)
            own.append(cluster)
            client = Client(cluster)
        own.insert(0, client)
    try:
        threads = _threads_by_host(client)
        tasks = deal(work, sum(threads.values()) or 1)
        futures = [client.submit(convert_many, pairs, format, quality, threads, pure=False, key=f"convert-{index}")
                   for index, pairs in enumerate(tasks)]
        where = {future.key: pairs for future, pairs in zip(futures, tasks)}
        progress = _Progress(len(work), quiet)
        for future in as_completed(futures):
            try:
                reports = future.result()
            except Exception as lost:  # the worker died or the task could not run: still these files'
                reports = [(path, output, _failure_line(path, lost)) for path, output in where[future.key]]
            for path, output, failure in reports:
                if failure == KEPT:
                    result["skipped"].append(output)
                elif failure:
                    result["failed"].append((path, failure))
                    progress.note("tessellix: " + failure)
                else:
                    result["converted"].append(output)
                progress.step(len(result["failed"]))
            future.release()
        if progress.terminal and not quiet:
            sys.stderr.write("\n")
    finally:
        for owned in own:
            owned.close()
    return result


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m tessellix.batch", description=__doc__.split("\n\n")[0])
    parser.add_argument("source", metavar="SRC", help="a HEIF file or a folder walked for .heic, .heif, .hif")
    parser.add_argument("destination", metavar="DEST", help="the output folder (created when missing)")
    parser.add_argument("-f", "--format", default="jpg", help="png, jpg or y4m (default jpg)")
    parser.add_argument("--quality", type=int, default=90, help="JPEG quality, 1 to 100 (default 90)")
    parser.add_argument("--scheduler", metavar="tcp://HOST:PORT", help="an existing Dask cluster's scheduler")
    parser.add_argument("--workers", type=int,
                        help=f"worker processes of the local cluster, the CPUs shared between them (default {LOCAL_PROCESSES})")
    parser.add_argument("-q", "--quiet", action="store_true", help="print only failures")
    arguments = parser.parse_args(argv)
    if arguments.format.lower() not in FORMATS:
        parser.error(f"--format takes png, jpg or y4m, not '{arguments.format}'")
    if not 1 <= arguments.quality <= 100:
        parser.error("--quality takes 1 to 100")
    if arguments.workers is not None and arguments.workers < 1:
        parser.error("--workers takes at least 1")
    if not os.path.exists(arguments.source):
        print(f"tessellix: {arguments.source}: no such file or folder", file=sys.stderr)
        return 1
    result = run(arguments.source, arguments.destination, arguments.format, scheduler=arguments.scheduler,
                 workers=arguments.workers, quality=arguments.quality, quiet=arguments.quiet)
    if not arguments.quiet:
        print(f"tessellix.batch: {len(result['converted'])} converted, {len(result['skipped'])} kept as they were, "
              f"{len(result['failed'])} failed", file=sys.stderr)
    return 1 if result["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
