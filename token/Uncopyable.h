#pragma once
// Base of classes that own a foreign resource and must be neither copied nor
// assigned. The destructor is virtual so owners may hold them by base pointer.

namespace Norvik {

class Uncopyable {
public:
    Uncopyable(const Uncopyable&) = delete;
    Uncopyable& operator=(const Uncopyable&) = delete;

protected:
    Uncopyable() = default;
    virtual ~Uncopyable() = default;
};

}  // namespace Norvik
