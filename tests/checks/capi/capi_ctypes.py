#!/usr/bin/env python3
"""A script host of the C interface: loads libVeskLib.so with ctypes and logs through the
UTF-8 entry points (and one wide one), without building wide strings.

    capi_ctypes.py <libVeskLib.so> <directory for the log>

Exits with 0 when every check held; prints what failed and exits with 1 otherwise.
"""
import ctypes
import os
import re
import sys
import threading

VESKLOG_OK = 0
VESKLOG_E_HANDLE = -1
VESKLOG_E_POINTER = -2
VESKLOG_E_ARGUMENT = -3
VESKLOG_E_COMPONENT = -4
LEVELS = ["CRIT", "ERROR", "WARN", "INFO", "FUNC", "DEBUG"]
STAMP = r"[A-Z][a-z]{2} \d{2} \d{2}:\d{2}:\d{2}\.\d{3}\t"

failures = []


def check(held, what):
    if not held:
        failures.append(what)
        print("FAILED:", what)


def bind(lib):
    """Declares the functions used, so that ctypes passes and returns the right types."""
    handle = ctypes.c_void_p
    sigs = {
        "VeskLogCreateU8": [ctypes.c_int, ctypes.c_char_p, ctypes.POINTER(handle)],
        "VeskLogCreateComponentU8": [ctypes.c_int, ctypes.c_char_p, ctypes.c_int,
                                     ctypes.c_char_p, ctypes.POINTER(handle)],
        "VeskLogDestroy": [handle],
        "VeskLogMessageU8": [handle, ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p,
                             ctypes.c_int],
        "VeskLogMessageW": [handle, ctypes.c_int, ctypes.c_wchar_p, ctypes.c_wchar_p,
                            ctypes.c_int],
        "VeskLogComponentMessageU8": [handle, ctypes.c_int, ctypes.c_int, ctypes.c_char_p,
                                      ctypes.c_char_p, ctypes.c_int],
        "VeskLogEntryU8": [handle, ctypes.c_char_p],
        "VeskLogExitU8": [handle, ctypes.c_char_p],
        "VeskLogSetFileU8": [handle, ctypes.c_char_p],
        "VeskLogGetFileU8": [handle, ctypes.c_char_p, ctypes.c_int],
        "VeskLogSetAttributesU8": [handle, ctypes.c_char_p] + [ctypes.c_int] * 4,
        "VeskLogGetAttributesU8": [handle, ctypes.c_char_p, ctypes.c_int]
        + [ctypes.POINTER(ctypes.c_int)] * 4,
        "VeskLogSetFilterU8": [handle, ctypes.c_char_p],
        "VeskLogGetFilterFlags": [handle, ctypes.POINTER(ctypes.c_ubyte), ctypes.c_int],
        "VeskLogSwitchComponents": [ctypes.c_int],
    }
    for name, args in sigs.items():
        f = getattr(lib, name)
        f.argtypes = args
        f.restype = ctypes.c_int
    return lib


def create(lib, prefix):
    h = ctypes.c_void_p()
    check(lib.VeskLogCreateU8(0, prefix, ctypes.byref(h)) == VESKLOG_OK and h.value,
          "create " + repr(prefix))
    return h


def message(lib, h, level, text, size=512):
    buf = ctypes.create_string_buffer(size)
    n = lib.VeskLogMessageU8(h, level, text, buf, size)
    return n, buf.value


