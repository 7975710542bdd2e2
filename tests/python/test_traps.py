"""What a scientific-Python user trips over first: byte order, paths, float64
parameters, weights, argument errors, and the stubs."""
import dataclasses
import errno
import os
import signal
import subprocess
import sys
import textwrap
import time
import warnings
from pathlib import Path

import numpy as np
import pytest

import zelvor

E = np.linspace(150.0, 1900.0, 24)
Y = zelvor.model_yield("vaughan", E, parameters={"sigma_max": 1.8, "Emax": 400.0})

# Every function that takes arrays, called on the energies (and yields) in a
# given dtype; what it returns, reduced to arrays to compare bit for bit.
ARRAY_CALLS = {
    "coefficient": lambda e, y: zelvor.coefficient(e, W=e * 0 + 12.5),
    "coefficient converged": lambda e, y: zelvor.coefficient(e, W=e * 0 + 12.5, method="converged"),
    "converged": lambda e, y: zelvor.converged(e, phase=e * 0 + 20).value,
    "characteristics": lambda e, y: [np.nan if v is None else v for v in vars(zelvor.characteristics(e, y)).values()],
    "model_yield": lambda e, y: zelvor.model_yield("converged", e),
    "fit": lambda e, y: zelvor.fit(e, y, free="W", starts=1, sigma=y * 0 + 0.01).x,
    "fit_model": lambda e, y: zelvor.fit_model(e, y, model="vaughan", starts=1, sigma=y * 0 + 0.01).x,
    "compare": lambda e, y: [r.aic for r in zelvor.compare(e, y, starts=1, sigma=y * 0 + 0.01)],
}


@pytest.mark.parametrize("order", [">f8", ">f4", "<f4", ">i4"])
@pytest.mark.parametrize("call", ARRAY_CALLS)
def test_any_byte_order_gives_the_native_bits(call, order):
    """A '>f8' array from FITS or HDF5 is read by value, not as raw bytes."""
    native = np.dtype(order).newbyteorder("=")
    e = (E if order[1] != "i" else np.round(E)).astype(order)
    y = Y.astype(order) if order[1] == "f" else Y
    with np.testing.suppress_warnings() as sup:
        sup.filter(zelvor.ZelvorWarning)
        sup.filter(RuntimeWarning)
        swapped = ARRAY_CALLS[call](e, y)
        plain = ARRAY_CALLS[call](e.astype(native), y.astype(native) if order[1] == "f" else y)
    assert np.array_equal(np.asarray(swapped), np.asarray(plain), equal_nan=True)


PATH_KINDS = {
    "str": str,
    "bytes": os.fsencode,
    "pathlib.Path": Path,
    "os.PathLike": lambda p: type("P", (), {"__fspath__": lambda self: str(p)})(),
}


@pytest.mark.parametrize("kind", PATH_KINDS)
def test_export_takes_every_kind_of_path(tmp_path, kind):
    target = tmp_path / "sey.txt"
    zelvor.export("vaughan", PATH_KINDS[kind](target), format="vsim", energies=(0, 100, 10))
    assert target.read_text().splitlines()[0] == "11"
    # a failure names the path as given, with its errno
    missing = PATH_KINDS[kind](tmp_path / "no-folder" / "sey.txt")
    with pytest.raises(FileNotFoundError) as e:
        zelvor.export("vaughan", missing, format="vsim", energies=(0, 100, 10))
    assert e.value.errno == errno.ENOENT and e.value.filename == missing


EXPORT_FAILURES = [
    # (why, path under tmp, exception, errno)
    ("a folder as the target", "folder", IsADirectoryError, errno.EISDIR),
    ("a missing folder", "none/sey.txt", FileNotFoundError, errno.ENOENT),
    ("a file as a folder", "victim/sey.txt", NotADirectoryError, errno.ENOTDIR),
]


@pytest.mark.parametrize("why, where, kind, code", EXPORT_FAILURES, ids=[f[0] for f in EXPORT_FAILURES])
def test_export_failures_are_the_oserror_open_raises(tmp_path, why, where, kind, code):
    (tmp_path / "folder").mkdir()
    (tmp_path / "victim").write_text("kept")
    with pytest.raises(kind) as e:
        zelvor.export("vaughan", str(tmp_path / where), format="vsim", energies=(0, 100, 10))
    assert e.value.errno == code and e.value.filename == str(tmp_path / where)
    assert (tmp_path / "victim").read_text() == "kept"


