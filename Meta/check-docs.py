#!/usr/bin/env python3
"""Checks the documentation: README.md and Documentation/*.md.

- Every relative link points at a file or folder that exists, and a link with
  a "#fragment" at a heading of that Markdown file (anchors as the usual
  Markdown renderers make them from heading text).
- A source path written as code (`Libraries/LibURL/FFI/URL.h`, or a file's
  path without its extension, `Libraries/ZazUri/TextLayout`) names a file or
  folder that exists; paths with placeholders (`<name>`, `*`) are skipped.
- README.md names every library folder (`AK/`, `Libraries/<name>/`) and every
  program folder (`Services/<name>/`) that exists, and each has its page in
  Documentation/ named after it.

Prints one line per fault on standard error and exits with status 1 when
there is any; prints nothing and exits with 0 otherwise.

    Meta/check-docs.py [SOURCE_ROOT]
"""

import re
import sys
import unicodedata
from pathlib import Path

LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\[\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
CODE_SPAN = re.compile(r"(`+)(?:(?!\1).)+?\1")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*(```|~~~)")


def prose_lines(text):
    """Yields (line number, line) outside fenced and indented code blocks,
    with inline code spans blanked out."""
    in_fence = False
    previous_blank = True
    for number, line in enumerate(text.split("\n"), start=1):
        if FENCE.match(line):
            in_fence = not in_fence
            continue
        if in_fence:
            continue
        if previous_blank and line.startswith("    ") and not line.lstrip().startswith(("-", "*", "|")):
            # An indented code block starts after a blank line; its lines stay
            # indented until the next non-indented line.
            continue
        previous_blank = line.strip() == ""
        yield number, CODE_SPAN.sub(lambda m: " " * len(m.group(0)), line)


def slug(heading):
    text = CODE_SPAN.sub(lambda m: m.group(0).strip("`"), heading)
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)  # a link in a heading keeps its text
    kept = []
    for character in text.lower():
        if character in " -_" or unicodedata.category(character)[0] in "LMN":
            kept.append(character)
    return "".join(kept).replace(" ", "-")


def anchors(path, cache={}):
    if path not in cache:
        seen = {}
        result = set()
        for _, line in prose_lines(path.read_text(encoding="utf-8")):
            match = HEADING.match(line)
            if not match:
                continue
            base = slug(match.group(2))
            count = seen.get(base, 0)
            seen[base] = count + 1
            result.add(base if count == 0 else f"{base}-{count}")
        cache[path] = result
    return cache[path]


def check_links(root, document, faults):
    for number, line in prose_lines(document.read_text(encoding="utf-8")):
        for match in LINK.finditer(line):
            target = match.group(1)
            if re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", target):
                continue  # http:, https:, mailto: and the like are not checked here
            path_part, _, fragment = target.partition("#")
            where = f"{document.relative_to(root)}:{number}"
            linked = (document.parent / path_part).resolve() if path_part else document
            if not linked.exists():
                faults.append(f"{where}: link to missing file {path_part}")
                continue
            if root.resolve() not in linked.resolve().parents and linked.resolve() != root.resolve():
                faults.append(f"{where}: link leaves the source tree: {path_part}")
                continue
            if fragment:
                if linked.is_dir() or linked.suffix != ".md":
                    faults.append(f"{where}: heading link into a file that is not Markdown: {target}")
                elif fragment not in anchors(linked):
                    faults.append(f"{where}: no heading '#{fragment}' in {linked.relative_to(root.resolve())}")


SOURCE_PATH = re.compile(r"^(?:\./)?((?:AK|Libraries|Services|Tests|Benchmarks|Fuzzers|Meta|Documentation)/[^\s<>*{}]*)(?:\s|$)")


def check_source_paths(root, document, faults):
    in_fence = False
    for number, line in enumerate(document.read_text(encoding="utf-8").split("\n"), start=1):
        if FENCE.match(line):
            in_fence = not in_fence
        if in_fence:
            continue
        for span in CODE_SPAN.finditer(line):
            match = SOURCE_PATH.match(span.group(0).strip("`").strip())
            if not match:
                continue
            path = root / match.group(1).rstrip("/")
            if path.exists() or any(path.parent.glob(path.name + ".*")):
                continue
            faults.append(f"{document.relative_to(root)}:{number}: no file or folder {match.group(1)}")


def check_folders(root, faults):
    readme = (root / "README.md").read_text(encoding="utf-8")
    folders = [("AK", "AK")]
    for parent in ("Libraries", "Services"):
        for folder in sorted((root / parent).iterdir()):
            if folder.is_dir():
                folders.append((f"{parent}/{folder.name}", folder.name))
    for folder, name in folders:
        if not re.search(rf"(?<![\w/.-]){re.escape(folder)}/", readme):
            faults.append(f"README.md: names no folder {folder}/")
        if not (root / "Documentation" / f"{name}.md").exists():
            faults.append(f"Documentation/{name}.md: missing (the page of {folder}/)")


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
    documents = [root / "README.md"] + sorted((root / "Documentation").glob("*.md"))
    faults = []
    for document in documents:
        check_links(root, document, faults)
        check_source_paths(root, document, faults)
    check_folders(root, faults)
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
