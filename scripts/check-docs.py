#!/usr/bin/env python3
"""Checks that README.md and docs/*.md point only at things that are there: every relative link
and #anchor resolves (anchors made from the headings as GitHub makes them), and every repository
path they name in backticks or in a command block exists.

    check-docs.py [repository folder]    (default: the folder above this script)

Prints one line for each fault and exits 1 if there was any. Only paths that start with one of
the repository's own top-level folders are checked; build output (build/...), Windows paths and
placeholders (<folder>, ...) are not."""
import glob
import os
import re
import sys
import unicodedata

TOP_LEVEL = ("bridge/", "cmake/", "core/", "desktop/", "docs/", "gtk/", "packaging/", "resources/",
             "scripts/", "win32/", ".ci/")
TOP_FILES = ("CMakeLists.txt", "CMakePresets.json", "README.md")

FENCE = re.compile(r"^\s*(```|~~~)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
# [text](target) and ![alt](target); a target has no spaces (titles are not used here).
LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(([^()\s]+)\)")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")


def anchor_of(heading):
    """The anchor GitHub gives a heading: its text without markup, in lower case, with
    everything but letters, digits, spaces, hyphens and underscores dropped and spaces made
    hyphens."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # links keep their text
    text = text.replace("`", "").replace("*", "")
    text = text.lower()
    kept = []
    for c in text:
        if c in " -_" or unicodedata.category(c)[0] in "LN":
            kept.append(c)
    return "".join(kept).replace(" ", "-")


def parse(path):
    """The lines of a Markdown file outside fenced blocks, those inside indented or fenced code
    blocks, and its anchors."""
    prose, code, anchors, seen = [], [], set(), {}
    fenced = False
    after = "blank"  # what the previous line was: "blank", "code" or "text"
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if FENCE.match(line):
                fenced = not fenced
                continue
            # An indented line starts a code block after a blank line, and continues one.
            if fenced or (line.startswith("    ") and after in ("blank", "code")):
                code.append((number, line))
                after = "code"
                continue
            after = "text" if line.strip() else ("code" if after == "code" else "blank")
            prose.append((number, line))
            m = HEADING.match(line)
            if m:
                base = anchor_of(m.group(2))
                count = seen.get(base, 0)
                seen[base] = count + 1
                anchors.add(base if count == 0 else f"{base}-{count}")
    return prose, code, anchors


def path_tokens(text):
    """Words of `text` that name a repository path."""
    for word in re.split(r"[\s=]+", text):
        word = word.strip("\"'()$,;:")
        if not word or "\\" in word or "<" in word or "..." in word or "://" in word:
            continue
        if word.startswith(TOP_LEVEL) or word in TOP_FILES:
            yield word


def exists(root, path):
    if "*" in path:
        return bool(glob.glob(os.path.join(root, path)))
    return os.path.exists(os.path.join(root, path))


def check(root):
    files = [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    parsed = {os.path.realpath(f): parse(f) for f in files}
    faults = []
    for f in files:
        prose, code, anchors = parsed[os.path.realpath(f)]
        name = os.path.relpath(f, root)
        for number, line in prose:
            for target in LINK.findall(line):
                if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                    continue  # http:, https:, mailto: and the like
                file_part, _, anchor = target.partition("#")
                linked = os.path.realpath(os.path.join(os.path.dirname(f), file_part)) if file_part else os.path.realpath(f)
                if file_part and not os.path.exists(linked):
                    faults.append(f"{name}:{number}: the link to {target} names no file")
                    continue
                if anchor:
                    if linked not in parsed:
                        if linked.endswith(".md"):
                            parsed[linked] = parse(linked)
                        else:
                            faults.append(f"{name}:{number}: {target} has an anchor into a file that is not Markdown")
                            continue
                    if anchor not in parsed[linked][2]:
                        faults.append(f"{name}:{number}: the link to {target} names no heading")
            for _, span in CODE_SPAN.findall(line):
                for path in path_tokens(span):
                    if not exists(root, path):
                        faults.append(f"{name}:{number}: `{path}` is not in the repository")
        for number, line in code:
            for path in path_tokens(line):
                if not exists(root, path):
                    faults.append(f"{name}:{number}: {path} (in a command) is not in the repository")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    faults = check(os.path.realpath(root))
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} broken reference(s) in the documents")
        return 1
    print("Every link, anchor and path in the documents resolves")
    return 0


if __name__ == "__main__":
    sys.exit(main())
