#!/usr/bin/env bash
# Writes the committed seeds of the two archive fuzzers, fuzz/corpus/NAME/:
# small archives made by GNU tar in each of its formats (sparse files and long
# names among the entries) and by python's tarfile, and hand-made ones that
# press on the reader's limits (pax floods, huge declared sizes, deep names).
# gzip_tar_fuzz gets each archive gzip-compressed, tar_reader_fuzz gets it
# behind one byte that picks how the fuzzer reads it.
#   fuzz/seeds.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tpa-seeds-XXXXXX")
trap 'rm -rf "$work"' EXIT
tars="$work/tars"
mkdir -p "$tars" "$work/src/d"

# A small tree: a directory, files, links, names and a link target over 100
# bytes, and a file with holes (64 KiB, data at 0 and at 40 KiB).
cd "$work/src"
long=$(printf 'x%.0s' $(seq 1 60))/$(printf 'y%.0s' $(seq 1 60))
mkdir -p "d/${long%/*}"
printf hello > d/f
printf deep > "d/$long"
ln -s f d/l
ln -s "$long" d/k
ln d/f d/h
truncate -s 64K d/sp
printf data | dd of=d/sp conv=notrunc 2>/dev/null
printf tail | dd of=d/sp bs=1 seek=40960 conv=notrunc 2>/dev/null
# Blocking factor 1: no padding of the archive to 10 KiB records.
for format in gnu oldgnu posix ustar v7; do
  tar --format=$format -b 1 --exclude=d/sp -cf "$tars/$format.tar" d 2>/dev/null || true
done
tar --format=gnu -b 1 --sparse -cf "$tars/gnu-sparse.tar" d/sp d/f
for version in 0.0 0.1 1.0; do
  tar --format=posix -b 1 --sparse --sparse-version=$version -cf "$tars/posix-sparse-$version.tar" d/sp d/f
done

python3 - "$tars" <<'PY'
import io, os, sys, tarfile
out = sys.argv[1]

def add(t, name, data=b"", **attrs):
    i = tarfile.TarInfo(name)
    for k, v in attrs.items():
        setattr(i, k, v)
    i.size = len(data)
    t.addfile(i, io.BytesIO(data))

# python's tarfile in its three formats.
for fmt, label in ((tarfile.GNU_FORMAT, "gnu"), (tarfile.PAX_FORMAT, "pax"), (tarfile.USTAR_FORMAT, "ustar")):
    with tarfile.open(os.path.join(out, f"python-{label}.tar"), "w", format=fmt,
                      pax_headers={"comment": "release"} if fmt == tarfile.PAX_FORMAT else None) as t:
        add(t, "teleport/", type=tarfile.DIRTYPE)
        add(t, "teleport/teleport", b"#!/bin/sh\n", mode=0o755)
        add(t, "teleport/l", type=tarfile.SYMTYPE, linkname="teleport")
        if fmt != tarfile.USTAR_FORMAT:
            add(t, "teleport/" + "n" * 150 + "/\u00e9t\u00e9", b"abc", uid=10**9)

# Hand-made: raw headers and pax records.
def octal(v, width):
    return b"%0*o\0" % (width - 1, v)

def header(name, flag=b"0", size=0, size_field=None, link=b""):
    h = bytearray(512)
    h[0:len(name)] = name[:100]
    h[100:108] = b"0000644\0"
    h[108:116] = octal(0, 8)
    h[116:124] = octal(0, 8)
    h[124:136] = size_field if size_field is not None else octal(size, 12)
    h[136:148] = octal(0, 12)
    h[156:157] = flag
    h[157:157 + len(link)] = link
    h[257:265] = b"ustar\x0000"
    h[148:156] = b" " * 8
    h[148:156] = b"%06o\0 " % sum(h)
    return bytes(h)

def entry(name, data=b"", flag=b"0", **kw):
    pad = (512 - len(data) % 512) % 512
    return header(name, flag, len(data), **kw) + data + b"\0" * pad

def pax(records):
    out = b""
    for k, v in records:
        body = b" " + k + b"=" + v + b"\n"
        n = len(body) + 1
        while len(str(n)) + len(body) != n:
            n += 1
        out += str(n).encode() + body
    return out

