// Golden comparison: the signature update of the same document at the same
// time is byte for byte what the engine wrote when it still held the whole
// file in memory. The expected digests below were taken from that engine's
// output (the prepared file: input, update and the zero-filled /Contents
// placeholder) and must never be regenerated from the current one. Both
// ways in are compared: the document in memory, and the signing path's
// file read on demand, copied into the output and followed by the update.

#include "infra/AtomicFile.h"
#include "infra/Hex.h"
#include "infra/Sha256.h"
#include "pdf/SigningFacade.h"
#include "pdf/document/DocumentSource.h"
#include "pdf/update/ByteRangeDigest.h"
#include "pdf/update/SigImageObject.h"
#include "seal/ImageCodec.h"
#include "seal/SealDescriptor.h"
#include "signing/SealAppearance.h"
#include "tests/signing/GoldenDocuments.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace Norvik::veloris;
using veloris::test::golden::goldenDocuments;

// A fixed time, so that each run prepares the same bytes and can be compared with fixed digests.
constexpr std::time_t kSigningTime = 1700000000;  // 2023-11-14 22:13:20 UTC

// A page of 1 means the first page and -1 the last. A positionType of 0 places the corners in
// percent of the page, and 1 places them in page units. The four corners are copied into the
// seal's x, y, w and h.
struct Variant {
    const char* name;
    bool visible;
    bool qualified;
    int page;
    int positionType;
    double corners[4];
    std::int32_t contentsSpan;
};

// Each Expected row looks up its variant here by name, so the names must match kExpected's variant
// strings exactly.
const Variant kVariants[] = {
    // The window's invisible qualified signature.
    {"invisible", false, true, 0, 0, {0, 0, 0, 0}, kDefaultContentsSpan},
    // A seal in percent of the first page, advanced signature.
    {"visibleFirstPage", true, false, 1, 0, {10, 5, 40, 15}, kDefaultContentsSpan},
    // A seal in page units on the last page.
    {"visibleLastPage", true, true, -1, 1, {100, 100, 250, 160}, kDefaultContentsSpan},
    // The placeholder grown for a timestamp token.
    {"invisibleTimestampRoom", false, false, 0, 0, {0, 0, 0, 0}, kDefaultContentsSpan + 2 * 16384},
};

// status is the return value expected from both prepareDocument and prepareUpdate. contentsOffset
// is where /Contents begins. length and sha256 describe the whole prepared file, input followed by
// update.
struct Expected {
    const char* document;
    const char* variant;
    int status;
    const char* sha256;  // of the prepared file image
    long long contentsOffset;
    std::size_t length;
};

