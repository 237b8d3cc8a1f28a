#pragma once

namespace Norvik::veloris {

// Base of classes whose instances are owned by exactly one holder.
class Uncopyable {
protected:
    Uncopyable() = default;
    ~Uncopyable() = default;

public:
    Uncopyable(const Uncopyable&) = delete;
    Uncopyable& operator=(const Uncopyable&) = delete;
};

}  // namespace Norvik::veloris
