// MemoryReader, the inflating copier and the inflating reader.
#include "streams/Crc32.h"
#include "streams/Inflater.h"
#include "streams/MemoryReader.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Tests the in-memory reader, the inflating copier, the inflating reader, the Inflater constructor
// and OvCrc32, always against zlib itself. Deterministic generators make the data and Deflate
// packs it. Recording readers and writers log every requested read size and every written piece,
// so the copier's buffering can be checked as well as its output. Expected output comes from zlib
// in one call (ReferenceInflate) or from PiecewiseCopy, which runs zlib with 113-byte reads and
// pieces of at most 100 bytes. Calls made in the wrong Idle/Active state must throw
// VqStreamException code -11, while exceptions thrown by the destination must pass through
// unchanged.
typedef std::vector<unsigned char> Bytes;

// Deterministic bytes; noise does not compress, so its stream spans many
// input buffers.
Bytes Noise(size_t n, uint32_t state = 1) {
    // The same n and seed always give the same bytes, so every failure can be reproduced;
    // different seeds give different data of the same length.
    Bytes b(n);
    for (unsigned char& c : b) {
        // One multiply-and-add step per byte; the byte keeps bits 16 to 23 of the new state,
        // because the cast drops everything above the low eight bits of state >> 16.
        state = state * 1103515245u + 12345u;
        c = static_cast<unsigned char>(state >> 16);
    }
    return b;
}

// Deterministic text of a few words: it compresses into Huffman-coded blocks,
// where a damaged byte breaks the code rather than just the data.
Bytes Words(size_t n, uint32_t state = 1) {
    static const char* const words[] = {"alpha ", "beta ", "gamma ", "delta\r\n", "epsilon ", "zeta "};
    Bytes b;
    while (b.size() < n) {
        state = state * 1103515245u + 12345u;
        // Bits 16 and up of the state pick one of the six words, so the text is built from a small
        // vocabulary that deflate can code compactly.
        const char* w = words[(state >> 16) % 6];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    // Trims the last word so the result is exactly n bytes long; for example n = 3 from "alpha "
    // gives "alp".
    b.resize(n);
    return b;
}

// Packs data as one complete zlib stream at level 9; with a dictionary the stream can only be
// inflated by a reader that supplies the same preset dictionary.
Bytes Deflate(const Bytes& data, const char* dictionary = nullptr) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    if (dictionary)
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary), static_cast<uInt>(std::strlen(dictionary)));
    // deflateBound plus 16 bytes of slack leaves enough room for a single deflate call with
    // Z_FINISH to finish the stream, which the EXPECT on Z_STREAM_END checks.
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Shrinks the buffer to what deflate actually wrote, so the result is exactly the stream and
    // nothing after it.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// What zlib itself makes of the data in one go, up to its first complaint.
