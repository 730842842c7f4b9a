#!/usr/bin/env python3
"""Golden messages of the remote-control protocol, written as the companion's platform archives them.

Usage: make-remocon-fixtures.py OUTDIR

Each file is the binary keyed archive of one array:
  reply-2000.archive       ["2000", "5"]          (NSArray of NSStrings, as the program writes a reply)
  reply-3000.archive       ["3000", true, false]  (the state reply: two boolean numbers)
  command-1016.archive     ["1016", "5"]          (the companion's form: NSMutableArray of NSMutableStrings)
  command-number.archive   [1001]                 (the command as a number)
  command-crlf.archive     ["20002", "/a\\r\\nb"]  (an archive whose bytes hold CR LF)
  not-array.archive        "2000"                 (a root that is no array)
  other-class.archive      [NSDate]               (a class no message may hold)
"""
import os
import plistlib
import sys

ARRAY_CLASS = {"$classname": "NSArray", "$classes": ["NSArray", "NSObject"]}
MUTABLE_ARRAY_CLASS = {"$classname": "NSMutableArray", "$classes": ["NSMutableArray", "NSArray", "NSObject"]}
MUTABLE_STRING_CLASS = {"$classname": "NSMutableString", "$classes": ["NSMutableString", "NSString", "NSObject"]}
DATE_CLASS = {"$classname": "NSDate", "$classes": ["NSDate", "NSObject"]}


def archive(objects):
    return plistlib.dumps({"$archiver": "NSKeyedArchiver", "$version": 100000,
                           "$top": {"root": plistlib.UID(1)}, "$objects": objects}, fmt=plistlib.FMT_BINARY)


def plain_array(values):
    """An NSArray whose elements are plain values stored in $objects (strings, numbers, booleans)."""
    count = len(values)
    return archive(["$null", {"NS.objects": [plistlib.UID(2 + i) for i in range(count)],
                              "$class": plistlib.UID(2 + count)}] + list(values) + [ARRAY_CLASS])


def companion_array(texts):
    """An NSMutableArray of NSMutableStrings, each an object of its own."""
    count = len(texts)
    string_class = 2 + count
    array_class = string_class + 1
    strings = [{"NS.string": text, "$class": plistlib.UID(string_class)} for text in texts]
    return archive(["$null", {"NS.objects": [plistlib.UID(2 + i) for i in range(count)],
                              "$class": plistlib.UID(array_class)}] + strings
                   + [MUTABLE_STRING_CLASS, MUTABLE_ARRAY_CLASS])


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    files = {
        "reply-2000.archive": plain_array(["2000", "5"]),
        "reply-3000.archive": plain_array(["3000", True, False]),
        "command-1016.archive": companion_array(["1016", "5"]),
        "command-number.archive": plain_array([1001]),
        "command-crlf.archive": plain_array(["20002", "/a\r\nb"]),
        "not-array.archive": archive(["$null", "2000"]),
        "other-class.archive": archive(["$null", {"NS.objects": [plistlib.UID(2)], "$class": plistlib.UID(4)},
                                        {"NS.time": 0.0, "$class": plistlib.UID(3)}, DATE_CLASS, ARRAY_CLASS]),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as handle:
            handle.write(data)


if __name__ == "__main__":
    main()
