#!/usr/bin/env python3
"""The cost of a late-bound call from Python (the quillon package over libquillon.so) against
the same call in C++: capi_bench's C++ runs (a dictionary's Count and BuildAddress) are made
in the same run, then the same calls from Python; prints the ratios.
Usage: python_call_bench.py [BUILD_DIR]  (default build/release)"""

import json
import os
import subprocess
import sys
import tempfile
import timeit

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "release"))
os.environ.setdefault("QUILLON_LIBRARY", os.path.join(build, "libquillon.so"))
os.environ.setdefault("QUILLON_CONFIG", os.path.join(root, "etc", "quillon.conf"))
sys.path.insert(0, os.path.join(root, "bindings", "python"))
import quillon  # noqa: E402


def cpp_seconds():
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "cpp.json")
        subprocess.run([os.path.join(build, "capi_bench"), "--benchmark_filter=^Cpp", f"--benchmark_out={out}",
                        "--benchmark_out_format=json"], capture_output=True, check=True)
        with open(out) as f:
            runs = json.load(f)["benchmarks"]
    best = {}
    for b in runs:
        if b.get("run_type") != "iteration":
            continue
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3}[b["time_unit"]]
        name = b["run_name"].split("/")[0]
        best[name] = min(best.get(name, float("inf")), b["real_time"] * scale)
    return best


def best_of(call, number):
    return min(timeit.repeat(call, number=number, repeat=7)) / number


def main():
    reference = cpp_seconds()
    with tempfile.TemporaryDirectory() as tmp:
        db = os.path.join(tmp, "members.db")
        for command in ("init", "seed"):
            subprocess.run([os.path.join(build, "tools", "quillon-db", "quillon-db"), command, f"Data Source={db}"],
                           check=True, capture_output=True)
        connection = f"Data Source={db}"
        d = quillon.CreateObject("Scripting.Dictionary")
        count = best_of(d.Count, 20000)

        show_text = quillon.CreateObject("CaprockDCT.Dictionary")
        show_text.LoadShowText(connection)
        web_config = quillon.CreateObject("CaprockDCT.Dictionary")
        web_config.LoadWebConfig(connection)
        page = quillon.CreateObject("quillon.address")
        page.Connection(connection)
        page.TextID(1)
        page.appDictShowText(show_text)
        page.appDictWebConfig(web_config)
        rows, mandatory = 4 | 8 | 16 | 32 | 64 | 128 | 512 | 1024 | 2048, 64 | 512

        def build_address():
            page.BuildAddress(rows, mandatory, "Home", "", "12 Station Road", "Flat 2", "", "Woking", "Surrey",
                              "GU21 4AA", "United Kingdom", "1", 0, "", "Y", True, "INDIVIDUAL", 1, 1, "",
                              "Side door", "", quillon.CreateObject("quillon.FormValidator"))

        address = best_of(build_address, 300)
    print(f"Python call, trivial member (Count): {count * 1e9:.0f} ns, / C++ Invoke {count / reference['CppCount']:.2f}")
    print(f"Python call, BuildAddress: {address * 1e6:.1f} us, / C++ Invoke "
          f"{address / reference['CppBuildAddress']:.2f}")


if __name__ == "__main__":
    main()
