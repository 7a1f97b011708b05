"""What the package says about itself: its version and its help."""

import pydoc

import numpy as np

import zuk
from conftest import zuk_run_version


def test_version_is_the_projects():
    assert zuk.__version__ == zuk_run_version()


def test_help_is_short_and_names_every_function_and_type():
    text = pydoc.render_doc(zuk, renderer=pydoc.plaintext)
    # Every ndarray method of the three record types would be some 7,000 lines.
    assert len(text.splitlines()) < 400
    assert "inherited from" not in text
    for name in zuk.__all__:
        assert name in text
    assert f"VERSION\n    {zuk.__version__}" in text
    for name in ("Frames", "SegmentFrames", "Summary"):
        documented = pydoc.render_doc(getattr(zuk, name), renderer=pydoc.plaintext)
        assert "to_pandas" in documented and "inherited from" not in documented


def test_records_are_still_whole_arrays():
    frames = zuk.analyse(np.ones(4000, np.int16), 16000)
    assert {"mean", "reshape", "to_lines"} <= set(dir(frames))
    assert frames["level_db"].mean() == frames.view(np.ndarray)["level_db"].mean()