def main():
    lib = bind(ctypes.CDLL(sys.argv[1]))
    os.makedirs(sys.argv[2], exist_ok=True)
    path = os.path.join(sys.argv[2], "ctypes-\u00fc.log").encode("utf-8")
    if os.path.exists(path):
        os.remove(path)

    h = create(lib, "Py\u00fc".encode("utf-8"))
    check(lib.VeskLogSetFileU8(h, path) == VESKLOG_OK, "set the file")
    buf = ctypes.create_string_buffer(512)
    check(lib.VeskLogGetFileU8(h, buf, 512) == len(path) and buf.value == path,
          "the path read back")

    # Every level: the line comes back as UTF-8, with its length in bytes.
    text = "Druck 3 bar \u2013 100% \U0001F600".encode("utf-8")
    for level, name in enumerate(LEVELS):
        n, line = message(lib, h, level, text)
        check(n == len(line), "the length of a %s line" % name)
        tail = (name + "\t[Py\u00fc] ").encode("utf-8") + text + b"\r\n"
        check(re.fullmatch(STAMP.encode("ascii") + re.escape(tail), line) is not None,
              "the %s line: %r" % (name, line))

    # The wide form takes Python's own strings (UTF-32 wchar_t natively).
    wbuf = ctypes.create_unicode_buffer(512)
    n = lib.VeskLogMessageW(h, 2, "wide \u00e9", wbuf, 512)
    check(n == len(wbuf.value) and wbuf.value.endswith("\tWARN\t[Py\u00fc] wide \u00e9\r\n"),
          "a wide line")

    # The settings.
    check(lib.VeskLogSetAttributesU8(h, path, 0, 3, 512, 20) == VESKLOG_OK, "set attributes")
    values = [ctypes.c_int(-9) for _ in range(4)]
    n = lib.VeskLogGetAttributesU8(h, buf, 512, *[ctypes.byref(v) for v in values])
    check(n == len(path) and [v.value for v in values] == [0, 3, 512, 20],
          "attributes read back: %r" % [v.value for v in values])
    n, line = message(lib, h, 4, b"above the threshold")
    check(n > 0 and line.endswith(b"\tFUNC\t[Py\xc3\xbc] above the threshold\r\n"),
          "a line above the threshold is still given back")
    check(lib.VeskLogSetAttributesU8(h, path, 0, 4, 512, 20) == VESKLOG_OK, "threshold 4")

    # A component logger, the switch, the filter text and the tracer lines.
    comp = ctypes.c_void_p()
    check(lib.VeskLogCreateComponentU8(0, b"Axis", 3, b"Motor", ctypes.byref(comp)) == 0,
          "create a component logger")
    check(message(lib, comp, 3, b"off")[0] == 0, "component logging is off at load")
    lib.VeskLogSwitchComponents(1)
    check(lib.VeskLogSetFilterU8(comp, b"-0-99,3") == VESKLOG_OK, "filter text")
    flags = (ctypes.c_ubyte * 100)()
    check(lib.VeskLogGetFilterFlags(comp, flags, 100) == VESKLOG_OK, "get flags")
    check(list(flags) == [1 if i == 3 else 0 for i in range(100)], "the flags of the text")
    n, line = message(lib, comp, 3, b"on")
    check(line.endswith(b"\tINFO\t[Motor - Axis] on\r\n"), "a component line")
    cbuf = ctypes.create_string_buffer(64)
    check(lib.VeskLogComponentMessageU8(comp, 4, 3, b"four", cbuf, 64) == 0
          and cbuf.value == b"", "component 4 is off")
    check(lib.VeskLogEntryU8(comp, b"run%s") > 0 and lib.VeskLogExitU8(comp, b"run%s") > 0,
          "tracer lines")
    lib.VeskLogSwitchComponents(0)
    check(lib.VeskLogDestroy(comp) == VESKLOG_OK, "destroy the component logger")

    # Bad input: result codes, never a crash, nothing written past a buffer.
    check(lib.VeskLogMessageU8(None, 3, b"x", None, 0) == VESKLOG_E_HANDLE, "a null handle")
    check(lib.VeskLogMessageU8(h, 3, None, None, 0) == VESKLOG_E_POINTER, "a null message")
    check(lib.VeskLogSetFileU8(h, None) == VESKLOG_E_POINTER, "a null path")
    check(lib.VeskLogSetFilterU8(h, b"ALL") == VESKLOG_E_COMPONENT, "no filter on a plain logger")
    guarded = ctypes.create_string_buffer(b"Z" * 8, 8)
    one = ctypes.cast(ctypes.byref(guarded, 3), ctypes.c_char_p)
    check(lib.VeskLogMessageU8(h, 3, b"one", one, 1) > 0 and guarded.raw == b"ZZZ\0ZZZZ",
          "a buffer of one byte: %r" % guarded.raw)
    guarded = ctypes.create_string_buffer(b"Z" * 8, 8)
    zero = ctypes.cast(ctypes.byref(guarded, 3), ctypes.c_char_p)
    check(lib.VeskLogMessageU8(h, 3, b"zero", zero, 0) > 0 and guarded.raw == b"Z" * 8,
          "a buffer of no byte")
    check(lib.VeskLogMessageU8(h, 3, b"negative", zero, -1) == VESKLOG_E_ARGUMENT
          and guarded.raw == b"Z" * 8, "a negative size")
    check(lib.VeskLogDestroy(None) == VESKLOG_E_HANDLE, "destroy a null handle")

    # Threads: ctypes lets go of the interpreter lock during each call.
    def work(t):
        for i in range(100):
            message(lib, h, 3, ("T%d seq %d" % (t, i)).encode("ascii"))

    threads = [threading.Thread(target=work, args=(t,)) for t in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    check(lib.VeskLogDestroy(h) == VESKLOG_OK, "destroy")

    with open(path, "rb") as f:
        content = f.read()
    lines = content.split(b"\r\n")
    check(lines[-1] == b"", "the file ends with a whole line")
    lines = lines[:-1]
    check(all(re.match(STAMP.encode("ascii"), line) for line in lines), "every line is whole")
    for name in LEVELS[:5]:
        check(any(line.endswith(name.encode("ascii") + b"\t[Py\xc3\xbc] " + text) for line in lines),
              "the %s line is in the file" % name)
    check(not any(b"\tDEBUG\t" in line for line in lines), "no debug line at threshold 4")
    check(not any(b"above the threshold" in line for line in lines), "threshold 3 kept FUNC out")
    nxt = [0] * 4
    for line in lines:
        m = re.search(rb"\] T(\d) seq (\d+)$", line)
        if m:
            t, i = int(m.group(1)), int(m.group(2))
            check(i == nxt[t], "thread %d's lines in order" % t)
            nxt[t] = i + 1
    check(nxt == [100] * 4, "every thread line is in the file: %r" % nxt)

    if failures:
        return 1
    print("capi_ctypes: all checks held")
    return 0


if __name__ == "__main__":
    sys.exit(main())
