#!/usr/bin/env python3
"""The cost of a late-bound call from Python (the quillon package over libquillon.so) against
the same call in C++: capi_bench's C++ runs (a dictionary's Count and BuildAddress) are made
in the same run, then the same calls from Python; prints the ratios and, when the environment
variable QUILLON_BENCH_TABLE names a file, appends them there as bench/ratio_reporter.hpp does.
Usage: python_call_bench.py [--quick] [BUILD_DIR]  (default build/release; --quick: fewer calls)"""

import json
import os
import subprocess
import sys
import tempfile
import timeit

args = sys.argv[1:]
quick = "--quick" in args
args = [a for a in args if a != "--quick"]
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(args[0] if args else os.path.join(root, "build", "release"))
os.environ.setdefault("QUILLON_LIBRARY", os.path.join(build, "libquillon.so"))
os.environ.setdefault("QUILLON_CONFIG", os.path.join(root, "etc", "quillon.conf"))
sys.path.insert(0, os.path.join(root, "bindings", "python"))
import quillon  # noqa: E402


def cpp_seconds():
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "cpp.json")
        subprocess.run([os.path.join(build, "capi_bench"), "--benchmark_filter=^Cpp", f"--benchmark_out={out}",
                        "--benchmark_out_format=json"] + (["--benchmark_min_time=0.02"] if quick else []),
                       capture_output=True, check=True, env=dict(os.environ, QUILLON_BENCH_TABLE=""))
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
    if quick:
        number = max(1, number // 20)
    return min(timeit.repeat(call, number=number, repeat=7)) / number


def record(what, figure, detail):
    """Prints a figure without a target and appends it to the table file, if one is named."""
    shown = f"{figure:.0f}" if figure >= 100 else f"{figure:.1f}" if figure >= 10 else f"{figure:.2f}"
    print(f"{what:<64} {shown:>9}  (target for information)  {detail}")
    table = os.environ.get("QUILLON_BENCH_TABLE")
    if table:
        with open(table, "a") as f:
            f.write(f"python_call_bench\t{what} ({detail})\t{shown}\tfor information\t-\n")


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
    record("Python call / C++ Invoke, trivial member (Count)", count / reference["CppCount"],
           f"Python {count * 1e9:.0f} ns")
    record("Python call / C++ Invoke, BuildAddress", address / reference["CppBuildAddress"],
           f"Python {address * 1e6:.1f} µs")


if __name__ == "__main__":
    main()
