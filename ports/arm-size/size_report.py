#!/usr/bin/env python3
"""What the ARM size image would ship, from its linker map: .text, .data and .bss of the
launcher's own code per folder of src/, the C library, the compiler's helpers and the
crypto port apart, the image that ships (all of it but the crypto port and the stub
platform), and the five largest symbols of each section.

Usage: size_report.py IMAGE.elf IMAGE.map OUT.json SRC_DIR [OWN.elf OWN.map]

OWN is the same launcher linked on the refusing crypto port, which calls nothing: the image
that ships is taken from it (its total less that port and the stub platform), so what only
the stand-in crypto pulls in of the C library and libgcc, and its ARM/Thumb veneers, is not
counted as the launcher's.

Every folder of SRC_DIR gets a row, one without code (or none reached) with zeros.

.text counts code and read-only data, .data initialised data, .bss zeroed data, as
arm-none-eabi-size does; the report fails when its rows do not add up to that tool's total.
"""

import json
import os
import re
import subprocess
import sys
from collections import defaultdict

KINDS = ("text", "data", "bss")
TOOL_PREFIX = "arm-none-eabi-"

# Rows shown apart from the launcher's own code, in the order printed.
CRYPTO_PORT = "crypto port: libsodium verification (*)"
STUB_PLATFORM = "stub platform (not shipped)"
APART = (
    "C library (newlib-nano)",
    "soft-float helpers (libgcc)",
    "integer helpers (libgcc)",
    "C++ runtime",
    "Thumb/ARM veneers (linker)",
    "alignment padding",
    CRYPTO_PORT,
    STUB_PLATFORM,
)
# The launcher compiled as one program (launcher-image-own.elf), its files merged.
WHOLE_PROGRAM = "the launcher as one program"
# What the phone gets from this build: the phone's own crypto and platform replace these.
NOT_SHIPPED = (CRYPTO_PORT, STUB_PLATFORM)

LAUNCHER_OBJECT = re.compile(r"src/CMakeFiles/launcher\.dir/([^/]+)/")
SOFT_FLOAT_MEMBER = re.compile(r"\((_arm_[a-z]*(df|sf)[a-z0-9]*|_(add|sub|mul|div|neg|cmp|fix|"
                               r"float|extend|trunc|unord|eq|ne|lt|le|gt|ge)[a-z]*(df|sf)[0-9]*)"
                               r"\.o\)")
INPUT_SECTION = re.compile(r"^ (\S+)(?:\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(.+))?$")
PLACED = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(.+)$")
FILL = re.compile(r"^ \*fill\*\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)")
OUTPUT_SECTION = re.compile(r"^(\.\S+)(?:\s+0x([0-9a-f]+)\s+0x([0-9a-f]+))?")


def owner_of(obj):
    """The row an input file's bytes belong to: a folder of src/, or one of APART."""
    folder = LAUNCHER_OBJECT.search(obj)
    if folder:
        return folder.group(1)
    if "sig_crypto_sodium_verify" in obj or "libsodium.a" in obj or "sig_crypto_refuse" in obj:
        return CRYPTO_PORT
    if "launcher-image.dir" in obj or "launcher-image-own.dir" in obj:
        return STUB_PLATFORM
    if ".ltrans" in obj:
        return WHOLE_PROGRAM
    if "libgcc.a" in obj:
        return APART[1] if SOFT_FLOAT_MEMBER.search(obj) else APART[2]
    if re.search(r"lib(std|sup)c\+\+", obj):
        return "C++ runtime"
    if re.search(r"lib(c|c_nano|m|nosys|g|g_nano)\.a", obj):
        return APART[0]
    if obj == "linker stubs":
        return "Thumb/ARM veneers (linker)"
    raise SystemExit(f"size report: no row for input file {obj!r}")


