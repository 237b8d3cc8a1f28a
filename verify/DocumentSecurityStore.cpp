/*
 * Gathers the certificates, OCSP responses and CRLs stored under the catalog's /DSS. StoreReader
 * reads the top-level /Certs, /OCSPs and /CRLs arrays first, then the /Cert, /OCSP and /CRL arrays
 * of each /VRI entry, decoding each referenced stream into the matching list. An object number
 * already taken is skipped in every later array, and one item count shared by all arrays stops the
 * reading past a fixed limit.
 */
#include "verify/DocumentSecurityStore.h"

#include <set>

#include "verify/OnlineSource.h"

namespace Norvik::veloris::verify {

namespace {

// No real store comes near these; a crafted one must not make the reader
// decode without end.
constexpr std::size_t kMostItems = 10000;
// A stream whose declared /Length exceeds this is skipped before decoding.
constexpr std::uint64_t kLargestItem = kMaxCrlSize;

class StoreReader {
public:
    explicit StoreReader(const rawPdf& pdf) : pdf_(pdf) {}

    // A missing or non-dictionary catalog or /DSS gives empty data; data_ is moved out at the end,
    // so each reader serves one call, as documentSecurityStore makes it.
    ValidationData read() {
        std::shared_ptr<const IndirectObject> catalog = pdf_.object(pdf_.rootNum);
        if (!catalog || !catalog->value.is(PdfValue::Type::Dictionary)) return {};
        const ResolvedValue store = pdf_.lookup(catalog, catalog->value, "DSS");
        if (!store || !store->is(PdfValue::Type::Dictionary)) return {};
        collect(store);
        const ResolvedValue vri = pdf_.lookup(store.holder, *store, "VRI");
        if (vri && vri->is(PdfValue::Type::Dictionary)) {
            for (const std::string& key : vri->keys()) {
                // Checked again here because collect returns at the limit without telling read.
                if (items_ > kMostItems) break;
                const ResolvedValue entry = pdf_.lookup(vri.holder, *vri, key);
                if (entry && entry->is(PdfValue::Type::Dictionary)) collect(entry, {"Cert", "OCSP", "CRL"});
            }
        }
        return std::move(data_);
    }

private:
    void collect(const ResolvedValue& dictionary, const std::array<std::string_view, 3>& keys = {"Certs", "OCSPs", "CRLs"}) {
        // Key i fills list i, so both key sets name certificates, OCSP responses and CRLs in that
        // order.
        std::vector<Bytes>* lists[] = {&data_.certificates, &data_.ocspResponses, &data_.crls};
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const ResolvedValue array = pdf_.lookup(dictionary.holder, *dictionary, keys[i]);
            if (!array || !array->is(PdfValue::Type::Array)) continue;
            for (const PdfValue& item : array->items()) {
                // Every item counts, references or not; the 10001st ends this call.
                if (++items_ > kMostItems) return;
                const std::optional<lex::Reference> reference = item.reference();
                // Direct objects are ignored, and a number seen under any earlier key is dropped,
                // so a stream named in both /Certs and a /VRI entry is read once.
                if (!reference || !streams_.insert(reference->number).second) continue;
                if (std::optional<Bytes> bytes = streamBytes(reference->number)) lists[i]->push_back(std::move(*bytes));
            }
        }
    }

    std::optional<Bytes> streamBytes(int number) const {
        const std::shared_ptr<const IndirectObject> object = pdf_.object(number);
        // A stream with no declared length is skipped as well.
        if (!object || !object->stream || !object->stream->length || *object->stream->length > kLargestItem)
            return std::nullopt;
        const DecodedStream decoded = pdf_.streamData(*object);
        if (decoded.status < 0 || decoded.bytes.empty()) return std::nullopt;
        return Bytes(decoded.bytes.begin(), decoded.bytes.end());
    }

    const rawPdf& pdf_;
    ValidationData data_;
    std::set<int> streams_;
    std::size_t items_ = 0;
};

}  // namespace

ValidationData documentSecurityStore(const rawPdf& pdf) { return StoreReader(pdf).read(); }

}  // namespace Norvik::veloris::verify
