#!/usr/bin/env python3
"""Reads an NWB file written by `tolvane track --nwb` or File > Export NWB... back with h5py
and checks it against facts of the NWB 2.x core schema stated here, and against the
results table (CSV) and its JSON written beside it from the same run.

usage: nwb_check.py FILE.nwb TABLE.csv TABLE.json VIDEO [PATH=SHAPE ...]
  PATH=SHAPE: a series' data that must be there, SHAPE "frames", "framesxN" or "framesxitems"
  (items: the table's dots, areas or scan lines)
exit 0: every check held; 1: the faults, one a line on stdout; 77: h5py is not installed.

The schema's facts are those of tests/nwb/nwb_schema.py (NWB 2.5.0 core, hdmf-common 1.5),
checked for every typed object in the file; the file must declare that version. Checked here
beyond them: what the archive asks of a session (subject_id, species as a Latin binomial,
sex, age as an ISO 8601 duration, an experimenter), each series timed by each frame's own
time (timestamps, or starting_time and rate where they reproduce them to the microsecond),
every value the table's, lengths in metres by conversion where calibrated, the external
video relative to the file, and invalid_times the frames the summary lists.
"""
import json
import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

try:
    import h5py
    import numpy as np
    import nwb_schema
    from nwb_schema import text_of
except ImportError:
    print("h5py is not installed")
    sys.exit(77)

UUID4 = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
ZONED = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}:\d{2})$")
DURATION = re.compile(r"^P(?=\d|T\d)(\d+Y)?(\d+M)?(\d+W)?(\d+D)?(T(?=\d)(\d+H)?(\d+M)?(\d+(\.\d+)?S)?)?$")
SERIES = {"TimeSeries", "SpatialSeries", "ImageSeries"}

faults = []


def fault(text):
    faults.append(text)


def is_vlen_utf8(dtype):
    info = h5py.check_string_dtype(dtype)
    return info is not None and info.encoding == "utf-8" and info.length is None


def read_table(path):
    with open(path, encoding="utf-8") as f:
        lines = [l.rstrip("\r\n") for l in f if l.strip()]
    header = lines[0].split(",")
    rows = [dict(zip(header, l.split(","))) for l in lines[1:]]
    return header, rows


def number(cell):
    return float(cell) if cell != "" else math.nan


def faults_of(args):
    """The faults of the file against the schema's facts and the run's table, JSON and video:
    args as the command line's (FILE.nwb TABLE.csv TABLE.json VIDEO [PATH=SHAPE ...])."""
    del faults[:]
    with h5py.File(args[0], "r") as f:
        summary = check_file(f, args)
    return list(faults), summary