def test_export_refuses_a_nul_in_the_path_and_keeps_the_victim(tmp_path):
    victim = tmp_path / "victim"
    victim.write_text("kept")
    for path in (str(victim) + "\0.vsim", os.fsencode(victim) + b"\0.vsim"):
        with pytest.raises(ValueError, match="path: embedded null byte"):
            zelvor.export("vaughan", path, format="vsim", energies=(0, 100, 10))
    assert victim.read_text() == "kept"
    with pytest.raises(TypeError, match="path: must be a str, bytes or os.PathLike, got int"):
        zelvor.export("vaughan", 5, format="vsim", energies=(0, 100, 10))


def test_unwritable_folder_is_a_permission_error(tmp_path):
    if os.geteuid() == 0:
        pytest.skip("root writes anywhere")
    tmp_path.chmod(0o500)
    try:
        with pytest.raises(PermissionError) as e:
            zelvor.export("vaughan", tmp_path / "x.txt", format="vsim", energies=(0, 100, 10))
        assert e.value.errno == errno.EACCES
    finally:
        tmp_path.chmod(0o700)


def test_sigterm_during_an_export_leaves_no_temporary(tmp_path):
    target = tmp_path / "sey.txt"
    target.write_text("old")
    script = textwrap.dedent(f"""
        import zelvor
        print("started", flush=True)
        zelvor.export("specified", {str(target)!r}, format="vsim", energies=(1, 10**6, 1),
                      parameters={{"iterations": 2000}})
        """)
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "started"
        time.sleep(0.5)
        child.send_signal(signal.SIGTERM)
        assert child.wait(timeout=30) == -signal.SIGTERM
    finally:
        child.kill()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["sey.txt"] and target.read_text() == "old"


def test_converged_parameters_are_float64_so_finite_differences_see_the_model_move():
    """SciPy's default step is about 1.5e-8 of a value: with method="converged"
    the model moves, with the specified float32 computation it cannot."""
    W = 12.5
    for name in ("W", "Ef", "phase", "Eo"):
        base = {"W": W, "Ef": 7.0, "phase": 20.0, "Eo": 100.0}
        moved = dict(base, **{name: base[name] * (1 + 1.5e-8)})
        assert np.all(zelvor.coefficient(E, **moved, method="converged") != zelvor.coefficient(E, **base, method="converged"))
        assert np.array_equal(zelvor.coefficient(E, **moved), zelvor.coefficient(E, **base))
    # the form's float32 values give the command's bits
    assert zelvor.coefficient(500.0, W=np.float32(12.04), method="converged") == zelvor.coefficient(500.0, method="converged")


@pytest.mark.parametrize("method, options, moves", [
    ("converged", {}, True),
    ("specified", {}, False),
    ("specified", {"diff_step": 1e-3}, True),
])
def test_scipy_least_squares_around_the_model(method, options, moves):
    """What the docstrings promise a SciPy user: the default step moves the
    converged model, and the specified one with the diff_step they give."""
    optimize = pytest.importorskip("scipy.optimize")
    y = zelvor.coefficient(E, W=10.75, phase=11.7, method="converged")
    r = optimize.least_squares(
        lambda p: zelvor.coefficient(E, W=p[0], phase=p[1], method=method).astype(float) - y, (12.0, 10.0), **options)
    assert (r.nfev > 1 and abs(r.x[0] - 10.75) < 0.05) == moves


@pytest.mark.parametrize("method", ["specified", "converged"])
def test_model_yield_of_the_theory_is_the_grids_to_the_bit(method):
    """The named curve prepares the converged integrals once per call and runs
    the specified kernel on every core: the values stay the grid's."""
    energies = np.linspace(100.0, 2000.0, 20001)
    params = {"W": 12.5, "phase": 20.0, "iterations": 300}
    grid = zelvor.coefficient(energies, **params, method=method).astype(np.float64)
    for threads in (1, None):
        assert np.array_equal(zelvor.model_yield(method, energies, parameters=params, threads=threads), grid)


