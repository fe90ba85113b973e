#!/usr/bin/env python3
"""Checks that the docs say what the code and the programs say today.

Usage:
  check_docs.py SOURCE_DIR LAUNCHER_SIM     what ctest runs: the lists the docs keep
  check_docs.py SOURCE_DIR --figures BUILD  the figures the docs quote from ./dev size,
                                            ./dev armel and the bench, against what this
                                            run wrote into BUILD (size.json, armel.json,
                                            bench/results-quick.json)
  check_docs.py SOURCE_DIR --paths          every file and folder the docs name is there,
                                            and the README's layout table names every folder

The lists: every platform operation of src/platform/vm_ops.def with its failure value, the
crypto port's calls and the optional operations in docs/porting.md; every state of the state
machine in docs/architecture.md; every trace event the host, launcher-sim and the sample
module emit, every profile key, --at action and exit status that launcher-sim --help prints,
in docs/launcher-sim.md; every link between the pages, anchors included. Prints each
mismatch and exits 1 when there is one.
"""
import json
import pathlib
import re
import subprocess
import sys

PAGES = ["README.md", "docs/*.md"]
BACKTICKED = re.compile(r"`([^`\n]+)`")
LINK = re.compile(r"\]\(([^)\s]+)\)")


class Check:
    def __init__(self, root):
        self.root = pathlib.Path(root)
        self.faults = []

    def text(self, relative):
        return (self.root / relative).read_text()

    def fault(self, text):
        self.faults.append(text)

    def pages(self):
        found = []
        for pattern in PAGES:
            found += sorted(self.root.glob(pattern))
        return found

    def table_rows(self, relative):
        return [line for line in self.text(relative).splitlines() if line.startswith("|")]

    def named_in_rows(self, relative, names, what):
        """Every name in names stands in backticks in a table row of the page."""
        rows = self.table_rows(relative)
        shown = {token for row in rows for token in BACKTICKED.findall(row)}
        for name in names:
            if name not in shown:
                self.fault(f"{relative}: no table row names {what} `{name}`")
        return shown

    def report(self, what):
        for text in self.faults:
            print(text)
        if self.faults:
            print(f"{len(self.faults)} place(s) where the docs and {what} differ")
            return 1
        print(f"the docs agree with {what}")
        return 0


# ---- the platform port ----

OP = re.compile(r"^VM_OP\(\s*[^,]+,\s*(\w+),.*,\s*([^,()]+|\([^()]*\)[^,()]*)\)\s*$")
OP_VOID = re.compile(r"^VM_OP_VOID\(\s*(\w+),")


def platform_operations(check):
    """Each operation of vm_ops.def with the result it yields when the platform lacks it."""
    ops = {}
    lines = check.text("src/platform/vm_ops.def").splitlines()
    joined = []
    for line in lines:
        if line.startswith("//") or not line.strip():
            continue
        if line.startswith("VM_OP"):
            joined.append(line.strip())
        elif joined:
            joined[-1] += " " + line.strip()
    for entry in joined:
        void = OP_VOID.match(entry)
        if void:
            ops[void.group(1)] = None
            continue
        op = OP.match(entry)
        if not op:
            check.fault(f"src/platform/vm_ops.def: cannot read {entry}")
            continue
        ops[op.group(1)] = op.group(2).strip()
    return ops


def check_porting(check):
    page = "docs/porting.md"
    ops = platform_operations(check)
    rows = {}
    for row in check.table_rows(page):
        cells = [cell.strip() for cell in row.strip("|").split("|")]
        names = BACKTICKED.findall(cells[0]) if cells else []
        for name in names:
            rows[name] = cells[-1]
    for name, fail in ops.items():
        if name not in rows:
            check.fault(f"{page}: no row for the platform operation `{name}`")
            continue
        wanted = "nothing" if fail is None else f"`{fail}`"
        if rows[name] != wanted:
            check.fault(f"{page}: `{name}` yields {wanted} when missing, the row says "
                        f"{rows[name]}")
    for name in rows:
        if name.startswith(("vm_", "strtoi")) and name not in ops and name not in optional_ops(
                check):
            check.fault(f"{page}: a row for `{name}`, which src/platform/vm_ops.def lacks")
    crypto = sorted(check.root.glob("src/*/sig_crypto.h"))
    if len(crypto) != 1:
        check.fault("src/: no one sig_crypto.h to read the crypto port's calls from")
    else:
        calls = re.findall(r"^\w[\w ]*?\b(sig_crypto_\w+)\(", crypto[0].read_text(), re.M)
        check.named_in_rows(page, calls, "the crypto port's call")
    check.named_in_rows(page, optional_ops(check), "the optional operation")


