"""Facts of the NWB core schema (2.5.0, with hdmf-common 1.5) for the neurodata types Tolvane
writes, stated here in the tests' own form, and a checker of a file against them.

A type is known by its name; each fact names the namespace that defines it, the type it is
made from (a SpatialSeries is a TimeSeries, a TimeIntervals a DynamicTable: the base's facts
hold for it too), its attributes, its datasets and the groups it may hold.

    attribute:  name -> (kind, required)       kind "text", "float32", "int32", "texts"
    dataset:    name -> Dataset(kind, ranks, required, attrs)
    children:   what else a group may hold: ("type", T) a group or dataset of a type made
                from T, or ("named", ...) the names of untyped parts
A group or dataset that none of these allows is an error, as the schema allows nothing else.
"""
import re

import numpy as np

try:
    import h5py
except ImportError:   # the caller says so
    h5py = None

# The version the facts are stated for, as a file declares it in nwb_version.
VERSION = "2.5.0"

UUID4 = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
ISODATETIME = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}:\d{2})$")


class Dataset:
    def __init__(self, kind, ranks=(0,), required=True, attrs=None):
        self.kind = kind            # "text", "isodatetime", "float", "float64", "int", "uint8", "numeric"
        self.ranks = ranks          # the shape ranks it may have
        self.required = required
        self.attrs = attrs or {}


# A TimeSeries' data may be 1-D to 4-D, time first; its attributes.
DATA_ATTRS = {"unit": ("text", True), "conversion": ("float32", False), "resolution": ("float32", False),
              "offset": ("float32", False), "continuity": ("text", False)}
TIMESERIES_DATASETS = {
    "data": Dataset("numeric", (1, 2, 3, 4), True, DATA_ATTRS),
    "starting_time": Dataset("float64", (0,), False, {"rate": ("float32", True), "unit": ("text", True)}),
    "timestamps": Dataset("float64", (1,), False, {"interval": ("int32", True), "unit": ("text", True)}),
    "control": Dataset("uint8", (1,), False),
    "control_description": Dataset("text", (1,), False),
}

TYPES = {
    # hdmf-common
    "Container": {"ns": "hdmf-common", "base": None},
    "Data": {"ns": "hdmf-common", "base": None},
    "VectorData": {"ns": "hdmf-common", "base": "Data", "attrs": {"description": ("text", True)}},
    "VectorIndex": {"ns": "hdmf-common", "base": "VectorData", "attrs": {"target": ("reference", True)}},
    "ElementIdentifiers": {"ns": "hdmf-common", "base": "Data", "dataset": Dataset("int", (1,))},
    "DynamicTable": {"ns": "hdmf-common", "base": "Container",
                     "attrs": {"colnames": ("texts", True), "description": ("text", True)},
                     "datasets": {"id": Dataset("int", (1,))},
                     "children": [("type", "VectorData")]},
    # core
    "NWBContainer": {"ns": "core", "base": "Container"},
    "NWBDataInterface": {"ns": "core", "base": "NWBContainer"},
    "NWBFile": {"ns": "core", "base": "NWBContainer",
                "attrs": {"nwb_version": ("text", True)},
                "datasets": {"file_create_date": Dataset("isodatetime", (1,)),
                             "identifier": Dataset("text"),
                             "session_description": Dataset("text"),
                             "session_start_time": Dataset("isodatetime"),
                             "timestamps_reference_time": Dataset("isodatetime")},
                "groups": ["acquisition", "analysis", "processing", "stimulus", "general"],
                "children": [("named", "scratch", "intervals", "units", "specifications")]},
    "Subject": {"ns": "core", "base": "NWBContainer",
                "datasets": {k: Dataset("text", (0,), False) for k in
                             ("age", "date_of_birth", "description", "genotype", "sex", "species", "strain",
                              "subject_id", "weight")}},
    "TimeSeries": {"ns": "core", "base": "NWBDataInterface",
                   "attrs": {"description": ("text", False), "comments": ("text", False)},
                   "datasets": TIMESERIES_DATASETS,
                   "children": [("named", "sync", "device")]},
    "SpatialSeries": {"ns": "core", "base": "TimeSeries",
                      "datasets": {"reference_frame": Dataset("text", (0,), False)},
                      # time, or time by one to three coordinates
                      "data_shape": lambda s: len(s) == 1 or (len(s) == 2 and s[1] in (1, 2, 3))},
    "ImageSeries": {"ns": "core", "base": "TimeSeries",
                    "datasets": {"external_file": Dataset("text", (1,), False, {"starting_frame": ("int32s", True)}),
                                 "format": Dataset("text", (0,), False),
                                 "dimension": Dataset("int", (1,), False)},
                    # frames by x by y (by z)
                    "data_shape": lambda s: len(s) in (3, 4)},
    "ProcessingModule": {"ns": "core", "base": "NWBContainer",
                         "attrs": {"description": ("text", True)},
                         "children": [("type", "NWBDataInterface"), ("type", "DynamicTable")]},
    "Position": {"ns": "core", "base": "NWBDataInterface", "children": [("type", "SpatialSeries")],
                 "at_least_one": True},
    "BehavioralTimeSeries": {"ns": "core", "base": "NWBDataInterface", "children": [("type", "TimeSeries")],
                             "at_least_one": True},
    "TimeIntervals": {"ns": "core", "base": "DynamicTable",
                      "datasets": {"start_time": Dataset("float", (1,)), "stop_time": Dataset("float", (1,))}},
}

