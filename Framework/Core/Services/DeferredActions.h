// Deferred actions: member-function calls with copied arguments, queued in
// 4,096-byte blocks and run later, in order. Work that would call back into a
// sender is queued this way and run once the change that caused it is done.
// A queue belongs to one thread at a time; its blocks are recycled through a
// free list of the thread that ran or released it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kq_meta {

// One queued call. The queue reaches it only through this interface.
class virtual_thunk_if
{
public:
    struct layout_t
    {
        size_t record;
        size_t arguments;
        size_t extra;
    };

    virtual ~virtual_thunk_if() {}
    // Bytes of the call record itself.
    virtual size_t record_size() const = 0;
    // Bytes of the record, of the argument copy that follows it and of any
    // further bytes after that.
    virtual layout_t layout() const = 0;
    virtual void run(void* arguments) = 0;
    virtual void destroy_arguments(void* arguments) = 0;
};

// The copied arguments of one call.
template <class... A>
struct arg_holder_t
{
    template <class... Args>
    explicit arg_holder_t(Args&&... args) : values(std::forward<Args>(args)...)
    {
    }

    std::tuple<A...> values;
};

template <class Object, class... A>
class op_and_arg_holder_thunk_t : public virtual_thunk_if
{
public:
    typedef void (Object::*member_t)(A...);
    typedef arg_holder_t<typename std::decay<A>::type...> arguments_t;

    op_and_arg_holder_thunk_t(Object* object, member_t member) : object_(object), member_(member) {}

    size_t record_size() const override { return sizeof(*this); }
    layout_t layout() const override { return layout_t{sizeof(*this), sizeof(arguments_t), 0}; }
    void run(void* arguments) override
    {
        call(*static_cast<arguments_t*>(arguments), std::index_sequence_for<A...>());
    }
    void destroy_arguments(void* arguments) override { static_cast<arguments_t*>(arguments)->~arguments_t(); }

private:
    template <size_t... I>
    void call(arguments_t& arguments, std::index_sequence<I...>)
    {
        (object_->*member_)(std::get<I>(arguments.values)...);
    }

    Object* object_;
    member_t member_;
};

} // namespace kq_meta

namespace kq_deferred_actions {

// A block: the next block, the payload bytes in use, then the payload.
struct block_t;

class deferred_actions_t
{
public:
    static constexpr size_t blockPayload = 4096;

    deferred_actions_t() = default;
    // Gives the blocks back without running the actions.
    ~deferred_actions_t() { release(); }
    deferred_actions_t(const deferred_actions_t&) = delete;
    deferred_actions_t& operator=(const deferred_actions_t&) = delete;

    // Room for n bytes at the end of the queue; null for 0 bytes when the
    // queue is empty. More than 4,096 bytes throws std::runtime_error.
    void* allocate(size_t n);

    // Queues object->member(args...), with the arguments copied.
    template <class Object, class... A, class... Args>
    void defer(Object* object, void (Object::*member)(A...), Args&&... args)
    {
        typedef kq_meta::op_and_arg_holder_thunk_t<Object, A...> thunk_t;
        new (allocate(sizeof(thunk_t))) thunk_t(object, member);
        new (allocate(sizeof(typename thunk_t::arguments_t)))
            typename thunk_t::arguments_t(std::forward<Args>(args)...);
    }

    // Runs every queued action in order, those queued meanwhile included;
    // the outermost run then destroys the actions and recycles the blocks.
    void run_all();
    // Gives the blocks to this thread's free list without running or
    // destroying the actions.
    void release();
    bool empty() const { return first_ == nullptr; }

private:
    struct Cursor
    {
        block_t* block;
        uint64_t offset;
    };

    void* place(size_t n);
    void appendFreshBlock();
    // Moves over the ends of blocks; false when the queue has no more bytes.
    bool settle(Cursor& cursor) const;
    unsigned char* take(Cursor& cursor, size_t n) const;
    // The action at the cursor, whose size only the record itself knows.
    bool nextAction(Cursor& cursor, kq_meta::virtual_thunk_if*& record, void*& arguments) const;
    void destroyAll();
    void recycle();

    block_t* first_ = nullptr;
    block_t* current_ = nullptr;
    int32_t nesting_ = 0;
    Cursor cursor_ = {nullptr, 0};
};

// Runs a queue's pending actions when the scope ends, also when an exception
// leaves it.
class runPendingGuard
{
public:
    explicit runPendingGuard(deferred_actions_t& queue) : queue(queue) {}
    ~runPendingGuard() { queue.run_all(); }
    runPendingGuard(const runPendingGuard&) = delete;
    runPendingGuard& operator=(const runPendingGuard&) = delete;

private:
    deferred_actions_t& queue;
};

// Frees the calling thread's recycled blocks.
void freeBlockCache();

} // namespace kq_deferred_actions
