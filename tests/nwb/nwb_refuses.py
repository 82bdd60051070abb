#!/usr/bin/env python3
"""Shows that nwb_check.py refuses what it should: a file the program wrote must pass it, and
each copy altered with h5py into a fault an archive or a reader would suffer from must be
refused with the fault named. Among them the faults common in other programs' exporters:
frame numbers written as seconds, a rate truncated, time not the longest dimension, the
subject's fields missing.

usage: nwb_refuses.py GOOD.nwb TABLE.csv TABLE.json VIDEO
  GOOD.nwb: a dots file with frames in invalid_times (the damaged clip's)
exit 0: the good file passes and every broken copy is refused; 1: what did not, on stdout;
77: h5py is not installed.
"""
import math
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
try:
    import h5py
    import numpy as np
    import nwb_check
except ImportError:
    print("h5py is not installed")
    sys.exit(77)

POS = "processing/behavior/Position"
INV = "intervals/invalid_times"


def first_spatial(f):
    return POS + "/" + sorted(f[POS].keys())[0]


def replace(f, path, data, dtype=None):
    """The dataset at path with new values, its attributes as they were."""
    old = f[path]
    attrs = [(k, old.attrs[k], old.attrs.get_id(k).dtype) for k in old.attrs]
    dtype = dtype if dtype is not None else old.dtype
    del f[path]
    new = f.create_dataset(path, data=data if isinstance(data, (str, bytes)) else np.asarray(data), dtype=dtype)
    for k, v, t in attrs:
        new.attrs.create(k, v, dtype=t)
    return new


def frames_as_seconds(f):
    for path in [first_spatial(f) + "/timestamps", "acquisition/video/timestamps"]:
        ts = f[path]
        ts[...] = np.arange(ts.shape[0], dtype=np.float64)


def rate_truncated(f):
    g = f[first_spatial(f)]
    t = g["timestamps"][()]
    del g["timestamps"]
    st = g.create_dataset("starting_time", data=np.float64(t[0]))
    # 29.97 written as 29: the whole number below the rate
    st.attrs.create("rate", np.float32(math.floor((len(t) - 1) / (t[-1] - t[0]) * 0.9999)))
    st.attrs.create("unit", "seconds", dtype=h5py.string_dtype())


def time_not_longest(f):
    p = first_spatial(f) + "/data"
    replace(f, p, f[p][()].T)


def no_subject(field):
    def alter(f):
        del f["general/subject/" + field]
    return alter


def untyped_series(f):
    g = f[first_spatial(f)]
    for k in ("neurodata_type", "namespace", "object_id"):
        del g.attrs[k]


def attr(path_of, name, value=None, dtype=None, delete=False):
    def alter(f):
        o = f[path_of(f)]
        if delete:
            del o.attrs[name]
        else:
            o.attrs.create(name, value, dtype=dtype)
    return alter


def at(path):
    return lambda f: path


def shared_object_id(f):
    f["general/subject"].attrs["object_id"] = f.attrs["object_id"]


def column_unnamed(f):
    g = f[INV]
    names = list(g.attrs["colnames"])
    g.attrs.create("colnames", names[:-1], dtype=h5py.string_dtype())


def column_longer(f):
    p = INV + "/frame"
    replace(f, p, np.append(f[p][()], 99))


def ragged(ends, target_length):
    def alter(f):
        g = f[INV]
        tags = g.create_dataset("tags", data=["a"] * target_length, dtype=h5py.string_dtype())
        for k, v in (("neurodata_type", "VectorData"), ("namespace", "hdmf-common"), ("description", "tags"),
                     ("object_id", "6f1c2a7e-3b1d-4c8e-9a5f-0d2e4b6c8a10")):
            tags.attrs.create(k, v, dtype=h5py.string_dtype())
        idx = g.create_dataset("tags_index", data=np.array(ends, dtype=np.uint8))
        for k, v in (("neurodata_type", "VectorIndex"), ("namespace", "hdmf-common"), ("description", "ends"),
                     ("object_id", "6f1c2a7e-3b1d-4c8e-9a5f-0d2e4b6c8a11")):
            idx.attrs.create(k, v, dtype=h5py.string_dtype())
        idx.attrs.create("target", tags.ref, dtype=h5py.ref_dtype)
        names = [n.decode() if isinstance(n, bytes) else n for n in g.attrs["colnames"]] + ["tags"]
        g.attrs.create("colnames", names, dtype=h5py.string_dtype())
    return alter


def extra_dataset(f):
    f[first_spatial(f)].create_dataset("frame_numbers", data=np.arange(3))


