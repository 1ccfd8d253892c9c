#include "streams/Inflater.h"

#include <new>
#include <string.h>

namespace {
const char kZlibError[] = "Zlib-Fehler";
const uint32_t kPieceSize = 100;
// The copier inflates into a larger area than one piece and hands the bytes
// on piece by piece: with at least 258 bytes of room zlib takes its fast
// decoder, with 100 every symbol goes through its slow one. A whole number of
// pieces, so that the pieces come out exactly as if inflated one at a time.
const uint32_t kStagingSize = 80 * kPieceSize;
}

Inflater::Inflater(uint32_t inputBufferSize)
    : inputBuffer_(new (std::nothrow) unsigned char[inputBufferSize]),
      inputBufferSize_(inputBufferSize),
      state_(Idle),
      lastResult_(Z_OK) {
    if (!inputBuffer_) Fail(-10);
    memset(&stream_, 0, sizeof stream_);   // zalloc, zfree, opaque null: zlib's own memory functions
    stream_.next_in = inputBuffer_;
}

Inflater::~Inflater() {
    if (state_ != Idle) inflateEnd(&stream_);
    delete[] inputBuffer_;
}

void Inflater::Fail(int32_t code) { throw VqStreamException(code, kZlibError); }

void Inflater::Begin() {
    if (state_ != Idle) Fail(-11);
    stream_.next_in = inputBuffer_;
    stream_.avail_in = 0;
    if (inflateInit(&stream_) != Z_OK) Fail(-5);
    stream_.next_in = inputBuffer_;
    stream_.avail_in = 0;   // the first Inflate reads from its source
    lastResult_ = Z_OK;
    state_ = Active;
}

uint32_t Inflater::Inflate(void* output, uint32_t count, Reader* source) {
    if (state_ != Active && state_ != Finished) Fail(-11);
    // Asking zlib for nothing would end the stream for good (no progress is
    // Z_BUF_ERROR), so an empty request is answered without it.
    if (state_ == Finished || count == 0) return 0;
    stream_.next_out = static_cast<Bytef*>(output);
    stream_.avail_out = count;
    int result;
    do {
        if (stream_.avail_in == 0) {
            stream_.next_in = inputBuffer_;
            stream_.avail_in = source->Read(inputBuffer_, inputBufferSize_);
        }
        result = inflate(&stream_, Z_NO_FLUSH);
    } while (stream_.avail_out != 0 && result == Z_OK);
    lastResult_ = result;
    if (result != Z_OK) state_ = Finished;
    return count - stream_.avail_out;
}

void Inflater::End() {
    if (state_ != Active && state_ != Finished) Fail(-11);
    if (inflateEnd(&stream_) != Z_OK) Fail(-9);
    state_ = Idle;
}

InflatingCopier::InflatingCopier() : Inflater(113) {}

uint32_t InflatingCopier::Copy(Writer* destination, Reader* source, uint32_t count) {
    if (count == 0) count = 0xFFFFFFFFu;
    uint32_t total = 0;
    Begin();
    unsigned char staging[kStagingSize];
    uint32_t n;
    do {
        // Only a fill that ends the stream comes back short, so every piece
        // but the last is a full one.
        n = Inflate(staging, count < kStagingSize ? count : kStagingSize, source);
        for (uint32_t at = 0; at < n; at += kPieceSize) {
            const uint32_t piece = n - at < kPieceSize ? n - at : kPieceSize;
            try {
                destination->Write(staging + at, piece);
            } catch (...) {
                // Inflated one piece at a time, the stream would not have
                // ended yet unless this was its last piece.
                if (at + piece < n && state_ == Finished) {
                    state_ = Active;
                    lastResult_ = Z_OK;
                }
                throw;
            }
            total += piece;
        }
        count -= n;
    } while (count != 0 && n != 0);
    End();
    return total;
}

uint32_t InflatingCopier::CopyAlternate(Writer*, Reader*, uint32_t) { return 0; }

InflatingReader::InflatingReader(Reader* source) : Inflater(100), source_(source) {
    Begin();
}

uint32_t InflatingReader::Read(void* buffer, uint32_t count) { return Inflate(buffer, count, source_); }
