#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The dmx-terminal authors
# SPDX-License-Identifier: MIT
"""Writes a zip archive that depends on nothing but the files' names, bytes
and modes: entries in name order, each with one given time (in UTC), and no
extra fields (no access or change times, no owner).

    deterministic-zip.py ARCHIVE FOLDER EPOCH NAME...

Each NAME is a path below FOLDER, stored under that name.
"""
import os
import sys
import time
import zipfile


def main():
    archive, folder, epoch, *names = sys.argv[1:]
    stamp = time.gmtime(max(int(epoch), 315532800))[:6]  # zip times start in 1980
    with zipfile.ZipFile(archive, "w") as out:
        for name in sorted(names):
            path = os.path.join(folder, name)
            entry = zipfile.ZipInfo(name, date_time=stamp)
            entry.create_system = 3  # Unix, so that the mode below is read
            entry.external_attr = (os.stat(path).st_mode & 0o777 | 0o100000) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as data:
                out.writestr(entry, data.read(), compresslevel=9)


if __name__ == "__main__":
    main()
