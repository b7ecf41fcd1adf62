// A plain function in the shape of a binding record {object, function}, so
// that a slot that takes a bound member function can also take a plain
// function or nothing.
#pragma once

namespace kq {

template <class Signature>
class FunctionCallback;

template <class R, class... A>
class FunctionCallback<R(A...)>
{
public:
    using Plain = R (*)(A...);
    using Function = R (*)(void*, A...);

    // A null function leaves both words null, which users take as no
    // callback at all.
    FunctionCallback(Plain plain)
    {
        if (plain) {
            object = reinterpret_cast<void*>(plain);
            function = &invoke;
        }
    }

    void* object = nullptr;
    Function function = nullptr;

private:
    static R invoke(void* plain, A... a) { return reinterpret_cast<Plain>(plain)(static_cast<A&&>(a)...); }
};

} // namespace kq
