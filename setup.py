"""Builds the compiled part of the zelvor package through the project's CMake
build, so the module links the very libraries zelvor-cli does. Only the
module's own prerequisites are needed: no CLI11 and no Qt."""
import os
import re
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def _cpu_max_cap(text):
    """Whole processors a cgroup v2 cpu.max ("150000 100000") allows; 0 for none."""
    fields = text.split()
    if len(fields) != 2 or not fields[0].isdigit() or not fields[1].isdigit() or int(fields[1]) == 0:
        return 0
    return -(-int(fields[0]) // int(fields[1]))


def _read(path):
    try:
        with open(path, encoding="ascii", errors="replace") as f:
            return f.read(4096)
    except OSError:
        return ""


def _cgroup_cap(root="/sys/fs/cgroup"):
    """The tightest cgroup CPU quota on this process, in whole processors; 0 for none."""
    caps = []
    for line in _read("/proc/self/cgroup").splitlines():
        parts = line.split(":", 2)
        if len(parts) != 3:
            continue
        hierarchy, controllers, path = parts
        path = path.rstrip("/")
        while True:
            if hierarchy == "0" and not controllers:
                caps.append(_cpu_max_cap(_read(f"{root}{path}/cpu.max")))
            elif "cpu" in controllers.split(","):
                for mount in ("cpu,cpuacct", "cpuacct,cpu", "cpu"):
                    quota = _read(f"{root}/{mount}{path}/cpu.cfs_quota_us").strip()
                    period = _read(f"{root}/{mount}{path}/cpu.cfs_period_us").strip()
                    caps.append(_cpu_max_cap(f"{quota} {period}"))
            if not path:
                break
            path = path.rsplit("/", 1)[0]
    caps = [c for c in caps if c > 0]
    return min(caps) if caps else 0


def usable_cores():
    """The processors this process may run on, fewer under a cgroup CPU quota."""
    try:
        cores = len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        cores = os.cpu_count() or 1
    cap = _cgroup_cap()
    return max(1, min(cores, cap) if cap else cores)


def python_section():
    """The README's section on Python: the package's long description."""
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    found = re.search(r"^## From Python\n(.*?)(?=^## )", text, re.S | re.M)
    return "# zelvor\n" + (found.group(1) if found else "")


def pybind11_version():
    """(major, minor) of the pybind11 the build uses: pip's, else Debian's headers."""
    try:
        import pybind11

        return tuple(int(v) for v in pybind11.__version__.split(".")[:2])
    except ImportError:
        pass
    header = _read("/usr/include/pybind11/detail/common.h")
    found = [re.search(rf"#define PYBIND11_VERSION_{part} (\d+)", header) for part in ("MAJOR", "MINOR")]
    return tuple(int(f.group(1)) for f in found) if all(found) else (2, 10)


def numpy_requirement():
    """NumPy 2 needs pybind11 2.12 or later: an older one is bounded below 2."""
    return "numpy>=1.21" if pybind11_version() >= (2, 12) else "numpy>=1.21,<2"


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        out_dir = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        build_dir = Path(self.build_temp).resolve() / "cmake"
        build_dir.mkdir(parents=True, exist_ok=True)
        pybind11_dir = []
        try:
            import pybind11

            pybind11_dir = [f"-Dpybind11_DIR={pybind11.get_cmake_dir()}"]
        except ImportError:
            pass  # Debian's pybind11-dev is found by CMake itself
        generator = ["-G", "Ninja"] if self._have("ninja") else []
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(build_dir), *generator,
             "-DCMAKE_BUILD_TYPE=Release",
             f"-DPython_EXECUTABLE={sys.executable}",
             f"-DZELVOR_PYTHON_OUTPUT_DIR={out_dir}",
             "-DZELVOR_PYTHON=ON", "-DZELVOR_BUILD_GUI=OFF", "-DZELVOR_BUILD_CLI=OFF",
             "-DZELVOR_BUILD_TESTS=OFF", "-DZELVOR_BUILD_BENCH=OFF",
             # the module needs neither, and must build where they are missing
             "-DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON",
             *pybind11_dir],
            check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "zelvor_python",
                        "--parallel", str(usable_cores())], check=True)

    @staticmethod
    def _have(tool):
        return any((Path(d) / tool).exists() for d in os.environ.get("PATH", "").split(os.pathsep))


setup(ext_modules=[CMakeExtension("zelvor._zelvor")], cmdclass={"build_ext": CMakeBuild},
      long_description=python_section(), long_description_content_type="text/markdown",
      install_requires=[numpy_requirement()])
