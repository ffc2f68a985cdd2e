#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets (seeds/<target>/). The layouts follow the readers of the
targets' sources; run again after changing one of them."""
import os
import random
import struct

here = os.path.dirname(os.path.abspath(__file__))
rng = random.Random(8)


def write(target, name, data):
    folder = os.path.join(here, "seeds", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def u16(v):
    return struct.pack("<H", v)


def i32(v):
    return struct.pack("<i", v)


def f32(v):
    return struct.pack("<f", v)


# Phantom: a painted ellipse of about the slice's volume on the usual 480 × 600 picture.
radius_px = {0: 53, 1: 67, 2: 84, 3: 113, 4: 142, 5: 179}
for index, radius in radius_px.items():
    data = bytes([0x10]) + u16(480 - 105) + u16(600 - 325) + u16(0) + bytes([index])
    data += u16(40 + rng.randint(-5, 5)) + u16(40) + u16(radius - 1) + u16(17) + u16(100 + rng.randint(-20, 20))
    data += bytes([180, 30, 0x1F]) + bytes(rng.randrange(256) for _ in range(256))
    write("phantom", f"ellipse_slice{index + 1}", data)
# Geometry on both sides of the limits and beyond any buffer.
for name, (h, w, s) in {
    "empty": (0, 0, 0), "stride_short": (480, 600, 599), "rows_513": (513, 600, 600),
    "cols_769": (480, 769, 800), "negative": (-1, -600, -600), "huge": (0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF),
    "rows_104": (104, 325, 325), "smallest": (105, 325, 325), "largest": (512, 768, 768),
}.items():
    write("phantom", f"geometry_{name}", bytes([0x01]) + i32(h) + i32(w) + i32(s) + bytes([2]) +
          bytes(rng.randrange(256) for _ in range(64)))
# Volumes and scale factors that no slice table holds.
for name, (e, f) in {"nan": (float("nan"), 1.0), "inf": (float("inf"), float("-inf")),
                     "negative": (-100.0, -1.32), "zero_scale": (250.0, 0.0)}.items():
    write("phantom", f"volume_{name}", bytes([0x14]) + u16(375) + u16(275) + u16(0) + f32(e) + f32(f) +
          u16(40) + u16(40) + u16(83) + u16(17) + u16(100) + bytes([200, 20, 0x0F]) + bytes(range(64)))


# Frames: one full scan of the usual geometry, then scans with frames that do not fit.
def frame(mode, number=None, dims=None, pattern=b"\x40"):
    data = bytes([mode])
    if mode & 0x03 == 1:
        data += u16(number + 2)
    elif mode & 0x03 >= 2:
        data += i32(number)
    if mode & 0x04:
        data += b"".join(i32(v) for v in dims)
    else:
        w, h, bpr = dims
        data += u16(w + 1) + u16(h + 1)
        if mode & 0x08:
            data += u16(bpr + 1)
    if not mode & 0x20:
        data += bytes([pattern[0], len(pattern)]) + pattern
    return data


full = bytes([24]) + b"".join(frame(0x08, dims=(600, 480, 600), pattern=bytes(rng.randrange(256) for _ in range(97)))
                              for _ in range(24))
write("frames", "full_scan", full + bytes([0]))
write("frames", "full_scan_gain", full + bytes([1]) + i32(0x7FFFFFFF))
odd = bytes([8]) + frame(0x09, 0, (600, 480, 600)) + frame(0x09, 25, (600, 480, 600)) + \
    frame(0x08, dims=(600, 481, 600)) + frame(0x08, dims=(601, 480, 604)) + frame(0x28, dims=(600, 480, 600)) + \
    frame(0x00, dims=(325, 105, 0)) + frame(0x18, dims=(150, 480, 600)) + \
    frame(0x06, 3, (600, -480, 600, 8))
write("frames", "unfit_frames", odd + bytes([0]))
raw = bytes([4]) + frame(0x06, 1, (0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 8)) + \
    frame(0x06, -0x80000000, (600, 480, 600, 8)) + frame(0x06, 2, (-1, 480, -600, 8)) + \
    frame(0x26, 4, (600, 480, 600, 8))
write("frames", "raw_descriptions", raw + bytes([0]))
# A whole scan in which frame 5 has another size: stored, but the scan is not judged.
mixed = bytes([24]) + b"".join(frame(0x08, dims=(580, 460, 580) if i == 4 else (600, 480, 600),
                                     pattern=bytes(range(97))) for i in range(24))
write("frames", "mixed_sizes", mixed + bytes([0]))

# Service replies: real ones for each operation, a fault, and requests.
ops = ["login", "calibration", "setUsedcode", "getAddress", "getCityzip", "getFacility", "getCountry",
       "getEmail", "getFirmware"]
envelope = ('<?xml version="1.0" encoding="UTF-8"?>\n<SOAP-ENV:Envelope '
            'xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" '
            'xmlns:xsd="http://www.w3.org/2001/XMLSchema" '
            'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
            'xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/">'
            '<SOAP-ENV:Body>{}</SOAP-ENV:Body></SOAP-ENV:Envelope>')
for i, op in enumerate(ops):
    body = (f'<ns1:{op}Response xmlns:ns1="urn:CalibrationSoftwareWS" '
            'SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">'
            f'<return xsi:type="xsd:string">Rue &amp; Co &lt;3&gt; &#233;</return></ns1:{op}Response>')
    write("soap", f"reply_{op}", bytes([0x00, i]) + envelope.format(body).encode())
fault = ('<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>unknown user</faultstring>'
         '<detail><x/></detail></SOAP-ENV:Fault>')
write("soap", "reply_fault", bytes([0x00, 0]) + envelope.format(fault).encode())
write("soap", "wrapped_return", bytes([0x01, 0, 0]) + b"passed<!-- c --><![CDATA[<x>]]>")
write("soap", "wrapped_fault", bytes([0x01, 0, 3]) + b"<faultstring>f</faultstring>")
write("soap", "request_text", bytes([0x03, 2]) + bytes([5]) + b"".join(u16(ord(c)) + bytes([0]) for c in "<&\"'>")
      + bytes([4]) + b"".join(u16(c) + bytes([2]) for c in (0xE9, 0x3A9, 0xD7FF, 0xFFFD)))
write("soap", "request_raw", bytes([0x13, 0]) + bytes([4]) + b"".join(u16(c) for c in (0xD800, 0, 0xFFFE, 13)) +
      bytes([0]) + struct.pack("<q", -2**63) + bytes([3]) + u16(ord("u")) + u16(0xDC00) + u16(ord(":")))
write("soap", "request_wrong_count", bytes([0x63, 1, 3]) + bytes([0]) * 8)
write("soap", "request_wrong_kind", bytes([0x43, 0, 1]) + struct.pack("<q", 7) + bytes([1, 0, 1]) + bytes(8))
