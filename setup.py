"""Builds the extension zembrol._zembrol with CMake for the interpreter that runs this script.

Only the libraries the module needs are built (no tests, no GUI); the version is the CMake project's.
The pure-Python files and metadata come from pyproject.toml.
"""

import os
import pathlib
import re
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(Zembrol VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve()
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(os.cpu_count() or 1, 8)))
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DZEMBROL_BUILD_TESTS=OFF", "-DZEMBROL_BUILD_GUI=OFF", "-DZEMBROL_BUILD_BENCH=OFF",
                        "-DZEMBROL_BUILD_PYTHON=ON", f"-DPython_EXECUTABLE={sys.executable}"], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "_zembrol", "-j", jobs], check=True)
        built = next((build / "python" / "zembrol").glob("_zembrol*.so"))
        target.parent.mkdir(parents=True, exist_ok=True)
        self.copy_file(str(built), str(target))


setup(version=project_version(), ext_modules=[Extension("zembrol._zembrol", sources=[])],
      cmdclass={"build_ext": CMakeBuild})
