#!/usr/bin/env python3
"""Writes the expected printer byte streams of the listing tests.

Each case is a list of records (category, name, size, date, description)
and a sort key; the listing is built here from the printed layout alone:
a 3-line page header, 82-byte file lines (name 0-11, size 13-20, date
22-29, first 49 description characters 31-79, CR LF), category headings
when sorted by category (never begun on line 55 or later, an empty line
before every heading but the first), a new page before line 61, and a
form feed after every page.  Run it from this directory.
"""

CATEGORIES = {
    "AAA     ": "AAA       0051 First category",
    "BBB     ": "BBB       0002 Second category",
}


def pad(s, n):
    return (s + " " * n)[:n]


def record(i, category):
    name = pad("F%05d.ZIP" % i, 12)
    size = pad(("%8d" % (i * 7)), 8)
    desc = pad(("Description of file %05d " % i) + "abcdefghijklmnopqrstuvwxyz0123456789", 60)
    return (pad(category, 8), name, size, "01-02-93", desc)


def listing(records, sort_key):
    out = bytearray()
    page = 0
    lines = 0

    def header():
        nonlocal page, lines
        out.extend(b"                           ORV - The Lantern BBS (tm)\r\n")
        page += 1
        out.extend(("CD-ROM Volume 4, Release 3B" + " " * 46 + "Page%3d\r\n\n" % page).encode())
        lines = 3

    header()
    previous = None
    for cat, name, size, date, desc in records:
        if sort_key == 4 and cat != previous:
            if lines >= 55:
                out.extend(b"\x0c")
                header()
            if previous is not None:
                out.extend(b"\r\n")
                lines += 1
            previous = cat
            heading = pad(CATEGORIES[cat], 50) if cat in CATEGORIES else cat
            out.extend(heading.encode() + b"\r\n")
            lines += 1
        if lines >= 60:
            out.extend(b"\x0c")
            header()
        line = name + " " + size + " " + date + " " + desc[:49] + "\r\n"
        assert len(line) == 82
        out.extend(line.encode())
        lines += 1
    out.extend(b"\x0c")
    return bytes(out)


def cases():
    yield "listing_empty.bin", [], 0
    yield "listing_57.bin", [record(i, "AAA") for i in range(1, 58)], 0
    yield "listing_58.bin", [record(i, "AAA") for i in range(1, 59)], 0
    yield ("listing_heading_at_55.bin",
           [record(i, "AAA") for i in range(1, 52)] + [record(i, "BBB") for i in range(52, 54)], 4)
    yield ("listing_unknown_category.bin",
           [record(1, "AAA"), record(2, "AAA"), record(3, "ZZZ")], 4)
    yield "listing_other_key_no_headings.bin", [record(1, "AAA"), record(2, "BBB")], 1


def main():
    for name, recs, key in cases():
        with open(name, "wb") as f:
            f.write(listing(recs, key))
    # 120 pages: 57 files a page; only the last page is kept as a file.
    big = listing([record(i, "AAA") for i in range(1, 57 * 119 + 2)], 0)
    last = big.rfind(b"\x0c", 0, len(big) - 1)
    with open("listing_page120_tail.bin", "wb") as f:
        f.write(big[last + 1:])


if __name__ == "__main__":
    main()