Bytes ReferenceInflate(const Bytes& compressed) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    EXPECT_EQ(inflateInit(&z), Z_OK);
    // One inflate call into a 64 KiB buffer; the return code is ignored, so the result is whatever
    // zlib produced before it stopped, whether it stopped at the end of the stream or at an error.
    Bytes out(1 << 16);
    z.next_in = const_cast<Bytef*>(compressed.data());
    z.avail_in = static_cast<uInt>(compressed.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_NO_FLUSH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// Keeps every piece it is given, and how big each was.
class RecordingWriter : public Writer {
public:
    // Records the size of the piece and then its bytes, and always reports the whole count as
    // written, so the copier never sees a short write.
    uint32_t Write(const void* buffer, uint32_t count) override {
        pieces.push_back(count);
        const unsigned char* p = static_cast<const unsigned char*>(buffer);
        bytes.insert(bytes.end(), p, p + count);
        return count;
    }
    std::vector<uint32_t> pieces;
    Bytes bytes;
};

// A MemoryReader that remembers what it was asked for.
class RecordingReader : public Reader {
public:
    explicit RecordingReader(const Bytes& data) : inner_(data.data(), static_cast<uint32_t>(data.size())) {}
    // Logs each requested count before forwarding it, so a test can check the read size the copier
    // or reader uses even when the source has fewer bytes left.
    uint32_t Read(void* buffer, uint32_t count) override {
        requests.push_back(count);
        return inner_.Read(buffer, count);
    }
    std::vector<uint32_t> requests;

private:
    MemoryReader inner_;
};

// Each call records a nonfatal failure and returns 0, so a test can prove that a call neither
// reads nor writes.
class UntouchableReader : public Reader {
public:
    uint32_t Read(void*, uint32_t) override { ADD_FAILURE() << "source read"; return 0; }
};
class UntouchableWriter : public Writer {
public:
    uint32_t Write(const void*, uint32_t) override { ADD_FAILURE() << "destination written"; return 0; }
};

// Fails as a file stream does, by pointer, on its second piece.
class FailingWriter : public Writer {
public:
    // The first call accepts its piece; the second allocates an exception, keeps its address in
    // thrown and throws the pointer, which the catching test must delete.
    uint32_t Write(const void*, uint32_t count) override {
        if (++calls == 2) {
            thrown = new VqStreamException(2);
            throw thrown;
        }
        return count;
    }
    int calls = 0;
    VqStreamException* thrown = nullptr;
};

int32_t CodeOf(const std::function<void()>& f, std::string* message = nullptr) {
    try {
        f();
    } catch (const VqStreamException& e) {
        if (message) *message = e.GetMessageText() ? e.GetMessageText() : "<none>";
        return e.GetCode();
    }
    return 0;
}

TEST(MemoryReader, HandsOutTheBlockAndThenNothing) {
    const Bytes block = Noise(10);
    MemoryReader r(block.data(), 10);
    unsigned char buf[4];
    Bytes got;
    // Ten bytes read four at a time come out as 4, 4 and 2, and after that every read returns 0.
    for (uint32_t expect : {4u, 4u, 2u, 0u, 0u}) {
        uint32_t n = r.Read(buf, 4);
        EXPECT_EQ(n, expect);
        got.insert(got.end(), buf, buf + n);
    }
    EXPECT_EQ(got, block);

    MemoryReader zero(block.data(), 10);
    // A zero-length read must leave the buffer untouched and must not move the read position, so
    // the next read still starts at the first byte.
    std::memset(buf, 0xAA, sizeof buf);
    EXPECT_EQ(zero.Read(buf, 0), 0u);
    EXPECT_EQ(buf[0], 0xAA);
    EXPECT_EQ(zero.Read(buf, 4), 4u);   // still from the start
    EXPECT_EQ(buf[0], block[0]);
}

// Count 0 means no limit: all 1000 bytes arrive as ten pieces of 100. A count of 250 gives 100,
// 100, 50, and a count of 5000 stops when the data ends at 1000.
TEST(InflatingCopier, WritesPiecesOfAtMost100AndStopsAtTheCount) {
    const Bytes thousand = Noise(1000);
    const Bytes packed = Deflate(thousand);
    // Noise hardly compresses, so its packed form needs more than five 113-byte reads, which
    // exercises many refills of the input buffer.
    ASSERT_GT(packed.size(), 113u * 5);   // many refills of the input buffer
    struct Case { uint32_t count; std::vector<uint32_t> pieces; };
    const std::vector<uint32_t> tens(10, 100);
    const Case cases[] = {
        {0, tens}, {250, {100, 100, 50}}, {1, {1}}, {1000, tens}, {5000, tens},
    };
    for (const Case& c : cases) {
        RecordingReader source(packed);
        RecordingWriter sink;
        InflatingCopier copier;
        uint32_t total = 0;
        // The expected return value is the sum of the expected pieces, for example 250 for {100,
        // 100, 50}.
        for (uint32_t p : c.pieces) total += p;
        EXPECT_EQ(copier.Copy(&sink, &source, c.count), total) << c.count;
        EXPECT_EQ(sink.pieces, c.pieces) << c.count;
        EXPECT_EQ(sink.bytes, Bytes(thousand.begin(), thousand.begin() + total)) << c.count;
        EXPECT_EQ(copier.GetState(), Inflater::Idle);
        for (uint32_t request : source.requests) EXPECT_EQ(request, 113u);
        // Only an unlimited copy is sure to have read up to the end of the stream; a limited copy
        // can stop while zlib still has data to give.
        if (c.count == 0) {
            EXPECT_TRUE(copier.ReachedStreamEnd());
        }
    }
}

// The copier as it would run inflating one piece at a time: 113-byte reads
// from the source, at most 100 bytes of room per inflate, one write per piece.
struct PiecewiseResult {
    // Size of each piece written, in order.
    std::vector<uint32_t> pieces;
    // All the bytes written, joined together.
    Bytes bytes;
    // True only when the last inflate call returned Z_STREAM_END.
    bool reachedEnd;
};
PiecewiseResult PiecewiseCopy(const Bytes& packed, uint32_t count) {
    MemoryReader source(packed.data(), static_cast<uint32_t>(packed.size()));
    z_stream z;
    std::memset(&z, 0, sizeof z);
    EXPECT_EQ(inflateInit(&z), Z_OK);
    unsigned char input[113], piece[100];
    PiecewiseResult r;
    int result = Z_OK;
    // Maps count 0 (no limit) to the largest value, so the loop below runs until zlib stops.
    if (count == 0) count = 0xFFFFFFFFu;
    while (count != 0 && result == Z_OK) {
        // Each piece has room for at most 100 bytes, or only what is left of the count; a count of
        // 250 gives room for 100, 100 and then 50.
        const uint32_t want = count < 100 ? count : 100;
        z.next_out = piece;
        z.avail_out = want;
        do {
            // Refills input only once zlib has used all of it. When the source is empty, avail_in
            // stays 0 and inflate returns Z_BUF_ERROR, which ends both loops.
            if (z.avail_in == 0) {
                z.next_in = input;
                z.avail_in = source.Read(input, sizeof input);
            }
            result = inflate(&z, Z_NO_FLUSH);
        } while (z.avail_out != 0 && result == Z_OK);
        const uint32_t n = want - z.avail_out;
        // A pass that produced nothing is not written, so no piece is ever empty.
        if (n == 0) break;
        r.pieces.push_back(n);
        r.bytes.insert(r.bytes.end(), piece, piece + n);
        count -= n;
    }
    // A copy cut short by the count ends with result Z_OK and so counts as not having reached the
    // end.
    r.reachedEnd = result == Z_STREAM_END;
    inflateEnd(&z);
    return r;
}

// However the copier inflates inside, what reaches the destination must be
// what inflating piece by piece gives: the same pieces with the same bytes,
// and the same verdict on the stream's end, for sound, cut, damaged and
// limited streams alike.
TEST(InflatingCopier, WritesExactlyWhatPieceByPieceInflatingWrites) {
    std::vector<std::pair<std::string, Bytes>> streams;
    const Bytes words = Words(20000, 21), noise = Noise(9000, 23);
    const Bytes packedWords = Deflate(words), packedNoise = Deflate(noise);
    streams.push_back({"words", packedWords});
    streams.push_back({"noise", packedNoise});
    streams.push_back({"one run", Deflate(Bytes(50000, 'r'))});
    streams.push_back({"empty data", Deflate(Bytes())});
    // Cuts the words stream every 37 bytes, from nothing at all up to just short of the whole
    // stream.
    for (size_t cut = 0; cut < packedWords.size(); cut += 37)
        streams.push_back({"words cut at " + std::to_string(cut), Bytes(packedWords.begin(), packedWords.begin() + cut)});
    uint32_t state = 99;
    for (int i = 0; i < 300; ++i) {
        Bytes damaged = i % 2 ? packedWords : packedNoise;
        // Flips from one to three bits, the number set by i % 3. Bits 8 and up of the state pick
        // the byte, and bits 4 and up pick which bit of it to flip.
        for (int flips = 0; flips <= i % 3; ++flips) {
            state = state * 1103515245u + 12345u;
            damaged[(state >> 8) % damaged.size()] ^= static_cast<unsigned char>(1u << ((state >> 4) % 8));
        }
        streams.push_back({"damaged " + std::to_string(i), damaged});
    }
    // Counts lie on both sides of the 100-byte piece size and around 8000, and include values
    // beyond the data.
    const uint32_t counts[] = {0, 1, 99, 100, 101, 7999, 8000, 8001, 12345, 20000, 20001};
    for (const auto& s : streams) {
        for (uint32_t count : counts) {
            const PiecewiseResult expected = PiecewiseCopy(s.second, count);
            MemoryReader source(s.second.data(), static_cast<uint32_t>(s.second.size()));
            RecordingWriter sink;
            InflatingCopier copier;
            const uint32_t n = copier.Copy(&sink, &source, count);
            ASSERT_EQ(sink.pieces, expected.pieces) << s.first << ", count " << count;
            ASSERT_EQ(sink.bytes, expected.bytes) << s.first << ", count " << count;
            ASSERT_EQ(n, expected.bytes.size()) << s.first << ", count " << count;
            ASSERT_EQ(copier.ReachedStreamEnd(), expected.reachedEnd) << s.first << ", count " << count;
        }
    }
}

// Exactly 100 bytes must come out as a single write of 100, with no empty write after it.
TEST(InflatingCopier, StreamOfExactly100BytesIsOneWrite) {
    const Bytes hundred = Noise(100, 7);
    const Bytes packed = Deflate(hundred);
    MemoryReader source(packed.data(), static_cast<uint32_t>(packed.size()));
    RecordingWriter sink;
    InflatingCopier copier;
    EXPECT_EQ(copier.Copy(&sink, &source, 0), 100u);
    EXPECT_EQ(sink.pieces, std::vector<uint32_t>{100});
    EXPECT_EQ(sink.bytes, hundred);
    EXPECT_TRUE(copier.ReachedStreamEnd());
}

// 700 copies of one byte pack into a few bytes, so the 300 bytes of noise after the stream arrive
// in the same read as the stream, and the copier must stop at the end of the stream without using
// them.
TEST(InflatingCopier, BytesAfterTheStreamAreIgnored) {
    const Bytes text(700, 'x');   // compresses to a few bytes, so the tail shares the first read
    Bytes packed = Deflate(text);
    const Bytes tail = Noise(300, 3);
    packed.insert(packed.end(), tail.begin(), tail.end());
    MemoryReader source(packed.data(), static_cast<uint32_t>(packed.size()));
    RecordingWriter sink;
    InflatingCopier copier;
    EXPECT_EQ(copier.Copy(&sink, &source, 0), 700u);
    EXPECT_EQ(sink.bytes, text);
    EXPECT_TRUE(copier.ReachedStreamEnd());
}

TEST(InflatingCopier, DamagedStreamsEndQuietlyWithWhatCouldBeInflated) {
    const Bytes original = Words(1000, 5);
    const Bytes packed = Deflate(original);
    // Packing must really compress the words, to under 600 bytes for 1000 bytes of text.
    ASSERT_LT(packed.size(), 600u);
    // What the destination holds: all of the data, a shorter part of it, data
    // that went wrong before zlib noticed, or nothing.
    enum Output { kWhole, kShortPrefix, kGarbled, kNothing };
    struct Case { const char* what; Bytes data; Output output; };
    std::vector<Case> cases;
    cases.push_back({"truncated", Bytes(packed.begin(), packed.begin() + packed.size() / 2), kShortPrefix});
    // Dropping the last four bytes removes the Adler-32 trailer: all the data still inflates, but
    // the end of the stream is never confirmed.
    cases.push_back({"trailer cut off", Bytes(packed.begin(), packed.end() - 4), kWhole});
    Bytes badCheck = packed;
    // A wrong check value gives all the data, yet zlib rejects the stream at its end, so
    // ReachedStreamEnd stays false.
    badCheck.back() ^= 0x01;
    cases.push_back({"wrong Adler-32", badCheck, kWhole});
    Bytes flipped = packed;
    flipped[packed.size() / 3] ^= 0x55;
    cases.push_back({"flipped deflate byte", flipped, kGarbled});
    // A stream that needs a preset dictionary stops before any output, because the copier supplies
    // no dictionary.
    cases.push_back({"needs a dictionary", Deflate(original, "preset words"), kNothing});
    cases.push_back({"no zlib header", Noise(200, 9), kNothing});

    for (const Case& c : cases) {
        MemoryReader source(c.data.data(), static_cast<uint32_t>(c.data.size()));
        RecordingWriter sink;
        InflatingCopier copier;
        uint32_t n = 0;
        // Damage must never throw. Whatever the damage, the copier returns the byte count it
        // wrote, which must match zlib's one-call result, and it is back to Idle afterwards.
        EXPECT_NO_THROW(n = copier.Copy(&sink, &source, 0)) << c.what;
        EXPECT_FALSE(copier.ReachedStreamEnd()) << c.what;
        EXPECT_NE(copier.LastZlibResult(), Z_OK) << c.what;
        EXPECT_EQ(n, sink.bytes.size()) << c.what;
        EXPECT_EQ(sink.bytes, ReferenceInflate(c.data)) << c.what;
        switch (c.output) {
        case kWhole: EXPECT_EQ(sink.bytes, original) << c.what; break;
        case kShortPrefix:
            EXPECT_LT(sink.bytes.size(), original.size()) << c.what;
            EXPECT_TRUE(std::equal(sink.bytes.begin(), sink.bytes.end(), original.begin())) << c.what;
            break;
        case kGarbled: EXPECT_NE(sink.bytes, original) << c.what; break;
        case kNothing: EXPECT_TRUE(sink.bytes.empty()) << c.what; break;
        }
        EXPECT_EQ(copier.GetState(), Inflater::Idle) << c.what;
    }
}

// A source with no bytes at all gives 0 with no write, and does not count as having reached the
// end of the stream.
TEST(InflatingCopier, EmptySourceGivesNothingAndNoFailure) {
    MemoryReader source(nullptr, 0);
    RecordingWriter sink;
    InflatingCopier copier;
    EXPECT_EQ(copier.Copy(&sink, &source, 0), 0u);
    EXPECT_TRUE(sink.pieces.empty());
    EXPECT_EQ(copier.GetState(), Inflater::Idle);
    EXPECT_FALSE(copier.ReachedStreamEnd());
}

TEST(InflatingCopier, ServesCopiesOneAfterAnother) {
    const Bytes first = Noise(321, 11), second(4321, 'q');
    const Bytes packedFirst = Deflate(first), packedSecond = Deflate(second);
    InflatingCopier copier;
    // Only the first 20 bytes of the stream, so this copy fails partway through. The later full
    // copies show that each Copy starts a fresh stream on the same copier.
    MemoryReader damaged(packedFirst.data(), 20);   // a failed copy does not spoil the next
    RecordingWriter scrap;
    copier.Copy(&scrap, &damaged, 0);
    EXPECT_FALSE(copier.ReachedStreamEnd());
    for (const Bytes* expect : {&first, &second}) {
        const Bytes& packed = expect == &first ? packedFirst : packedSecond;
        MemoryReader source(packed.data(), static_cast<uint32_t>(packed.size()));
        RecordingWriter sink;
        EXPECT_EQ(copier.Copy(&sink, &source, 0), expect->size());
        EXPECT_EQ(sink.bytes, *expect);
        EXPECT_TRUE(copier.ReachedStreamEnd());
    }
}

// CopyAlternate returns 0 with or without a count and reads and writes nothing; the untouchable
// source and sink fail the test if it does.
TEST(InflatingCopier, CopyAlternateTouchesNothing) {
    UntouchableReader source;
    UntouchableWriter sink;
    InflatingCopier copier;
    EXPECT_EQ(copier.CopyAlternate(&sink, &source, 0), 0u);
    EXPECT_EQ(copier.CopyAlternate(&sink, &source, 500), 0u);
    EXPECT_EQ(copier.GetState(), Inflater::Idle);
}

TEST(InflatingCopier, CallsInTheWrongStateThrowMinus11AndChangeNothing) {
    InflatingCopier copier;
    UntouchableReader source;
    unsigned char buf[8];
    std::string message;
    // Inflate and End while Idle both throw code -11 with the text checked below, and the state
    // stays Idle.
    EXPECT_EQ(CodeOf([&] { copier.Inflate(buf, sizeof buf, &source); }, &message), -11);
    EXPECT_EQ(message, "Zlib-Fehler");
    EXPECT_EQ(CodeOf([&] { copier.End(); }), -11);
    EXPECT_EQ(copier.GetState(), Inflater::Idle);

    copier.Begin();
    // A second Begin throws -11 and leaves the inflation that is already running Active; End then
    // brings the copier back to Idle.
    EXPECT_EQ(CodeOf([&] { copier.Begin(); }, &message), -11);
    EXPECT_EQ(message, "Zlib-Fehler");
    EXPECT_EQ(copier.GetState(), Inflater::Active);
    copier.End();
    EXPECT_EQ(copier.GetState(), Inflater::Idle);
}

// The writer's exception pointer passes through Copy unchanged. Because no End ran, the copier
// stays Active, and the next Copy throws -11 before it writes anything.
TEST(InflatingCopier, DestinationFailurePassesThroughAndTheCopierIsLeftActive) {
    const Bytes data = Noise(1000, 13);
    const Bytes packed = Deflate(data);
    MemoryReader source(packed.data(), static_cast<uint32_t>(packed.size()));
    FailingWriter sink;
    auto* copier = new InflatingCopier;
    VqStreamException* caught = nullptr;
    try {
        copier->Copy(&sink, &source, 0);
    } catch (VqStreamException* e) {
        caught = e;
    }
    ASSERT_NE(caught, nullptr);
    EXPECT_EQ(caught, sink.thrown);   // the very object, unchanged
    EXPECT_EQ(caught->GetCode(), 2);
    delete caught;
    EXPECT_EQ(copier->GetState(), Inflater::Active);
    RecordingWriter other;
    EXPECT_EQ(CodeOf([&] { copier->Copy(&other, &source, 0); }), -11);
    EXPECT_TRUE(other.pieces.empty());
    delete copier;   // ends the inflation left running; LeakSanitizer checks zlib's state
}

// The reader is Active as soon as it is built. It gives the data in 37-byte portions, returns 0
// once the stream has ended, and asks its source for 100 bytes at a time.
TEST(InflatingReader, YieldsTheInflatedBytesInAnyPortions) {
    const Bytes data = Noise(1234, 17);
    const Bytes packed = Deflate(data);
    RecordingReader source(packed);
    InflatingReader reader(&source);
    EXPECT_EQ(reader.GetState(), Inflater::Active);
    Bytes got;
    unsigned char buf[37];
    for (;;) {
        EXPECT_EQ(reader.Read(buf, 0), 0u);   // asking for nothing spoils nothing
        uint32_t n = reader.Read(buf, sizeof buf);
        if (n == 0) break;
        got.insert(got.end(), buf, buf + n);
    }
    EXPECT_EQ(got, data);
    EXPECT_TRUE(reader.ReachedStreamEnd());
    EXPECT_EQ(reader.Read(buf, sizeof buf), 0u);
    for (uint32_t request : source.requests) EXPECT_EQ(request, 100u);
}

// After only 10 of the 5000 bytes have been read, the stream is left partly inflated.
TEST(InflatingReader, DestroyedMidStreamWithoutLeaking) {
    const Bytes packed = Deflate(Noise(5000, 19));
    MemoryReader source(packed.data(), static_cast<uint32_t>(packed.size()));
    auto* reader = new InflatingReader(&source);
    unsigned char buf[10];
    EXPECT_EQ(reader->Read(buf, sizeof buf), 10u);
    delete reader;   // LeakSanitizer checks that zlib's state went with it
}

#ifdef _WIN32
// On Windows, asking for an input buffer of the largest 32-bit size cannot succeed, and
// construction must throw code -10 with the same message text.
TEST(Inflater, InputBufferThatCannotBeHadThrowsMinus10) {
    std::string message;
    EXPECT_EQ(CodeOf([&] { Inflater impossible(0xFFFFFFFFu); }, &message), -10);
    EXPECT_EQ(message, "Zlib-Fehler");
}
#endif

// The launcher's table-free CRC-32 stands in for zlib's: it must agree with it
// on any input, in one piece or continued.
TEST(Crc32, AgreesWithZlibs) {
    // The inputs cover empty, single-byte, all-ones and odd-length data, and a length just past
    // 4096.
    const Bytes inputs[] = {Bytes(), Bytes{0}, Bytes{'a'}, Bytes(1000, 0xFF), Noise(1), Noise(4097, 7)};
    for (const Bytes& in : inputs) {
        SCOPED_TRACE(in.size());
        const unsigned n = static_cast<unsigned>(in.size());
        // Both a zero seed and a nonzero seed must give the same result as zlib.
        EXPECT_EQ(crc32(0, in.data(), n), OvCrc32(0, in.data(), n));
        EXPECT_EQ(crc32(0x12345678, in.data(), n), OvCrc32(0x12345678, in.data(), n));
        const unsigned half = n / 2;
        // The CRC of the second half, seeded with the CRC of the first half, must equal the CRC of
        // the whole input.
        EXPECT_EQ(crc32(0, in.data(), n), OvCrc32(OvCrc32(0, in.data(), half), in.data() + half, n - half));
    }
    // The standard CRC-32 check value for the nine ASCII digits.
    EXPECT_EQ(0xCBF43926ul, OvCrc32(0, reinterpret_cast<const unsigned char*>("123456789"), 9));
    // A null buffer with a nonzero length must be treated exactly as zlib treats it.
    EXPECT_EQ(crc32(77, nullptr, 5), OvCrc32(77, nullptr, 5));
}

}  // namespace
