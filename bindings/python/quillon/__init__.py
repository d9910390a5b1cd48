"""quillon's objects for Python pages.

    import quillon
    page = quillon.CreateObject("quillon.address")
    page.Connection("Data Source=/srv/members.db")     # a method
    page.LastError = ""                                 # a property, set
    html = page.BuildAddress(4 | 8, 0, "Home", ...)     # names without regard to case
    name = quillon.ByRef("")                            # an argument the member writes back
    ok = validator.IsValid(name); reason = name.value

Values: str, int, float, bool, None (Empty), datetime.datetime / datetime.date, quillon.Null,
quillon.Missing (an optional argument not passed) and quillon objects go in; the same kinds
come out (Empty as None, Byte / Integer / Long as int, Double as float, Date as a naive
datetime). Every failure of the library is a quillon.Error with number, description and source.

Threads follow the library's rules: an object is created, used and released on one thread,
every thread has its own context, and the application's dictionaries, once loaded, may be
handed to objects of any thread. quillon.RequestScope() resets the thread's context around one
request of a server that serves many on the same threads.
"""

import ctypes
import datetime as _dt
import threading

from . import _capi

__all__ = ["CreateObject", "ByRef", "Error", "Object", "RequestScope", "Null", "Missing", "version"]

_lib = None
_lib_lock = threading.Lock()


def _library():
    global _lib
    if _lib is None:
        with _lib_lock:
            if _lib is None:
                _lib = _capi.load()
    return _lib


class Error(Exception):
    """A failure the library reported: number, description and source as quillon::Error gives them."""

    def __init__(self, number, description, source="quillon"):
        super().__init__(f"{number}: {description}")
        self.number = number
        self.description = description
        self.source = source


class _NoMember(Error, AttributeError):
    """438 for a name the object does not have; an AttributeError too, so that hasattr works."""


def _raise(rc, info):
    number = info.number or rc
    description = (info.description or b"").decode("utf-8", "replace")
    source = (info.source or b"").decode("utf-8", "replace")
    _library().quillon_error_clear(ctypes.byref(info))
    raise (_NoMember if number == 438 else Error)(number, description, source)


class _Marker:
    __slots__ = ("_name",)

    def __init__(self, name):
        self._name = name

    def __repr__(self):
        return f"quillon.{self._name}"

    def __bool__(self):
        return False


Null = _Marker("Null")  # the Null kind (a value that is unknown)
Missing = _Marker("Missing")  # an optional argument that is not passed


class ByRef:
    """An argument the member may write back into: pass ByRef(value), read .value after the call."""

    __slots__ = ("value",)

    def __init__(self, value=None):
        self.value = value

    def __repr__(self):
        return f"quillon.ByRef({self.value!r})"


_EPOCH = _dt.datetime(1899, 12, 30)
_DAY = 86400.0
_DOUBLE_EXACT = 2**53


def _date_serial(value):
    """Days since 30 December 1899; before it, the time of day still counts forwards (-1.25 is
    29 December 1899 06:00)."""
    if not isinstance(value, _dt.datetime):
        value = _dt.datetime(value.year, value.month, value.day)
    if value.tzinfo is not None:
        raise Error(5, "Invalid procedure call or argument: quillon's dates carry no time zone", "quillon.python")
    days = (value.date() - _EPOCH.date()).days
    fraction = (value - _dt.datetime.combine(value.date(), _dt.time())).total_seconds() / _DAY
    return days - fraction if days < 0 else days + fraction


def _serial_date(serial):
    days = int(serial)  # toward zero, as the serials count
    fraction = abs(serial - days)
    micro = round(fraction * _DAY * 1e6)
    return _EPOCH + _dt.timedelta(days=days, microseconds=micro)


def _to_c(value, slot, keep):
    """Fills the ctypes variant `slot` from a Python value; `keep` holds what must outlive the call."""
    if isinstance(value, ByRef):
        _to_c(value.value, slot, keep)
        slot.flags = _capi.BYREF
        return
    if value is None:
        slot.kind = _capi.EMPTY
    elif value is Null:
        slot.kind = _capi.NULL
    elif value is Missing:
        slot.kind = _capi.MISSING
    elif isinstance(value, bool):
        slot.kind = _capi.BOOLEAN
        slot.v.boolean = -1 if value else 0
    elif isinstance(value, int):
        if -(2**31) <= value < 2**31:
            slot.kind = _capi.LONG
            slot.v.lng = value
        elif abs(value) <= _DOUBLE_EXACT:
            slot.kind = _capi.DOUBLE
            slot.v.dbl = float(value)
        else:
            raise Error(6, f"Overflow: {value} is beyond the numbers quillon holds exactly", "quillon.python")
    elif isinstance(value, float):
        slot.kind = _capi.DOUBLE
        slot.v.dbl = value
    elif isinstance(value, str):
        try:
            data = value.encode("utf-8")
        except UnicodeEncodeError as e:
            raise Error(5, f"Invalid procedure call or argument: the text is not valid Unicode ({e.reason})",
                        "quillon.python") from None
        keep.append(data)
        slot.kind = _capi.STRING
        slot.v.str.data = ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p).value
        slot.v.str.size = len(data)
    elif isinstance(value, (_dt.datetime, _dt.date)):
        slot.kind = _capi.DATE
        slot.v.date = _date_serial(value)
    elif isinstance(value, Object):
        keep.append(value)
        slot.kind = _capi.OBJECT
        slot.v.object = value._handle
    else:
        raise Error(13, f"Type mismatch: a {type(value).__name__} cannot be passed to quillon", "quillon.python")


