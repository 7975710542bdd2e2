import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

# Long calls, each minutes of work on any machine; Ctrl+C must stop each of
# them well within the deadline (they stop in milliseconds; the deadline
# leaves room for a loaded machine).
DEADLINE = 5.0
BIG = 10**8  # energies for the calls that are long only on many
LONG_CALLS = {
    "model characteristics over a range": "zelvor.model_characteristics(range=(100, 2000), iterations=10**7)",
    "model characteristics of a sweep": "zelvor.model_characteristics(N=30, iterations=10**8)",
    "coefficient": "zelvor.coefficient(np.linspace(100, 2000, 64), iterations=10**9)",
    "a broadcast coefficient": "zelvor.coefficient(np.linspace(100, 2000, 32)[:, None], W=[11.0, 12.0], iterations=10**9)",
    "a broadcast converged coefficient": "zelvor.coefficient(np.linspace(100, 2000, 5000)[:, None], W=np.linspace(10, 14, 10**4), method='converged')",
    "report": "zelvor.report(N=64, iterations=10**9)",
    "sweep": "zelvor.sweep(N=64, iterations=10**9)",
    "converged": "zelvor.converged(np.linspace(100, 2000, 1000)[:, None], W=np.linspace(10, 14, 10**4), phase=np.linspace(5, 30, 4)[:, None, None])",
    "model_yield of the converged theory": "zelvor.model_yield('converged', BIG, backscatter='furman-pivi')",
    "model_yield of the specified theory": "zelvor.model_yield('specified', np.linspace(1, 2000, 10**6), parameters={'iterations': 10**5})",
    "export": "zelvor.export('specified', OLD, format='vsim', energies=(1, 10**6, 1), parameters={'iterations': 10**4})",
    "characteristics": "zelvor.characteristics(BIG, BIG)",
    "fit_model": "zelvor.fit_model(np.linspace(100, 2000, 3000), np.linspace(1, 2, 3000), starts=64, values={'iterations': 3000})",
    "compare": "zelvor.compare(np.linspace(100, 2000, 3000), np.linspace(1, 2, 3000), starts=64)",
    "many curves compared": "zelvor.compare([(np.linspace(100, 2000, 3000), np.linspace(1, 2, 3000))] * 8, starts=64)",
    "fit_model of a reference model": "zelvor.fit_model(np.linspace(100, 2000, 10**5), np.linspace(1, 2, 10**5), model='vaughan', starts=64)",
}


@pytest.mark.parametrize("call", LONG_CALLS)
def test_ctrl_c_stops_every_long_call_at_once(call, tmp_path):
    old = tmp_path / "old.txt"
    old.write_text("old")
    script = textwrap.dedent(
        f"""
        import sys, warnings, numpy as np, zelvor
        warnings.simplefilter("ignore")
        OLD = {str(old)!r}
        BIG = np.linspace(1, 2000, {BIG}) if {"BIG" in LONG_CALLS[call]} else None
        print("started", flush=True)
        try:
            {LONG_CALLS[call]}
        except KeyboardInterrupt:
            print("interrupted", flush=True)
            sys.exit(0)
        print("finished", flush=True)
        sys.exit(3)
        """
    )
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True, env=os.environ)
    try:
        assert child.stdout.readline().strip() == "started"
        time.sleep(0.5)  # into the work
        assert child.poll() is None, "the call ended before the signal"
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        line = child.stdout.readline().strip()
        took = time.monotonic() - sent
        child.wait(timeout=60)
    finally:
        child.kill()
    assert line == "interrupted" and child.returncode == 0
    assert took < DEADLINE, f"{call}: {took:.1f} s from Ctrl+C to KeyboardInterrupt"
    # nothing half-written: an interrupted export keeps the old file, and no temporary
    assert [p.name for p in tmp_path.iterdir()] == ["old.txt"] and old.read_text() == "old"


def test_every_core_means_those_the_affinity_allows():
    """Pinned to two processors, a sweep computes on two threads."""
    if not hasattr(os, "sched_setaffinity") or len(os.sched_getaffinity(0)) < 3:
        pytest.skip("needs three processors to tell two from all")
    script = textwrap.dedent(
        """
        import os, sys, threading, warnings, zelvor
        warnings.simplefilter("ignore")
        os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:2])
        result = {}
        before = len(os.listdir("/proc/self/task"))
        work = threading.Thread(target=lambda: result.update(v=zelvor.sweep(N=32, iterations=3 * 10**6)))
        work.start()
        most = 0
        while work.is_alive():
            most = max(most, len(os.listdir("/proc/self/task")))
        work.join()
        print(most - before, flush=True)
        """
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    # The Python thread, the worker the call waits on, and one more thread for
    # each of the kernel's team and the converged values' (the worker is in
    # both): on every processor of this machine it would be far more.
    assert int(done.stdout) <= 4


def test_zelvor_cli_takes_the_processors_the_affinity_allows():
    cli = os.environ.get("ZELVOR_CLI")
    if not cli:
        pytest.skip("ZELVOR_CLI names no zelvor-cli")
    if not hasattr(os, "sched_setaffinity") or len(os.sched_getaffinity(0)) < 3:
        pytest.skip("needs three processors to tell two from all")
    two = sorted(os.sched_getaffinity(0))[:2]
    child = subprocess.Popen([cli, "calc", "--N", "96", "--iterations", "1000000", "--format", "table"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             preexec_fn=lambda: os.sched_setaffinity(0, two))
    most = 0
    try:
        while child.poll() is None:
            try:
                most = max(most, len(os.listdir(f"/proc/{child.pid}/task")))
            except FileNotFoundError:
                break
        child.wait(timeout=300)
    finally:
        child.kill()
    assert child.returncode == 0
    # The main thread and one more for each of the kernel's team and the
    # converged values' parts, as in the module; unpinned, one per processor.
    assert 1 < most <= 3
