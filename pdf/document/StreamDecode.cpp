// Stream data on demand: stored or FlateDecode (also as a chain of
// filters), with the PNG Up predictor (ISO 32000-1, 7.4.4.4).

#include "infra/LogStream.h"
#include "pdf/PdfStatus.h"
#include "pdf/document/rawPdf.h"
#include "pdf/syntax/NumberText.h"

#include <zlib.h>

#include <algorithm>
#include <new>

namespace Norvik::veloris {

namespace {

// Inflates like a one-shot uncompress into buffers of 10, 20, 40, 80 and
// 160 times the input size: output beyond 160 times the input is refused
// with Z_BUF_ERROR, so a small stream cannot blow up memory. The buffer grows
// only as far as the output really needs.
int inflateBounded(std::string_view input, std::string& output) {
    z_stream zs{};
    if (int rc = inflateInit(&zs); rc != Z_OK) return rc;
    struct EndGuard {
        z_stream* s;
        ~EndGuard() { inflateEnd(s); }
    } guard{&zs};

    const std::size_t cap = input.size() * 160;
    std::size_t produced = 0;
    output.clear();
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    zs.avail_in = static_cast<uInt>(input.size());
    while (true) {
        if (produced == output.size()) {
            if (produced >= cap) return Z_BUF_ERROR;
            std::size_t grow = std::max<std::size_t>(output.size() * 2, std::min<std::size_t>(cap, 65536));
            output.resize(std::min(grow, cap));
        }
        const std::size_t room = std::min<std::size_t>(output.size() - produced, 1u << 30);
        zs.next_out = reinterpret_cast<Bytef*>(output.data() + produced);
        zs.avail_out = static_cast<uInt>(room);
        int rc = inflate(&zs, Z_NO_FLUSH);
        produced += room - zs.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_OK) continue;
        if (rc == Z_BUF_ERROR && zs.avail_out == 0) continue;
        if (rc == Z_BUF_ERROR || rc == Z_NEED_DICT) return Z_DATA_ERROR;  // input ended early
        return rc;
    }
    output.resize(produced);
    return Z_OK;
}

// Predictor of a filter's /DecodeParms (7.4.4.4); status 0 or a negative code.
int applyPredictor(long long predictor, long long columns, std::string& data) {
    if (predictor <= 1 || predictor == 10) return PDF_OK;
    if (predictor == 2) return PDFPREDICTOR_ERROR;  // TIFF predictor: not supported
    if (predictor < 10) {
        data.clear();
        return PDF_OK;
    }
    if (predictor != 12) return PDFPNGPREDICTOR_ERROR;

    // PNG Up: rows of one filter-type byte and `columns` data bytes; every
    // byte adds the byte above it. Only complete rows are kept.
    if (columns < 0 || columns > static_cast<long long>(data.size())) {
        data.clear();
        return PDF_OK;
    }
    const auto c = static_cast<std::size_t>(columns);
    const std::size_t rows = data.size() / (c + 1);
    std::string out(rows * c, '\0');
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t j = 0; j < c; ++j) {
            auto in = static_cast<unsigned char>(data[r * (c + 1) + 1 + j]);
            auto above = r == 0 ? 0u : static_cast<unsigned char>(out[(r - 1) * c + j]);
            out[r * c + j] = static_cast<char>((above + in) & 0xFF);
        }
    }
    data = std::move(out);
    return PDF_OK;
}

}  // namespace

std::optional<std::string> rawPdf::storedData(const IndirectObject& object) const {
    if (!object.stream || !object.stream->length) return std::nullopt;
    return bytesAt(object.stream->dataOffset, static_cast<std::size_t>(*object.stream->length));
}

DecodedStream rawPdf::streamData(const IndirectObject& object) const {
    const std::string where = "the stream of object " + intText(object.number) + " at byte " +
                              intText(static_cast<long long>(object.position));
    if (!object.stream) return {PDFFORMAT_ERROR, {}};
    if (!object.stream->length) {
        logError("rawPdf: ", where, " has no usable /Length");
        return {PDFFORMAT_ERROR, {}};
    }
    auto holder = std::shared_ptr<const IndirectObject>(std::shared_ptr<const IndirectObject>(), &object);

    // /Filter: a name or an array of names; /DecodeParms beside it, one
    // dictionary or an array of them (7.3.8.2). FlateDecode is all the
    // engine decodes; other data counts as absent.
    std::vector<ResolvedValue> filters;
    std::vector<ResolvedValue> parameters;
    if (ResolvedValue filter = lookup(holder, object.value, "Filter")) {
        if (filter->is(PdfValue::Type::Array)) {
            for (const PdfValue& item : filter->items()) filters.push_back(resolve(filter.holder, &item));
        } else {
            filters.push_back(filter);
        }
    }
    ResolvedValue parms = lookup(holder, object.value, "DecodeParms");
    for (std::size_t i = 0; i < filters.size(); ++i) {
        if (parms && parms->is(PdfValue::Type::Array)) {
            parameters.push_back(i < parms->items().size() ? resolve(parms.holder, &parms->items()[i])
                                                           : ResolvedValue{});
        } else {
            parameters.push_back(i == 0 ? parms : ResolvedValue{});
        }
    }
    for (const ResolvedValue& filter : filters) {
        if (!filter || filter->name() != "FlateDecode") return {PDF_OK, {}};
    }

    auto stored = storedData(object);
    if (!stored) return {PDFPARSE_ERROR, {}};
    DecodedStream result;
    try {
        result.bytes = std::move(*stored);
        for (std::size_t i = 0; i < filters.size(); ++i) {
            std::string input = std::move(result.bytes);
            if (int rc = inflateBounded(input, result.bytes); rc != Z_OK) {
                logError("rawPdf: ", where, " cannot be decompressed (zlib ", rc, ")");
                return {rc, {}};
            }
            long long predictor = 0;
            long long columns = 0;
            if (const ResolvedValue& p = parameters[i]; p && p->is(PdfValue::Type::Dictionary)) {
                if (const PdfValue* value = p->get("Predictor")) {
                    auto number = integerOf(p.holder, value);
                    if (!number) return {PDFPREDICTOR_ERROR, {}};
                    predictor = *number;
                }
                if (const PdfValue* value = p->get("Columns")) {
                    auto number = integerOf(p.holder, value);
                    if (!number) return {PDFPREDICTOR_ERROR, {}};
                    columns = *number;
                }
            }
            if (int rc = applyPredictor(predictor, columns, result.bytes); rc != PDF_OK) {
                logError("rawPdf: ", where, " uses the predictor ", predictor, ", which cannot be read");
                return {rc, {}};
            }
        }
    } catch (const std::bad_alloc&) {
        return {PDFMEMORY_ERROR, {}};
    }
    return result;
}

}  // namespace Norvik::veloris
