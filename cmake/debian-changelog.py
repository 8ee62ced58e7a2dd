#!/usr/bin/env python3
"""Writes the change log of the Debian packages, in Debian's format, from CHANGELOG.md.

    debian-changelog.py CHANGELOG.md SOURCE MAINTAINER OUTPUT

Each "## VERSION (DATE)" section of CHANGELOG.md becomes one entry of the source package
SOURCE, newest first as in the Markdown file:

    SOURCE (VERSION) unstable; urgency=medium

      * The section's own paragraphs, one item each.
      * Added:
        - each item of the section's "### Added" list, wrapped to 79 columns
          with its continuation lines indented.

     -- MAINTAINER  Mon, 07 Mar 2026 00:00:00 +0000

A section dated YYYY-MM-DD is released on that day; one marked "(unreleased)" (or
undated) gets the distribution UNRELEASED and the time of SOURCE_DATE_EPOCH when the
environment sets it, else of the last commit that changed CHANGELOG.md, else the file's.
Markdown's emphasis (**...**) is dropped; code spans keep their backticks.
"""

import datetime
import email.utils
import os
import re
import subprocess
import sys
import textwrap

WIDTH = 79


def fail(message):
    sys.stderr.write(f"debian-changelog.py: {message}\n")
    sys.exit(1)


def unreleased_time(path):
    """The time of an unreleased entry, as seconds since the epoch."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch:
        return int(epoch)
    directory = os.path.dirname(os.path.abspath(path))
    try:
        out = subprocess.run(
            ["git", "-C", directory, "log", "-1", "--format=%ct", "--", os.path.basename(path)],
            capture_output=True, text=True, check=True).stdout.strip()
        if out:
            return int(out)
    except (OSError, subprocess.CalledProcessError, ValueError):
        pass
    return int(os.stat(path).st_mtime)


def parse(text):
    """The sections: (version, date or None, blocks), blocks as (group, [item text])."""
    sections = []
    current = None
    group = None
    item = None

    def finish_item():
        nonlocal item
        if item is not None:
            words = " ".join(item).replace("**", "")
            current["blocks"][-1][1].append(" ".join(words.split()))
            item = None

    def start_block(name):
        current["blocks"].append((name, []))

    for raw in text.splitlines():
        line = raw.rstrip()
        heading = re.match(r"^(#{1,6})\s+(.*)$", line)
        if heading and len(heading.group(1)) == 2:
            if current is not None:
                finish_item()
            match = re.match(r"^v?(\d[0-9A-Za-z.+~-]*)\s*(?:\((.*)\))?\s*$", heading.group(2))
            if not match:
                fail(f"not a version heading: {line!r}")
            current = {"version": match.group(1), "date": (match.group(2) or "").strip(),
                       "blocks": []}
            sections.append(current)
            group = None
            start_block(None)
            continue
        if current is None:
            continue  # the introduction before the first version
        if heading:
            finish_item()
            group = heading.group(2).strip()
            start_block(group)
            continue
        if not line.strip():
            finish_item()
            continue
        # An item starts at a list marker in the first column; an indented line
        # continues it (a nested list is joined into its item).
        bullet = re.match(r"^[-*+]\s+(.*)$", line)
        if bullet:
            finish_item()
            item = [bullet.group(1)]
        elif item is not None:
            item.append(line.strip())
        else:
            item = [line.strip()]
    if current is not None:
        finish_item()
    if not sections:
        fail("no section \"## VERSION\" found")
    return sections


def wrap(text, first, rest):
    return textwrap.wrap(text, width=WIDTH, initial_indent=first, subsequent_indent=rest,
                         break_long_words=False, break_on_hyphens=False)


def entry(source, maintainer, section, path):
    date = section["date"]
    if re.fullmatch(r"\d{4}-\d{2}-\d{2}", date):
        distribution = "unstable"
        when = datetime.datetime.strptime(date, "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc)
    elif date.lower() in ("", "unreleased"):
        distribution = "UNRELEASED"
        when = datetime.datetime.fromtimestamp(unreleased_time(path), datetime.timezone.utc)
    else:
        fail(f"version {section['version']}: the date is YYYY-MM-DD or \"unreleased\", "
             f"not {date!r}")
    lines = [f"{source} ({section['version']}) {distribution}; urgency=medium", ""]
    for group, items in section["blocks"]:
        if group is None:
            for text in items:
                lines += wrap(text, "  * ", "    ")
        elif items:
            lines.append(f"  * {group}:")
            for text in items:
                lines += wrap(text, "    - ", "      ")
    if len(lines) == 2:
        lines.append("  * No changes recorded.")
    lines += ["", f" -- {maintainer}  {email.utils.format_datetime(when)}", ""]
    return "\n".join(lines)


def main():
    if len(sys.argv) != 5:
        fail("usage: debian-changelog.py CHANGELOG.md SOURCE MAINTAINER OUTPUT")
    path, source, maintainer, output = sys.argv[1:]
    with open(path, encoding="utf-8") as f:
        sections = parse(f.read())
    text = "\n".join(entry(source, maintainer, s, path) for s in sections)
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
