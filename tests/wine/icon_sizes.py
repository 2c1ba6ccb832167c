#!/usr/bin/env python3
"""Prints the sizes of the icon (RT_GROUP_ICON) each Windows program carries,
read from its resource section: "<file>: 16 20 ... 256"; exits 1 unless each
carries every size named after "--want"."""
import struct
import sys

RT_GROUP_ICON = 14


def icon_sizes(path):
    data = open(path, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional = struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional
    for i in range(sections):
        name, _, address, _, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
        if name.rstrip(b"\0") == b".rsrc":
            break
    else:
        return []

    def entries(offset):
        named, numbered = struct.unpack_from("<HH", data, raw + offset + 12)
        return [struct.unpack_from("<II", data, raw + offset + 16 + 8 * i) for i in range(named + numbered)]

    for kind, names in entries(0):
        if kind != RT_GROUP_ICON:
            continue
        for _, languages in entries(names & 0x7FFFFFFF):
            for _, leaf in entries(languages & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", data, raw + leaf)
                group = data[raw + rva - address : raw + rva - address + size]
                count = struct.unpack_from("<H", group, 4)[0]
                return [group[6 + 14 * i] or 256 for i in range(count)]
    return []


def main():
    args = sys.argv[1:]
    want = []
    if "--want" in args:
        at = args.index("--want")
        want, args = [int(size) for size in args[at + 1 :]], args[:at]
    ok = True
    for path in args:
        sizes = icon_sizes(path)
        print(f"{path.rsplit('/', 1)[-1]}: {' '.join(map(str, sizes)) or 'no icon'}")
        ok = ok and all(size in sizes for size in want)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
