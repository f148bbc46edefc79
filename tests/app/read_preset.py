#!/usr/bin/env python3
"""read_preset.py FILE: checks a preset file from outside the program and prints its parameters.

A preset is the framework's binary-wrapped XML: the marker "VC2!" as a little-endian 32-bit word,
the text's length as another, then the XML text (ending in a zero byte). The root must be
CORVANE_STATE with one PARAM child per parameter (60). Prints "id=value" per PARAM, sorted by id;
exits 1 with a message on stderr when the file is no such state.
"""
import struct
import sys
import xml.etree.ElementTree as ElementTree

MAGIC = 0x21324356
PARAMETER_COUNT = 60


def fail(message):
    sys.stderr.write("read_preset: %s\n" % message)
    sys.exit(1)


def main():
    if len(sys.argv) != 2:
        fail("usage: read_preset.py FILE")
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    if len(data) < 9:
        fail("too short for the container")
    magic, length = struct.unpack_from("<II", data, 0)
    if magic != MAGIC:
        fail("no binary XML marker (0x%08x)" % magic)
    if length + 8 > len(data):
        fail("stored length %d exceeds the file" % length)
    text = data[8 : 8 + length].rstrip(b"\0")
    try:
        root = ElementTree.fromstring(text.decode("utf-8"))
    except (UnicodeDecodeError, ElementTree.ParseError) as error:
        fail("no XML: %s" % error)
    if root.tag != "CORVANE_STATE":
        fail("root is %s" % root.tag)
    params = [child for child in root if child.tag == "PARAM"]
    if len(params) != PARAMETER_COUNT:
        fail("%d PARAM children" % len(params))
    for param in sorted(params, key=lambda p: p.get("id")):
        print("%s=%s" % (param.get("id"), param.get("value")))


main()
