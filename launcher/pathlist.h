// A list of paths: what the launcher records of the files and directories it
// created. Doubly linked, so adding at either end never copies or moves what
// is already there, and a path stays where it was put.
//
// The launcher's own container rather than the standard ones: std::vector and
// std::list report impossible sizes through the runtime's length_error, which
// links all of std::string and <stdexcept> into the executable. The only
// failure here is a failed allocation, which throws std::bad_alloc as `new`
// does; the list is unchanged then.
#ifndef ORVANE_LAUNCHER_PATHLIST_H
#define ORVANE_LAUNCHER_PATHLIST_H

#include <stddef.h>

#include <iterator>

#include "strings/VqString.h"

class PathList {
    struct Node {
        explicit Node(const VqString& p) : path(p) {}
        VqString path;
        Node* prev = nullptr;
        Node* next = nullptr;
    };

public:
    class const_iterator {
    public:
        typedef std::bidirectional_iterator_tag iterator_category;
        typedef VqString value_type;
        typedef ptrdiff_t difference_type;
        typedef const VqString* pointer;
        typedef const VqString& reference;

        const_iterator() = default;
        reference operator*() const { return node_->path; }
        pointer operator->() const { return &node_->path; }
        const_iterator& operator++() {
            node_ = node_->next;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            node_ = node_->next;
            return before;
        }
        // Stepping back from end() reaches the last element.
        const_iterator& operator--() {
            node_ = node_ ? node_->prev : list_->last_;
            return *this;
        }
        const_iterator operator--(int) {
            const_iterator before = *this;
            --*this;
            return before;
        }
        bool operator==(const const_iterator& other) const { return node_ == other.node_; }
        bool operator!=(const const_iterator& other) const { return node_ != other.node_; }

    private:
        friend class PathList;
        const_iterator(const PathList* list, Node* node) : list_(list), node_(node) {}
        const PathList* list_ = nullptr;
        Node* node_ = nullptr;
    };
    typedef const_iterator iterator;
    typedef std::reverse_iterator<const_iterator> const_reverse_iterator;
    typedef const_reverse_iterator reverse_iterator;
    typedef VqString value_type;
    typedef size_t size_type;

    PathList() = default;
    PathList(const PathList&) = delete;
    PathList& operator=(const PathList&) = delete;
    ~PathList() { clear(); }

    void push_front(const VqString& path) {
        Node* node = new Node(path);
        node->next = first_;
        if (first_) first_->prev = node; else last_ = node;
        first_ = node;
        ++size_;
    }
    void push_back(const VqString& path) {
        Node* node = new Node(path);
        node->prev = last_;
        if (last_) last_->next = node; else first_ = node;
        last_ = node;
        ++size_;
    }
    void clear() {
        while (first_) {
            Node* next = first_->next;
            delete first_;
            first_ = next;
        }
        last_ = nullptr;
        size_ = 0;
    }

    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    // Only for a list that is not empty.
    const VqString& front() const { return first_->path; }
    const VqString& back() const { return last_->path; }

    const_iterator begin() const { return const_iterator(this, first_); }
    const_iterator end() const { return const_iterator(this, nullptr); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

private:
    Node* first_ = nullptr;
    Node* last_ = nullptr;
    size_t size_ = 0;
};

#endif