def _take(slot):
    """The Python value of a variant the library filled; frees what it owned (an object's handle
    passes to the Object made of it)."""
    kind = slot.kind
    if kind == _capi.STRING:
        value = ctypes.string_at(slot.v.str.data, slot.v.str.size).decode("utf-8")
        _library().quillon_variant_clear(ctypes.byref(slot))
        return value
    if kind == _capi.LONG:
        return slot.v.lng
    if kind == _capi.EMPTY:
        return None
    if kind == _capi.BOOLEAN:
        return slot.v.boolean != 0
    if kind == _capi.INTEGER:
        return slot.v.integer
    if kind == _capi.BYTE:
        return slot.v.byte
    if kind == _capi.DOUBLE:
        return slot.v.dbl
    if kind == _capi.DATE:
        return _serial_date(slot.v.date)
    if kind == _capi.OBJECT:
        return Object._adopt(slot.v.object) if slot.v.object else None
    if kind == _capi.NULL:
        return Null
    return Missing


def _invoke(handle, name, kind, args):
    lib = _library()
    count = len(args)
    values = (_capi.Variant * count)() if count else None
    keep = []
    for i, a in enumerate(args):
        _to_c(a, values[i], keep)
    result = _capi.Variant()
    info = _capi.ErrorInfo()
    member = name.encode("utf-8")
    rc = lib.quillon_invoke(handle, member, len(member), kind, values, count, ctypes.byref(result),
                            ctypes.byref(info))
    if rc:
        _raise(rc, info)
    for i, a in enumerate(args):
        if isinstance(a, ByRef):
            a.value = _take(values[i])
    return _take(result)


# (class name, lower-case member) -> METHOD or PROPERTY_GET
_member_kinds = {}


class _Method:
    """A method of an object, bound to it (the object stays alive as long as the method does)."""

    __slots__ = ("_object", "_name")

    def __init__(self, obj, name):
        self._object = obj
        self._name = name

    def __call__(self, *args):
        return _invoke(self._object._handle, self._name, _capi.METHOD, args)


class Object:
    """A quillon object: methods are called as Python methods, properties read and set as attributes."""

    __slots__ = ("_handle", "_class", "__weakref__")

    def __init__(self, *_):
        raise TypeError("quillon objects are made by quillon.CreateObject")

    @classmethod
    def _adopt(cls, handle):
        self = object.__new__(cls)
        object.__setattr__(self, "_handle", handle)
        name = _capi.String()
        info = _capi.ErrorInfo()
        rc = _library().quillon_class_name(handle, ctypes.byref(name), ctypes.byref(info))
        if rc:
            _raise(rc, info)
        object.__setattr__(self, "_class", ctypes.string_at(name.data, name.size).decode("utf-8"))
        return self

    def _kind(self, name):
        key = (self._class, name.lower())
        kind = _member_kinds.get(key)
        if kind is None:
            member = name.encode("utf-8")
            out = ctypes.c_int32()
            info = _capi.ErrorInfo()
            rc = _library().quillon_member_kind(self._handle, member, len(member), ctypes.byref(out),
                                                ctypes.byref(info))
            if rc:
                _raise(rc, info)
            kind = _member_kinds[key] = out.value
        return kind

    def __getattr__(self, name):
        if name.startswith("_"):  # the wrapper's own slots, never a member
            raise AttributeError(name)
        if self._kind(name) == _capi.PROPERTY_GET:
            return _invoke(self._handle, name, _capi.PROPERTY_GET, ())
        return _Method(self, name)

    def __setattr__(self, name, value):
        _invoke(self._handle, name, _capi.PROPERTY_PUT, (value,))

    def __repr__(self):
        return f"<quillon object {self._class}>"

    def __del__(self):
        handle = getattr(self, "_handle", None)
        if handle and _lib is not None:
            _lib.quillon_release(handle, None)


def CreateObject(prog_id):
    """The object registered under `prog_id` ("quillon.address", "CaprockDCT.Dictionary",
    "Host.ScriptingContext", ...; letter case ignored). Error 429 for a name no class has."""
    lib = _library()
    name = prog_id.encode("utf-8")
    handle = ctypes.c_void_p()
    info = _capi.ErrorInfo()
    rc = lib.quillon_create(name, len(name), ctypes.byref(handle), ctypes.byref(info))
    if rc:
        _raise(rc, info)
    return Object._adopt(handle.value)


class RequestScope:
    """with quillon.RequestScope(): ... — the thread's context starts and ends the request with
    its initial values. Do not nest."""

    def __enter__(self):
        _library().quillon_request_begin()
        return self

    def __exit__(self, *exc):
        _library().quillon_request_end()
        return False


def version():
    """The version of the libquillon.so in use."""
    return _library().quillon_version().decode("ascii")