def optional_ops(check):
    """The host functions the launcher looks up by name at each use (vm_types.h)."""
    types = check.text("src/platform/vm_types.h")
    return re.findall(r"typedef [^;]*\(\*(\w+)_fn\)", types.split("Optional host functions")[-1])


# ---- the state machine ----

def check_architecture(check):
    page = "docs/architecture.md"
    states = re.findall(r"X\((LAUNCHER_\w+), (\d+)\)", check.text("src/shell/launcher_state.h"))
    rows = check.table_rows(page)
    for name, value in states:
        if not any(row.startswith(f"| `{name}` | {value} |") for row in rows):
            check.fault(f"{page}: no row of the states table for `{name}` ({value})")


# ---- launcher-sim ----

def trace_events(check):
    names = set()
    for folder in ("host", "sim"):
        for file in sorted((check.root / folder).rglob("*.cpp")):
            names |= set(re.findall(r'TraceEvent(?:\s+\w+)?\(\s*"(\w+)"\)', file.read_text()))
    for file in sorted((check.root / "examples/store-module").glob("*.cpp")):
        names |= set(re.findall(r'\{"event", "(\w+)"\}', file.read_text()))
    names.add("summary")
    return sorted(names)


def help_section(text, title):
    """The lines of a section of --help: from its title to the next line at the margin."""
    lines = text.splitlines()
    start = next((i for i, line in enumerate(lines) if line.startswith(title)), None)
    if start is None:
        return []
    section = []
    for line in lines[start + 1:]:
        if line and not line.startswith(" "):
            break
        section.append(line)
    return section


def check_launcher_sim(check, launcher_sim):
    page = "docs/launcher-sim.md"
    check.named_in_rows(page, trace_events(check), "the trace event")
    shown = subprocess.run([launcher_sim, "--help"], capture_output=True, text=True, check=True)
    keys = [line.split()[0] for line in help_section(shown.stdout, "Profile keys")
            if line.strip()]
    actions = [line.split()[0] for line in help_section(shown.stdout, "Phone actions")
               if line.strip()]
    statuses = [re.match(r"\s+([\d, ]+?)\s{2,}", line).group(1)
                for line in help_section(shown.stdout, "Exit status")
                if re.match(r"\s+\d", line)]
    if not keys or not actions or not statuses:
        check.fault(f"{launcher_sim} --help: no profile keys, phone actions or exit statuses")
    check.named_in_rows(page, keys, "the profile key")
    check.named_in_rows(page, actions, "the --at action")
    first_cells = {row.strip("|").split("|")[0].strip() for row in check.table_rows(page)}
    for status in statuses:
        if status not in first_cells:
            check.fault(f"{page}: no row for the exit status {status}")


# ---- links ----

def slug(heading):
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors(path):
    found = set()
    in_code = False
    for line in path.read_text().splitlines():
        if line.startswith("```"):
            in_code = not in_code
        elif not in_code and line.startswith("#"):
            found.add(slug(line.lstrip("#")))
    return found


def check_links(check):
    for page in check.pages():
        for target in sorted(set(LINK.findall(page.read_text()))):
            if re.match(r"^[a-z]+:", target):
                continue
            file, _, anchor = target.partition("#")
            path = (page.parent / file).resolve() if file else page
            shown = page.relative_to(check.root)
            if not path.exists():
                check.fault(f"{shown}: links to {target}, which is not there")
            elif anchor and path.suffix == ".md" and anchor not in anchors(path):
                check.fault(f"{shown}: links to {target}, a heading {file or shown} lacks")


# ---- figures ----