def test_sigma_weights_fit_model_and_compare():
    sigma = np.where(E < 600, 0.01, 1.0)
    y = Y * (1 + 0.02 * np.sin(E))
    plain = zelvor.fit_model(E, y, model="vaughan", starts=2)
    weighted = zelvor.fit_model(E, y, model="vaughan", starts=2, sigma=sigma)
    assert weighted.x.tolist() != plain.x.tolist() and weighted.reduced_chi2 is not None
    assert np.allclose(weighted.fun * sigma, zelvor.model_yield("vaughan", E, parameters={
        k: v for k, v in weighted.parameters.items()}) - y)
    ranked = zelvor.compare(E, y, starts=1, sigma=sigma, range=(200, None))
    assert all(r.range[0] >= 200 and r.reduced_chi2 is not None for r in ranked)
    assert all(r.jac.shape == (r.points, len(r.x_names)) for r in ranked)


def test_fit_results_have_scipys_names():
    r = zelvor.fit(E, zelvor.coefficient(E, W=12.5), free="W,phase", starts=2)
    assert r.x_names == ("W", "phase") and r.x.tolist() == [r.parameters["W"], r.parameters["phase"]]
    assert r.status == zelvor.FitStatus.CONVERGED == 1 and r.success and r.nfev > 0 and r.message
    assert r.fun.shape == (r.points,) and np.allclose(r.fun, r.residuals["residual"])
    assert r.jac.shape == (r.points, 2) and np.all(np.isfinite(r.jac))


@pytest.mark.parametrize("call, kind, message", [
    (lambda: zelvor.fit(E, Y, starts=2.5), TypeError, "starts: must be an integer, got float"),
    (lambda: zelvor.fit(E, Y, bounds={"W": (1,)}), TypeError, r"bounds: must be \(low, high\) for W"),
    (lambda: zelvor.fit(E, Y, backscatter="yes"), TypeError, "backscatter: must be True or False, got str"),
    (lambda: zelvor.fit(E, Y, range=(1, 2, 3)), TypeError, "range: must be None or"),
    (lambda: zelvor.fit(E, Y, sigma="x"), TypeError, "sigma: must be a number or an array"),
    (lambda: zelvor.fit_model(E, Y, starts="2"), TypeError, "starts: must be an integer, got str"),
    (lambda: zelvor.fit_model(E, Y, values={"E0": "x"}), TypeError, r"values\['E0'\]: must be a real number"),
    (lambda: zelvor.fit_model(E, Y, solid=3), TypeError, "solid: must be None or a string, got int"),
    (lambda: zelvor.compare(E, Y, threads=0), ValueError, "threads: must be between 1 and 256, got 0"),
    (lambda: zelvor.model_yield(3, E), TypeError, "model: must be a string, got int"),
    (lambda: zelvor.model_yield("vaughan", E, parameters=[1]), TypeError, "parameters: must be None or {name: number}"),
    (lambda: zelvor.export("vaughan", "x", format="vsim", energies=5), TypeError, r"energies: must be \(start, stop, step\)"),
    (lambda: zelvor.model_characteristics(range=(None, None), Ep0=100, EpN=100, N=1), ValueError, "range: low must lie below high"),
])
def test_errors_name_the_argument(call, kind, message):
    with pytest.raises(kind, match=message) as e:
        call()
    assert "incompatible function arguments" not in str(e.value)


def test_range_takes_one_open_side():
    one = zelvor.model_characteristics(range=(250, None), Ep0=100, EpN=2000, N=20)
    both = zelvor.model_characteristics(range=(250, 2000))
    assert one == both
    r = zelvor.fit(E, zelvor.coefficient(E, W=12.5), free="W", starts=1, range=(None, 1000))
    assert r.range[1] <= 1000 and r.range[0] == E[0]


def test_an_interrupted_fit_prints_no_solver_log():
    script = textwrap.dedent("""
        import warnings, numpy as np, zelvor
        warnings.simplefilter("ignore")
        E = np.linspace(100, 2000, 400)
        print("started", flush=True)
        try:
            zelvor.fit(E, zelvor.coefficient(E, W=12.5) + 0.01 * np.sin(E), iterations=20000, starts=64)
        except KeyboardInterrupt:
            print("interrupted", flush=True)
        """)
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert child.stdout.readline().strip() == "started"
    time.sleep(1.0)
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=60)
    assert out.strip() == "interrupted" and err == ""


