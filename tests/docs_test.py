#!/usr/bin/env python3
"""The manual against the programs, so that it cannot drift from them.

Usage: docs_test.py CHECK BUILD_DIR SOURCE_DIR, CHECK one of
  examples  every block marked <!-- example --> in README.md and
            docs/guide/ runs (sh under bash -e -o pipefail, python under
            /usr/bin/python3) in a fresh folder per page holding examples/
            and build/, the build tree on PATH; a block followed by one
            marked <!-- output --> must print exactly that
  links     every relative link of README.md and docs/ names a file that is
            there, and its #anchor a heading of that file
  options   the options reference lists every option of zuk-run --help with
            its value, and no other
  columns   the outputs reference names every column zuk-run writes
  messages  the messages reference holds every note and warning text of the
            sources that word them, and every refusal of --merge
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

PYTHON = "/usr/bin/python3"  # Debian's, for which the module is built


def fail(problems):
    for p in problems:
        print("FAIL:", p, file=sys.stderr)
    sys.exit(1 if problems else 0)


def manual_pages(source):
    return [source / "README.md"] + sorted((source / "docs").rglob("*.md"))


# --- examples -------------------------------------------------------------

FENCE = re.compile(r"^```(\w*)\n(.*?)^```\n", re.S | re.M)


def marked_blocks(text):
    """(language, code, shown output or None, line) of each marked example."""
    blocks = []
    for m in re.finditer(r"^<!-- example -->\n", text, re.M):
        block = FENCE.match(text, m.end())
        if not block:
            raise ValueError(f"line {text.count(chr(10), 0, m.end()) + 1}: no fence after the example mark")
        shown = None
        after = re.match(r"<!-- output -->\n", text[block.end():])
        if after:
            out = FENCE.match(text, block.end() + after.end())
            if not out:
                raise ValueError("an output mark without a fence after it")
            shown = out.group(2)
        blocks.append((block.group(1), block.group(2), shown, text.count("\n", 0, m.end()) + 1))
    return blocks


def run_examples(build, source):
    problems = []
    pages = [source / "README.md"] + sorted((source / "docs" / "guide").glob("*.md"))
    count = 0
    for page in pages:
        blocks = marked_blocks(page.read_text())
        with tempfile.TemporaryDirectory() as scratch:
            folder = Path(scratch)
            shutil.copytree(source / "examples", folder / "examples")
            (folder / "build").symlink_to(build)
            env = dict(os.environ, PATH=f"{build}:{os.environ.get('PATH', '/usr/bin:/bin')}",
                       PYTHONPATH=str(build / "python"), MPLBACKEND="Agg", HOME=scratch)
            for language, code, shown, line in blocks:
                count += 1
                where = f"{page.relative_to(source)}:{line}"
                block_env = env
                if language == "sh":
                    command = ["bash", "-e", "-o", "pipefail", "-c", code]
                elif language == "python":
                    command = [PYTHON, "-c", code]
                    if os.environ.get("ZUK_PYTHON_PRELOAD"):  # a sanitizer build's module
                        block_env = dict(env, LD_PRELOAD=os.environ["ZUK_PYTHON_PRELOAD"],
                                         ASAN_OPTIONS="detect_leaks=0:abort_on_error=1", PYTHONMALLOC="malloc")
                else:
                    problems.append(f"{where}: an example in '{language}', which nothing runs")
                    continue
                done = subprocess.run(command, cwd=folder, env=block_env, capture_output=True, timeout=300)
                out = done.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
                if done.returncode != 0:
                    problems.append(f"{where}: exit status {done.returncode}\n{out}"
                                    f"{done.stderr.decode('utf-8', 'replace')}")
                elif shown is not None and out != shown:
                    problems.append(f"{where}: printed\n{out}instead of\n{shown}")
    if count < 20:
        problems.append(f"only {count} examples found")
    return problems


# --- links ----------------------------------------------------------------

def anchors(path):
    """GitHub's anchors of a Markdown file's headings."""
    found = set()
    in_fence = False
    for line in path.read_text().split("\n"):
        if line.startswith("```"):
            in_fence = not in_fence
        if in_fence:
            continue
        m = re.match(r"#{1,6} (.*)", line)
        if m:
            title = m.group(1).strip().lower()
            slug = re.sub(r"[^\w\- ]", "", title).replace(" ", "-")
            base, n = slug, 1
            while slug in found:
                slug = f"{base}-{n}"
                n += 1
            found.add(slug)
    return found


def check_links(source):
    problems = []
    for page in manual_pages(source):
        text = re.sub(r"^```.*?^```", "", page.read_text(), flags=re.S | re.M)
        text = re.sub(r"`[^`\n]*`", "", text)
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"[a-z]+:", target):
                continue
            path, _, anchor = target.partition("#")
            file = (page.parent / path).resolve() if path else page
            where = f"{page.relative_to(source)}: ({target})"
            if not file.exists():
                problems.append(f"{where}: no such file")
            elif anchor and (file.is_dir() or file.suffix != ".md" or anchor not in anchors(file)):
                problems.append(f"{where}: no heading #{anchor}")
    return problems


# --- options --------------------------------------------------------------

def help_options(build):
    """Each option line of --help: its usage, as "-o PATH" or "-v, --verbose"."""
    text = subprocess.run([str(build / "zuk-run"), "--help"], capture_output=True, text=True, check=True).stdout
    # "  --name VALUE" in a column of 19 after an indent of 2.
    return [line[2:21].strip() for line in text.split("\n") if line.startswith("  -")]


def check_options(build, source):
    usages = help_options(build)
    reference = (source / "docs" / "reference" / "options.md").read_text()
    # Each option is a row "| `USAGE` | ... |".
    rows = [r.replace("\\|", "|") for r in re.findall(r"^\| `([^`]+)` \|", reference, re.M)]
    problems = [f"options.md lacks `{u}`" for u in usages if u not in rows]
    problems += [f"options.md has `{r}`, which --help does not" for r in rows if r not in usages]
    if len(usages) < 40:
        problems.append(f"only {len(usages)} options found in --help")
    return problems


# --- columns --------------------------------------------------------------

def headers(build, scratch):
    """The header row of every kind of CSV zuk-run writes on the example."""
    wav = scratch / "fricatives.wav"
    grid = scratch / "fricatives.TextGrid"
    subprocess.run([str(build / "zuk-run"), "--calibrate", "f.cal", str(wav)], cwd=scratch,
                   capture_output=True, check=True)
    measures = ["--measures", "moments,bands,peak,slope"]
    runs = [["--csv", "-o", "a.csv"],
            ["--csv", "--cal", "f.cal", "-o", "a.csv"],
            ["--csv", *measures, "-o", "a.csv"],
            ["--csv", *measures, "--cal", "f.cal", "-o", "a.csv"]]
    for measure in (["frames"], ["points"], ["average"]):
        for more in ([], measures, [*measures, "--cal", "f.cal"]):
            runs.append(["--textgrid", str(grid), "--measure", *measure, *more, "--summary", "s.csv",
                         "--csv", "-o", "a.csv"])
    found = []
    for options in runs:
        for name in ("a.csv", "s.csv"):
            (scratch / name).unlink(missing_ok=True)
        subprocess.run([str(build / "zuk-run"), *options, str(wav)], cwd=scratch, capture_output=True,
                       check=True)
        for name in ("a.csv", "s.csv"):
            if (scratch / name).exists():
                found.append((" ".join(options), (scratch / name).read_text().split("\n")[0].strip()))
    return found


def check_columns(build, source):
    reference = (source / "docs" / "reference" / "outputs.md").read_text()
    named = set(re.findall(r"`([a-z_0-9]+)`", reference))
    problems = []
    with tempfile.TemporaryDirectory() as scratch:
        for f in ("fricatives.wav", "fricatives.TextGrid"):
            shutil.copy(source / "examples" / f, scratch)
        for options, header in headers(build, Path(scratch)):
            for column in header.split(","):
                # A summary column is a value's name and a statistic, or a
                # point's proportion in per cent.
                m = re.fullmatch(r"(.+?)_(mean|sd|median|\d+)", column)
                if column in named or (m and m.group(1) in named):
                    continue
                problems.append(f"outputs.md does not name the column {column} (zuk-run {options})")
    return sorted(set(problems))


# --- messages -------------------------------------------------------------

# The sources that word zuk-run's notes and warnings and --merge's
# refusals, and the calls there that make one.
MESSAGE_SOURCES = ["tools/zuk_run/jobs/recording_warnings.cpp", "tools/zuk_run/jobs/zuk_job.cpp",
                   "tools/zuk_run/jobs/segment_job.cpp", "measure/segments/segment_measuring.cpp",
                   "tools/zuk_run/jobs/frequency_limits.cpp", "tools/zuk_run/corpus/merge.cpp"]
MESSAGE_CALL = re.compile(r"(?:(?:notes|warnings|note|messages|left_out)(?:\.push_back\(|\s*=\s*|\[i\]\s*=\s*)"
                          r"|throw MergeError\()(.*?);\n", re.S)


def literals(statement):
    """The string literals of a C++ statement, unescaped."""
    def unescape(s):
        s = re.sub(r"\\u([0-9a-fA-F]{4})", lambda m: chr(int(m.group(1), 16)), s)
        return re.sub(r"\\(.)", lambda m: {"n": " ", "t": " "}.get(m.group(1), m.group(1)), s)
    return [unescape(s) for s in re.findall(r'"((?:[^"\\]|\\.)*)"', statement)]


def check_messages(source):
    reference = " ".join((source / "docs" / "reference" / "messages.md").read_text().split())
    problems = []
    count = 0
    for name in MESSAGE_SOURCES:
        text = (source / name).read_text()
        for statement in MESSAGE_CALL.findall(text):
            words = [w for w in literals(statement) if len(w.strip()) > 6]
            if not words:
                continue
            count += 1
            longest = " ".join(max(words, key=len).split())
            if longest not in reference:
                problems.append(f"messages.md lacks the text of {name}: \"{longest}\"")
    if count < 20:
        problems.append(f"only {count} messages found in the sources")
    return problems


def main():
    check, build, source = sys.argv[1], Path(sys.argv[2]).resolve(), Path(sys.argv[3]).resolve()
    if check == "examples":
        fail(run_examples(build, source))
    elif check == "links":
        fail(check_links(source))
    elif check == "options":
        fail(check_options(build, source))
    elif check == "columns":
        fail(check_columns(build, source))
    elif check == "messages":
        fail(check_messages(source))
    else:
        fail([f"no check {check}"])


if __name__ == "__main__":
    main()
