"""Readers of config.bin and of user profiles for the real-window scenarios (format as the program
writes it: little-endian u32, one-byte bools, strings as u32 length + bytes, blocks)."""

import struct


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def u32(self):
        value, = struct.unpack_from("<I", self.data, self.pos)
        self.pos += 4
        return value

    def bool(self):
        value = self.data[self.pos]
        self.pos += 1
        return value

    def bytes(self, n):
        value = self.data[self.pos:self.pos + n]
        if len(value) != n:
            raise ValueError("short read")
        self.pos += n
        return value

    def string(self):
        return self.bytes(self.u32()).decode("utf-8", "replace")

    def blocks(self):
        found = []
        while True:
            name = self.string()
            if not name:
                return found
            found.append((name, self.bytes(self.u32())))


def read_config(path):
    r = Reader(open(path, "rb").read())
    config = {"version": r.u32(), "profile": r.string(), "folder": r.string(), "guest": r.bool()}
    config["callbacks"] = r.blocks()
    config["plugins"] = r.blocks()
    config["rest"] = len(r.data) - r.pos
    return config


def read_profile(path):
    r = Reader(open(path, "rb").read())
    profile = {"version": r.u32()}
    profile["name"] = r.bytes(50).split(b"\0")[0].decode("utf-8", "replace")
    modes = []
    for _ in range(10):
        layout = r.bytes(r.u32())
        off = []
        while True:
            name = r.string()
            if not name:
                break
            off.append(name)
        modes.append({"layout": layout, "off": off, "current": r.bool(), "name": r.string()})
    profile["modes"] = modes
    profile["callbacks"] = r.blocks()
    profile["plugins"] = r.blocks()
    profile["settings"] = [(r.string(), r.u32(), r.u32(), r.u32(), r.u32(), r.u32())
                           for _ in range(r.u32())]
    profile["rest"] = len(r.data) - r.pos
    return profile
