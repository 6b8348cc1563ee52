"""zembrol on a Dask cluster: many series, across many processes or machines.

Imported only when used (``import zembrol.dask``), so that plain zembrol never needs Dask:

    >>> import dask.bag as db, zembrol.dask
    >>> from dask.distributed import Client
    >>> client = Client("tcp://scheduler:8786")          # or Client() for a local cluster
    >>> bag = db.from_sequence(many_series, npartitions=64)
    >>> results = zembrol.dask.lowpass(bag, mode="lowpass", bandwidth=0.2).compute()

- lowpass(collection, **settings) -> dask.bag.Bag of LowPassResult
- kalman(collection, **settings) -> dask.bag.Bag of KalmanResult
- check_workers(client=None): every worker imports zembrol of this version, or a RuntimeError says which not

`collection` is a ``dask.bag.Bag`` whose items are 1-D series, or a ``dask.array.Array`` of shape
(series, samples) chunked along the series (its samples axis is joined into one chunk first). The
bag keeps the order of the series; each result equals, to the bit, the local ``zembrol.lowpass`` or
``zembrol.kalman`` of the same series with the same settings, whichever worker ran it.

The settings are checked at once, where the call is made, not later on a worker; so are the
workers of the current distributed client, if there is one (`check_workers`), and the chunks of a
dask array against their memory. Each task runs the series of its partition one after another on
one thread: Dask's workers already fill the cores, and a task that spread itself over threads as
well would only oversubscribe them.

Memory. A task may use half of its worker's memory limit, shared by the worker's threads: the input
partition, its results, and the filter's working arrays while it runs (about 96 bytes per spectrum
bin of the longest series). A dask array whose chunks would need more is cut into smaller chunks
along the series; a bag partition that would need more fails before anything is run, with a
MemoryError that says how many times as many partitions it needs, so that no worker is run out of
memory and restarted again and again. Dask's own accounting sees each result's true size
(`dask.sizeof`), and each task gives the heap's freed memory back to the system when it ends, as
does an idle worker once results are released.

The results are plain Python objects holding numpy arrays and travel between processes by pickle.
"""

import ctypes
import math
import os
import threading
import weakref

import dask
import dask.array as da
import dask.bag as db
from dask.delayed import Delayed
from dask.sizeof import sizeof

import numpy as np

from . import __version__, _kalman, _spectral
from . import _settings as _s
from ._results import KALMAN_ARRAYS, LOWPASS_ARRAYS, LOWPASS_FIELDS, PEAK_BYTES, KalmanResult, LowPassResult, register_sizeof

__all__ = ["lowpass", "kalman", "check_workers"]

register_sizeof(sizeof)

# The part of a worker's memory limit that the tasks running on it at once may use together. The
# rest is the worker's own (Python, Dask, the libraries: 100-150 MB) and the finished results that
# wait to be sent or spilled; Dask pauses a worker at 80 % of its limit and restarts it at 95 %.
MEMORY_SHARE = 0.5
# Bytes of a low-pass filter's working arrays per spectrum bin, while it runs (measured: 85).
_LOWPASS_WORK_PER_BIN = 96
# Bytes of an extended-precision row of the Kalman filter's window per element of an estimate.
_KALMAN_WORK_PER_ROW = 64


# ==== memory given back ===========================================================

def _find_trim():
    # glibc keeps freed memory in its arenas, where the threads of a task left it; malloc_trim(0)
    # gives every free page back. Other C libraries neither have nor need it.
    try:
        if not os.confstr("CS_GNU_LIBC_VERSION"):
            return None
        trim = ctypes.CDLL(None).malloc_trim
    except (AttributeError, OSError, ValueError):
        return None
    trim.argtypes = [ctypes.c_size_t]
    trim.restype = ctypes.c_int
    return trim


