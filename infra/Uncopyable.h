#pragma once
// Base of classes that own a foreign resource (a loaded module, a document
// buffer) and must be neither copied nor assigned. Nobody holds an object by
// this base, so its destructor is protected and not virtual.

namespace Norvik {

class Uncopyable {
public:
    Uncopyable(const Uncopyable&) = delete;
    Uncopyable& operator=(const Uncopyable&) = delete;

protected:
    Uncopyable() = default;
    ~Uncopyable() = default;
};

}  // namespace Norvik
