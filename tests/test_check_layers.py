"""The layer check fails on each way a file can break the layering, and passes a clean tree."""
import os
import subprocess
import sys

import pytest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")

# A small engine that keeps every rule: a header and its source, uses downward and sideways.
CLEAN = {
    "src/base/bytes.h": "",
    "src/pdf/doc.h": '#include "base/bytes.h"\n',
    "src/pdf/doc.cpp": '#include "pdf/doc.h"\n',
    "src/pdf/load.cpp": '#include "pdf/doc.h"\n#include <vector>\n',
    "src/api/entry.cpp": '#include "public.h"\n#include "pdf/doc.h"\n',
    "include/public.h": "",
}


def run(tmp_path, changes, *extra):
    for rel, text in {**CLEAN, **changes}.items():
        path = tmp_path / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    result = subprocess.run([sys.executable, CHECKER, str(tmp_path / "src"), *extra],
                            capture_output=True, text=True)
    return result.returncode, result.stdout


def test_a_clean_tree_passes(tmp_path):
    assert run(tmp_path, {}) == (0, "")


@pytest.mark.parametrize("changes, fault", [
    ({"src/base/bytes.h": '#include "pdf/doc.h"\n'},
     "base/bytes.h: includes pdf/doc.h, a layer above base/"),
    ({"src/pdf/load.cpp": '#include "doc.h"\n'},
     'pdf/load.cpp: includes "doc.h" without its folder'),
    ({"src/pdf/load.cpp": '#include "pdf/gone.h"\n'},
     'pdf/load.cpp: includes "pdf/gone.h", which is no file of the engine'),
    ({"src/loose.cpp": ""}, "loose.cpp: not in a layer folder"),
    ({"src/extra/thing.cpp": ""}, "extra/thing.cpp: not in a layer folder"),
    ({"src/pdf/load.cpp": '#include "public.h"\n'},
     "pdf/load.cpp: includes the public header public.h; only api/ may"),
    ({"src/pdf/doc.cpp": '#include "pdf/doc.h"\n#include "pdf/load.h"\n', "src/pdf/load.h": "",
      "src/pdf/load.cpp": '#include "pdf/doc.h"\n'},
     "file pairs that use each other: pdf/doc -> pdf/load -> pdf/doc"),
])
def test_each_fault_is_named(tmp_path, changes, fault):
    status, out = run(tmp_path, changes)
    assert status == 1
    assert fault in out


def test_a_loop_through_three_pairs_is_found(tmp_path):
    status, out = run(tmp_path, {
        "src/pdf/a.cpp": '#include "pdf/b.h"\n', "src/pdf/a.h": "",
        "src/pdf/b.cpp": '#include "pdf/c.h"\n', "src/pdf/b.h": "",
        "src/pdf/c.cpp": '#include "pdf/a.h"\n', "src/pdf/c.h": "",
    })
    assert status == 1
    assert "file pairs that use each other: pdf/a -> pdf/b -> pdf/c -> pdf/a" in out


def test_the_picture_must_be_the_one_drawn_now(tmp_path):
    picture = tmp_path / "layers.svg"
    assert run(tmp_path, {}, "--draw", str(picture)) == (0, "")
    assert picture.read_text().startswith("<svg")
    assert run(tmp_path, {}, "--picture", str(picture)) == (0, "")
    # A new file pair changes the picture: the old one no longer passes.
    status, out = run(tmp_path, {"src/pdf/pages.cpp": '#include "pdf/doc.h"\n'},
                      "--picture", str(picture))
    assert status == 1
    assert "is not the picture of the layers as they stand" in out
