// zlib inflation (RFC 1950, default window, default memory functions) pulled
// from any Reader through a small input buffer, and the two ways of using it:
// a Copier that writes the inflated bytes to a Writer, and a Reader that
// yields them. Failures are thrown by value as VqStreamException with the
// message "Zlib-Fehler": -10 no input buffer, -11 call in the wrong state,
// -5 inflateInit failed, -9 inflateEnd failed. Damaged or truncated data is
// no failure: the output simply ends early (see ReachedStreamEnd).
#ifndef ORVANE_STREAMS_INFLATER_H
#define ORVANE_STREAMS_INFLATER_H

#include "streams/Stream.h"

#include <zlib.h>

class Inflater {
public:
    enum State : int32_t { Idle = 0, Active = 2, Finished = 3 };

    explicit Inflater(uint32_t inputBufferSize);   // throws -10 when the buffer cannot be had
    // Frees the input buffer, and ends an inflation that an exception left
    // running, so that zlib's state is not lost.
    virtual ~Inflater();

    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    void Begin();   // Idle -> Active
    // Up to count inflated bytes into the output area; 0 once the stream has
    // ended, failed or run out of input (the state is then Finished).
    uint32_t Inflate(void* output, uint32_t count, Reader* source);
    void End();     // Active or Finished -> Idle; unread input is dropped
    [[noreturn]] static void Fail(int32_t code);

    State GetState() const { return static_cast<State>(state_); }
    // The last result of zlib's inflate since Begin (Z_OK before the first).
    int LastZlibResult() const { return lastResult_; }
    // True when the zlib stream was inflated to its proper end, its check
    // value included; false when it stopped early: truncated, corrupt, a wrong
    // check value, a preset dictionary needed, or not inflated to the end yet.
    bool ReachedStreamEnd() const { return lastResult_ == Z_STREAM_END; }

protected:
    z_stream stream_;
    unsigned char* inputBuffer_;
    uint32_t inputBufferSize_;
    int32_t state_;
    int lastResult_;
};

// Inflates everything a Reader gives into a Writer, in pieces of at most 100
// bytes, each one Write. Each Copy is a whole inflation of its own, so one
// copier serves any number of copies in turn. After a Copy, ReachedStreamEnd
// tells whether the stream ended properly. An exception from the source or
// the destination passes through unchanged and leaves the copier Active (a
// further Copy then throws -11). The source is read ahead of the writes by up
// to a few KiB of output, so when the source throws, what was inflated but not
// yet written is dropped with the copy.
class InflatingCopier : public Inflater, public Copier {
public:
    InflatingCopier();   // 113-byte input buffer

    uint32_t Copy(Writer* destination, Reader* source, uint32_t count) override;
    uint32_t CopyAlternate(Writer* destination, Reader* source, uint32_t count) override;   // does nothing, 0
};

// Yields the inflated bytes of another Reader (borrowed; it must outlive this).
// It is Active or Finished from construction on; its destruction ends the
// inflation through ~Inflater, without throwing.
class InflatingReader : public Inflater, public Reader {
public:
    explicit InflatingReader(Reader* source);   // 100-byte input buffer; begins at once

    uint32_t Read(void* buffer, uint32_t count) override;

private:
    Reader* source_;
};

#endif
