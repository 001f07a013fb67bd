"""The one timing rule of the benchmarks: the best wall time of several calls."""

import gc
import time


def best_of(repeat, function, *args):
    """Best wall time in seconds of `repeat` calls. As timeit does, each call
    runs with the cyclic garbage collector off, after a collection: otherwise
    whichever contender happens to cross a collection threshold pays for the
    garbage of all of them."""
    best = float("inf")
    for _ in range(repeat):
        gc.collect()
        gc.disable()
        try:
            began = time.perf_counter()
            function(*args)
            best = min(best, time.perf_counter() - began)
        finally:
            gc.enable()
    return best