# The untyped groups of the file, with what each may hold.
PLACES = {
    "/acquisition": [("type", "NWBDataInterface"), ("type", "DynamicTable")],
    "/analysis": [("type", "NWBContainer"), ("type", "DynamicTable")],
    "/processing": [("type", "ProcessingModule")],
    "/stimulus": [("named", "presentation", "templates")],
    "/stimulus/presentation": [("type", "TimeSeries")],
    "/stimulus/templates": [("type", "TimeSeries")],
    "/intervals": [("type", "TimeIntervals")],
    "/general": [("named", "data_collection", "experiment_description", "experimenter", "institution", "keywords",
                  "lab", "notes", "pharmacology", "protocol", "related_publications", "session_id", "slices",
                  "source_script", "stimulus", "surgery", "virus", "devices", "subject", "extracellular_ephys",
                  "intracellular_ephys", "optogenetics", "optophysiology")],
}
# Named parts of /general and the types some of them must be.
GENERAL = {"experimenter": Dataset("text", (1,), False), "source_script": Dataset("text", (0,), False,
                                                                                    {"file_name": ("text", True)})}
GENERAL_TYPED = {"subject": "Subject", "intervals/invalid_times": "TimeIntervals"}


def text_of(value):
    if isinstance(value, bytes):
        return value.decode("utf-8")
    if isinstance(value, np.ndarray) and value.shape == ():
        return text_of(value[()])
    return value


def lineage(t):
    """The type and every type it is made from, nearest first."""
    out = []
    while t is not None:
        out.append(t)
        t = TYPES.get(t, {}).get("base")
    return out


def is_a(t, base):
    return base in lineage(t)


def type_of(obj):
    t = obj.attrs.get("neurodata_type")
    return None if t is None else text_of(t)


