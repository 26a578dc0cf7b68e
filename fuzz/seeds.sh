#!/usr/bin/env bash
# Writes the committed seeds of the fuzzers, fuzz/corpus/NAME/.
# json_fuzz and state_load_fuzz: the state files of the user's and the
# authors' guides as they stand there, a state file that uses every part of
# the envelope, and texts that each break one rule (cut short, bad escapes and
# encodings, nesting past the limit, a value of the wrong kind, what JSON does
# not allow); json_fuzz also gets texts of its own record.
# The two archive fuzzers: small archives made by GNU tar in each of its
# formats (sparse files and long names among the entries) and by python's
# tarfile, and hand-made ones that press on the reader's limits (pax floods,
# huge declared sizes, deep names). gzip_tar_fuzz gets each archive
# gzip-compressed, tar_reader_fuzz gets it behind one byte that picks how the
# fuzzer reads it.
#   fuzz/seeds.sh        all of them
#   fuzz/seeds.sh json   the JSON seeds only
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The JSON seeds are written over those of the same name; any other file in
# their folders (an input a fuzzer found, say) stays.
python3 - "$root" <<'PY'
import os, re, sys
root = sys.argv[1]
corpus = os.path.join(root, "fuzz", "corpus")

# The guides' samples, each once: their JSON blocks, and in the authors' guide
# the example's state text and the model it prints.
samples = {}
for guide in ("user-guide", "authors-guide"):
    text = open(os.path.join(root, "doc", guide + ".md"), encoding="utf-8").read()
    for i, block in enumerate(re.findall(r"```json\n(.*?)```", text, re.S), 1):
        if block not in samples.values():
            samples[f"{guide}-{i}.json"] = block
    if guide == "authors-guide":
        samples["authors-guide-example-state.json"] = re.search(r'R"\((\{"data".*?)\)"', text, re.S).group(1)
        samples["authors-guide-model.json"] = re.search(r"\$ sdk-example --model.*?\n(\{\n.*?\n\})\n```", text, re.S).group(1)