// There are 8 documents times 4 variants, so 32 rows. For each document, the
// invisibleTimestampRoom row is 32752 bytes longer than the invisible row, and its /Contents
// starts 2 bytes earlier.
const Expected kExpected[] = {
    {"images", "invisible", 0, "DF2C92A2483A805B8DB75B746E5781845CB0327236574797916E5F37F76B5BD2", 31460370, 31476330},
    {"images", "visibleFirstPage", 0, "7AEFA22B3510D1378EEAC08F04D3359E7F3CEF2FF11A99D97E56B0B093F42B37", 31462310, 31478385},
    {"images", "visibleLastPage", 0, "83E1FABEA0958BF75073CF742344DE2842DC6D2968AF13204541451E25D5E7AB", 31462316, 31478412},
    {"images", "invisibleTimestampRoom", 0, "D189B2B980F43C5C8EACB37E70D4850BFA8563DA8BF701DD53CB1A547088A5D0", 31460368, 31509082},
    {"sample", "invisible", 0, "BF691018B165EE1B3B5E8879BF3FB87F54F365AA3E507B6DDE96AF72D7D8C1F8", 1399, 17431},
    {"sample", "visibleFirstPage", 0, "76DBD95D932F7AF874B1F8EA2B270E1C3BA6432EE38E023F6F98E08C5EB8C05C", 3339, 19486},
    {"sample", "visibleLastPage", 0, "388511E28C908A699BF69C06E586FA90119F5B9B072592D65DD145F0063EAADA", 3345, 19481},
    {"sample", "invisibleTimestampRoom", 0, "C523B9F5432545E3F81BA203DAA7BE13F35F152E0A836EEC02606D98D26B8CB2", 1397, 50183},
    {"objectStreams", "invisible", 0, "A57D796367AFFC3F403964CC8626BFC31BC4B4B19E035DC01B27FB6F8DB6F418", 911, 16799},
    {"objectStreams", "visibleFirstPage", 0, "71B2E0BE37D34919DACCB6BEB857A12185EB6F0E1FBD66C60CAAC488BD89D592", 2848, 18812},
    {"objectStreams", "visibleLastPage", 0, "B1881C4D44B17FF3819B9420F9AB1C4E8D2A36981AF30E59936C7DCAACD6FAC0", 2854, 18833},
    {"objectStreams", "invisibleTimestampRoom", 0, "61CF5E913907013A8F8D52ABA7702A18138E915C813D00A3D9298DEEC992C2FD", 909, 49551},
    {"hybrid", "invisible", 0, "1FD04B520137D19AC0FB656B38AA18600DE69BF1A175F59DD534AEDB39B544AC", 1495, 17456},
    {"hybrid", "visibleFirstPage", 0, "87EE48ED54A22168305452E79416D2B2016DEDC5B2A26DAFAF7B23EE0E5413E3", 3435, 19511},
    {"hybrid", "visibleLastPage", 0, "4B0244EA4122D1887CB3759F441CDA45812CA7C2CD235992BB0B1702C597B950", 3441, 19504},
    {"hybrid", "invisibleTimestampRoom", 0, "05C6ECD4A316477AC52BB16946BCFA3F47A780F1290E0B1B8750B0BB79108D0D", 1493, 50208},
    {"incrementalUpdate", "invisible", 0, "3186630557C44A693BFE1EDC13F367894AD3A4E8BE2D1D41F3113E39F3A84A5E", 1546, 17506},
    {"incrementalUpdate", "visibleFirstPage", 0, "AB2181285FDAFCE1356C0FE0E6A6174BC32215CE2F0157CAB866BB6F72A2C02C", 3486, 19561},
    {"incrementalUpdate", "visibleLastPage", 0, "ECFFC84AA774AE3548D9223DB75D29E1C08C19E5A2CB8D32EA29CB1D4B2E610F", 3492, 19556},
    {"incrementalUpdate", "invisibleTimestampRoom", 0, "A06B4E95A43EAD69ADC7FA8EC345D8A99305CA2CD7096909474C9D1114A90967", 1544, 50258},
    {"indirectForm", "invisible", 0, "D565D629C7579BB8E707CD54A5CF96B58C0E6066CCECB28C83323D3C10077D3E", 1258, 17126},
    {"indirectForm", "visibleFirstPage", 0, "C483195BD2E8FC597365C7444892D6A5D3B28F9AC9CC887E28089B3C0CC696EF", 3198, 19151},
    {"indirectForm", "visibleLastPage", 0, "BC4DCB3331F9EA137B3F44B974024C21DAB61193F728EC9E6B6F92863B60C605", 3204, 19173},
    {"indirectForm", "invisibleTimestampRoom", 0, "0C067DFCFFBB3169F97FA243DD9D97CC350D025EE948038742ACDE310CB52186", 1256, 49878},
    {"inlineForm", "invisible", 0, "EEF2B1A238062253BE30C095CE31B80F3C73F545F1E5766BEC63DDF9DCB5D4C4", 1012, 16885},
    {"inlineForm", "visibleFirstPage", 0, "14594BD06A95670086D178051A0D49273BAFD4A31779DFFF4AD379DFC386A24E", 2947, 18911},
    {"inlineForm", "visibleLastPage", 0, "B750024C3A506F6D074C5C80F193C7137354124B96C212E9F78ACCF878DEB2D0", 2953, 18933},
    {"inlineForm", "invisibleTimestampRoom", 0, "78E219F841E72AD10556849FF9199ABB14CCDB898D3AA14ADDCCA7A92CF72A43", 1010, 49637},
    {"deepTree", "invisible", 0, "F7DC3C74D66BF4DF06739DF31608DDDF78888812B1ED24BA229D47CF62B8C4B0", 26610, 42549},
    {"deepTree", "visibleFirstPage", 0, "70BE3E03D99ECA522CAE4C61BDC22B1C094F0B6AA4339037F99E0F540A14427F", 28557, 44612},
    {"deepTree", "visibleLastPage", 0, "2BF25465BF9A28A1F5AA5D6B1A134FA6EC7833F1540ABAFB7A02346F858F400C", 28562, 44630},
    {"deepTree", "invisibleTimestampRoom", 0, "C2CF257CC9502FC897ABB3764BE824DFDE5A28A7FE82F5FD2CEAF5D88E750724", 26608, 75301},
};

