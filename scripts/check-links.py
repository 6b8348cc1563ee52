"""Fails when a link of the documentation leads nowhere: every relative link of README.md, docs/ and
bench/ must name a file or directory of the tree, and its #anchor a heading of that page (as
GitHub forms anchors from headings). Prints each broken link as FILE:LINE: link.

    python3 scripts/check-links.py
"""

import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
link = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")


def anchors(page):
    found, fenced = set(), False
    for line in page.read_text(encoding="utf-8").splitlines():
        if line.startswith("```"):
            fenced = not fenced
        if fenced or not line.startswith("#"):
            continue
        title = line.lstrip("#").strip().lower()
        slug = re.sub(r"[^\w\- ]", "", title).replace(" ", "-")
        while slug in found:  # GitHub numbers repeated headings
            slug += "-1"
        found.add(slug)
    return found


def main():
    pages = [root / "README.md", *sorted((root / "docs").rglob("*.md")), *sorted((root / "bench").rglob("*.md"))]
    broken = []
    for page in pages:
        fenced = False
        for number, line in enumerate(page.read_text(encoding="utf-8").splitlines(), 1):
            if line.startswith("```"):
                fenced = not fenced
            if fenced:
                continue
            for target in link.findall(line):
                if re.match(r"^[a-z]+:", target):
                    continue  # http:, https:, mailto:
                path, _, anchor = target.partition("#")
                dest = (page.parent / path).resolve() if path else page
                if not dest.exists() or (anchor and (dest.suffix != ".md" or anchor not in anchors(dest))):
                    broken.append(f"{page.relative_to(root)}:{number}: {target}")
    for b in broken:
        print(b)
    if broken:
        sys.exit(1)
    print(f"links: every link of {len(pages)} pages leads somewhere")


main()