_malloc_trim = _find_trim()
_trimming = threading.Lock()
# Trims still to come on an idle worker: results made here were dropped (sent on, spilled or
# released), and the arrays whose frames were being sent go a little later than their objects.
_trims_due = 0
_TRIMS_AFTER_RELEASE = 3


def _trim():
    if _malloc_trim is not None:
        _malloc_trim(0)


def _released():
    global _trims_due
    _trims_due = _TRIMS_AFTER_RELEASE


def _trim_when_released():
    global _trims_due
    if _trims_due > 0:
        _trims_due -= 1
        _trim()


def _watch(worker, results):
    """Trims the heap of an idle `worker` soon after `results` are dropped (their memory is freed
    then, long after the task that made them ended)."""
    if not results or _malloc_trim is None:
        return
    weakref.finalize(results[0], _released)
    with _trimming:
        if "zembrol-trim" in worker.periodic_callbacks or getattr(worker, "_zembrol_trimming", False):
            return
        worker._zembrol_trimming = True

    def start():
        from tornado.ioloop import PeriodicCallback

        callback = PeriodicCallback(_trim_when_released, 1000)
        worker.periodic_callbacks["zembrol-trim"] = callback
        callback.start()

    worker.loop.add_callback(start)


# ==== the workers =================================================================

# Run on each worker by value (it names no module, so cloudpickle sends its code): whatever the
# worker lacks, it answers.
_PROBE_SOURCE = '''
def zembrol_probe():
    try:
        import zembrol
        return zembrol.__version__, None
    except BaseException as e:
        return None, f"{type(e).__name__}: {e}"
'''
_probe_namespace = {"__name__": "zembrol_probe"}
exec(_PROBE_SOURCE, _probe_namespace)
_probe = _probe_namespace["zembrol_probe"]

# The workers found fit, by scheduler address: a worker is asked once.
_probed = {}


def _current_client():
    try:
        from distributed import default_client
        return default_client()
    except (ImportError, ValueError):
        return None


def check_workers(client=None):
    """Checks that every worker of `client` (default: the current distributed client) imports
    zembrol of this version; lowpass and kalman call it.

    Returns
    -------
    dict
        The scheduler's description of each worker, by address (memory limit, threads).

    Raises
    ------
    RuntimeError
        Naming each worker that cannot import zembrol (and why) or has another version.
    """
    client = client or _current_client()
    if client is None:
        return {}
    info = client.scheduler_info()
    workers = info.get("workers", {})
    fit = _probed.setdefault(info.get("address"), set())
    new = [w for w in workers if w not in fit]
    if not new:
        return workers
    answers = client.run(_probe, workers=new, on_error="return")
    bad = []
    for address in new:
        answer = answers.get(address)
        if isinstance(answer, BaseException):
            bad.append(f"{address} ({type(answer).__name__}: {answer})")
        elif answer is None:
            bad.append(f"{address} (no answer)")
        elif answer[0] != __version__:
            bad.append(f"{address} ({answer[1]})" if answer[0] is None else f"{address} (zembrol {answer[0]})")
        else:
            fit.add(address)
    if bad:
        raise RuntimeError(f"zembrol.dask: {len(bad)} of {len(workers)} workers cannot run zembrol {__version__}: "
                           + "; ".join(bad) + f". Install zembrol {__version__} there (the same build as "
                           "this client's) or retire those workers.")
    return workers


def _task_budget(workers):
    """The bytes each task may use on the tightest of `workers`, and how that was found; None
    without memory limits."""
    budgets = [(w["memory_limit"] * MEMORY_SHARE / max(1, w.get("nthreads", 1)), w["memory_limit"],
                w.get("nthreads", 1)) for w in workers.values() if w.get("memory_limit")]
    return min(budgets) if budgets else None


def _worker():
    try:
        from distributed import get_worker
        return get_worker()
    except (ImportError, ValueError):
        return None


# ==== sizes =======================================================================

def _next_power_of_two(n):
    return 1 << max(0, (n - 1).bit_length())