// The seal is a 300 by 100 PNG in one colour, so its picture is the same on every run. Only its
// placement comes from the variant.
SealDescriptor goldenSeal(const Variant& variant) {
    SealDescriptor seal;
    seal.LoadFromImage(encodePng(RgbBitmap(300, 100, 0x2050C0)));
    seal.x = variant.corners[0];
    seal.y = variant.corners[1];
    seal.w = variant.corners[2];
    seal.h = variant.corners[3];
    seal.page = variant.page;
    seal.positionType = variant.positionType;
    return seal;
}

// Gives the SHA-256 of the bytes as hex text, for comparison with the sha256 strings in kExpected.
std::string sha256Hex(std::span<const std::uint8_t> bytes) { return Norvik::hexEncode(*Norvik::sha256(bytes)); }

// Each row is prepared in two ways, in memory and from a file. Both must produce the same length,
// /Contents offset and digest, and the same byte-range digest.
TEST(GoldenOutput, EveryDocumentAndVariantPreparesTheBytesOfThePreviousEngine) {
    const SignatureParameters parameters("Erika Mustermann", "Linz", "Freigabe", "");
    std::map<std::string, std::string> documents;
    // The builders run only once; rows then take documents from the map by name. documents.at
    // throws if a row names an unknown document.
    for (auto& document : goldenDocuments()) documents[document.name] = std::move(document.bytes);
    veloris::test::TempDir dir;
    for (const Expected& expected : kExpected) {
        SCOPED_TRACE(std::string(expected.document) + " " + expected.variant);
        // The variant is found by a linear search on its name. The assertion stops the row if no
        // variant matches.
        const Variant* variant = nullptr;
        for (const Variant& v : kVariants)
            if (std::string(v.name) == expected.variant) variant = &v;
        ASSERT_NE(variant, nullptr);
        const std::string& input = documents.at(expected.document);
        const std::vector<std::uint8_t> bytes(input.begin(), input.end());

        SigningRequest request;
        request.qualified = variant->qualified;
        // A qualified variant asks for kind 2 and an advanced one for kind 1.
        request.kind = variant->qualified ? 2 : 1;
        request.contentsSpan = variant->contentsSpan;
        request.signingTime = kSigningTime;
        // Invisible variants hand over the default appearance, so no seal is drawn for them.
        const vlpdf::SigImageObject appearance = variant->visible ? sealAppearance(goldenSeal(*variant), parameters)
                                                                  : vlpdf::SigImageObject::defaultInstance();

        // In memory.
        PreparationResult prepared;
        // This is an assertion, so a wrong status ends the row before a missing result can be
        // compared.
        ASSERT_EQ(prepareDocument(bytes, parameters, request, appearance, prepared), expected.status);
        EXPECT_EQ(prepared.contentsOffset, expected.contentsOffset);
        EXPECT_EQ(prepared.fileImage.size(), expected.length);
        EXPECT_EQ(sha256Hex(prepared.fileImage), expected.sha256);

        // From the file, as the signing run writes it: the document copied,
        // the update behind it.
        const auto path = dir / (std::string(expected.document) + ".pdf");
        // Each document gets its own file in the temporary folder, and the source opened on it is
        // then read on demand.
        veloris::test::writeText(path, input);
        std::shared_ptr<const FileSource> source = FileSource::open(path.string());
        ASSERT_TRUE(source);
        PreparedUpdate update;
        // prepareUpdate produces only the update that follows the document, not the whole file.
        ASSERT_EQ(prepareUpdate(source, parameters, request, appearance, update), expected.status);
        EXPECT_EQ(update.contentsOffset, expected.contentsOffset);
        const auto output = dir / "signed.pdf";
        Norvik::AtomicFileWriter writer(output.string(), Norvik::ExistingTarget::Replace);
        // Copies the document unchanged from offset 0. The returned count must equal the whole
        // size, or the file would end early.
        EXPECT_EQ(writer.appendFrom(source->descriptor(), 0, source->size()), source->size());
        // With the update written after the copied document, the file must match the in-memory
        // fileImage byte for byte.
        writer.append(update.bytes);
        ASSERT_TRUE(writer.commit().ok());
        const std::string written = veloris::test::readText(output);
        EXPECT_EQ(written.size(), expected.length);
        // The string is viewed as unsigned bytes for the digest, without a copy.
        EXPECT_EQ(sha256Hex({reinterpret_cast<const std::uint8_t*>(written.data()), written.size()}), expected.sha256);
        // The digest the card signs is that of the byte ranges either way.
        EXPECT_EQ(updateDigest(*source, update), prepared.hash);
    }
}

}  // namespace
