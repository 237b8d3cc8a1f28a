// Stream data of the cross-reference and object streams: stored or
// FlateDecode, with the PNG Up predictor (ISO 32000-1, 7.4.4.4).

#include "pdf/ByteScan.h"
#include "pdf/PdfStatus.h"
#include "pdf/rawPdf.h"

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

// Predictor of /DecodeParms; status 0 or a negative code.
int applyPredictor(std::string_view text, std::size_t region, std::string& data) {
    const std::size_t keyword = scan::find(text, "stream", 0, region);
    if (keyword == scan::npos) return PDFPREDICTOR_ERROR;
    long long predictor = 0;
    long long columns = 0;
    if (std::size_t key = scan::find(text, "/Predictor", 0, keyword); key != scan::npos) {
        auto value = scan::readAfterSkipToDigit(text, key, keyword);
        if (!value) return PDFPREDICTOR_ERROR;
        predictor = *value;
    }
    if (std::size_t key = scan::find(text, "/Columns", 0, keyword); key != scan::npos) {
        auto value = scan::readAfterSkipToDigit(text, key, keyword);
        if (!value) return PDFPREDICTOR_ERROR;
        columns = *value;
    }
    if (predictor <= 1 || predictor == 10) return PDF_OK;
    if (predictor == 2) return PDFPREDICTOR_ERROR;  // TIFF predictor: not supported
    if (predictor < 10) {
        data.clear();
        return PDF_OK;
    }
    if (predictor != 12) return PDFPNGPREDICTOR_ERROR;

    // PNG Up: rows of one filter-type byte and `columns` data bytes; every
    // byte adds the byte above it. Only complete rows are kept.
    if (columns > static_cast<long long>(data.size())) {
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

DecodedStream rawPdf::streamData(std::string_view text, std::size_t span) const {
    const std::size_t region = std::min(span, text.size());
    const std::size_t keyword = scan::find(text, "stream", 0, region);
    if (keyword == scan::npos) return {PDFFORMAT_ERROR, {}};
    const std::size_t lengthKey = scan::find(text, "/Length", 0, keyword);
    if (lengthKey == scan::npos) return {PDFFORMAT_ERROR, {}};
    auto length = scan::readAfterSkipToDigit(text, lengthKey, keyword);
    if (!length) return {PDFFORMAT_ERROR, {}};

    bool flate = false;
    if (std::size_t filter = scan::find(text, "/Filter", 0, region); filter != scan::npos) {
        std::size_t slash = scan::find(text, "/", filter + 7, region);
        if (slash == scan::npos) return {PDF_OK, {}};
        std::size_t nameEnd = scan::findAny(text, " \t\r\n\f/[]<>()", slash + 1, region);
        if (nameEnd == scan::npos) nameEnd = region;
        if (text.substr(slash + 1, nameEnd - slash - 1) != "FlateDecode") return {PDF_OK, {}};
        flate = true;
    }

    // The data follows "stream" and its end of line (CR LF or LF).
    std::size_t dataStart = keyword + 6;
    if (dataStart < text.size() && text[dataStart] == '\r') ++dataStart;
    if (dataStart < text.size() && text[dataStart] == '\n') ++dataStart;
    if (*length > static_cast<long long>(text.size() - dataStart)) return {PDFPARSE_ERROR, {}};
    const std::string_view stored = text.substr(dataStart, static_cast<std::size_t>(*length));

    DecodedStream result;
    try {
        if (!flate) {
            result.bytes.assign(stored);
            return result;
        }
        if (int rc = inflateBounded(stored, result.bytes); rc != Z_OK) return {rc, {}};
        if (int rc = applyPredictor(text, region, result.bytes); rc != PDF_OK) return {rc, {}};
    } catch (const std::bad_alloc&) {
        return {PDFMEMORY_ERROR, {}};
    }
    return result;
}

}  // namespace Norvik::veloris
