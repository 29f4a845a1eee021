#!/usr/bin/env python3
"""Helpers of bench/as_called.sh: hyperfine's medians, and the checks that two tools did the same job.

  as_called.py medians JSON...               one median (seconds) a line, in command order, of the
                                             runs of all the hyperfine exports named
  as_called.py lines QMEND_OUT PEER_OUT ROOT WALK [--drop-zero]   (ROOT and WALK "-": no difference expected)
  as_called.py manifest DIR OUT              path and SHA-1 of every file below DIR (.git left out)
  as_called.py tree REF_MANIFEST MANIFEST ROOT WALK

`lines` and `tree` print one line: "equal", "equal but ... (expected: ...)" or "DIFFERS ...". Outputs
are compared as multisets of lines, since rg on all cores prints files in any order. A difference is
expected, and named, where it comes from a file that one tool leaves out by design: a binary file
(rg skips it, qmend and grep search it), a file that is not UTF-8 (binary to a tool in UTF-8 mode),
a file outside rg's walk (hidden, .gitignore'd, a link), or text with bytes above 0x7F (bytes
against Unicode \\w, \\b and case folding). Any other difference is reported as DIFFERS with
the first lines of it.
"""
import collections
import hashlib
import json
import os
import re
import statistics
import sys

BINARY_LINE = re.compile(rb"^Binary file (.+) matches$")


def medians(paths):
    """The median of each command's runs, pooled over hyperfine's exports of the same commands."""
    pooled = None
    for path in paths:
        with open(path) as f:
            results = json.load(f)["results"]
        if pooled is None:
            pooled = [[] for _ in results]
        for runs, result in zip(pooled, results):
            runs.extend(result["times"])
    for runs in pooled:
        print(f"{statistics.median(runs):.6f}")


class Tree:
    """What is known of the tree the runs worked on: its files as rg walks them, and their bytes."""

    def __init__(self, root, walk):
        self.root = root
        with open(walk, "rb") as f:
            self.walked = set(f.read().split(b"\0")) - {b""}
        self.cache = {}

    def why(self, path):
        """The expected reason why a tool may treat this file differently, or None."""
        if path not in self.cache:
            self.cache[path] = self._why(path)
        return self.cache[path]

    def _why(self, path):
        full = os.path.join(self.root.encode(), path)
        if os.path.islink(full):
            return "link"
        if path not in self.walked:
            return "outside rg's walk (hidden or .gitignore'd)"
        try:
            with open(full, "rb") as f:
                data = f.read()
        except OSError:
            return None
        if b"\0" in data:
            return "binary file"
        try:
            data.decode("utf-8")
        except UnicodeDecodeError:
            # grep -P in a UTF-8 locale and ugrep -P call such a file binary.
            return "not UTF-8 (a tool in UTF-8 mode calls it binary)"
        return None

    def non_ascii(self, path):
        try:
            with open(os.path.join(self.root.encode(), path), "rb") as f:
                return any(b > 0x7F for b in f.read())
        except OSError:
            return False


def plural(n, word):
    return f"{n} {word}" + ("" if n == 1 else "s")


def path_of(line):
    """The file a line of grep-like output belongs to (PATH, PATH:N or PATH:N:TEXT)."""
    m = BINARY_LINE.match(line)
    if m:
        return m.group(1)
    return line.split(b":", 1)[0]


def strip_prefix(path, prefix):
    return path[len(prefix):] if prefix and path.startswith(prefix) else path


def read_lines(path, drop_zero):
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    if drop_zero:
        # grep -c, ugrep -c and qmend -c list every file, with 0 where nothing matched; rg -c only
        # the files with a match. The zeros say nothing the other lines do not.
        lines = [l for l in lines if not l.endswith(b":0")]
    return collections.Counter(lines)


