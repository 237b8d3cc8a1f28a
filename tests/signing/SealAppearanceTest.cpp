// The seal of a visible signature is drawn by the signing library and handed
// to the engine as a finished picture: what it logs before the document is
// read, and a seal that cannot be drawn, which stops the preparation.

#include "infra/Logger.h"
#include "pdf/PdfStatus.h"
#include "pdf/SigningFacade.h"
#include "seal/ImageCodec.h"
#include "signing/SealAppearance.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace Norvik::veloris;
namespace vt = veloris::test;

SealDescriptor blueSeal() {
    SealDescriptor seal;
    seal.LoadFromImage(encodePng(RgbBitmap(120, 40, 0x2050C0)));
    seal.x = 10, seal.y = 5, seal.w = 40, seal.h = 15;
    seal.page = 1;
    return seal;
}

class EngineLog {
public:
    EngineLog() {
        Norvik::Logger::instance().open((dir_ / "engine.log").string(), false);
        Norvik::Logger::instance().enabled = true;
    }
    ~EngineLog() { Norvik::Logger::close(); }
    std::string text() const { return vt::readText(dir_ / "engine.log"); }

private:
    vt::TempDir dir_;
};

TEST(SealAppearance, VisiblePreparationLogsItsParametersEvenWhenTheLoadFails) {
    EngineLog log;
    PreparationResult result;
    EXPECT_LT(prepareDocumentWithSeal(vt::pdf::toBytes("%PDF-1.7\nnot a pdf\n"), SignatureParameters("Anna", "Graz", "Ok", ""),
                                      SigningRequest{}, blueSeal(), result),
              0);
    const std::string text = log.text();
    const std::size_t signer = text.find("LibVelorisPdf: signer: Anna");
    const std::size_t failure = text.find("LibVelorisPdf: pdf->load returned ");
    EXPECT_NE(signer, std::string::npos) << text;
    EXPECT_NE(text.find("LibVelorisPdf: reason: Ok"), std::string::npos);
    EXPECT_NE(failure, std::string::npos);
    EXPECT_LT(signer, failure);
}

TEST(SealAppearance, SealThatCannotBeDrawnFailsThePreparation) {
    SealDescriptor seal = blueSeal();
    seal.LoadFromImage(std::vector<std::uint8_t>{'n', 'o', 'p', 'e'});
    PreparationResult result;
    EXPECT_EQ(prepareDocumentWithSeal(vt::pdf::toBytes(vt::pdf::sampleDocument()), SignatureParameters("A", "", "", ""),
                                      SigningRequest{}, seal, result),
              PDFSEAL_ERROR);
    EXPECT_TRUE(result.fileImage.empty());
}

// The picture handed over is the drawn seal: its size in pixels and its
// corners, position kind and page from the descriptor.
TEST(SealAppearance, EngineGetsTheDrawnPictureAndThePlaceOfTheSeal) {
    SealDescriptor seal = blueSeal();
    seal.positionType = 1;
    seal.page = -1;
    const vlpdf::SigImageObject appearance = sealAppearance(seal, SignatureParameters("A", "", "", ""));
    EXPECT_FALSE(vlpdf::isInvisible(appearance));
    EXPECT_EQ(appearance.pixelWidth, 120);
    EXPECT_EQ(appearance.pixelHeight, 40);
    ASSERT_TRUE(appearance.jpeg);
    EXPECT_EQ(detectPictureFormat(*appearance.jpeg), PictureFormat::jpeg);
    EXPECT_EQ(appearance.page, -1);
    EXPECT_EQ(appearance.absolute, 1);
    EXPECT_EQ(appearance.x2, 40);
}

}  // namespace
