#!/usr/bin/env python3
"""Makes the zip of Tovrin for Windows: the programs, the README and the
manual pages for Windows (packaging/windows/), the copyright notes and the
demo board, in one folder named after the version.

Usage: windows-zip.py OUTPUT.zip VERSION SOURCE_DIRECTORY PROGRAM.exe...

The text files get CR LF line ends, as Windows' own editors write them; the
demo board's files are the board's bytes as they are. The copyright notes
add the notices of what mingw-w64 links into every program (its threads
library, winpthreads, under the expat licence), taken from Debian's
copyright file of mingw-w64.

The zip is the same for the same inputs: its entries are in a fixed order,
with a fixed time stamp.
"""

import os
import pathlib
import sys
import zipfile

MINGW_COPYRIGHT = pathlib.Path("/usr/share/doc/mingw-w64-x86-64-dev/copyright")
# 1 January 2026: the time every entry carries, so that a zip of the same
# files is the same zip.
STAMP = (2026, 1, 1, 0, 0, 0)


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


def demo_files(source):
    """The demo board's files (not the scripts that made them), as paths below
    demo/ with "/" between their parts, in a fixed order."""
    demo = source / "demo"
    return sorted(path.relative_to(demo).as_posix() for path in demo.rglob("*")
                  if path.is_file() and path.suffix not in (".py", ".pyc")
                  and "__pycache__" not in path.parts)


def debian_paragraphs(path):
    """The paragraphs of a Debian copyright file, each a list of its lines."""
    paragraphs, current = [], []
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.strip():
            current.append(line)
        elif current:
            paragraphs.append(current)
            current = []
    if current:
        paragraphs.append(current)
    return paragraphs


def winpthreads_notice():
    """winpthreads' copyright and the expat licence's text, as Debian's
    copyright file of mingw-w64 gives them."""
    if not MINGW_COPYRIGHT.exists():
        sys.exit(f"windows-zip: {MINGW_COPYRIGHT} is missing: install mingw-w64-x86-64-dev, "
                 "whose notices the zip must carry")
    paragraphs = debian_paragraphs(MINGW_COPYRIGHT)
    owners = licence = None
    for lines in paragraphs:
        if lines[0] == "Files: mingw-w64-libraries/winpthreads/*":
            owners = [line for line in lines if line.startswith(("Copyright:", " "))]
        elif lines[0] == "License: expat" and len(lines) > 1:
            licence = [line[1:] if line != " ." else "" for line in lines[1:]]
    if not owners or not licence:
        sys.exit(f"windows-zip: {MINGW_COPYRIGHT} does not name winpthreads' copyright and "
                 "licence as expected")
    return "\n".join(owners) + "\n\n" + "\n".join(line.lstrip() for line in licence) + "\n"


def copyright_text(source):
    return ((source / "packaging" / "copyright").read_text(encoding="utf-8") + "\n" +
            "Linked into every program of this zip\n"
            "-------------------------------------\n\n"
            "The programs carry the C++ and C runtime of mingw-w64 (GCC's libstdc++ and\n"
            "libgcc, under the GCC Runtime Library Exception, and mingw-w64's run-time\n"
            "start-up code) and mingw-w64's threads library, winpthreads:\n\n" +
            winpthreads_notice())


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    output, version = pathlib.Path(sys.argv[1]), sys.argv[2]
    source = pathlib.Path(sys.argv[3])
    programs = [pathlib.Path(p) for p in sys.argv[4:]]
    folder = f"tovrin-{version}-windows-x86_64/"
    entries = [(program.name, program.read_bytes()) for program in programs]
    for text in ("README.txt", "tovrin.txt", "tovrin-setup.txt"):
        written = (source / "packaging" / "windows" / text).read_text(encoding="utf-8")
        entries.append((text, crlf(written.replace("@VERSION@", version))))
    entries.append(("COPYRIGHT.txt", crlf(copyright_text(source))))
    for name in demo_files(source):
        entries.append(("demo/" + name, (source / "demo" / name).read_bytes()))

    partial = output.with_name(output.name + ".part")
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(folder + name, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            archive.writestr(info, data)
    os.replace(partial, output)


if __name__ == "__main__":
    main()