FIGURES = [
    # page, what the page says (one group a figure), the figures in build/, and the command
    ("docs/porting.md",
     r"the image that ships has ([\d,]+) bytes of `\.text`, ([\d,]+) of `\.data` and "
     r"([\d,]+) of `\.bss`",
     ["size.json:image.text", "size.json:image.data", "size.json:image.bss"], "./dev size"),
    ("docs/testing.md", r"it compares ([\d,]+) inputs, ([\d,]+) lines",
     ["armel.json:inputs", "armel.json:lines"], "./dev armel"),
]


def build_figure(build, where):
    file, _, path = where.partition(":")
    value = json.loads((build / file).read_text())
    for part in path.split("."):
        value = value[part]
    return value


def check_figures(check, build):
    build = pathlib.Path(build)
    for page, sentence, figures, command in FIGURES:
        said = re.search(sentence, " ".join(check.text(page).split()))
        if said is None:
            check.fault(f"{page}: no longer says /{sentence}/; the figures of {command} "
                        "need a place there (tests/docs/check_docs.py lists them)")
            continue
        for text, where in zip(said.groups(), figures):
            printed = build_figure(build, where)
            if int(text.replace(",", "")) != printed:
                check.fault(f"{page}: says {text} where {command} printed {printed:,} "
                            f"(build/{where})")
    quick = json.loads((build / "bench/results-quick.json").read_text())
    measured = set(quick["figures"]) | set(quick.get("not_measured", {}))
    page = "docs/benchmarks.md"
    table = {BACKTICKED.findall(row)[0] for row in check.table_rows(page)
             if BACKTICKED.findall(row)}
    for name in sorted(measured - table):
        check.fault(f"{page}: the bench measures {name}, which its table lacks")
    for name in sorted(table - measured):
        check.fault(f"{page}: its table has {name}, which the bench no longer measures")


# ---- paths ----

TOP = ["src", "host", "sim", "tools", "tests", "examples", "ports", "fuzz", "bench", "cmake",
       "res", "docs", ".ci"]
FILES = {"dev", "CMakeLists.txt", "CMakePresets.json", "README.md", ".clang-format"}
PLACEHOLDER = re.compile(r"[*<>{}]|\.\.\.|\bNAME\b|\bN\b|\bX\b|NNNN|FILE|DIR|PATH")


def named_paths(check, page):
    text = page.read_text()
    tokens = set(BACKTICKED.findall(text))
    tokens |= {link.partition("#")[0] for link in LINK.findall(text)}
    for token in sorted(tokens):
        token = token.strip()
        if " " in token or PLACEHOLDER.search(token) or not token:
            continue
        if token.startswith("../"):
            yield token, (page.parent / token).resolve()
        elif token.split("/")[0] in TOP and "/" in token or token in FILES:
            yield token, check.root / token


def layout_rows(check):
    rows = set()
    for row in check.table_rows("README.md"):
        first = row.strip("|").split("|")[0]
        rows |= {name.rstrip("/") for name in BACKTICKED.findall(first) if name.endswith("/")}
    return rows


def check_paths(check):
    for page in check.pages():
        for token, path in named_paths(check, page):
            if not path.exists():
                check.fault(f"{page.relative_to(check.root)}: names {token}, which is not there")
    rows = layout_rows(check)
    wanted = {top for top in TOP if (check.root / top).is_dir()}
    for parent in ("tools", "tests", "examples", "ports", "src", "host"):
        wanted |= {f"{parent}/{sub.name}" for sub in (check.root / parent).iterdir()
                   if sub.is_dir()}
    # A top-level folder whose folders have rows of their own needs none.
    covered = rows | {row.split("/")[0] for row in rows}
    for folder in sorted(wanted - covered):
        check.fault(f"README.md: the layout table has no row for {folder}/")
    for folder in sorted(rows - wanted):
        if not (check.root / folder).is_dir():
            check.fault(f"README.md: the layout table has a row for {folder}/, which is not there")


def main(argv):
    if len(argv) != 3 and not (len(argv) == 4 and argv[2] == "--figures"):
        sys.exit(__doc__)
    check = Check(argv[1])
    if argv[2] == "--figures":
        check_figures(check, argv[3])
        return check.report("./dev size, ./dev armel and the bench")
    if argv[2] == "--paths":
        check_paths(check)
        return check.report("the tree")
    check_porting(check)
    check_architecture(check)
    check_launcher_sim(check, argv[2])
    check_links(check)
    return check.report("the code and launcher-sim --help")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
