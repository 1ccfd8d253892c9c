/*
 * Gives VqStreamException sole ownership of its message text. Each constructor, copy and
 * assignment takes a fresh heap copy through Duplicate, and the destructor frees only its own
 * copy.
 */
#include "streams/Stream.h"

#include <string.h>

VqStreamException::VqStreamException(int32_t code) : code_(code), message_(nullptr) {}

VqStreamException::VqStreamException(int32_t code, const char* message)
    : code_(code), message_(Duplicate(message)) {}

VqStreamException::VqStreamException(const VqStreamException& other)
    : code_(other.code_), message_(Duplicate(other.message_)) {}

VqStreamException& VqStreamException::operator=(const VqStreamException& other) {
    if (this != &other) {
        // The copy is made before the old text is freed, so a throwing new leaves this object
        // unchanged.
        char* copy = Duplicate(other.message_);
        delete[] message_;
        message_ = copy;
        code_ = other.code_;
    }
    return *this;
}

VqStreamException::~VqStreamException() { delete[] message_; }

char* VqStreamException::Duplicate(const char* text) {
    if (!text) return nullptr;
    size_t size = strlen(text) + 1;
    char* copy = new char[size];
    memcpy(copy, text, size);
    return copy;
}