def crypto_file(obj):
    """A short name for a file of the crypto row: the archive member or the source file."""
    member = re.search(r"\((?:libsodium_la-)?([^()]+)\.o\)$", obj)
    if member:
        return member.group(1)
    return os.path.basename(obj).split(".")[0].replace(" ", "_")


def section_kinds(elf):
    """Output section name -> 'text', 'data' or 'bss', for the sections the image loads."""
    out = subprocess.run([TOOL_PREFIX + "readelf", "-S", "-W", elf], check=True,
                         capture_output=True, text=True).stdout
    kinds = {}
    for line in out.splitlines():
        match = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+(\S+)\s+\S+\s+\S+\s+\S+\s+\S+\s+(\S*)", line)
        if not match or "A" not in match.group(3):
            continue
        name, kind, flags = match.groups()
        if kind == "NOBITS":
            kinds[name] = "bss"
        elif "W" in flags:
            kinds[name] = "data"
        else:
            kinds[name] = "text"
    return kinds


def section_kind_by_name(name):
    """The kind of a discarded input section, which has no output section."""
    if name.startswith((".bss", ".sbss")):
        return "bss"
    if name.startswith((".data", ".sdata")):
        return "data"
    if name.startswith((".text", ".rodata")):
        return "text"
    return None


def read_map(path):
    """(kept, dropped, outputs): input sections as (output section or None, name, address,
    size, object), and each output section's (address, size)."""
    kept, dropped, outputs = [], [], {}
    part = None
    output = None
    pending = None  # an input section name whose address and size are on the next line
    with open(path, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if line.startswith("Discarded input sections"):
                part = "dropped"
                continue
            if line.startswith("Memory Configuration"):
                part = None
                continue
            if line.startswith("Linker script and memory map"):
                part = "kept"
                continue
            if part is None or not line.strip():
                continue
            records = kept if part == "kept" else dropped
            if part == "kept":
                section = OUTPUT_SECTION.match(line)
                if section:
                    output = section.group(1)
                    if section.group(2) is not None:
                        outputs[output] = (int(section.group(2), 16), int(section.group(3), 16))
                    pending = None
                    continue
                fill = FILL.match(line)
                if fill:
                    kept.append((output, "*fill*", int(fill.group(1), 16), int(fill.group(2), 16),
                                 "*fill*"))
                    pending = None
                    continue
            if pending is not None:
                placed = PLACED.match(line)
                name, pending = pending, None
                if placed:
                    records.append((output if part == "kept" else None, name,
                                    int(placed.group(1), 16), int(placed.group(2), 16),
                                    placed.group(3).strip()))
                    continue
            entry = INPUT_SECTION.match(line)
            if not entry or entry.group(1).startswith("*"):
                continue
            if entry.group(2) is None:
                pending = entry.group(1)
                continue
            records.append((output if part == "kept" else None, entry.group(1),
                            int(entry.group(2), 16), int(entry.group(3), 16),
                            entry.group(4).strip()))
    return kept, dropped, outputs


def placed_sizes(kept, outputs, kinds):
    """(kind, name, size, object) for the loaded bytes of each output section, every byte
    counted once. Merged string sections overlap in the map: each one keeps only the bytes
    up to the next one's start. Bytes no input section claims are padding, except behind
    the linker's veneers, which it grows after writing their size into the map."""
    placed = []
    for output, (start, size) in outputs.items():
        kind = kinds.get(output)
        if kind is None or size == 0:
            continue
        inputs = sorted((r for r in kept if r[0] == output and r[3] > 0), key=lambda r: r[2])
        cursor = start
        for i, (_, name, address, length, obj) in enumerate(inputs):
            if address > cursor:
                placed.append((kind, "*fill*", address - cursor, "*fill*"))
                cursor = address
            end = min(address + length, start + size)
            if i + 1 < len(inputs):
                end = min(end, inputs[i + 1][2])
            if i + 1 == len(inputs) and obj == "linker stubs":
                end = start + size
            if end > cursor:
                placed.append((kind, name, end - cursor, obj))
                cursor = end
        if cursor < start + size:
            placed.append((kind, "*fill*", start + size - cursor, "*fill*"))
    return placed


def demangle(names):
    if not names:
        return {}
    out = subprocess.run([TOOL_PREFIX + "c++filt"], input="\n".join(names), check=True,
                         capture_output=True, text=True).stdout.splitlines()
    return dict(zip(names, out))


def symbol_of(section):
    """The symbol an input section of -ffunction-sections/-fdata-sections holds."""
    if re.match(r"\.rodata\.str1\.\d+$", section):
        return "string literals", None
    match = re.match(r"\.(?:text|rodata|data|bss)\.(.+?)(\.str1\.\d+)?$", section)
    if not match:
        return section, None
    if match.group(2):
        return "string literals of ", match.group(1)
    return "", match.group(1)


def measure(elf, map_path):
    """The rows of one image: row name -> bytes of each kind, checked against the size tool;
    and the total."""
    kinds = section_kinds(elf)
    kept, _, outputs = read_map(map_path)
    rows = defaultdict(lambda: dict.fromkeys(KINDS, 0))
    for kind, _, size, obj in placed_sizes(kept, outputs, kinds):
        rows["alignment padding" if obj == "*fill*" else owner_of(obj)][kind] += size
    total = {kind: sum(row[kind] for row in rows.values()) for kind in KINDS}
    measured = subprocess.run([TOOL_PREFIX + "size", elf], check=True, capture_output=True,
                              text=True).stdout.splitlines()[1].split()[:3]
    if [str(total[kind]) for kind in KINDS] != measured:
        raise SystemExit(f"size report: rows of {elf} add up to {total}, {TOOL_PREFIX}size "
                         f"says {measured}")
    return rows, total


def main():
    elf, map_path, json_path, src_dir = sys.argv[1:5]
    own_image = sys.argv[5:7] if len(sys.argv) >= 7 else None
    kinds = section_kinds(elf)
    kept, dropped, outputs = read_map(map_path)

    rows = defaultdict(lambda: dict.fromkeys(KINDS, 0))
    symbols = []  # (kind, size, folder, section) of the launcher's own code
    crypto_files = defaultdict(int)  # bytes of the crypto row by file, all sections
    for kind, section, size, obj in placed_sizes(kept, outputs, kinds):
        row = "alignment padding" if obj == "*fill*" else owner_of(obj)
        if section.startswith((".got", ".igot")):
            # Only the position-independent armel objects need a GOT; the map lists the
            # table under the first input file.
            row, obj = CRYPTO_PORT, "global offset table"
        rows[row][kind] += size
        if row == CRYPTO_PORT:
            crypto_files[crypto_file(obj)] += size
        if row not in APART:
            symbols.append((kind, size, row, section))

    folders = sorted({m.group(1) for *_, obj in kept + dropped
                      for m in [LAUNCHER_OBJECT.search(obj)] if m} |
                     {entry.name for entry in os.scandir(src_dir) if entry.is_dir()})
    unreached = dict.fromkeys(KINDS, 0)
    for _, section, _, size, obj in dropped:
        kind = section_kind_by_name(section)
        if kind and LAUNCHER_OBJECT.search(obj):
            unreached[kind] += size

    own = {kind: sum(rows[f][kind] for f in folders) for kind in KINDS}
    total = {kind: sum(row[kind] for row in rows.values()) for kind in KINDS}
    image = {kind: total[kind] - sum(rows[name][kind] for name in NOT_SHIPPED) for kind in KINDS}
    own_rows = None
    if own_image:
        own_rows, own_total = measure(*own_image)
        image = {kind: own_total[kind] - sum(own_rows[name][kind] for name in NOT_SHIPPED)
                 for kind in KINDS}
    measured = subprocess.run([TOOL_PREFIX + "size", elf], check=True, capture_output=True,
                              text=True).stdout.splitlines()[1].split()[:3]
    if [str(total[kind]) for kind in KINDS] != measured:
        raise SystemExit(f"size report: rows add up to {total}, {TOOL_PREFIX}size says "
                         f"{measured}")

    with open(json_path, "w", encoding="utf-8") as out:
        json.dump({**own, "by_folder": {f: rows[f] for f in folders}, "image": image}, out,
                  indent=2)
        out.write("\n")

    width = max(len(name) for name in list(APART) + folders) + 2

    def line(name, values):
        print(f"  {name:<{width}}" + "".join(f"{values[kind]:>8}" for kind in KINDS))

    print(f"  {'':<{width}}" + "".join(f"{'.' + kind:>8}" for kind in KINDS))
    for folder in folders:
        line(f"src/{folder}", rows[folder])
    line("launcher's own code", own)
    print()
    for name in APART:
        line(name, rows[name])
    line("image total", total)
    if own_rows is None:
        line("image that ships", image)
        print()
        print("  The image that ships is the total less the crypto port and the stub platform,")
        print("  which the phone's own replace; build/size.json holds it as \"image\".")
    else:
        with_port = {kind: total[kind] - sum(rows[name][kind] for name in NOT_SHIPPED)
                     for kind in KINDS}
        line("  less crypto port and stub", with_port)
        line("image that ships", image)
        print()
        extra = with_port["text"] - image["text"]
        print("  The image that ships is the launcher compiled as one program (-flto) and")
        print("  linked on the refusing crypto port (build-arm/bin/launcher-image-own.elf), less")
        print("  that port and the stub platform: the launcher and what it pulls in of the C")
        print("  library and libgcc. The rows above are this image's, file by file without")
        print(f"  -flto; the line above it holds {extra} bytes of .text more: what one program")
        print("  saves, and what only the stand-in crypto brings (C library parts, 64-bit")
        print("  division, ARM/Thumb veneers), which the phone's crypto replaces.")
        print("  build/size.json holds the image that ships as \"image\".")
    crypto = rows[CRYPTO_PORT]
    without = {kind: total[kind] - crypto[kind] for kind in KINDS}
    print("  (*) BLAKE2b and Ed25519 verification from Debian's armel libsodium objects")
    print("      (ports/sodium-verify). They hold one section per file, so --gc-sections keeps")
    print("      all of every file the check reaches, sodium_init's included. By file:")
    members = sorted(crypto_files.items(), key=lambda item: -item[1])
    shown, rest = members[:6], members[6:]
    for start in range(0, len(shown), 3):
        print("      " + ", ".join(f"{name} {size}" for name, size in shown[start:start + 3]))
    if rest:
        print(f"      and {len(rest)} more files, {sum(size for _, size in rest)} bytes.")
    print("      The rest of the image, where the C library, libgcc and veneers it brings stay:")
    print("      " + ", ".join(f"{without[kind]} bytes of .{kind}" for kind in KINDS) + ".")
    if not any(crypto.values()):
        print("      Nothing reached from the entry calls the module check yet, so the")
        print("      port, like the check itself, is not counted.")
    print("  .text holds code and read-only data. Compiled but not reached from the entry")
    print("  (dropped by --gc-sections): " +
          ", ".join(f"{unreached[kind]} bytes of .{kind}" for kind in KINDS) + ".")

    parts = [symbol_of(section) for _, _, _, section in symbols]
    names = demangle(sorted({mangled for _, mangled in parts if mangled}))
    print()
    print("  The largest symbols of the launcher's own code:")
    for kind in KINDS:
        ranked = sorted(zip(symbols, parts), key=lambda item: -item[0][1])
        ranked = [item for item in ranked if item[0][0] == kind][:5]
        print(f"  .{kind}")
        for (_, size, folder, _), (label, mangled) in ranked:
            shown = label + names.get(mangled, mangled or "")
            print(f"    {size:>6}  {folder:<10} {shown}")


if __name__ == "__main__":
    main()
