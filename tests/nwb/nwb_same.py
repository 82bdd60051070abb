#!/usr/bin/env python3
"""Compares two NWB files made from the same video and set-up: every group, dataset and
attribute the same, apart from what each export makes new (the identifier, the file's
creation date and the object ids made from the identifier).

usage: nwb_same.py A.nwb B.nwb    exit 0 the same; 1 the differences on stdout; 77 no h5py
"""
import sys

try:
    import h5py
    import numpy as np
except ImportError:
    print("h5py is not installed")
    sys.exit(77)

OWN = {"/identifier", "/file_create_date"}


def items(f):
    out = {}

    def visit(name, obj):
        out["/" + name] = obj

    f.visititems(visit)
    out["/"] = f
    return out


def same(a, b):
    if isinstance(a, np.ndarray) or isinstance(b, np.ndarray):
        a, b = np.asarray(a), np.asarray(b)
        if a.shape != b.shape:
            return False
        if a.dtype.kind == "f":
            return np.array_equal(a, b, equal_nan=True)
        return a.tolist() == b.tolist()
    return a == b


def main():
    fa, fb = h5py.File(sys.argv[1], "r"), h5py.File(sys.argv[2], "r")
    ia, ib = items(fa), items(fb)
    diffs = []
    if set(ia) != set(ib):
        diffs.append("objects only in one: %r" % sorted(set(ia) ^ set(ib)))
    for name in sorted(set(ia) & set(ib)):
        a, b = ia[name], ib[name]
        if type(a) != type(b):
            diffs.append("%s: a group in one, a dataset in the other" % name)
            continue
        if set(a.attrs) != set(b.attrs):
            diffs.append("%s: attributes %r and %r" % (name, sorted(a.attrs), sorted(b.attrs)))
        for k in set(a.attrs) & set(b.attrs):
            if k != "object_id" and not same(a.attrs[k], b.attrs[k]):
                diffs.append("%s@%s: %r and %r" % (name, k, a.attrs[k], b.attrs[k]))
        if isinstance(a, h5py.Dataset) and name not in OWN:
            if a.dtype != b.dtype or not same(a[()], b[()]):
                diffs.append("%s: values differ" % name)
    for d in diffs:
        print(d)
    if not diffs:
        print("the same: %d objects" % len(ia))
    return 1 if diffs else 0


if __name__ == "__main__":
    sys.exit(main())
