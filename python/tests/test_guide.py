"""The Python guide's examples run as printed, in a folder of their own
that holds the examples."""

import os
import re
import subprocess
import sys

from conftest import EXAMPLES, SOURCE_DIR


def test_guide_examples_run(tmp_path):
    guide = (SOURCE_DIR / "docs" / "guide" / "python.md").read_text()
    examples = re.findall(r"<!-- example -->\n```python\n(.*?)```", guide, re.S)
    assert len(examples) >= 5  # read, analyse, pandas, matplotlib, summaries
    (tmp_path / "examples").symlink_to(EXAMPLES)
    env = dict(os.environ, MPLBACKEND="Agg")  # plt.show() draws nothing
    printed = ""
    for example in examples:
        done = subprocess.run([sys.executable, "-c", example], cwd=tmp_path, env=env,
                              capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stderr
        printed += done.stdout
    # A line the guide shows is the one printed.
    assert "94 frames in 3 segments" in guide and "94 frames in 3 segments" in printed
