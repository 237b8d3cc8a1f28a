#pragma once
// One counted reference to an initialised xerces-c. xerces-c counts
// Initialize/Terminate pairs itself but not thread-safely; this guard does the
// counting under a lock, so loads on several threads, tests and the program
// all share one initialisation that ends with the last reference.

#include <functional>
#include <optional>

namespace Norvik::veloris {

class XercesLibrary {
public:
    // Initialises the library (default locale) for the first reference.
    // Empty when initialisation failed.
    static std::optional<XercesLibrary> acquire();

    XercesLibrary(XercesLibrary&& other) noexcept;
    XercesLibrary& operator=(XercesLibrary&& other) noexcept;
    XercesLibrary(const XercesLibrary&) = delete;
    XercesLibrary& operator=(const XercesLibrary&) = delete;
    ~XercesLibrary();

    // Number of live references (0 when the library is not initialised).
    static int references();

private:
    XercesLibrary() = default;
    void release();
    bool owns_ = false;
};

// How a template load obtains the library; tests pass a failing one.
using XercesStarter = std::function<std::optional<XercesLibrary>()>;

}  // namespace Norvik::veloris
