"""The packed-archive format ("OVArc") for the tests' scripts: the archive
names, a reader that knows where each field lies (so that a case can change
exactly one of them in place) and a writer. The format itself is
ovarc/ovarc.h; this is its one Python copy.

    u32 directoryOffset
    data region: the entries' zlib streams
    at directoryOffset: u32 entryCount, then per entry
        u8 nameLength, name, u32 dataOffset, u32 compressedSize,
        u32 uncompressedSize, u32 creationTime, u32 lastWriteTime, u32 lastAccessTime
"""
import os
import struct
import zlib

_HERE = os.path.dirname(os.path.abspath(__file__))
_ROOT = os.path.dirname(os.path.dirname(_HERE))

# The eight archives, in the launcher's order: the first six are unpacked, the
# last two stay packed for the setup runner (ovarc/archive_names.txt).
with open(os.path.join(_ROOT, "ovarc", "archive_names.txt")) as _fh:
    NAMES = tuple(line.strip() for line in _fh if line.strip())
UNPACKED = NAMES[:6]
LEFT_PACKED = NAMES[6:]

FIELDS = ("data_offset", "compressed_size", "uncompressed_size",
          "creation_time", "last_write_time", "last_access_time")


class Entry:
    def __init__(self, index, at, name, fields):
        self.index = index
        self.at = at                          # offset of nameLength in the archive
        self.name = name                      # bytes, as stored
        (self.data_offset, self.compressed_size, self.uncompressed_size,
         self.creation_time, self.last_write_time, self.last_access_time) = fields

    @property
    def name_at(self):
        return self.at + 1

    def field_at(self, field):
        """Offset of one 32-bit field of this entry in the archive."""
        return self.at + 1 + len(self.name) + 4 * FIELDS.index(field)

    @property
    def text(self):
        return self.name.decode("latin-1")


class Archive:
    """The directory of one archive. `whole`: the directory must end where
    the archive does, as ovpack writes it."""

    def __init__(self, data, whole=True):
        self.size = len(data)
        self.directory_offset = struct.unpack_from("<I", data, 0)[0]
        self.count_at = self.directory_offset
        count = struct.unpack_from("<I", data, self.count_at)[0]
        self.entries = []
        pos = self.count_at + 4
        for i in range(count):
            n = data[pos]
            name = bytes(data[pos + 1:pos + 1 + n])
            fields = struct.unpack_from("<6I", data, pos + 1 + n)
            self.entries.append(Entry(i, pos, name, fields))
            pos += 25 + n
        if whole and pos != self.size:
            raise ValueError("the directory ends at %d, the archive at %d" % (pos, self.size))

    def entry(self, name):
        for e in self.entries:
            if e.text == name:
                return e
        raise KeyError(name)


def write(entries, count=None, time=0):
    """An archive laid out as ovpack lays it out. entries: (name bytes, data
    bytes) or (name bytes, data bytes or None, stream bytes, uncompressed
    size), in directory order; `count` overrides entryCount; every time field
    is `time`."""
    body = bytearray(4)
    records = []
    for e in entries:
        name, data = e[0], e[1]
        stream = e[2] if len(e) > 2 else zlib.compress(data)
        size = e[3] if len(e) > 3 else len(data)
        records.append((name, len(body), len(stream), size))
        body += stream
    struct.pack_into("<I", body, 0, len(body))
    body += struct.pack("<I", len(entries) if count is None else count)
    for name, offset, csize, usize in records:
        body += bytes([len(name)]) + name + struct.pack("<6I", offset, csize, usize, time, time, time)
    return bytes(body)