def timeseries_in_position(f):
    f[first_spatial(f)].attrs["neurodata_type"] = "TimeSeries"


def unknown_type(f):
    f[first_spatial(f)].attrs["neurodata_type"] = "Trajectory"


def ends_before_start(f):
    p = INV + "/stop_time"
    f[p][...] = f[INV + "/start_time"][()] - 1.0


def row_dropped(f):
    n = f[INV + "/id"].shape[0] - 1
    for c in ("id", "start_time", "stop_time", "frame", "status"):
        replace(f, INV + "/" + c, f[INV + "/" + c][()][:n])


def empty_position(f):
    for k in list(f[POS].keys()):
        del f[POS + "/" + k]


def fixed_length_identifier(f):
    replace(f, "identifier", np.bytes_(f["identifier"][()]), dtype="S40")


def zoneless_start(f):
    replace(f, "session_start_time", "2026-03-01T09:30:00", dtype=h5py.string_dtype())


# name, alteration, the words of the fault the checker must give
CASES = [
    ("frame numbers as seconds", frames_as_seconds, "timestamps are not the table's"),
    ("a rate truncated", rate_truncated, "timestamps are not the table's"),
    ("time not the longest dimension", time_not_longest, "not the longest dimension"),
    ("subject without species", no_subject("species"), "the subject has no species"),
    ("subject without age", no_subject("age"), "the subject has no age"),
    ("subject without sex", no_subject("sex"), "the subject has no sex"),
    ("subject without subject_id", no_subject("subject_id"), "the subject has no subject_id"),
    ("a series without its type", untyped_series, "which its type does not allow"),
    ("a column in the file's namespace", attr(at(INV + "/frame"), "namespace", "core", h5py.string_dtype()),
     "has namespace 'core', not 'hdmf-common'"),
    ("two objects with one object_id", shared_object_id, "share an object_id"),
    ("conversion as float64", attr(lambda f: first_spatial(f) + "/data", "conversion", 1.0, np.float64),
     "conversion is not float32"),
    ("data without a unit", attr(lambda f: first_spatial(f) + "/data", "unit", delete=True),
     "has no attribute unit"),
    ("timestamps without interval", attr(lambda f: first_spatial(f) + "/timestamps", "interval", delete=True),
     "has no attribute interval"),
    ("a column colnames leaves out", column_unnamed, "a column that colnames does not name"),
    ("columns of unequal length", column_longer, "rows, the table"),
    ("an index beyond its target", ragged([1, 2, 5], 4), "beyond its target"),
    ("an index that falls", ragged([2, 1, 3], 4), "not a rising list of ends"),
    ("an unknown dataset in a series", extra_dataset, "frame_numbers, which its type does not allow"),
    ("a TimeSeries in Position", timeseries_in_position, "which its type does not allow"),
    ("a type the schema lacks", unknown_type, "a type the core schema does not have"),
    ("an interval ending before it starts", ends_before_start, "ends before it starts"),
    ("a damaged frame left out of invalid_times", row_dropped, "invalid_times lists frames"),
    ("a Position with no series", empty_position, "holds nothing"),
    ("a fixed-length identifier", fixed_length_identifier, "identifier is not text"),
    ("a start without its time zone", zoneless_start, "no ISO 8601 date and time with its zone"),
    ("an nwb_version of another schema", attr(at("/"), "nwb_version", "2.7.0", h5py.string_dtype()),
     "the facts checked are those of 2.5.0"),
    ("no timestamps_reference_time", lambda f: f.__delitem__("timestamps_reference_time"),
     "has no timestamps_reference_time"),
]


def main():
    good, rest = sys.argv[1], sys.argv[2:5]
    problems = []
    found, _ = nwb_check.faults_of([good] + rest)
    if found:
        problems.append("the program's own file is refused: " + "; ".join(found))
    with h5py.File(good, "r") as f:
        if f[INV + "/id"].shape[0] < 2:
            problems.append("the good file lists fewer than two frames in invalid_times")
    for name, alter, words in CASES:
        # Beside the original, so the video stays at its relative path.
        broken = os.path.join(os.path.dirname(os.path.abspath(good)), ".broken.nwb")
        shutil.copyfile(good, broken)
        with h5py.File(broken, "r+") as f:
            alter(f)
        found, _ = nwb_check.faults_of([broken] + rest)
        os.remove(broken)
        if not any(words in line for line in found):
            problems.append("%s: not refused for \"%s\"; the checker said: %s"
                            % (name, words, "; ".join(found) or "nothing"))
    for p in problems:
        print(p)
    if not problems:
        print("ok: the file passes, and each of %d broken copies is refused" % len(CASES))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
