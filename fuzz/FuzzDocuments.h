#pragma once
// Documents the fuzz targets wrap around their input: a small classic PDF
// whose objects are given as text, and the one finished seal picture every
// visible preparation uses.

#include <string>
#include <vector>

#include "pdf/update/SigImageObject.h"

namespace veloris::fuzz {

// A PDF with one classic cross-reference section: bodies[i] becomes object
// i + 1 (generation 0), the trailer names object 1 as /Root.
std::string classicDocument(const std::vector<std::string>& bodies);

// A plain 60 x 20 picture (JPEG) as the whole seal, in the lower left of
// the last page (percentages). Made once; a fixed seal keeps the runs
// reproducible.
const Norvik::veloris::vlpdf::SigImageObject& fixedSeal();

}  // namespace veloris::fuzz
