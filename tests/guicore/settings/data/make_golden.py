#!/usr/bin/env python3
"""Writes the golden settings files from the format description, independently of the C++ writer.

config_v5.bin and profile_v7.up hold the content that settingsformats_test.cpp builds; the test
checks that our writers produce these bytes exactly and that our readers read them back.
"""
import struct

def u32(v): return struct.pack('<I', v)
def boolean(v): return bytes([1 if v else 0])
def string(s):
    b = s.encode('utf-8')
    return u32(len(b)) + b
def block(name, data): return string(name) + u32(len(data)) + bytes(data)
def name_field(s):
    b = s.encode('utf-8')
    assert len(b) <= 49
    return b + bytes(50 - len(b))

config = (u32(5) + string('/home/ann/.config/Vornlab/Kelvora/profile.up') +
          string('/home/ann/.config/Vornlab/Kelvora') + boolean(True) +
          block('Application', [1, 2, 3]) + string('') +
          block('VideoPC', [0xAA, 0xBB, 0xCC, 0xDD]) + string(''))
open('config_v5.bin', 'wb').write(config)

def mode_name(i): return 'Edit Mode %d' % (i + 1 if i < 9 else 0)

profile = u32(7) + name_field('Ann\u00e9e')
for i in range(10):
    layout = [7, 0, 0, 0, 42] if i == 1 else []
    off = ['VideoPC'] if i == 2 else []
    name = 'Zoom' if i == 3 else mode_name(i)
    profile += u32(len(layout)) + bytes(layout)
    for p in off:
        profile += string(p)
    profile += string('') + boolean(i == 1) + string(name)
profile += string('')  # no callback block
profile += block('VideoPC', [9, 8, 7]) + string('')
profile += u32(1) + string('VideoPC|Create Project...|File|Projects') + u32(0) + u32(2) + u32(1) + u32(0x4E) + u32(6)
open('profile_v7.up', 'wb').write(profile)
