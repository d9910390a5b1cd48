"""The C interface of quillon/quillon.h, declared for ctypes, and the search for libquillon.so."""

import ctypes
import ctypes.util
import os
import shutil
import subprocess

ABI_VERSION = 1

EMPTY, NULL, BOOLEAN, BYTE, INTEGER, LONG, DOUBLE, DATE, STRING, OBJECT, MISSING = range(11)
BYREF = 0x1
METHOD, PROPERTY_GET, PROPERTY_PUT = 0, 1, 2


class String(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("size", ctypes.c_size_t)]


class Value(ctypes.Union):
    _fields_ = [
        ("boolean", ctypes.c_int32),
        ("byte", ctypes.c_uint8),
        ("integer", ctypes.c_int16),
        ("lng", ctypes.c_int32),
        ("dbl", ctypes.c_double),
        ("date", ctypes.c_double),
        ("str", String),
        ("object", ctypes.c_void_p),
    ]


class Variant(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int32), ("flags", ctypes.c_int32), ("v", Value)]


class ErrorInfo(ctypes.Structure):
    _fields_ = [("number", ctypes.c_int32), ("description", ctypes.c_char_p), ("source", ctypes.c_char_p)]


def _pkg_config_library():
    """libquillon.so in the libdir quillon.pc names, or None."""
    if not shutil.which("pkg-config"):
        return None
    try:
        libdir = subprocess.run(
            ["pkg-config", "--variable=libdir", "quillon"], capture_output=True, text=True, check=True
        ).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return None
    path = os.path.join(libdir, "libquillon.so")
    return path if libdir and os.path.exists(path) else None


def find_library():
    """Where libquillon.so is: QUILLON_LIBRARY, else pkg-config, else the system's search."""
    explicit = os.environ.get("QUILLON_LIBRARY")
    if explicit:
        return explicit
    return _pkg_config_library() or ctypes.util.find_library("quillon")


def load(path=None):
    path = path or find_library()
    if not path:
        raise OSError(
            "libquillon.so not found: set QUILLON_LIBRARY to the library file, or PKG_CONFIG_PATH to the "
            "folder of the installation's quillon.pc"
        )
    lib = ctypes.CDLL(path)
    P = ctypes.POINTER
    err = P(ErrorInfo)
    signatures = {
        "quillon_version": (ctypes.c_char_p, []),
        "quillon_abi_version": (ctypes.c_int32, []),
        "quillon_create": (ctypes.c_int32, [ctypes.c_char_p, ctypes.c_size_t, P(ctypes.c_void_p), err]),
        "quillon_addref": (ctypes.c_int32, [ctypes.c_void_p, err]),
        "quillon_release": (ctypes.c_int32, [ctypes.c_void_p, err]),
        "quillon_invoke": (
            ctypes.c_int32,
            [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_int32, P(Variant), ctypes.c_size_t,
             P(Variant), err],
        ),
        "quillon_member_kind": (
            ctypes.c_int32,
            [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, P(ctypes.c_int32), err],
        ),
        "quillon_class_name": (ctypes.c_int32, [ctypes.c_void_p, P(String), err]),
        "quillon_variant_clear": (None, [P(Variant)]),
        "quillon_error_clear": (None, [err]),
        "quillon_request_begin": (None, []),
        "quillon_request_end": (None, []),
    }
    for name, (restype, argtypes) in signatures.items():
        f = getattr(lib, name)
        f.restype = restype
        f.argtypes = argtypes
    if lib.quillon_abi_version() != ABI_VERSION:
        raise OSError(
            f"{path} implements version {lib.quillon_abi_version()} of quillon's C interface; "
            f"this package needs version {ABI_VERSION}"
        )
    return lib
