"""Builds the compiled part of the zelvor package through the project's CMake
build, so the module links the very libraries zelvor-cli does."""
import os
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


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
             "-DZELVOR_PYTHON=ON", "-DZELVOR_BUILD_GUI=OFF",
             "-DZELVOR_BUILD_TESTS=OFF", "-DZELVOR_BUILD_BENCH=OFF",
             *pybind11_dir],
            check=True)
        jobs = str(os.cpu_count() or 1)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "zelvor_python",
                        "--parallel", jobs], check=True)

    @staticmethod
    def _have(tool):
        return any((Path(d) / tool).exists() for d in os.environ.get("PATH", "").split(os.pathsep))


setup(ext_modules=[CMakeExtension("zelvor._zelvor")], cmdclass={"build_ext": CMakeBuild})