class Checker:
    def __init__(self, f):
        self.f = f
        self.faults = []
        self.ids = {}

    def fault(self, text):
        self.faults.append(text)

    # Kinds of values.
    def kind_holds(self, kind, dtype):
        if kind in ("text", "isodatetime", "texts"):
            info = h5py.check_string_dtype(dtype)
            return info is not None and info.encoding == "utf-8" and info.length is None
        if kind == "float32":
            return dtype == np.float32
        if kind == "float64":
            return dtype == np.float64
        if kind == "float":
            return dtype.kind == "f"
        if kind == "int32":
            return dtype == np.int32
        if kind == "int32s":
            return dtype.kind in "iu"
        if kind == "int":
            return dtype.kind in "iu"
        if kind == "uint8":
            return dtype == np.uint8
        if kind == "numeric":
            return dtype.kind in "iuf"
        if kind == "reference":
            return h5py.check_ref_dtype(dtype) is not None
        return False

    def attrs(self, obj, where, facts):
        for name, (kind, required) in facts.items():
            if name not in obj.attrs:
                if required:
                    self.fault("%s has no attribute %s" % (where, name))
                continue
            dtype = obj.attrs.get_id(name).dtype
            if not self.kind_holds(kind, dtype):
                self.fault("%s@%s is not %s but %s" % (where, name, kind, dtype))
            value = obj.attrs[name]
            if kind in ("text", "float32", "int32") and np.ndim(value) != 0:
                self.fault("%s@%s is not a scalar" % (where, name))
            if kind in ("texts", "int32s") and np.ndim(value) != 1:
                self.fault("%s@%s is not a 1-D array" % (where, name))

    def dataset(self, d, where, fact):
        if not isinstance(d, h5py.Dataset):
            self.fault("%s is not a dataset" % where)
            return
        if not self.kind_holds(fact.kind, d.dtype):
            self.fault("%s is not %s but %s" % (where, fact.kind, d.dtype))
        if d.ndim not in fact.ranks:
            self.fault("%s has %d dimensions, not %s" % (where, d.ndim, " or ".join(map(str, fact.ranks))))
        if fact.kind == "isodatetime" and d.dtype.kind == "O":
            values = [d[()]] if d.ndim == 0 else list(d[()])
            for v in values:
                if not ISODATETIME.match(text_of(v)):
                    self.fault("%s is no ISO 8601 date and time with its zone: %r" % (where, v))
        self.attrs(d, where, fact.attrs)

    # What a type asks, its bases' included.
    def facts(self, t, key):
        out = {}
        for s in reversed(lineage(t)):
            out.update(TYPES.get(s, {}).get(key, {}))
        return out

    def allowed(self, t, key):
        out = []
        for s in lineage(t):
            out += TYPES.get(s, {}).get(key, [])
        return out

    def allows(self, rules, name, obj):
        child = type_of(obj)
        for r in rules:
            if r[0] == "type" and child is not None and is_a(child, r[1]):
                return True
            if r[0] == "named" and name in r[1:]:
                return True
        return False

    def typed(self, path, obj):
        t = type_of(obj)
        if t not in TYPES:
            self.fault("%s is of a type the core schema does not have: %r" % (path, t))
            return
        ns = obj.attrs.get("namespace")
        if ns is None or text_of(ns) != TYPES[t]["ns"]:
            self.fault("%s (%s) has namespace %r, not %r" % (path, t, None if ns is None else text_of(ns),
                                                             TYPES[t]["ns"]))
        oid = text_of(obj.attrs.get("object_id", ""))
        if not isinstance(oid, str) or not UUID4.match(oid):
            self.fault("%s has no UUID4 object_id" % path)
        elif oid in self.ids:
            self.fault("%s and %s share an object_id" % (path, self.ids[oid]))
        else:
            self.ids[oid] = path
        self.attrs(obj, path, self.facts(t, "attrs"))
        if isinstance(obj, h5py.Dataset):
            fact = self.facts_dataset(t)
            if fact:
                self.dataset(obj, path, fact)
            return
        datasets = self.facts(t, "datasets")
        for name, fact in datasets.items():
            if name in obj:
                self.dataset(obj[name], path + "/" + name, fact)
            elif fact.required:
                self.fault("%s (%s) has no %s" % (path, t, name))
        for name in self.allowed(t, "groups"):
            if not isinstance(obj.get(name), h5py.Group):
                self.fault("%s (%s) has no group %s" % (path, t, name))
        rules = self.allowed(t, "children")
        kids = 0
        for name, child in obj.items():
            if name in datasets or name in self.allowed(t, "groups"):
                continue
            if self.allows(rules, name, child):
                kids += 1
                continue
            self.fault("%s (%s) holds %s, which its type does not allow" % (path, t, name))
        if TYPES[t].get("at_least_one") and kids == 0:
            self.fault("%s (%s) holds nothing" % (path, t))
        if is_a(t, "TimeSeries"):
            self.timeseries(path, obj, t)
        if is_a(t, "DynamicTable"):
            self.table(path, obj, t)

    def facts_dataset(self, t):
        for s in lineage(t):
            if "dataset" in TYPES.get(s, {}):
                return TYPES[s]["dataset"]
        return None

    # A TimeSeries: time first and longest, one of timestamps or starting_time.
    def timeseries(self, path, g, t):
        d = g.get("data")
        if not isinstance(d, h5py.Dataset):
            return
        shape_ok = None
        for s in lineage(t):
            shape_ok = shape_ok or TYPES.get(s, {}).get("data_shape")
        if shape_ok and not shape_ok(d.shape):
            self.fault("%s/data has shape %r, not one a %s takes" % (path, d.shape, t))
        has_ts, has_start = "timestamps" in g, "starting_time" in g
        if has_ts == has_start:
            self.fault("%s is timed by %s" % (path, "both timestamps and starting_time" if has_ts else "neither"))
        if has_ts:
            ts = g["timestamps"]
            if ts.attrs.get("interval") != 1 or text_of(ts.attrs.get("unit")) != "seconds":
                self.fault("%s/timestamps has not interval 1 and unit seconds" % path)
            external = "external_file" in g and d.size == 0
            if not external and ts.ndim == 1 and d.ndim >= 1 and d.shape[0] != ts.shape[0]:
                self.fault("%s: data's first dimension %d is not its %d timestamps" % (path, d.shape[0], ts.shape[0]))
        if has_start and text_of(g["starting_time"].attrs.get("unit")) != "seconds":
            self.fault("%s/starting_time is not in seconds" % path)
        if d.ndim >= 2 and d.size and any(n > d.shape[0] for n in d.shape[1:]):
            self.fault("%s: time is not the longest dimension of %r" % (path, d.shape))

    # A DynamicTable: colnames its columns, every column one row an id, indices within.
    def table(self, path, g, t):
        cols = [text_of(c) for c in g.attrs.get("colnames", [])]
        rows = g["id"].shape[0] if isinstance(g.get("id"), h5py.Dataset) and g["id"].ndim == 1 else None
        if "id" in g and type_of(g["id"]) != "ElementIdentifiers":
            self.fault("%s/id is no ElementIdentifiers" % path)
        if len(set(cols)) != len(cols):
            self.fault("%s: colnames name a column twice" % path)
        indexed = set()
        for name, child in g.items():
            if isinstance(child, h5py.Dataset) and type_of(child) == "VectorIndex":
                indexed.add(name[:-len("_index")] if name.endswith("_index") else None)
        for name, child in g.items():
            if name == "id" or not isinstance(child, h5py.Dataset):
                continue
            ct = type_of(child)
            if ct is None or not is_a(ct, "VectorData"):
                continue
            if ct == "VectorIndex":
                self.index(path, name, child, g)
                continue
            if name not in cols and name not in indexed:
                self.fault("%s/%s is a column that colnames does not name" % (path, name))
        for c in cols:
            v = g.get(c)
            if v is None or type_of(v) is None or not is_a(type_of(v), "VectorData"):
                self.fault("%s: colnames names %s, which is no VectorData there" % (path, c))
                continue
            top = g.get(c + "_index")
            n = v.shape[0] if top is None else top.shape[0]
            if rows is not None and n != rows:
                self.fault("%s/%s has %d rows, the table %d" % (path, c, n, rows))
        if t == "TimeIntervals" and rows and "start_time" in g and "stop_time" in g:
            if np.any(g["stop_time"][()] < g["start_time"][()]):
                self.fault("%s: a row ends before it starts" % path)

    def index(self, path, name, idx, g):
        ref = idx.attrs.get("target")
        target = g.file[ref] if ref is not None and h5py.check_ref_dtype(idx.attrs.get_id("target").dtype) else None
        if target is None:
            self.fault("%s/%s has no target" % (path, name))
            return
        if name != target.name.split("/")[-1] + "_index" or target.parent.name != g.name:
            self.fault("%s/%s does not index %s of its table" % (path, name, target.name))
        v = idx[()].astype(np.int64)
        if idx.dtype.kind not in "iu" or np.any(v < 0) or np.any(np.diff(v) < 0):
            self.fault("%s/%s is not a rising list of ends" % (path, name))
        elif len(v) and v[-1] > target.shape[0]:
            self.fault("%s/%s ends at %d, beyond its target's %d" % (path, name, v[-1], target.shape[0]))

    def untyped(self, path, g):
        rules = PLACES.get(path)
        if rules is None:
            return
        for name, child in g.items():
            if not self.allows(rules, name, child):
                self.fault("%s holds %s, which the schema does not allow there" % (path, name))

    def run(self):
        f = self.f
        if type_of(f) != "NWBFile":
            self.fault("the root is no NWBFile")
        version = text_of(f.attrs.get("nwb_version", ""))
        if not isinstance(version, str) or not re.match(r"^2\.\d+\.\d+$", version):
            self.fault("nwb_version is no 2.x.y: %r" % version)

        def visit(name, obj):
            path = "/" + name
            if type_of(obj) is not None:
                self.typed(path, obj)
            elif isinstance(obj, h5py.Group):
                self.untyped(path, obj)
            if isinstance(obj, h5py.Dataset) and obj.dtype.kind in ("O", "S", "U") \
                    and not self.kind_holds("text", obj.dtype):
                self.fault("%s is not variable-length UTF-8 text" % path)
            # A typed object lies where a rule allows it: checked by its parent's rules.
        self.typed("/", f)
        f.visititems(visit)
        general = f.get("general")
        for name, fact in GENERAL.items():
            if isinstance(general, h5py.Group) and name in general:
                self.dataset(general[name], "/general/" + name, fact)
        for name, t in GENERAL_TYPED.items():
            where = ("/general/" + name) if name == "subject" else "/" + name
            obj = f.get(where)
            if obj is not None and type_of(obj) != t:
                self.fault("%s is no %s" % (where, t))
        return self.faults


def check(f):
    """The faults of an open h5py File against the schema's facts, one text each."""
    return Checker(f).run()
