import random
import signal
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import zelvor
from conftest import cli_points, run_cli


def same_bits(a, b):
    a = np.asarray(a, dtype=np.float32)
    b = np.asarray(b, dtype=np.float32)
    return a.shape == b.shape and np.array_equal(a.view(np.uint32), b.view(np.uint32))


def random_params(rng):
    W = rng.uniform(5, 20)
    return dict(
        Ep0=round(rng.uniform(5, 500), 3),
        EpN=round(rng.uniform(100, 3000), 3),
        N=rng.randint(1, 12),
        Eo=round(W + rng.uniform(1, 150), 4),
        Ef=round(rng.uniform(1, W), 4),
        W=round(W, 4),
        phase=round(rng.uniform(0, 180), 3),
        iterations=rng.choice([1, 7, 100, 333, 2000]),
    )


def test_defaults_are_the_forms():
    energies, values = zelvor.sweep()
    assert energies.dtype == np.float32 and values.dtype == np.float32
    assert len(energies) == 20
    assert energies[0] == np.float32(100) and energies[-1] == np.float32(2000)
    assert same_bits(values, cli_points()[1])


@pytest.mark.parametrize("seed", range(12))
def test_sweep_is_zelvor_cli_bit_for_bit(seed):
    params = random_params(random.Random(seed))
    energies, values = zelvor.sweep(**params)
    cli_energies, cli_values = cli_points(**params)
    assert same_bits(energies, cli_energies), params
    assert same_bits(values, cli_values), params


def test_coefficient_at_any_energies_keeps_the_shape():
    energies, values = zelvor.sweep(N=6, iterations=250)
    grid = energies.reshape(2, 3)
    got = zelvor.coefficient(grid, iterations=250)
    assert got.shape == (2, 3) and got.dtype == np.float32
    assert same_bits(got.ravel(), values)
    # float64 input is rounded to float32 first, as the form rounds its fields
    assert same_bits(zelvor.coefficient(energies.astype(np.float64) + 1e-9, iterations=250), values)
    assert zelvor.coefficient([]).shape == (0,)


@pytest.mark.parametrize("threads", [1, 2, 7])
def test_any_thread_count_gives_the_same_bits(threads):
    reference = zelvor.sweep(N=40, iterations=3000, threads=1)[1]
    assert same_bits(zelvor.sweep(N=40, iterations=3000, threads=threads)[1], reference)


@pytest.mark.parametrize("kind,fmt", [("file", "file"), ("screen", "screen")])
def test_report_bytes_are_the_cli_bytes(kind, fmt):
    material = "Медь Cu-1"
    params = dict(N=5, EpN=1500, W=11.5, phase=30)
    got = zelvor.report(kind, material, **params)
    args = ["calc", "--format", fmt, "--material", material]
    for name, value in params.items():
        args += [f"--{name}", str(value)]
    assert got == run_cli(*args)
    assert "Медь".encode("cp1251") in got


@pytest.mark.parametrize(
    "call,message",
    [
        (lambda: zelvor.sweep(N=-1), "N: must be between 0 and 16777216, got -1"),
        (lambda: zelvor.sweep(N=1 << 25), "N: must be between"),
        (lambda: zelvor.sweep(W=float("nan")), "W: must be a finite number"),
        (lambda: zelvor.sweep(Eo=1e39), "Eo: must be a finite number that fits a 32-bit float"),
        (lambda: zelvor.sweep(threads=0), "threads: must be between 1 and 256"),
        (lambda: zelvor.coefficient([100.0], iterations=1 << 40), "iterations: must be between"),
        (lambda: zelvor.report("pdf"), 'kind: must be "file" or "screen"'),
    ],
)
def test_bad_values_say_which_argument_and_why(call, message):
    with pytest.raises(ValueError, match=message.replace("(", r"\(")):
        call()


def test_wrong_types_are_type_errors():
    with pytest.raises(TypeError):
        zelvor.sweep(W="12")
    with pytest.raises(TypeError):
        zelvor.sweep(Ep0=100, bogus=1)


def test_long_calls_release_the_gil():
    worker = threading.Thread(target=zelvor.sweep, kwargs=dict(N=8, iterations=3_000_000, threads=1))
    worker.start()
    ticks = 0
    deadline = time.monotonic() + 60
    while worker.is_alive() and time.monotonic() < deadline:
        ticks += 1
        time.sleep(0.001)
    worker.join(timeout=60)
    assert not worker.is_alive(), "the sweep did not finish within a minute"
    assert ticks > 20, "the main thread did not run while the sweep computed"


def test_ctrl_c_interrupts_a_long_call():
    script = textwrap.dedent(
        """
        import sys, zelvor
        print("started", flush=True)
        try:
            zelvor.sweep(N=50, iterations=2_000_000_000, threads=2)
        except KeyboardInterrupt:
            print("interrupted", flush=True)
            sys.exit(0)
        print("finished", flush=True)
        sys.exit(3)
        """
    )
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "started"
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=30)
    finally:
        child.kill()
    assert out.strip() == "interrupted"
    assert child.returncode == 0


def test_converged_method_is_the_limit_of_the_specified_one():
    energies, specified = zelvor.sweep(N=5, EpN=1000, iterations=1000)
    e2, converged = zelvor.sweep(N=5, EpN=1000, iterations=1000, method="converged")
    assert converged.dtype == np.float64 and same_bits(energies, e2)
    assert np.max(np.abs(specified - converged)) / np.max(np.abs(converged)) < 1e-4
    # the number of steps plays no part in the limit
    assert np.array_equal(converged, zelvor.sweep(N=5, EpN=1000, iterations=7, method="converged")[1])
    at = zelvor.coefficient(energies, method="converged")
    assert np.array_equal(at, converged)
    with pytest.raises(ValueError, match='method: must be "specified" or "converged"'):
        zelvor.coefficient(energies, method="exact")