def explain(only_a, only_b, tree, prefix, name_a, name_b, with_text):
    """Sorts the lines only one side has into expected reasons; returns (summary, unexplained)."""
    reasons = collections.defaultdict(lambda: [0, set()])
    unexplained = []
    # ugrep calls a file binary when it holds bytes that are not UTF-8, and prints one line for it.
    called_binary = {strip_prefix(m.group(1), prefix) for lines in (only_a, only_b) for line in lines
                     for m in [BINARY_LINE.match(line)] if m}
    for side, lines in ((name_a, only_a), (name_b, only_b)):
        for line, n in lines.items():
            path = strip_prefix(path_of(line), prefix)
            why = tree.why(path)
            if why is None and path in called_binary:
                why = "a tool reports it as a binary file (ugrep: bytes that are not UTF-8)"
            # A line of the default output holds the text it matched in: only its own bytes can
            # explain it. A count or a bare path can only point at the file.
            text = line.split(b":", 2)[2] if with_text and line.count(b":") >= 2 else None
            if why is None and (any(b > 0x7F for b in text) if text is not None else tree.non_ascii(path)):
                why = "bytes above 0x7F (bytes against Unicode)"
            if why is None:
                unexplained.append((side, line))
                continue
            entry = reasons[(side, why)]
            entry[0] += n
            entry[1].add(path)
    parts = [f"{plural(n, 'line')} only in {side}, {plural(len(paths), 'file')}: {why}"
             for (side, why), (n, paths) in sorted(reasons.items())]
    return "; ".join(parts), unexplained


def lines(a, b, root, walk, drop_zero):
    left = read_lines(a, drop_zero)
    right = read_lines(b, drop_zero)
    if left == right:
        print(f"equal ({sum(left.values())} lines)")
        return
    if root == "-":
        only_a, only_b = left - right, right - left
        sample = " | ".join(f"{side}: {l[:120].decode(errors='replace')}"
                            for side, d in (("qmend", only_a), ("peer", only_b)) for l in list(d)[:2])
        print(f"DIFFERS: {sum(only_a.values())} lines only in qmend, {sum(only_b.values())} only in the peer ({sample})")
        return
    tree = Tree(root, walk)
    # The outputs name files as the tools were given the tree (linux/...); the walk list is relative.
    prefix = os.path.basename(os.path.normpath(root)).encode() + b"/"
    with_text = not drop_zero and any(l.count(b":") >= 2 for l in left)
    summary, unexplained = explain(left - right, right - left, tree, prefix, "qmend", "peer", with_text)
    if unexplained:
        sample = " | ".join(f"{side}: {line[:120].decode(errors='replace')}" for side, line in unexplained[:3])
        print(f"DIFFERS: {plural(len(unexplained), 'line')} unexplained ({sample}){'; ' + summary if summary else ''}")
    else:
        print(f"equal but for {summary} (expected)")


def manifest(top, out):
    entries = []
    for dirpath, dirnames, filenames in os.walk(top.encode()):
        if dirpath == top.encode():
            dirnames[:] = [d for d in dirnames if d != b".git"]
        for name in filenames:
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, top.encode())
            if os.path.islink(full):
                entries.append(rel + b"\tlink " + os.readlink(full))
                continue
            h = hashlib.sha1()
            with open(full, "rb") as f:
                for chunk in iter(lambda: f.read(1 << 20), b""):
                    h.update(chunk)
            mode = os.stat(full).st_mode & 0o7777
            entries.append(rel + b"\t" + h.hexdigest().encode() + b" " + oct(mode).encode())
    entries.sort()
    with open(out, "wb") as f:
        f.write(b"\n".join(entries) + b"\n")


def tree(ref, other, root, walk):
    def load(path):
        with open(path, "rb") as f:
            return dict(l.split(b"\t", 1) for l in f.read().split(b"\n") if l)
    a, b = load(ref), load(other)
    differing = sorted(p for p in a.keys() | b.keys() if a.get(p) != b.get(p))
    if not differing:
        print(f"equal ({len(a)} files)")
        return
    t = Tree(root, walk)
    reasons = collections.Counter()
    unexplained = []
    for p in differing:
        why = t.why(p)
        if why is None and t.non_ascii(p):
            why = "bytes above 0x7F (bytes against Unicode)"
        if why is None:
            unexplained.append(p)
        else:
            reasons[why] += 1
    summary = "; ".join(f"{plural(n, 'file')}: {why}" for why, n in sorted(reasons.items()))
    if unexplained:
        sample = ", ".join(p.decode(errors="replace") for p in unexplained[:5])
        print(f"DIFFERS: {plural(len(unexplained), 'file')} unexplained ({sample}){'; ' + summary if summary else ''}")
    else:
        print(f"equal but for {summary} (expected)")


def main(argv):
    cmd = argv[1]
    if cmd == "medians":
        medians(argv[2:])
    elif cmd == "lines":
        lines(argv[2], argv[3], argv[4], argv[5], "--drop-zero" in argv[6:])
    elif cmd == "manifest":
        manifest(argv[2], argv[3])
    elif cmd == "tree":
        tree(argv[2], argv[3], argv[4], argv[5])
    else:
        sys.exit(f"as_called.py: unknown command {cmd}")


if __name__ == "__main__":
    main(sys.argv)
