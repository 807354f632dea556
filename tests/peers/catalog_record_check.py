#!/usr/bin/env python3
"""Reads a catalog record file as an outside reader would and prints what it
found as one JSON object: whether the file is compact (no white space at all;
the test's record holds none inside its texts), whether the keys of every
object are in sorted order, the top-level keys in file order, acceptedAt, and
every Base64 field decoded (hex), each checked to be standard padded Base64."""

import base64
import json
import sys

data = open(sys.argv[1], "rb").read()
orders = []


def keep_order(pairs):
    orders.append([key for key, _ in pairs])
    return dict(pairs)


record = json.loads(data, object_pairs_hook=keep_order)


def decoded(text):
    raw = base64.b64decode(text, validate=True)
    if base64.b64encode(raw).decode("ascii") != text:
        raise SystemExit("not canonical standard Base64: " + text)
    return raw.hex()


print(json.dumps({
    "compact": not any(byte in data for byte in b" \t\r\n"),
    "sortedEverywhere": all(keys == sorted(keys) for keys in orders),
    "topKeys": orders[-1],
    "acceptedAt": record["acceptedAt"],
    "envelope": decoded(record["envelope"]),
    "manifest": decoded(record["manifest"]),
    "canonicalByAssetID": {key: decoded(value) for key, value in record["canonicalByAssetID"].items()},
    "previewsByAssetID": {key: decoded(value) for key, value in record["previewsByAssetID"].items()},
}))
