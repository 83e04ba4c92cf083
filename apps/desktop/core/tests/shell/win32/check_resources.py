#!/usr/bin/env python3
"""check_resources.py EXE: the resources of the built velune-desk.exe, read with icoutils'
wrestool: the icon group of six PNG images, the version strings and the manifest."""
import re
import struct
import subprocess
import sys

EXE = sys.argv[1]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def resource(kind, name):
    return subprocess.run(["wrestool", "-x", "--raw", f"--type={kind}", f"--name={name}", EXE],
                          check=True, capture_output=True).stdout


listing = subprocess.run(["wrestool", "-l", EXE], check=True, capture_output=True, text=True).stdout
entries = re.findall(r"--type=(\d+) --name=(\d+) --language=(\d+)", listing)
for kind, name, language in entries:
    check(language == "0", f"type {kind} name {name} is language {language}, not neutral")

icons = [name for kind, name, _ in entries if kind == "3"]
groups = [name for kind, name, _ in entries if kind == "14"]
check(groups == ["1"], f"one icon group (id 1), found {groups}")
sizes = []
for name in icons:
    data = resource(3, name)
    check(data[:8] == b"\x89PNG\r\n\x1a\n", f"icon {name} is not stored as PNG")
    width, height = struct.unpack(">II", data[16:24])
    check(width == height, f"icon {name} is {width}x{height}")
    sizes.append(width)
check(sorted(sizes) == [16, 24, 32, 48, 64, 256], f"icon sizes {sorted(sizes)}")

version = resource(16, 1)
words = [w for w in version.decode("utf-16-le", errors="replace").split("\0") if w.strip()]
expected = {
    "CompanyName": "velune",
    "FileDescription": "Velune Desk",
    "ProductName": "Velune Desk",
    "FileVersion": "0.2.2",
    "ProductVersion": "0.2.2",
}
# Each key follows its entry's length and type words, and its value follows the key.
def value_of(key):
    for i, word in enumerate(words[:-1]):
        if word.endswith(key):
            return words[i + 1]
    return None


for key, value in expected.items():
    check(value_of(key) == value, f"{key} is {value_of(key)!r}, not {value!r}")
check(any(w.endswith("000004b0") for w in words),
      "the strings are not in the language-neutral Unicode block 000004b0")
translation = version.find("Translation".encode("utf-16-le"))
tail = version[translation:]
check(translation >= 0 and struct.pack("<HH", 0, 1200) in tail[22:32],
      "the translation is not language-neutral, Unicode (0x0000, 1200)")
fixed = version.find(struct.pack("<I", 0xFEEF04BD))
check(fixed >= 0, "no fixed file information")
if fixed >= 0:
    file_ms, file_ls, product_ms, product_ls = struct.unpack("<IIII", version[fixed + 8:fixed + 24])
    check((file_ms, file_ls) == ((0 << 16) | 2, (2 << 16) | 0), "FILEVERSION is not 0.2.2.0")
    check((product_ms, product_ls) == ((0 << 16) | 2, (2 << 16) | 0),
          "PRODUCTVERSION is not 0.2.2.0")

manifest = resource(24, 1).decode("utf-8")
for needle, what in [
    (r'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"', "common controls 6.0.0.0"),
    (r">PerMonitorV2<", "PerMonitorV2 DPI awareness"),
    (r"<longPathAware[^>]*>true<", "longPathAware"),
    (r'supportedOS Id="\{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a\}"', "supportedOS Windows 10/11"),
]:
    check(re.search(needle, manifest), f"the manifest lacks {what}")

subsystem = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", EXE], check=True,
                           capture_output=True, text=True).stdout
check(re.search(r"Subsystem\s+00000002", subsystem), "not a GUI-subsystem program")

for failure in failures:
    print("FAIL:", failure)
print("resources:", "ok" if not failures else f"{len(failures)} problems")
sys.exit(1 if failures else 0)