end = b"\0" * 1024
file = entry(b"f", b"data")
hand = {
    # Many extended headers before one entry, records the reader keeps and drops.
    "pax-flood": b"".join(entry(b"x", pax([(b"comment%d" % i, b"v" * 200), (b"path", b"p%d" % i)]), b"x")
                          for i in range(40)) + file + end,
    # Sizes no archive holds, declared in the header, in base-256 and in a pax record.
    "huge-size": entry(b"huge", size_field=octal(0o77777777777, 12)) + file,
    "huge-base256": header(b"huge", size_field=b"\x80" + b"\0" * 3 + b"\x10" + b"\0" * 7) + file,
    "huge-pax-size": entry(b"x", pax([(b"size", b"9223372036854775807")]), b"x") + file,
    "huge-long-name": header(b"././@LongLink", b"L", size_field=octal(1 << 20 | 1, 12)) + file,
    # A name of 2000 components and a long name that fills whole blocks.
    "deep-name": entry(b"x", pax([(b"path", b"a/" * 2000 + b"f")]), b"x") + file + end,
    "long-name-blocks": entry(b"././@LongLink", b"n" * 511 + b"\0", b"L") + entry(b"n", b"x") + end,
    # The longest name an extended header may carry: its copies must stay within the memory bound.
    "longest-name": entry(b"x", pax([(b"path", b"n" * ((1 << 20) - 32))]), b"x") + file + end,
    # Sparse maps by hand: 0.1 with holes, 1.0 spanning blocks.
    "sparse-0.1": entry(b"x", pax([(b"GNU.sparse.major", b"0"), (b"GNU.sparse.minor", b"1"),
                                   (b"GNU.sparse.name", b"real"), (b"GNU.sparse.size", b"8"),
                                   (b"GNU.sparse.map", b"1,2,6,1")]), b"x") + entry(b"s", b"abc") + end,
    "sparse-1.0-map": entry(b"x", pax([(b"GNU.sparse.major", b"1"), (b"GNU.sparse.minor", b"0"),
                                       (b"GNU.sparse.name", b"s"), (b"GNU.sparse.realsize", b"3000")]), b"x") +
                      entry(b"s", (lambda m: m + b"\0" * ((512 - len(m) % 512) % 512))(
                          b"300\n" + b"".join(b"%d\n1\n" % (i * 10) for i in range(300))) + b"z" * 300) + end,
    "global-header": entry(b"pax_global_header", pax([(b"comment", b"c")]), b"g") + file + end,
}
for name, data in hand.items():
    with open(os.path.join(out, name + ".tar"), "wb") as f:
        f.write(data)
PY

# gzip_tar_fuzz: each archive compressed, two of them as one stream of two
# members, and a flood of pax headers past the 1 MiB kept for one entry
# (about 2 MiB of tar, a few KiB compressed).
gz="$root/fuzz/corpus/gzip_tar_fuzz"
raw="$root/fuzz/corpus/tar_reader_fuzz"
rm -rf "$gz" "$raw"
mkdir -p "$gz" "$raw"
for t in "$tars"/*.tar; do
  gzip -9 -n -c "$t" > "$gz/$(basename "$t").gz"
done
cat "$gz/gnu.tar.gz" "$gz/posix.tar.gz" > "$gz/two-members.tar.gz"
python3 - <<'PY' | gzip -9 -n > "$gz/pax-flood-past-limit.tar.gz"
import sys
def pax(k, v):
    body = b" " + k + b"=" + v + b"\n"
    n = len(body) + 1
    while len(str(n)) + len(body) != n:
        n += 1
    return str(n).encode() + body
def header(name, flag, size):
    h = bytearray(512)
    h[0:len(name)] = name
    for at, v in ((100, 0o644), (108, 0), (116, 0), (136, 0)):
        h[at:at + 8] = b"%07o\0" % v
    h[124:136] = b"%011o\0" % size
    h[156:157] = flag
    h[257:265] = b"ustar\x0000"
    h[148:156] = b" " * 8
    h[148:156] = b"%06o\0 " % sum(h)
    return bytes(h)
out = sys.stdout.buffer
for i in range(3):
    data = pax(b"path" if i % 2 == 0 else b"linkpath", b"p" * 700000)
    out.write(header(b"x", b"x", len(data)) + data + b"\0" * ((512 - len(data) % 512) % 512))
out.write(header(b"f", b"0", 0) + b"\0" * 1024)
PY

# tar_reader_fuzz: the first byte picks the read size (its value mod 5) and,
# with its high bit, whether entries are passed over unread.
i=0
for t in "$tars"/*.tar; do
  printf "\\x$(printf %02x $(( (i % 5) | (i % 3 == 2 ? 0x80 : 0) )))" > "$raw/$(basename "$t")"
  cat "$t" >> "$raw/$(basename "$t")"
  i=$((i + 1))
done
du -sh "$gz" "$raw"
