#!/usr/bin/env python3
"""Developer tool: keeps src/nls/msg_table.inc in step with the published key lists.

  msg_keys.py KEYLIST.md          check the table's numbers, keys and module order
  msg_keys.py KEYLIST.md --write  rewrite the table: keys and order from the lists, texts kept

KEYLIST.md is any markdown text holding the module lines
"- `MODmsg` (N entries; numbers ...): n Key, n Key, ..." (or "- `MODmsg`: fills nothing.").
Texts already in the table are kept, except that the texts of quoted_texts.tsv (next to this
script) always win; a new number gets a label made from its key. The build never runs this script.
"""
import re
import sys
from pathlib import Path

MODULES = ["BAN", "CATN", "CATP", "CATS", "CATW", "DDD", "DIG", "DSP", "FOR", "GEN", "HLP", "LDD",
           "VTR", "MUPDL", "KV", "KVD", "KVWEB", "QVS", "OP", "PADM", "PDD", "QS", "RES", "SCR",
           "SMIT", "STA", "TDD", "TJS", "TRAN", "UPDL"]

TABLE = Path(__file__).resolve().parents[2] / "src/nls/msg_table.inc"
QUOTED = Path(__file__).resolve().parent / "quoted_texts.tsv"
ROW = re.compile(r'^KV_MSG\((\w+), (\d+), "([^"]*)", (".*")\)$')
RESERVED = re.compile(r'^KV_RESERVED\((\w+), (\d+)\)$')


def parse_lists(text):
    mods = {}
    for line in text.splitlines():
        m = re.match(r"^- `(\w+)msg`(.*)$", line)
        if not m:
            continue
        name, rest = m.group(1), m.group(2)
        if "fills nothing" in rest:
            mods[name] = []
            continue
        hm = re.match(r"^ \((\d+) entries; numbers [^)]*\): (.*)\.$", rest)
        if not hm:
            sys.exit(f"unreadable module line for {name}")
        count, body = int(hm.group(1)), hm.group(2)
        rows = []
        for item in body.split(", "):
            im = re.match(r"^(\d+) (\S+)$", item)
            if not im:
                sys.exit(f"{name}: unreadable item {item!r}")
            n, key = int(im.group(1)), im.group(2)
            rows.append((n, None if key == "(reserved)" else key))
        if len(rows) != count:
            sys.exit(f"{name}: {len(rows)} items, {count} announced")
        mods[name] = rows
    if list(mods) != MODULES:
        sys.exit("module lines missing or out of order")
    seen = {}
    for mod, rows in mods.items():
        for n, _ in rows:
            if n in seen:
                sys.exit(f"{n} filled by {seen[n]} and {mod}")
            seen[n] = mod
    missing = [n for n in range(4, 2901) if n not in seen]
    if missing:
        sys.exit(f"numbers without an entry: {missing}")
    return mods


def label(key):
    """A readable label from a key: prefix dropped, CamelCase split."""
    for p in sorted((m for m in MODULES), key=len, reverse=True):
        if key.startswith(p):
            key = key[len(p):]
            break
    key = key.replace("_", " ")
    words = re.sub(r"(?<=[a-z])(?=[A-Z0-9])|(?<=[0-9])(?=[A-Z][a-z])|(?<=[A-Z])(?=[A-Z][a-z])", " ", key)
    return words.strip() or key


def read_quoted():
    quoted = {}
    for line in QUOTED.read_text().splitlines():
        if line.startswith("#") or not line:
            continue
        n, text = line.split("\t", 1)
        quoted[int(n)] = '"' + text + '"'
    return quoted


def read_table():
    texts = {}
    if not TABLE.exists():
        return texts
    for line in TABLE.read_text().splitlines():
        m = ROW.match(line)
        if m:
            texts[int(m.group(2))] = (m.group(1), m.group(3), m.group(4))
    return texts


def write_table(mods, old):
    quoted = read_quoted()
    head = []
    if TABLE.exists():
        for line in TABLE.read_text().splitlines():
            if line.startswith("KV_") or line.startswith("// module "):
                break
            head.append(line)
    out = head[:]
    for mod in MODULES:
        out.append(f"// module {mod}msg")
        for n, key in mods[mod]:
            if key is None:
                out.append(f"KV_RESERVED({mod}, {n})")
                continue
            if n in quoted:
                text = quoted[n]
            elif n in old and old[n][1] == key:
                text = old[n][2]
            else:
                text = '"' + label(key) + '"'
            out.append(f"KV_MSG({mod}, {n}, \"{key}\", {text})")
    TABLE.write_text("\n".join(out) + "\n")


def check(mods, old):
    bad = 0
    listed = {n: (mod, key) for mod in MODULES for n, key in mods[mod] if key}
    for n, (mod, key) in listed.items():
        if n not in old:
            print(f"{n} {key}: missing from the table")
            bad += 1
        elif old[n][:2] != (mod, key):
            print(f"{n}: table has {old[n][:2]}, lists say {(mod, key)}")
            bad += 1
    for n in old:
        if n not in listed:
            print(f"{n}: in the table but not in the lists")
            bad += 1
    for n, text in read_quoted().items():
        if n in old and old[n][2] != text:
            print(f"{n}: text differs from the quoted one")
            bad += 1
    order = [int(m.group(2)) for m in map(ROW.match, TABLE.read_text().splitlines()) if m]
    expect = [n for mod in MODULES for n, key in mods[mod] if key]
    if order != expect:
        print("rows are not in module fill order")
        bad += 1
    print("table matches the key lists" if not bad else f"{bad} differences")
    return 1 if bad else 0


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    mods = parse_lists(Path(sys.argv[1]).read_text())
    old = read_table()
    if "--write" in sys.argv[2:]:
        write_table(mods, old)
        return 0
    return check(mods, old)


if __name__ == "__main__":
    sys.exit(main())
