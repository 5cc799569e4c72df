#!/usr/bin/env python3
"""Every literal of a manual page's Markdown source appears in the rendered page, as often.

Usage: man_literals.py SOURCE.md RENDERED.txt

A literal is what stands in backticks, or in angle brackets ("<ID>"); the
conversion drops such text where the Markdown reads it as markup (an HTML
tag, emphasis), and a reader of the page then misses it. Blanks are compared
as one, quotes and hyphens in their plain form.
"""
import re
import sys


def plain(text):
    for fancy, simple in (("\u2010", "-"), ("\u2212", "-"), ("\u2018", "'"), ("\u2019", "'"),
                          ("\u201c", '"'), ("\u201d", '"'), ("\u2026", "...")):
        text = text.replace(fancy, simple)
    return re.sub(r"\s+", " ", text)


def literals(markdown):
    markdown = re.sub(r"```.*?```", "", markdown, flags=re.S)
    found = [m.group(2) for m in re.finditer(r"(`+)(.+?)\1", markdown, flags=re.S)]
    # Outside code, "\<" is an escaped bracket and "*" emphasis around it.
    found += ["<" + m.group(1).replace("\\", "").replace("*", "") + ">"
              for m in re.finditer(r"\\?<([^<>\n`]{1,60}?)\\?>", markdown)]
    return [plain(f).strip() for f in found if f.strip()]


def main():
    source, rendered = sys.argv[1], sys.argv[2]
    text = plain(open(rendered, encoding="utf-8").read())
    wanted = {}
    for literal in literals(open(source, encoding="utf-8").read()):
        wanted[literal] = wanted.get(literal, 0) + 1
    # As often as the source has it: a literal lost in one place may stand
    # in another.
    missing = [(l, n, text.count(l)) for l, n in wanted.items() if text.count(l) < n]
    for literal, n, shown in missing:
        print(f"{source}: {literal!r} stands {n} times in the source, {shown} in the rendered page")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
