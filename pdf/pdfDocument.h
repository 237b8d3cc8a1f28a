#pragma once
// The state of one loaded document: the document model, the incremental
// update being built, and the status of the last engine step (later steps
// run only while it is 0).

#include "pdf/document/rawPdf.h"
#include "pdf/update/pdfUpdate.h"

#include <memory>

namespace Norvik::veloris {

struct pdfDocument {
    std::unique_ptr<rawPdf> raw;
    std::unique_ptr<pdfUpdate> upd;
    int status = 0;
};

}  // namespace Norvik::veloris