class _LowPassCost:
    """Bytes of the results of a low-pass run and of its working arrays, from the series' length."""

    def __init__(self, settings, fields):
        self.shift = settings["resolution"] - 1
        self.fields = fields

    def result(self, n):
        bins = _next_power_of_two(n) << self.shift
        # The periods of the harmonics are at most a third of the samples, the histogram 20 bins.
        sizes = {"input": 8 * n, "output": 8 * n, "input_spectrum": 8 * bins, "output_spectrum": 8 * bins,
                 "histogram": 80, "harmonics": 8 * (n // 3 + 1), "peaks": PEAK_BYTES * (n // 3 + 1)}
        return 600 + n + sum(sizes[f] for f in self.fields)  # n: the marks of the clipped samples

    def work(self, n):
        return _LOWPASS_WORK_PER_BIN * (_next_power_of_two(n) << self.shift)


class _KalmanCost:
    def __init__(self, settings, fields):
        self.width = settings["order"] + 1
        self.window = settings["order"] + settings["teach"] + 1 if settings["mode"] == "window" else 0
        self.fields = fields

    def result(self, n):
        return 280 + 8 * n * self.width * len(self.fields)

    def work(self, n):
        return _KALMAN_WORK_PER_ROW * self.width * min(n, self.window)


def _mb(nbytes):
    return f"{nbytes / 1e6:,.1f} MB"


def _series_cost(cost, n):
    return 8 * n + cost.result(n)


def _too_long(function, n, cost, budget):
    need = _series_cost(cost, n) + cost.work(n)
    share, limit, threads = budget
    return MemoryError(
        f"zembrol.dask.{function}: a series of {n} samples needs {_mb(need)} on a worker (its result "
        f"{_mb(cost.result(n))}, {_mb(cost.work(n))} more while it runs), more than the {_mb(share)} a task may "
        f"use there (half the memory limit of {_mb(limit)}, shared by {threads} threads): give the workers more "
        "memory or fewer threads, or ask for fewer fields")


def _check_partition(function, arrays, cost, first, where, budget):
    """Raises a MemoryError before the run when the partition's series and results would not fit."""
    if budget is None or not arrays:
        return
    lengths = [a.size for a in arrays]
    longest = max(lengths)
    need = sum(_series_cost(cost, n) for n in lengths) + cost.work(longest)
    share, limit, threads = budget
    if need <= share:
        return
    if _series_cost(cost, longest) + cost.work(longest) > share:
        raise _too_long(function, longest, cost, budget)
    times = math.ceil(need / share)
    if where:
        which = f"the {len(arrays)} series of partition {where}"
    else:
        which = f"the {len(arrays)} series series[{first}] to series[{first + len(arrays) - 1}]"
    raise MemoryError(
        f"zembrol.dask.{function}: {which} need {_mb(need)} on a worker, more than the {_mb(share)} a task "
        f"may use there (half the memory limit of {_mb(limit)}, shared by {threads} threads): split the "
        f"collection into at least {times} times as many partitions (bag.repartition(npartitions=...), or "
        "smaller chunks along the series of a dask array), or ask for fewer fields")


# ==== results on the way =========================================================

class _Partition(list):
    """The results of one task. They travel (to the client, to another worker, into a spill file)
    packed: each array of all the results in one array, so that a partition is a few buffers rather
    than an object and a buffer per array (20,000 results of 1,000 samples took a second to gather
    at the client, most of it in the objects). Unpacked, each array has memory of its own again."""

    def __reduce__(self):
        packed = _pack(self)
        return (_unpack, packed) if packed is not None else (_Partition, (list(self),))


def _state(r):
    return r.__getstate__() if hasattr(r, "__getstate__") else r.__dict__


def _pack(results):
    """The state of every result, column by column: arrays of one dtype and shape of a row joined
    into one, the settings once when the same for all; None when the results are not all alike."""
    if not results:
        return None
    kind = type(results[0])
    if kind not in (LowPassResult, KalmanResult) or any(type(r) is not kind for r in results):
        return None
    states = [_state(r) for r in results]
    keys = list(states[0])
    if any(s.keys() != states[0].keys() for s in states):
        return None
    columns = []
    for key in keys:
        values = [s[key] for s in states]
        first = values[0]
        if key == "settings" and all(v == first for v in values):
            columns.append(("same", first))
        elif type(first) is np.ndarray and first.ndim >= 1 and all(
                type(v) is np.ndarray and v.dtype == first.dtype and v.shape[1:] == first.shape[1:] for v in values):
            columns.append(("joined", np.concatenate(values), np.array([len(v) for v in values], dtype=np.int64)))
        else:
            columns.append(("each", values))
    return kind, len(results), keys, columns


def _unpack(kind, count, keys, columns):
    values = []
    for column in columns:
        if column[0] == "same":
            values.append([dict(column[1]) for _ in range(count)])
        elif column[0] == "joined":
            joined, lengths = column[1], column[2]
            ends = np.cumsum(lengths).tolist()
            values.append([joined[end - n:end].copy() for end, n in zip(ends, lengths.tolist())])
        else:
            values.append(column[1])
    restore = getattr(kind, "__setstate__", None)
    results = _Partition()
    for i in range(count):
        r = kind.__new__(kind)
        state = {key: column[i] for key, column in zip(keys, values)}
        if restore is not None:
            r.__setstate__(state)
        else:
            r.__dict__.update(state)
        results.append(r)
    return results


# ==== tasks =======================================================================

def _run_partition(function, run, cost, series, first, index, version):
    worker = _worker()
    if version != __version__:  # a worker that joined after the check
        address = f" ({worker.address})" if worker is not None else ""
        raise RuntimeError(f"zembrol.dask: this worker{address} has zembrol {__version__}, the client "
                           f"{version}: install the same build on every worker")
    # A place in the whole collection when the partitions before are counted; otherwise in its own.
    where = "" if first is not None else str(index)
    arrays = _s.batch(series, first or 0, f" of partition {index}" if where else "")
    budget = None
    if worker is not None:
        limit = worker.memory_manager.memory_limit
        threads = worker.state.nthreads
        if limit:
            budget = (limit * MEMORY_SHARE / max(1, threads), limit, threads)
    _check_partition(function, arrays, cost, first, where, budget)
    try:
        results = run(arrays)
    finally:
        del arrays, series
        _trim()
    if worker is not None:
        _watch(worker, results)
    return _Partition(results)


def _lowpass_partition(series, first, index, settings, fields, version):
    def run(arrays):
        return _spectral.lowpass_many(arrays, workers=1, fields=fields, **settings)

    return _run_partition("lowpass", run, _LowPassCost(settings, fields or LOWPASS_ARRAYS), series, first, index,
                          version)


def _kalman_partition(series, first, index, settings, fields, version):
    def run(arrays):
        return _kalman.kalman_many(arrays, workers=1, fields=fields, **settings)

    return _run_partition("kalman", run, _KalmanCost(settings, fields or KALMAN_ARRAYS), series, first, index,
                          version)


def _after(first, partition):
    """The place of the next partition's first series."""
    try:
        return None if first is None else first + len(partition)
    except TypeError:  # a partition that is not a sized sequence: its series cannot be counted ahead
        return None


# ==== collections =================================================================

class _Series:
    """A partition of series carried in the graph: short to print, since a worker prints a failed
    task's arguments in full (2,000 series of 1,000 samples took it 5 s), and named by its place."""

    def __init__(self, series, token):
        self.series = series
        self.token = token

    def __iter__(self):
        return iter(self.series)

    def __len__(self):
        return len(self.series)

    def __repr__(self):
        return f"<{len(self.series)} series>"

    def __dask_tokenize__(self):
        return self.token


def _wrapped(series, token):
    # Dask hands a partition on as an iterator where it can; counted and run, it is read twice.
    return _Series(series if isinstance(series, list) else list(series), token)


def _literal_partitions(bag):
    # A bag made from data at the client (db.from_sequence) holds its partitions in the graph.
    graph = bag.__dask_graph__()
    parts = [graph.get((bag.name, i)) for i in range(bag.npartitions)]
    return parts if all(type(part) is list for part in parts) else None


def _results_bytes(cost, literal):
    try:
        return sum(cost.result(len(x)) for part in literal for x in part)
    except TypeError:  # an item that is not a series: refused where it runs
        return None


def _firsts(sizes):
    firsts, total = [], 0
    for size in sizes:
        firsts.append(total)
        total += size
    return firsts


def _partitions(function, collection, cost, budget):
    """The collection as delayed partitions of series, the place of each one's first series (an int,
    or a delayed one counted on the workers), and the bytes of all the results when known."""
    if isinstance(collection, db.Bag):
        literal = _literal_partitions(collection)
        if literal is not None:
            parts = [_Series(part, (collection.name, i)) for i, part in enumerate(literal)]
            return parts, _firsts(len(part) for part in literal), _results_bytes(cost, literal)
        wrap = dask.delayed(_wrapped, pure=True)
        parts = [wrap(part, (collection.name, i)) for i, part in enumerate(collection.to_delayed())]
        # Counted where each partition lies: only a number travels.
        firsts = [0]
        for part in parts[:-1]:
            firsts.append(dask.delayed(_after, pure=True)(firsts[-1], part))
        return parts, firsts, None
    if isinstance(collection, da.Array):
        if collection.ndim != 2:
            raise ValueError(f"a dask array of series must have shape (series, samples); got {collection.ndim} dimensions")
        # A series split over chunks would reach a task in pieces; one chunk along the samples
        # joins it again and leaves the chunking along the series as it was.
        if collection.numblocks[1] != 1:
            collection = collection.rechunk({1: -1})
        samples = collection.shape[1]
        if budget is not None and not math.isnan(samples):
            rows = _rows_that_fit(function, samples, cost, budget)
            if max(collection.chunks[0], default=0) > rows:
                collection = collection.rechunk({0: rows})
        blocks = list(collection.to_delayed().ravel())
        rows = collection.shape[0]
        total = None if math.isnan(rows) or math.isnan(samples) else rows * cost.result(samples)
        return blocks, _firsts(collection.chunks[0]), total
    raise TypeError(f"expected a dask.bag.Bag of series or a 2-D dask.array.Array; got {type(collection).__name__}")


def _rows_that_fit(function, samples, cost, budget):
    rows = int((budget[0] - cost.work(samples)) // _series_cost(cost, samples))
    if rows < 1:
        raise _too_long(function, samples, cost, budget)
    return rows


def _checked_settings(function, defaults, checker, settings):
    unknown = [name for name in settings if name not in defaults]
    if unknown:
        raise TypeError(f"zembrol.dask.{function}: unknown setting {unknown[0]!r}; the settings are "
                        + ", ".join(defaults))
    return checker(**{**defaults, **settings})


class _Results(db.Bag):
    """The bag of results that zembrol.dask returns: computing it whole (bag.compute(),
    dask.compute, client.compute) first checks that the results fit where they are gathered."""

    _zembrol_function = None
    _zembrol_bytes = None
    _zembrol_partitions = ()

    def __dask_optimize__(self, dsk, keys, fuse_keys=None, **kwargs):
        # A partition computed on the workers is wrapped (_Series) in a task of its own: fused
        # into the filter's, the worker would print the series in full when the filter refuses them.
        return db.core.optimize(dsk, keys, fuse_keys=list(fuse_keys or []) + list(self._zembrol_partitions),
                                **kwargs)

    def __dask_postcompute__(self):
        # Called before anything runs, by every way of computing the bag whole; not by persist,
        # to_delayed or the bags derived from this one.
        if self._zembrol_bytes is not None:
            _check_gathered(self._zembrol_function, self._zembrol_bytes)
        return super().__dask_postcompute__()


def _check_gathered(function, nbytes):
    client = _current_client()
    if client is None:
        return
    limits = [w["memory_limit"] for w in client.scheduler_info().get("workers", {}).values()
              if w.get("memory_limit")]
    if not limits or nbytes <= MEMORY_SHARE * max(limits):
        return
    raise MemoryError(
        f"zembrol.dask.{function}: computing these results whole gathers {_mb(nbytes)} in one place (the client, "
        f"or one worker for client.compute), more than the {_mb(MEMORY_SHARE * max(limits))} a worker may hold "
        f"(half its memory limit of {_mb(max(limits))}): stream them partition by partition instead "
        "(client.compute(bag.to_delayed()) with distributed.as_completed, or write each partition where it is "
        "computed), or ask for fewer fields")


def _map(function, partition, cost, collection, settings, fields):
    client = _current_client()
    workers = check_workers(client) if client is not None else {}
    parts, firsts, nbytes = _partitions(function, collection, cost, _task_budget(workers))
    run = dask.delayed(partition, pure=True)
    bag = db.from_delayed([run(part, first, i, settings, fields, __version__)
                           for i, (part, first) in enumerate(zip(parts, firsts))])
    results = _Results(bag.dask, bag.name, bag.npartitions)
    results._zembrol_function = function
    results._zembrol_bytes = nbytes
    results._zembrol_partitions = tuple(p.key for p in parts if isinstance(p, Delayed))
    return results


def lowpass(collection, *, fields=None, **settings):
    """The spectral filter on every series of a Dask collection.

    Parameters
    ----------
    collection : dask.bag.Bag of 1-D array_like, or dask.array.Array of shape (series, samples)
    fields : sequence of str, optional
        The arrays each result is to hold, as for `zembrol.lowpass`: ``("output",)`` makes, sends
        and keeps a fifth of a full result at the default resolution. Default: all of them.
    **settings
        Keyword arguments of `zembrol.lowpass` (mode, bandwidth, resolution, overshoot,
        suppression, noise_degree); the others take their defaults.

    Returns
    -------
    dask.bag.Bag of LowPassResult
        One per series, in order; nothing runs until it is computed.

    Raises
    ------
    TypeError, ValueError
        An unknown setting or one outside its range, raised here rather than on a worker.
    RuntimeError
        A worker of the current client that cannot import zembrol of this version (named).
    MemoryError
        A series of a dask array whose result alone does not fit a task's share of a worker. When
        computed: a bag partition that does not fit, before it runs.
    """
    checked = _checked_settings("lowpass", _spectral.DEFAULTS, _spectral._checked, settings)
    fields = _s.fields(fields, LOWPASS_FIELDS)
    return _map("lowpass", _lowpass_partition, _LowPassCost(checked, fields or LOWPASS_ARRAYS), collection, checked,
                fields)


def kalman(collection, *, fields=None, **settings):
    """The Kalman filter on every series of a Dask collection, each series from a fresh filter.

    Parameters
    ----------
    collection : dask.bag.Bag of 1-D array_like, or dask.array.Array of shape (series, samples)
    fields : sequence of str, optional
        "posteriori" and/or "priori", as for `zembrol.kalman`; default both.
    **settings
        Keyword arguments of `zembrol.kalman` (order, mode, teach).

    Returns
    -------
    dask.bag.Bag of KalmanResult
        One per series, in order; nothing runs until it is computed.

    Raises
    ------
    As `lowpass`.
    """
    checked = _checked_settings("kalman", _kalman.DEFAULTS, _kalman._checked, settings)
    fields = _s.fields(fields, KALMAN_ARRAYS)
    return _map("kalman", _kalman_partition, _KalmanCost(checked, fields or KALMAN_ARRAYS), collection, checked,
                fields)
