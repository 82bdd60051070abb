#!/usr/bin/env python3
"""Prints the values of datasets of an NWB file, one dataset a line, numbers with every
digit a double holds, separated by blanks.

usage: nwb_values.py FILE.nwb PATH...    exit 77 when h5py is not installed
"""
import sys

try:
    import h5py
except ImportError:
    print("h5py is not installed")
    sys.exit(77)

with h5py.File(sys.argv[1], "r") as f:
    for path in sys.argv[2:]:
        print(" ".join(repr(float(v)) for v in f[path][()].reshape(-1)))
