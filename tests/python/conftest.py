import os
import subprocess

import numpy as np
import pytest


def run_cli(*args):
    """zelvor-cli's standard output as bytes; the test fails on a non-zero exit."""
    cli = os.environ.get("ZELVOR_CLI")
    if not cli:
        pytest.skip("ZELVOR_CLI names no zelvor-cli to compare with")
    done = subprocess.run([cli, *args], capture_output=True, timeout=120)
    assert done.returncode == 0, done.stderr.decode()
    return done.stdout


def cli_points(**params):
    """The points of `zelvor-cli calc --format csv` as float32 arrays."""
    args = ["calc", "--format", "csv"]
    for name, value in params.items():
        args += [f"--{name}", repr(value)]
    lines = run_cli(*args).decode().split("\n")[1:-1]
    pairs = np.array([[float(v) for v in line.split(",")] for line in lines], dtype=np.float64)
    pairs = pairs.reshape(-1, 2).astype(np.float32)
    return pairs[:, 0], pairs[:, 1]


@pytest.fixture
def cli():
    return run_cli


def cli_warning_lines(*args):
    """What `zelvor-cli` says on standard error, line by line, without its name
    and the word "warning:" (a warning's category says that)."""
    cli = os.environ.get("ZELVOR_CLI")
    if not cli:
        pytest.skip("ZELVOR_CLI names no zelvor-cli to compare with")
    done = subprocess.run([cli, *args], capture_output=True, timeout=120)
    assert done.returncode == 0, done.stderr.decode()
    lines = []
    for line in done.stderr.decode().splitlines():
        line = line.split(": ", 1)[1] if line.startswith("zelvor-cli") else line
        lines.append(line[len("warning: "):] if line.startswith("warning: ") else line)
    return lines


def cli_args(command, **params):
    args = [command]
    for name, value in params.items():
        args += [f"--{name}", str(value)]
    return args
