#!/usr/bin/env python3
"""Fails naming every ctest test of a build that lacks one of the labels
unit, integration, matrix or ha, or a timeout.

    check_test_labels.py CTEST BUILD_DIR
"""
import json
import subprocess
import sys

KINDS = {"unit", "integration", "matrix", "ha"}

ctest, build = sys.argv[1], sys.argv[2]
listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                         check=True, capture_output=True, text=True).stdout
faults = []
tests = json.loads(listing)["tests"]
for test in tests:
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    labels = set(properties.get("LABELS", []))
    if not labels & KINDS:
        faults.append(f"{test['name']}: no label of {sorted(KINDS)} (has {sorted(labels)})")
    if not properties.get("TIMEOUT"):
        faults.append(f"{test['name']}: no TIMEOUT")
if not tests:
    faults.append("ctest lists no tests")
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
