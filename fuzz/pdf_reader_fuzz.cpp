// The document model on any bytes, as the signature verification and the
// long-term validation will use it: the newest revision and every older one,
// every object of the table with all its values followed through their
// references, the data of every stream. Nothing may read outside the input,
// hang or crash; a value handed out must lie inside the text it came from.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "pdf/document/DocumentSource.h"
#include "pdf/document/rawPdf.h"

namespace {

using namespace Norvik::veloris;

// Objects a run looks at, so that a table of millions of free rows stays fast.
constexpr std::size_t kObjectsVisited = 200;

void visit(const rawPdf& pdf, const std::shared_ptr<const IndirectObject>& holder, const PdfValue& value, int depth) {
    if (value.end() > holder->text.size() || value.begin() > value.end()) std::abort();
    if (depth > 8) return;
    if (value.is(PdfValue::Type::Reference)) {
        ResolvedValue target = pdf.resolve(holder, &value);
        if (target && target.text().size() > target.holder->text.size()) std::abort();
        return;
    }
    for (const PdfValue& item : value.items()) visit(pdf, holder, item, depth + 1);
}

void walk(const rawPdf& pdf) {
    std::size_t visited = 0;
    for (std::size_t number = 0; number < pdf.table().size() && visited < kObjectsVisited; ++number) {
        auto object = pdf.object(static_cast<int>(number));
        if (!object) continue;
        ++visited;
        visit(pdf, object, object->value, 0);
        if (object->stream) {
            const DecodedStream data = pdf.streamData(*object);
            if (data.status > 0) std::abort();
        }
        (void)pdf.readObjectBytes(static_cast<int>(number));
    }
    if (auto trailer = pdf.trailer()) visit(pdf, trailer, trailer->value, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto source = std::make_shared<MemorySource>(std::span<const std::uint8_t>(data, size));
    rawPdf newest(source);
    if (newest.parse() != 0) return 0;
    walk(newest);
    for (const Revision& revision : newest.revisions()) {
        if (revision.end && *revision.end > size) std::abort();
        rawPdf older(source);
        if (older.parse(revision.startxref) == 0) walk(older);
    }
    return 0;
}
