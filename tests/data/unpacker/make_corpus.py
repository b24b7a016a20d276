#!/usr/bin/env python3
# Writes the unpacker's archive corpus into this folder. Each hostile archive starts
# with a harmless "first.txt", so a test sees whether anything was installed at all.
import os
import stat
import zipfile

here = os.path.dirname(os.path.abspath(__file__))


def entry(name, mode=0o644):
    info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
    info.create_system = 3  # Unix, so the mode bits count
    info.external_attr = mode << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


def write(file_name, entries, first=True):
    path = os.path.join(here, file_name)
    with zipfile.ZipFile(path, 'w') as z:
        if first:
            z.writestr(entry('first.txt'), b'first\n')
        for info, data in entries:
            z.writestr(info, data)
    return path


write('good.zip', [
    (entry('sub/'), b''),
    (entry('lib/libplugin.dylib'), b'new library\n' * 100),
    (entry('Hostsetter', 0o755), b'#!/bin/sh\necho tool\n'),
    (entry('name with blanks #1%.txt'), b'odd name\n'),
])
write('dotdot.zip', [(entry('../x'), b'escaped\n')])
write('absolute.zip', [(entry('/tmp/unpacker-abs'), b'escaped\n')])
write('drive.zip', [(entry('C:\\x'), b'escaped\n')])
write('inner-dotdot.zip', [(entry('a/../../b'), b'escaped\n')])
write('backslash-dotdot.zip', [(entry('..\\x'), b'escaped\n')])
write('symlink.zip', [
    (entry('link', stat.S_IFLNK | 0o777), b'..'),
    (entry('link/through'), b'escaped\n'),
])
with zipfile.ZipFile(write('duplicate.zip', [(entry('a.txt'), b'one\n')]), 'a') as z:
    import warnings
    warnings.simplefilter('ignore')
    z.writestr(entry('a.txt'), b'two\n')
write('file-as-folder.zip', [(entry('a'), b'file\n'), (entry('a/b'), b'under a file\n')])

good = open(os.path.join(here, 'good.zip'), 'rb').read()
with open(os.path.join(here, 'truncated.zip'), 'wb') as f:
    f.write(good[:len(good) // 2])

# Stored, so one flipped byte in the second entry's data breaks only its CRC.
path = os.path.join(here, 'badcrc.zip')
with zipfile.ZipFile(path, 'w') as z:
    for name, data in (('first.txt', b'first\n'), ('second.txt', b'second entry data\n')):
        info = entry(name)
        info.compress_type = zipfile.ZIP_STORED
        z.writestr(info, data)
raw = bytearray(open(path, 'rb').read())
at = raw.index(b'second entry data')
raw[at] ^= 0x20
open(path, 'wb').write(bytes(raw))

with open(os.path.join(here, 'notzip.zip'), 'wb') as f:
    f.write(b'<html>not an archive</html>\n')

# Two names one folder on a case-blind disk (macOS, Windows) cannot hold apart.
write('case-collision.zip', [(entry('Readme.txt'), b'upper\n'), (entry('sub/readme.TXT'), b'x\n'),
                             (entry('README.txt'), b'lower\n')])

# 256 MiB of zeros in a few hundred kilobytes: honest sizes, more than the disk the
# test pretends to have.
path = os.path.join(here, 'bomb.zip')
with zipfile.ZipFile(path, 'w') as z:
    z.writestr(entry('first.txt'), b'first\n')
    info = entry('zeros.bin')
    with z.open(info, 'w') as out:
        block = bytes(1 << 20)
        for _ in range(256):
            out.write(block)

# 16 MiB of zeros whose headers say 1000 bytes: the writer must stop at what the entry
# announced, whatever the stream yields.
path = os.path.join(here, 'lying-size.zip')
with zipfile.ZipFile(path, 'w') as z:
    z.writestr(entry('first.txt'), b'first\n')
    z.writestr(entry('liar.bin'), bytes(16 << 20))
data = bytearray(open(path, 'rb').read())
import struct
# Local header of the second entry, then its central directory record.
local = data.find(b'PK\x03\x04', 4)
struct.pack_into('<I', data, local + 22, 1000)
central = data.find(b'PK\x01\x02')
central = data.find(b'PK\x01\x02', central + 4)
struct.pack_into('<I', data, central + 24, 1000)
open(path, 'wb').write(bytes(data))
