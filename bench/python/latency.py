"""Ctrl+C latency of every long call of the zelvor module, and the time and
peak memory of converged() beside coefficient(method="converged").

    PYTHONPATH=build/python python3 bench/python/latency.py [--energies 1e7]
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import textwrap
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "python"))
from test_interrupt import BIG, LONG_CALLS  # noqa: E402


def latency(call, old):
    script = textwrap.dedent(f"""
        import sys, warnings, numpy as np, zelvor
        warnings.simplefilter("ignore")
        OLD = {old!r}
        BIG = np.linspace(1, 2000, {BIG}) if {"BIG" in call} else None
        print("started", flush=True)
        try:
            {call}
        except KeyboardInterrupt:
            print("interrupted", flush=True)
        """)
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True)
    child.stdout.readline()
    time.sleep(0.5)
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    line = child.stdout.readline().strip()
    took = time.monotonic() - sent
    child.wait()
    return took if line == "interrupted" else float("nan")


def cost(expression, n):
    script = textwrap.dedent(f"""
        import resource, time, warnings, numpy as np, zelvor
        warnings.simplefilter("ignore")
        E = np.linspace(100, 2000, {n})
        base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        t = time.perf_counter()
        r = {expression}
        t = time.perf_counter() - t
        print(t, (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - base) / 1024)
        """)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True).stdout.split()
    return float(out[0]), float(out[1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--energies", type=float, default=1e7)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        old = os.path.join(folder, "old.txt")
        for name, call in LONG_CALLS.items():
            with open(old, "w") as f:
                f.write("old")
            print(f"Ctrl+C {name:40s} {latency(call, old) * 1000:7.1f} ms", flush=True)
    n = int(args.energies)
    for label, expression in (("converged()", "zelvor.converged(E)"),
                              ("coefficient(method='converged')", "zelvor.coefficient(E, method='converged')"),
                              ("model_yield('converged')", "zelvor.model_yield('converged', E)")):
        seconds, mib = cost(expression, n)
        print(f"{label:34s} {n:.0e} energies: {seconds:6.3f} s, peak memory +{mib:7.1f} MiB", flush=True)


if __name__ == "__main__":
    main()
