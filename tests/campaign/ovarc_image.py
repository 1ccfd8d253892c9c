"""The packed-archive format as the campaign sees it: where each field of an
archive lies, so that a case can change exactly one of them in place.

    u32 directoryOffset
    data region: the entries' zlib streams
    at directoryOffset: u32 entryCount, then per entry
        u8 nameLength, name, u32 dataOffset, u32 compressedSize,
        u32 uncompressedSize, u32 creationTime, u32 lastWriteTime, u32 lastAccessTime
"""
import struct


class Entry:
    def __init__(self, index, at, name, fields):
        self.index = index
        self.at = at                          # offset of nameLength in the archive
        self.name = name                      # bytes
        (self.data_offset, self.compressed_size, self.uncompressed_size,
         self.creation_time, self.last_write_time, self.last_access_time) = fields

    @property
    def name_at(self):
        return self.at + 1

    def field_at(self, field):
        """Offset of one 32-bit field of this entry in the archive."""
        order = ("data_offset", "compressed_size", "uncompressed_size",
                 "creation_time", "last_write_time", "last_access_time")
        return self.at + 1 + len(self.name) + 4 * order.index(field)

    @property
    def text(self):
        return self.name.decode("latin-1")


class Archive:
    def __init__(self, data):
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
        if pos != self.size:
            raise ValueError("the directory ends at %d, the archive at %d" % (pos, self.size))

    def entry(self, name):
        for e in self.entries:
            if e.text == name:
                return e
        raise KeyError(name)
