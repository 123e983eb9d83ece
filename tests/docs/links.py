#!/usr/bin/env python3
"""Checks that every link between the README and the documents of docs/
leads somewhere: a relative link to a file that exists and, with #anchor, to
a heading of that file (as GitHub makes anchors from headings). Links to the
web are left alone; links inside code blocks and code spans are no links.

usage: links.py SOURCE_DIR
       links.py --follow FOLDER

With --follow, FOLDER is where the README was installed: the documents
checked are those a reader reaches from its README.md by links, so that a
document or picture linked but not installed is found.
"""
import pathlib
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
FENCE = re.compile(r"^```.*?^```", re.MULTILINE | re.DOTALL)
CODE_SPAN = re.compile(r"`[^`\n]*`")


def prose(text):
    return CODE_SPAN.sub("", FENCE.sub("", text))


def anchors(text):
    """The anchors of a Markdown file's headings, repeated ones numbered."""
    found, seen = set(), {}
    for line in FENCE.sub("", text).splitlines():
        heading = re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not heading:
            continue
        slug = re.sub(r"[^\w\- ]", "", heading.group(1).replace("`", "").lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        found.add(slug if count == 0 else f"{slug}-{count}")
    return found


def links(path):
    """The local links of a Markdown file: (target as written, the file it
    names, the anchor)."""
    for target in LINK.findall(prose(path.read_text(encoding="utf-8"))):
        if re.match(r"[a-z][a-z0-9+.-]*:", target):
            continue
        file_part, _, anchor = target.partition("#")
        yield target, (path.parent / file_part).resolve() if file_part else path, anchor


def broken_links(path, root):
    faults = []
    for target, linked, anchor in links(path):
        where = f"{path.relative_to(root)}: {target}"
        if not linked.exists():
            faults.append(f"{where}: no such file")
        elif anchor and linked.suffix == ".md" and anchor not in anchors(linked.read_text(encoding="utf-8")):
            faults.append(f"{where}: no such heading in {linked.relative_to(root)}")
    return faults


def reached(readme):
    """The Markdown files reached from readme by links, readme first."""
    found, waiting = [], [readme]
    while waiting:
        path = waiting.pop()
        if path in found:
            continue
        found.append(path)
        waiting.extend(linked for _, linked, _ in links(path)
                       if linked.suffix == ".md" and linked.is_file())
    return found


def main():
    follow = sys.argv[1] == "--follow"
    root = pathlib.Path(sys.argv[-1]).resolve()
    if follow:
        documents = reached(root / "README.md")
    else:
        documents = [root / "README.md", *sorted((root / "docs").rglob("*.md"))]
    faults = [fault for path in documents for fault in broken_links(path, root)]
    for fault in faults:
        print(fault)
    print(f"{len(documents)} documents, {len(faults)} broken links")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
