"""The README's Python example runs as printed, from the source folder."""

import os
import re
import subprocess
import sys

from conftest import SOURCE_DIR


def test_readme_examples_run():
    readme = (SOURCE_DIR / "README.md").read_text()
    section = readme[readme.index("\n## Python\n"):]
    section = section[: section.index("\n## ", 1)]
    examples = re.findall(r"```python\n(.*?)```", section, re.S)
    assert len(examples) == 2  # frames, then segments
    env = dict(os.environ, MPLBACKEND="Agg")  # plt.show() draws nothing
    for example in examples:
        done = subprocess.run([sys.executable, "-c", example], cwd=SOURCE_DIR, env=env,
                              capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stderr
        # The printed lines are the ones the README shows as comments.
        shown = re.findall(r"^# (\d+ frames.*)$", example, re.M)
        assert shown and all(line in done.stdout for line in shown)
