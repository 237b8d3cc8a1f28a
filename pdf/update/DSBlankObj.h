#pragma once
// The blank form "DSBlank": the appearance of an invisible signature and the
// layer "n0" under the seal picture of a visible one.

#include "pdf/update/PdfToken.h"

namespace Norvik::veloris::vlpdf {

class DSBlankObj : public PdfObject {
public:
    explicit DSBlankObj(int number);
};

}  // namespace Norvik::veloris::vlpdf