def check_file(f, args):
    nwb_path, csv_path, json_path, video = args[:4]
    header, rows = read_table(csv_path)
    with open(json_path, encoding="utf-8") as jf:
        meta = json.load(jf)
    item_column = next((c for c in ("dot", "area", "line") if c in header), None)
    items = max(int(r[item_column]) for r in rows) if item_column else 1
    frames = len(rows) // items
    synced = "time_rec_s" in header
    clock = "time_rec_s" if synced else "time_s"
    frame_times = np.array([float(rows[r * items][clock]) for r in range(frames)])


    # The schema's facts, for every typed object.
    for line in nwb_schema.check(f):
        fault(line)
    if text_of(f.attrs.get("nwb_version", "")) != nwb_schema.VERSION:
        fault("the file declares NWB %r; the facts checked are those of %s"
              % (text_of(f.attrs.get("nwb_version")), nwb_schema.VERSION))

    # The session's subject and experimenter.
    s = f.get("general/subject")
    if s is None or text_of(s.attrs.get("neurodata_type")) != "Subject":
        fault("/general/subject is no Subject")
    else:
        for k in ("subject_id", "species", "sex", "age"):
            if k not in s:
                fault("the subject has no %s" % k)
        if "species" in s and not re.match(r"^[A-Z][a-z]+ [a-z]+", text_of(s["species"][()])):
            fault("the species is not a Latin binomial")
        if "age" in s and not DURATION.match(text_of(s["age"][()])):
            fault("the age is not an ISO 8601 duration")
        if "sex" in s and text_of(s["sex"][()]) not in ("M", "F", "U", "O"):
            fault("the sex is not M, F, U or O")
    ex = f.get("general/experimenter")
    if ex is None or ex.ndim != 1 or ex.shape[0] < 1:
        fault("/general/experimenter is not a 1-D array of names")

    # Every series.
    series = []
    f.visititems(lambda n, o: series.append((n, o)) if isinstance(o, h5py.Group)
                 and text_of(o.attrs.get("neurodata_type")) in SERIES else None)
    compared = 0
    for name, g in series:
        kind = text_of(g.attrs["neurodata_type"])
        for k in ("description", "comments"):
            if k not in g.attrs:
                fault("%s has no %s" % (name, k))
        d = g.get("data")
        if d is None:
            fault("%s has no data" % name)
            continue
        if not isinstance(text_of(d.attrs.get("unit")), str):
            fault("%s/data has no unit" % name)
        for k in ("conversion", "resolution"):
            if k not in d.attrs or d.attrs[k].dtype != np.float32:
                fault("%s/data@%s is not float32" % (name, k))
        if "offset" not in d.attrs:
            fault("%s/data has no offset" % name)
        # Each sample's time: its timestamp, or the start and rate (the schema's facts on
        # both are nwb_schema's); either must give each frame's own time, so a rate written
        # short (29 for 29.97) or frame numbers written as seconds show here.
        ts = g.get("timestamps")
        if isinstance(ts, h5py.Dataset) and ts.ndim == 1:
            t = ts[()].astype(np.float64)
        elif "starting_time" in g and g["starting_time"].attrs.get("rate"):
            n = meta["video"]["frame_count"] if kind == "ImageSeries" else d.shape[0]
            t = g["starting_time"][()] + np.arange(n) / np.float64(g["starting_time"].attrs["rate"])
        else:
            fault("%s is not timed" % name)
            continue
        if np.any(np.diff(t) <= 0):
            fault("%s/timestamps do not increase" % name)
        if kind == "ImageSeries":
            if text_of(g["format"][()]) != "external" or d.size != 0:
                fault("%s is not an external ImageSeries with empty data" % name)
            ef = g.get("external_file")
            if ef is None or ef.ndim != 1 or list(ef.attrs.get("starting_frame", [])) != [0]:
                fault("%s/external_file lacks starting_frame [0]" % name)
            else:
                rel = text_of(ef[0])
                if os.path.isabs(rel) or os.path.realpath(os.path.join(os.path.dirname(nwb_path), rel)) \
                        != os.path.realpath(video):
                    fault("%s/external_file %r is not the video relative to the file" % (name, rel))
            if len(t) != meta["video"]["frame_count"]:
                fault("%s times %d frames, the video has %d" % (name, len(t), meta["video"]["frame_count"]))
            continue
        if d.shape[0] != len(t):
            fault("%s: data's first dimension %d is not its %d times" % (name, d.shape[0], len(t)))
        if any(n > d.shape[0] for n in d.shape[1:]):
            fault("%s: time is not the longest dimension %r" % (name, d.shape))
        if kind == "SpatialSeries":
            if "reference_frame" not in g or d.ndim != 2 or d.shape[1] not in (1, 2, 3):
                fault("%s is no SpatialSeries [time x 1..3] with a reference_frame" % name)
        # Each frame's own time, the table's, to the microsecond.
        if not name.endswith("video_time"):
            if len(t) != frames or np.max(np.abs(t - frame_times)) > 1e-6:
                fault("%s: timestamps are not the table's %s" % (name, clock))
        else:
            own = np.array([float(rows[r * items]["time_s"]) for r in range(frames)])
            if np.max(np.abs(d[()] - own)) > 1e-6:
                fault("%s: data are not the table's time_s" % name)
        # The values, the table's columns the comments name, NaN where a cell is empty.
        m = re.match(r"^The results table's ([a-z_, ]+)\.", text_of(g.attrs["comments"]))
        if m:
            columns = [c.strip() for c in m.group(1).split(",")]
            data = d[()]
            item = int(re.search(r"_(\d+)(_sub)?$", name).group(1)) if kind == "SpatialSeries" else None
            for ci, c in enumerate(columns):
                want = np.array([[number(rows[r * items + i][c]) for i in range(items)] for r in range(frames)])
                got = data[:, ci] if item else data.reshape(frames, -1)
                if item:
                    want = want[:, item - 1]
                if want.shape != got.shape or not np.array_equal(np.isnan(want), np.isnan(got)) \
                        or np.nanmax(np.abs(np.nan_to_num(want) - np.nan_to_num(got)), initial=0) > 1e-9:
                    fault("%s: the values of %s are not the table's" % (name, c))
                compared += 1
        # Lengths in metres by conversion where calibrated, else pixels.
        unit = text_of(d.attrs.get("unit"))
        lengths = kind == "SpatialSeries" or (m and all(c.endswith("_px") and not c.endswith("_per_px") for c in columns))
        if lengths:
            scale = meta["scale"]
            if scale["calibrated"]:
                want = np.float32(1.0 / scale["px_per_mm"] / 1000.0)
                if unit != "meters" or d.attrs["conversion"] != want:
                    fault("%s: calibrated, but not metres by conversion %r" % (name, want))
            elif unit != "pixels" or d.attrs["conversion"] != 1.0:
                fault("%s: uncalibrated, but not in pixels" % name)
    if compared == 0:
        fault("no series named the table's columns it holds")

    b = f.get("processing/behavior")
    if b is None or text_of(b.attrs.get("neurodata_type")) != "ProcessingModule" or not b.attrs.get("description"):
        fault("/processing/behavior is no ProcessingModule with a description")

    # Every table.
    tables = []
    f.visititems(lambda n, o: tables.append((n, o)) if isinstance(o, h5py.Group)
                 and text_of(o.attrs.get("neurodata_type")) in ("TimeIntervals", "DynamicTable") else None)
    for name, g in tables:
        cols = [text_of(c) for c in g.attrs.get("colnames", [])]
        if "id" not in g or text_of(g["id"].attrs.get("neurodata_type")) != "ElementIdentifiers":
            fault("%s has no ElementIdentifiers id" % name)
            continue
        n = g["id"].shape[0]
        if text_of(g.attrs["neurodata_type"]) == "TimeIntervals" and cols[:2] != ["start_time", "stop_time"]:
            fault("%s does not begin with start_time, stop_time" % name)
        for c in cols:
            v = g.get(c)
            if v is None or text_of(v.attrs.get("neurodata_type")) != "VectorData" or "description" not in v.attrs:
                fault("%s/%s is no VectorData with a description" % (name, c))
            elif v.shape[0] != n:
                fault("%s/%s has %d rows, id %d" % (name, c, v.shape[0], n))
        if "start_time" in g and "stop_time" in g and n and np.any(g["stop_time"][()] < g["start_time"][()]):
            fault("%s ends before it starts" % name)

    # The frames missing, damaged or lost: those the table's status and the JSON tell.
    inv = f.get("intervals/invalid_times")
    if inv is None:
        fault("/intervals/invalid_times is missing")
    else:
        told = set()
        for key in ("missing_frames", "damaged_frames"):
            for lo, hi in meta.get(key, []):
                told.update(range(lo, hi + 1))
        first, last = int(rows[0]["frame"] or 0), int(rows[-1]["frame"] or 0)
        told = {n for n in told if first <= n <= last}
        listed = [int(n) for n in inv["frame"][()]]
        statuses = [text_of(s) for s in inv["status"][()]]
        table_bad = [int(rows[r * items]["frame"] or -1) for r in range(frames) if rows[r * items]["status"] != "ok"]
        if sorted(n for n in listed if n > 0) != sorted(told) or listed != table_bad:
            fault("invalid_times lists frames %r; the summary %r, the table %r" % (listed, sorted(told), table_bad))
        starts = inv["start_time"][()]
        for n, st in zip(listed, starts):
            if n > 0:
                r = next((i for i in range(frames) if rows[i * items]["frame"] == str(n)), None)
                if r is None:
                    fault("invalid_times lists frame %d, which the table does not hold" % n)
                elif abs(st - frame_times[r]) > 1e-6:
                    fault("invalid_times: frame %d starts at %r, not its time %r" % (n, st, frame_times[r]))
        if any(s not in ("missing", "damaged", "lost") for s in statuses):
            fault("invalid_times has a status other than missing, damaged, lost")

    # The series the caller expects, of their shapes.
    for want in args[4:]:
        path, shape = want.split("=")
        d = f.get(path + "/data")
        n = shape.split("x")[1] if "x" in shape else None
        expected = (frames,) if n is None else (frames, items if n == "items" else int(n))
        if d is None or d.shape != expected:
            fault("%s: %r, not %r" % (path, None if d is None else d.shape, expected))

    # Times are seconds: consecutive frames of the video are one frame interval apart.
    v = f.get("acquisition/video/timestamps")
    if v is not None and not synced and "camera" not in meta:
        steps = np.diff(v[()])
        rate = meta["video"]["frame_rate"]
        if len(steps) and abs(np.median(steps) - 1.0 / rate) > 1e-6:
            fault("the video's frames are %r s apart, not 1/%r" % (np.median(steps), rate))

    return "ok against the NWB %s facts: %d series, %d tables, %d frames" % (nwb_schema.VERSION, len(series),
                                                                               len(tables), frames)


def main():
    found, summary = faults_of(sys.argv[1:])
    for line in found:
        print(line)
    if not found:
        print(summary)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
