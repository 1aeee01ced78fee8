"""Timing whole processes, as the clp benchmarks measure them."""
import statistics
import subprocess
import time


def median_seconds(command, repeats):
    """The median wall time of `repeats` runs of the command, start-up included."""
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.median(times)