install = samples["user-guide-1.json"]
envelope = """{
  "data": {"teleport": {"install": {"directory": "/opt"}, "execution": {"path": "/opt/teleport/teleport"},
                        "config": {"file": "/etc/teleport.yaml"}},
           "downloads": {"teleport": {"path": "/tmp/teleport-v1.0.0-linux-amd64.tar.gz"}},
           "bridge": {"log": {"newlog": true, "jsonlog": false, "debug": true}}},
  "schema": {"teleport.install.directory": {"description": "where to unpack", "type": "string", "isSensitive": false},
             "empty": null},
  "types": {"teleport": {"directory": {"description": "d", "type": "string", "isSensitive": true}}, "none": null},
  "adapters": [{"name": "a\\u003c\\u00e9\\ud83d\\ude00", "image": "registry.example/a:1", "env": {"K": "<v>&"}},
               "text", 12.5e-3, [true, false, null], {}],
  "stages": ["install", "execute", "\\u00e9t\\u00e9"]
}
"""
depth = 10000  # the reader's nesting limit
both = {
    "envelope.json": envelope,
    "keys-in-other-case.json": '{"DATA": {"Teleport": {"Execution": {"PATH": "/opt/t"}, "CONFIG": {"File": "/c"}}}}',
    "keys-twice.json": '{"data": {"teleport": {"execution": {"path": "/a", "path": "/b"}}}, "data": {}}',
    "escapes.json": '{"data": {"teleport": {"execution": {"path": "/t\\u0000.old \\" \\\\ \\/ \\b\\f\\n\\r\\t \\ud83d\\ude00"}}}}',
    "nulls.json": '{"data": {"teleport": {"install": null, "execution": {"path": null}}}, "stages": null, "adapters": [null]}',
    "data-null.json": '{"data": null}',
    "crlf-tabs.json": install.replace("\n", "\r\n").replace("  ", "\t"),
    "numbers.json": '[0, -0, 1, -1.5e-3, 1e308, 1e309, -9223372036854775808, 9223372036854775808, 4.9e-324, 1e-400]',
    "empty.json": "",
    "spaces.json": " \t\r\n",
    "null.json": "null",
    "scalar.json": '"text"',
    "array.json": "[]",
    # Cut short: inside a string, after a name, after a comma, inside an escape.
    "cut-in-string.json": install[:install.index("/opt") + 2],
    "cut-after-name.json": install[:install.index('"directory":') + 12],
    "cut-after-comma.json": install[:install.index("},") + 2],
    "cut-in-escape.json": '{"data": {"teleport": {"execution": {"path": "\\u00',
    # Bad escapes and encodings.
    "bad-escape.json": '{"data": {"teleport": {"execution": {"path": "\\x41"}}}}',
    "bad-unicode-escape.json": '{"data": {"teleport": {"execution": {"path": "\\u12G4"}}}}',
    "lone-high-surrogate.json": '{"data": {"teleport": {"execution": {"path": "\\ud800"}}}}',
    "lone-low-surrogate.json": '{"data": {"teleport": {"execution": {"path": "\\udc00x"}}}}',
    "surrogate-then-letter.json": '{"data": {"teleport": {"execution": {"path": "\\ud800\\u0041"}}}}',
    "raw-control.json": '{"data": {"teleport": {"execution": {"path": "a\tb\nc"}}}}',
    "bad-utf8.json": b'{"data": {"teleport": {"execution": {"path": "\xff\xc0\xaf \xe2\x82"}}}}',
    "bom.json": "\ufeff" + install,
    # Nesting at and past the limit, in arrays and in objects under "data".
    # (json_fuzz copies a text of even length indented, a deep one in time
    # that grows with the square of its depth: these end in a line feed.)
    "deepest-arrays.json": "[" * depth + "]" * depth + "\n",
    "too-deep-arrays.json": "[" * (depth + 1) + "]" * (depth + 1) + "\n",
    "too-deep-objects.json": '{"data": ' + '{"a": ' * depth + "1" + "}" * (depth + 1),
    # Values of the wrong kind.
    "data-array.json": '{"data": []}',
    "directory-number.json": '{"data": {"teleport": {"install": {"directory": 5}}}}',
    "path-bool.json": '{"data": {"teleport": {"execution": {"path": true}}}}',
    "stages-object.json": '{"data": {}, "stages": {"a": "b"}}',
    "stages-numbers.json": '{"data": {}, "stages": [1, 2]}',
    "adapters-text.json": '{"data": {}, "adapters": "x"}',
    "schema-array.json": '{"data": {}, "schema": []}',
    "types-flag-text.json": '{"data": {}, "types": {"t": {"f": {"isSensitive": "yes"}}}}',
    "bridge-flag-text.json": '{"data": {"bridge": {"log": {"newlog": "true", "debug": 1}}}}',
    # What JSON does not allow.
    "trailing-text.json": install + "x",
    "two-values.json": "{}{}",
    "trailing-comma.json": '{"data": {"teleport": {},},}',
    "leading-zero.json": '{"data": {"teleport": {"install": {"directory": 01}}}}',
    "bad-numbers.json": "[+1, .5, 1., 1e, -, NaN, Infinity]",
    "single-quotes.json": "{'data': {}}",
    "comment.json": '// state\n{"data": {}}',
    "name-not-text.json": '{data: {}}',
}
tree = {
    "tree.json": '{"one": {"t": "x", "n": 5, "f": true}, "many": [{"t": ""}, {"n": -1}], '
                 '"named": {"a": null, "b": {"t": "y"}}, "raw": [1, "s", {"k": [true, null]}, []], "r": 0.5}',
    "tree-other-case.json": '{"ONE": {"T": "x"}, "Named": {"\\u00e9": {}}, "R": -2.5e10}',
    "tree-wrong-kinds.json": '{"one": [], "many": {}, "named": {"a": 5}, "r": "x"}',
    "tree-fraction-in-integer.json": '{"one": {"n": 1.5}}',
    "tree-integer-too-large.json": '{"one": {"n": 9223372036854775808}}',
    "tree-raw-deep.json": '{"raw": [' + "[" * 100 + "]" * 100 + "]}",
}
for name, seeds in (("json_fuzz", {**samples, **both, **tree}), ("state_load_fuzz", {**samples, **both})):
    folder = os.path.join(corpus, name)
    os.makedirs(folder, exist_ok=True)
    for file, text in seeds.items():
        with open(os.path.join(folder, file), "wb") as f:
            f.write(text if isinstance(text, bytes) else text.encode("utf-8"))
PY
if [[ ${1:-} == json ]]; then
  du -sh "$root/fuzz/corpus/json_fuzz" "$root/fuzz/corpus/state_load_fuzz"
  exit 0
fi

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
  printf '%b' "\\x$(printf %02x $(( (i % 5) | (i % 3 == 2 ? 0x80 : 0) )))" > "$raw/$(basename "$t")"
  cat "$t" >> "$raw/$(basename "$t")"
  i=$((i + 1))
done
du -sh "$root"/fuzz/corpus/*
