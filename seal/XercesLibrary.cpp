/*
 * Keeps one process-wide reference count for xerces-c under a single mutex. acquire initialises
 * the library when the count leaves 0, and release terminates it when the count returns to 0. Each
 * object holds at most one reference, marked by owns_, and a move passes that mark on so only one
 * object gives it back.
 */
#include "seal/XercesLibrary.h"

#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUniDefs.hpp>

#include <mutex>

namespace Norvik::veloris {

namespace {

// Function-local statics are built on first use and do not depend on the order in which other
// files' statics are initialised.
std::mutex& countLock() {
    static std::mutex m;
    return m;
}

int& count() {
    static int n = 0;
    return n;
}

}  // namespace

std::optional<XercesLibrary> XercesLibrary::acquire() {
    std::lock_guard<std::mutex> guard(countLock());
    if (count() == 0) {
        try {
            xercesc::XMLPlatformUtils::Initialize(xercesc::XMLUni::fgXercescDefaultLocale);
        } catch (const xercesc::XMLException&) {
            // A failed initialisation leaves the count at 0, so a later acquire tries again.
            return std::nullopt;
        } catch (const xercesc::OutOfMemoryException&) {
            return std::nullopt;
        }
    }
    ++count();
    XercesLibrary library;
    library.owns_ = true;
    return library;
}

XercesLibrary::XercesLibrary(XercesLibrary&& other) noexcept : owns_(other.owns_) {
    other.owns_ = false;
}

// Any reference this object already holds is given back before it takes over the other's.
XercesLibrary& XercesLibrary::operator=(XercesLibrary&& other) noexcept {
    if (this != &other) {
        release();
        owns_ = other.owns_;
        other.owns_ = false;
    }
    return *this;
}

XercesLibrary::~XercesLibrary() { release(); }

void XercesLibrary::release() {
    if (!owns_) return;
    // owns_ is cleared first, so a second release does nothing.
    owns_ = false;
    std::lock_guard<std::mutex> guard(countLock());
    if (--count() == 0) xercesc::XMLPlatformUtils::Terminate();
}

int XercesLibrary::references() {
    std::lock_guard<std::mutex> guard(countLock());
    return count();
}

}  // namespace Norvik::veloris
