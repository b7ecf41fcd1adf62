// A node of an intrusive, circular, doubly linked list. A lone node points to
// itself, so a node can head a list as its sentinel.
#pragma once

template <class T>
class LinkedListNode
{
public:
    LinkedListNode() : next_(this), prev_(this) {}
    ~LinkedListNode() { unlink(); }
    LinkedListNode(const LinkedListNode&) = delete;
    LinkedListNode& operator=(const LinkedListNode&) = delete;

    T* next() const { return static_cast<T*>(next_); }
    T* prev() const { return static_cast<T*>(prev_); }
    bool isAlone() const { return next_ == this; }

    // Links node right after this one; node must be alone.
    void insertAfter(LinkedListNode* node)
    {
        node->prev_ = this;
        node->next_ = next_;
        next_->prev_ = node;
        next_ = node;
    }

    void unlink()
    {
        next_->prev_ = prev_;
        prev_->next_ = next_;
        next_ = prev_ = this;
    }

private:
    LinkedListNode* next_;
    LinkedListNode* prev_;
};
