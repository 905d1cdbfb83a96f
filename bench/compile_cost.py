#!/usr/bin/env python3
"""Compile cost of the provider's resource and data-source files, against a file that includes only
the JSON library, all compiled with the build's own flags (no compiler cache).

  bench/compile_cost.py BUILD_DIR [--against TREE] [--reps N] [FILE...]

Prints, for each file, the least CPU time (user + system) of N compiles and its ratio to the JSON-only
file. With --against, the same files of another checkout (e.g. a worktree of an older commit) are
compiled in the same run, interleaved with these, against that checkout's headers, and shown beside
them. FILE defaults to every source under src/kestrane/<family>/.
"""
import argparse
import json
import os
import resource
import shlex
import subprocess
import sys
import tempfile


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--against")
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("files", nargs="*")
    args = ap.parse_intermixed_args()
    build = os.path.abspath(args.build)
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = {os.path.realpath(e["file"]): e for e in json.load(f)}
    tree = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))
    files = args.files or sorted(
        os.path.join(root, n)
        for root, _, names in os.walk(os.path.join(tree, "src/kestrane"))
        if root != os.path.join(tree, "src/kestrane")
        for n in names
        if n.endswith(".cpp"))
    files = [os.path.relpath(os.path.realpath(f), tree) for f in files]
    template = commands[os.path.join(tree, files[0])]
    work = tempfile.mkdtemp(prefix="compile-cost-")
    json_only = os.path.join(work, "json_only.cpp")
    with open(json_only, "w") as f:
        f.write("#include <nlohmann/json.hpp>\n")

    def command(tree_of_file, rel):
        entry = commands.get(os.path.join(tree, rel), template)
        argv = shlex.split(entry["command"])
        if os.path.basename(argv[0]) == "ccache":
            argv = argv[1:]
        out = os.path.join(work, "out.o")
        fixed, skip = [], False
        for a in argv:
            if skip:
                skip = False
                continue
            if a in ("-o", "-MF", "-MT"):
                skip = True
                continue
            if a == "-MD" or a == "-c" or a.endswith(".cpp"):
                continue
            if a.startswith("-I") and tree_of_file != tree:
                a = a.replace(tree, tree_of_file)
            fixed.append(a)
        source = rel if os.path.isabs(rel) else os.path.join(tree_of_file, rel)
        return fixed + ["-o", out, "-c", source], entry["directory"]

    runs = [("json", json_only, tree)] + [("this", f, tree) for f in files]
    if args.against:
        other = os.path.realpath(args.against)
        runs += [("against", f, other) for f in files if os.path.exists(os.path.join(other, f))]
    best = {}
    for _ in range(args.reps):
        for kind, f, t in runs:
            argv, cwd = command(t, f)
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            subprocess.run(argv, cwd=cwd, check=True, stderr=subprocess.DEVNULL)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            spent = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
            best[(kind, f)] = min(best.get((kind, f), spent), spent)
    base = best[("json", json_only)]
    print(f"JSON-only file: {base:.2f} s (least of {args.reps})")
    head = f"{'file':<48} {'this':>12}"
    if args.against:
        head += f" {'against':>12}"
    print(head)
    for f in files:
        line = f"{f:<48} {best[('this', f)]:6.2f} {best[('this', f)] / base:4.2f}x"
        if ("against", f) in best:
            line += f" {best[('against', f)]:6.2f} {best[('against', f)] / base:4.2f}x"
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
