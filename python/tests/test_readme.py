"""The README's Python example runs as printed, from the source folder."""

import os
import re
import subprocess
import sys

from conftest import SOURCE_DIR


def test_readme_example_runs():
    readme = (SOURCE_DIR / "README.md").read_text()
    section = readme[readme.index("\n## Python\n"):]
    section = section[: section.index("\n## ", 1)]
    example = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    env = dict(os.environ, MPLBACKEND="Agg")  # plt.show() draws nothing
    done = subprocess.run([sys.executable, "-c", example], cwd=SOURCE_DIR, env=env,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    # The printed lines are the ones the README shows as comments.
    shown = re.findall(r"^# (\d+ frames, \d+ loud)$", example, re.M)
    assert shown and shown[0] in done.stdout
