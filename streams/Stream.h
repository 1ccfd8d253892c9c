// Stream interfaces and the one exception type of the stream library.
//
// The interfaces carry no data and no virtual destructor: objects are deleted
// through their concrete class. The destructors are protected so that deleting
// through an interface pointer does not compile.
#ifndef ORVANE_STREAMS_STREAM_H
#define ORVANE_STREAMS_STREAM_H

#include <stdint.h>

// A source of bytes. Read returns how many bytes it placed in the buffer, from
// 0 to count; 0 for a non-zero count means the source has nothing more.
class Reader {
public:
    virtual uint32_t Read(void* buffer, uint32_t count) = 0;

protected:
    ~Reader() = default;
};

// A sink of bytes. Write takes all count bytes and returns count, or throws.
class Writer {
public:
    virtual uint32_t Write(const void* buffer, uint32_t count) = 0;

protected:
    ~Writer() = default;
};

// Positioning and byte-range locking, shared by both directions of a stream.
// Seek origins: 0 start, 1 current position, 2 end.
class RandomAccess {
public:
    virtual uint32_t GetSize() = 0;               // leaves the position where it was
    virtual uint32_t GetPosition() = 0;
    virtual uint32_t Seek(int32_t distance, uint32_t origin) = 0;
    // 0 when the range is now locked, -1 when not; never throws. The third
    // value has no meaning.
    virtual int32_t Lock(uint32_t position, uint32_t length, uint32_t reserved) = 0;
    virtual int32_t Unlock(uint32_t position, uint32_t length) = 0;   // non-zero, or throws

protected:
    ~RandomAccess() = default;
};

class InputStream : public Reader, public virtual RandomAccess {
protected:
    ~InputStream() = default;
};

class OutputStream : public Writer, public virtual RandomAccess {
protected:
    ~OutputStream() = default;
};

// One RandomAccess serves both directions (virtual base).
class InOutStream : public InputStream, public OutputStream {
protected:
    ~InOutStream() = default;
};

// Moves bytes from a source through a transformation into a destination, both
// borrowed for the call. Copy returns the bytes written; count 0 means no limit,
// any other count is the most that is written.
class Copier {
public:
    virtual uint32_t Copy(Writer* destination, Reader* source, uint32_t count) = 0;
    virtual uint32_t CopyAlternate(Writer* destination, Reader* source, uint32_t count) = 0;

protected:
    ~Copier() = default;
};

// What the stream library throws: a code (positive from the file stream,
// negative from inflation) and an optional message that the exception owns.
// The file stream throws a pointer to a new exception, which the handler
// deletes; the inflation classes throw by value.
class VqStreamException {
public:
    explicit VqStreamException(int32_t code);
    // Keeps its own copy of the text; a null text gives no message.
    VqStreamException(int32_t code, const char* message);
    VqStreamException(const VqStreamException& other);
    VqStreamException& operator=(const VqStreamException& other);
    virtual ~VqStreamException();

    int32_t GetCode() const { return code_; }
    const char* GetMessageText() const { return message_; }   // null when there is none

private:
    static char* Duplicate(const char* text);

    int32_t code_;
    char* message_;
};

#endif
