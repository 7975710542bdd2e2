import os
from pathlib import Path

import numpy as np
import pytest

import zelvor

SEY = Path(os.environ.get("ZELVOR_SHARED_DIR", "")) / "testdata" / "sey"


def write(tmp_path, text, name="curve.csv"):
    path = tmp_path / name
    path.write_text(text)
    return str(path)


def test_read_curve_sorts_and_picks_the_column(tmp_path):
    path = write(tmp_path, "# sample\nE;a;b\n300;1.2;1.0\n100;0.5;0.4\n200;1.1;0.9\n")
    energies, yields = zelvor.read_curve(path)
    assert energies.tolist() == [100, 200, 300] and yields.tolist() == [0.5, 1.1, 1.2]
    assert zelvor.read_curve(path, column=2)[1].tolist() == [0.4, 0.9, 1.0]
    e, y, s = zelvor.read_curve(write(tmp_path, "100 1 0.1\n200 2 0.2\n", "s.txt"), sigma_column=2)
    assert s.tolist() == [0.1, 0.2]


@pytest.mark.parametrize(
    "text,kwargs,kind,message",
    [
        ("100,1\n100,2\n", {}, ValueError, "curve.csv:2:"),
        ("100,1\n200,x\n", {}, ValueError, "curve.csv:2:"),
        ("100,1\n", {"column": 3}, ValueError, "curve.csv"),
        ("100,1\n", {"column": 0}, ValueError, "column: must be 1 or more"),
        ("100,1\n", {"angle": 91}, ValueError, "angle: must be 0 to 90"),
        ("100,1\n", {"angle": 0, "column": 1}, ValueError, "give one of them"),
    ],
)
def test_read_curve_errors_name_the_place(tmp_path, text, kwargs, kind, message):
    with pytest.raises(kind, match=message):
        zelvor.read_curve(write(tmp_path, text), **kwargs)


def test_unreadable_files_are_os_errors(tmp_path):
    with pytest.raises(OSError, match="missing.csv"):
        zelvor.read_curve(str(tmp_path / "missing.csv"))


def test_characteristics_of_a_triangle():
    c = zelvor.characteristics([100, 200, 300, 400, 500], [0.5, 1.5, 2.0, 1.0, 0.0])
    assert (c.dmax, c.Epmax, c.max_at_end) == (2.0, 300.0, False)
    assert c.E1 == pytest.approx(150.0) and c.E2 == pytest.approx(400.0)
    rising = zelvor.characteristics([1, 2, 3], [0.1, 0.2, 0.3])
    assert rising.max_at_end and rising.dmax == pytest.approx(0.3) and rising.E1 is None
    assert zelvor.characteristics([], []) is None
    with pytest.raises(ValueError, match="strictly rising"):
        zelvor.characteristics([2, 1], [0, 0])


def test_model_characteristics_of_the_defaults():
    c = zelvor.model_characteristics()
    assert c.dmax == pytest.approx(0.9184, abs=1e-4) and c.Epmax == pytest.approx(581, abs=2)
    assert c.E1 is None and c.E2 is None and not c.max_at_end
    # never below the best sweep point
    assert c.dmax >= float(np.max(zelvor.sweep()[1]))
    ranged = zelvor.model_characteristics(range=(250, 1000))
    assert ranged.Epmax == pytest.approx(c.Epmax, abs=1)
    with pytest.raises(ValueError, match="range"):
        zelvor.model_characteristics(range=(1000, 250))


@pytest.mark.skipif(not SEY.is_dir(), reason="measured copper curves not present")
def test_copper_curves_read_at_every_angle():
    for path in sorted(SEY.glob("*.csv")):
        for angle in (0, 20, 40, 60):
            energies, yields = zelvor.read_curve(str(path), angle=angle)
            assert len(energies) > 40 and np.all(np.diff(energies) > 0)
            c = zelvor.characteristics(energies, yields)
            assert 1.0 < c.dmax < 3.0, (path.name, angle, c)


def test_model_characteristics_are_calc_json_s():
    import json

    from conftest import run_cli

    cli = json.loads(run_cli("calc", "--format", "json", "--phase", "11", "--N", "30"))["characteristics"]
    c = zelvor.model_characteristics(phase=11, N=30)
    assert (c.dmax, c.Epmax, c.E1, c.E2, c.max_at_end) == (
        cli["dmax"], cli["Epmax"], cli["E1"], cli["E2"], cli["max_at_end"])
    assert c.E1 is not None and c.E2 is not None


class CurvePath(os.PathLike):
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


def test_read_curve_takes_any_path_like(tmp_path):
    path = Path(write(tmp_path, "100,1\n200,2\n", "данные.csv"))
    for given in (path, str(path), os.fsencode(path), CurvePath(str(path))):
        energies, yields = zelvor.read_curve(given)
        assert energies.tolist() == [100, 200] and yields.tolist() == [1, 2], given


def test_read_curve_file_errors_are_opens_own(tmp_path):
    import errno

    missing = tmp_path / "missing.csv"
    with pytest.raises(FileNotFoundError) as raised:
        zelvor.read_curve(missing)
    assert raised.value.errno == errno.ENOENT and raised.value.filename == missing
    with pytest.raises(IsADirectoryError) as raised:
        zelvor.read_curve(str(tmp_path))
    assert raised.value.errno == errno.EISDIR and raised.value.filename == str(tmp_path)
    if os.geteuid() != 0:  # root reads any file
        locked = Path(write(tmp_path, "100,1\n", "locked.csv"))
        locked.chmod(0)
        with pytest.raises(PermissionError) as raised:
            zelvor.read_curve(locked)
        assert raised.value.errno == errno.EACCES


def test_a_nul_in_the_path_is_refused_as_open_refuses_it(tmp_path):
    good = write(tmp_path, "100,1\n", "good.csv")
    with pytest.raises(ValueError, match="embedded null byte"):
        open(good + "\x00junk")
    for bad in (good + "\x00junk", Path(good + "\x00junk"), os.fsencode(good) + b"\x00"):
        with pytest.raises(ValueError, match="embedded null byte"):
            zelvor.read_curve(bad)
    with pytest.raises(TypeError):
        zelvor.read_curve(None)