def test_compare_keeps_its_threads_within_the_usable_cores():
    if not hasattr(os, "sched_setaffinity") or len(os.sched_getaffinity(0)) < 4:
        pytest.skip("needs four processors to tell three from all")
    script = textwrap.dedent("""
        import os, threading, warnings, numpy as np, zelvor
        warnings.simplefilter("ignore")
        os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:3])
        E = np.linspace(100, 2000, 60)
        y = zelvor.model_yield("vaughan", E)
        before = len(os.listdir("/proc/self/task"))
        work = threading.Thread(target=lambda: zelvor.compare(E, y, starts=4))
        work.start()
        most = 0
        while work.is_alive():
            most = max(most, len(os.listdir("/proc/self/task")))
        work.join()
        print(most - before, flush=True)
        """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    # the Python thread that waits, and at most the three usable cores at work
    # however many fits there are (the worker the call waits on among them)
    assert len(zelvor.compare(E, Y, starts=1)) > 3
    assert 1 < int(done.stdout) <= 1 + 3


def test_warnings_share_one_family_to_filter():
    assert issubclass(zelvor.AccuracyWarning, zelvor.ZelvorWarning)
    assert issubclass(zelvor.FitWarning, zelvor.ZelvorWarning) and issubclass(zelvor.ZelvorWarning, UserWarning)
    with pytest.warns(zelvor.FitWarning):
        zelvor.fit_model(E, Y, model="vaughan", starts=1, bounds={"Emax": (300.0, 350.0)}, values={"Emax": 320.0})


def test_scalar_calls_start_no_thread():
    script = textwrap.dedent("""
        import os, threading, zelvor
        zelvor.coefficient(500.0)
        seen = set()
        stop = threading.Event()
        def watch():
            while not stop.is_set():
                seen.update(os.listdir("/proc/self/task"))
        w = threading.Thread(target=watch)
        w.start()
        base = set(os.listdir("/proc/self/task"))
        for _ in range(200):
            zelvor.coefficient(500.0)
            zelvor.coefficient(500.0, method="converged")
        stop.set()
        w.join()
        print(len(seen - base))
        """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0 and done.stdout.strip() == "0", done.stdout + done.stderr


@pytest.mark.parametrize("python, command", [
    (lambda e, y: zelvor.fit_model(e, y, model="vaughan", starts=2), ["--model", "vaughan"]),
    (lambda e, y: zelvor.fit(e, y, backscatter=True, starts=2), ["--backscatter", "constant"]),
    (lambda e, y: zelvor.compare(e, y, starts=2)[-1], None),
])
def test_every_fit_is_one_result_with_the_commands_json(python, command, tmp_path):
    """fit, fit_model and each compare entry are one type, whose fields are
    the command's JSON keys with the same values."""
    import json

    from conftest import run_cli

    y = Y * (1 + 0.02 * np.sin(E))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", zelvor.FitWarning)
        r = python(E, y)
    assert isinstance(r, zelvor.FitResult)
    if command is None:
        return
    data = tmp_path / "curve.csv"
    np.savetxt(data, np.c_[E, y], delimiter=",", fmt="%.17g")
    j = json.loads(run_cli("fit", "--data", str(data), "--starts", "2", "--format", "json", *command))
    fields = {f.name for f in dataclasses.fields(r)}
    assert set(j) - {"source", "residuals"} <= fields
    for key in ("model", "label", "backscatter", "free", "held", "derived", "rms", "aic", "bic", "converged",
                "starts", "best_start", "evaluations", "reduced_chi2", "E1_error_percent", "warnings"):
        value = getattr(r, key)
        assert (list(value) if isinstance(value, tuple) else value) == j[key], key
    together = {**r.parameters, **r.backscatter_parameters}
    if r.workfunction is not None:
        together["workfunction"] = r.workfunction
    assert together == j["parameters"]
    assert {k: None if v is None else list(v) for k, v in r.interval.items()} == j["interval"]
    assert r.residuals["residual"].tolist() == [p["residual"] for p in j["residuals"]]
