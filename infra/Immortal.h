#pragma once
// A process-wide object that is built on first use and never destroyed.
//
// A thread that is still running while the process exits (a card call that
// was abandoned after its timeout and returns late) may reach such an object
// after static destruction has begun: with Immortal the object, and the lock
// inside it, are still there. Its storage is static and the object is built
// in place; its destructor deliberately never runs, so it must own nothing
// that has to be given back before exit (an open file is closed by the
// system, and close() functions release the rest explicitly).

#include <new>
#include <utility>

namespace Norvik {

template <typename T>
class Immortal {
public:
    template <typename... Args>
    explicit Immortal(Args&&... args) {
        ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
    }
    Immortal(const Immortal&) = delete;
    Immortal& operator=(const Immortal&) = delete;

    T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
    T* operator->() { return &get(); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace Norvik
