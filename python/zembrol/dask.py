"""zembrol on a Dask cluster: many series, across many processes or machines.

Imported only when used (``import zembrol.dask``), so that plain zembrol never needs Dask:

    >>> import dask.bag as db, zembrol.dask
    >>> from dask.distributed import Client
    >>> client = Client("tcp://scheduler:8786")          # or Client() for a local cluster
    >>> bag = db.from_sequence(many_series, npartitions=64)
    >>> results = zembrol.dask.lowpass(bag, mode="lowpass", bandwidth=0.2).compute()

- lowpass(collection, **settings) -> dask.bag.Bag of LowPassResult
- kalman(collection, **settings) -> dask.bag.Bag of KalmanResult

`collection` is a ``dask.bag.Bag`` whose items are 1-D series, or a ``dask.array.Array`` of shape
(series, samples) chunked along the series (its samples axis is joined into one chunk first). The
bag keeps the order of the series; each result equals, to the bit, the local ``zembrol.lowpass`` or
``zembrol.kalman`` of the same series with the same settings, whichever worker ran it.

The settings are checked at once, where the call is made, not later on a worker. Each task runs
the series of its partition one after another on one thread: Dask's workers already fill the
cores, and a task that spread itself over threads as well would only oversubscribe them.
The results are plain Python objects holding numpy arrays and travel between processes by pickle.
"""

import dask
import dask.array as da
import dask.bag as db

from . import _kalman, _spectral

__all__ = ["lowpass", "kalman"]


def _lowpass_partition(series, settings):
    return _spectral.lowpass_many(list(series), workers=1, **settings)


def _kalman_partition(series, settings):
    return _kalman.kalman_many(list(series), workers=1, **settings)


def _block_rows(block):
    return list(block)


def _as_bag(collection):
    if isinstance(collection, db.Bag):
        return collection
    if isinstance(collection, da.Array):
        if collection.ndim != 2:
            raise ValueError(f"a dask array of series must have shape (series, samples); got {collection.ndim} dimensions")
        # A series split over chunks would reach a task in pieces; one chunk along the samples
        # joins it again and leaves the chunking along the series as it was.
        if collection.numblocks[1] != 1:
            collection = collection.rechunk({1: -1})
        blocks = collection.to_delayed().ravel()
        return db.from_delayed([dask.delayed(_block_rows)(b) for b in blocks])
    raise TypeError(f"expected a dask.bag.Bag of series or a 2-D dask.array.Array; got {type(collection).__name__}")


def lowpass(collection, **settings):
    """The spectral filter on every series of a Dask collection.

    Parameters
    ----------
    collection : dask.bag.Bag of 1-D array_like, or dask.array.Array of shape (series, samples)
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
    """
    checked = _spectral._checked(**{**_spectral.DEFAULTS, **settings})
    return _as_bag(collection).map_partitions(_lowpass_partition, checked)


def kalman(collection, **settings):
    """The Kalman filter on every series of a Dask collection, each series from a fresh filter.

    Parameters
    ----------
    collection : dask.bag.Bag of 1-D array_like, or dask.array.Array of shape (series, samples)
    **settings
        Keyword arguments of `zembrol.kalman` (order, mode, teach).

    Returns
    -------
    dask.bag.Bag of KalmanResult
        One per series, in order; nothing runs until it is computed.
    """
    checked = _kalman._checked(**{**_kalman.DEFAULTS, **settings})
    return _as_bag(collection).map_partitions(_kalman_partition, checked)
