#!/usr/bin/env python3
"""Runs clang-tidy over the entries of a compile_commands.json whose file matches a pattern, in parallel.

    tidy-files.py <build-dir> <jobs> <pattern> <log>

A file that passed is remembered in <build-dir>/clang-tidy-passed/ under a key made of everything its
result depends on: clang-tidy's version, the .clang-tidy files, the pattern, the compile command and the
preprocessed source (so a change to any header it includes counts). It is not linted again until one of
them changes; findings are never remembered. Exit status 1 when any file has findings or clang-tidy fails.
"""
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys

ANSI = re.compile(r"\x1b\[[0-9;]*m")


def preprocessed(entry):
    """The compile command's preprocessed output, or None when it cannot be made."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out, skip = [], False
    for arg in args:
        if skip:
            skip = False
        elif arg == "-o":
            skip = True
        elif arg not in ("-c",) and not arg.startswith("-o"):
            out.append(arg)
    result = subprocess.run(out + ["-E", "-P", "-o", "-"], cwd=entry["directory"], capture_output=True)
    return result.stdout if result.returncode == 0 else None


def main():
    build, jobs, pattern, log_path = sys.argv[1], int(sys.argv[2]), re.compile(sys.argv[3]), sys.argv[4]
    source_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(build, "compile_commands.json")) as f:
        database = json.load(f)
    entries = {}
    for entry in database:
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        if pattern.match(path) and path not in entries:
            entries[path] = entry  # clang-tidy uses a file's first command too

    version = subprocess.run(["clang-tidy", "--version"], capture_output=True, check=True).stdout
    config = b""
    for folder, _, names in os.walk(source_root):
        if "/build" in folder[len(source_root):] or "/." in folder[len(source_root):]:
            continue
        if ".clang-tidy" in names:
            with open(os.path.join(folder, ".clang-tidy"), "rb") as f:
                config += folder.encode() + f.read()
    passed_dir = os.path.join(build, "clang-tidy-passed")
    os.makedirs(passed_dir, exist_ok=True)

    def lint(path):
        entry = entries[path]
        source = preprocessed(entry)
        key = None
        if source is not None:
            digest = hashlib.sha256()
            for part in (version, config, pattern.pattern.encode(), json.dumps(entry, sort_keys=True).encode(),
                         source):
                digest.update(hashlib.sha256(part).digest())
            key = os.path.join(passed_dir, digest.hexdigest())
            if os.path.exists(key):
                return path, True, "", True
        result = subprocess.run(["clang-tidy", "--quiet", "-p", build, "--header-filter=" + pattern.pattern, path],
                                capture_output=True)
        output = ANSI.sub("", (result.stdout + result.stderr).decode(errors="replace"))
        ok = result.returncode == 0
        if ok and key:
            open(key, "w").close()
        return path, ok, output, False

    failed, reused = [], 0
    with open(log_path, "w") as log, concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for path, ok, output, cached in pool.map(lint, sorted(entries)):
            reused += cached
            if not ok:
                failed.append(path)
                log.write(f"== {path}\n{output}\n")
    print(f"clang-tidy: {len(entries)} files, {reused} unchanged since they passed, {len(failed)} with findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
