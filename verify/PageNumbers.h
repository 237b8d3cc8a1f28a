#pragma once
// On which page a signature's widget lies: by the page its /P names, else
// by the page whose /Annots lists it. The page tree is walked in page
// order (ISO 32000-1, 7.7.3.2) only as far as needed.

#include <map>
#include <set>

#include "pdf/document/rawPdf.h"

namespace Norvik::veloris::verify {

struct PagePlace {
    int number = 0;  // 1-based
    int object = 0;  // the page object
};

// The pages of the given page objects and widget objects; those not found
// are missing from the map.
std::map<int, PagePlace> pageNumbers(const rawPdf& pdf, const std::set<int>& pages, const std::set<int>& widgets);

}  // namespace Norvik::veloris::verify
