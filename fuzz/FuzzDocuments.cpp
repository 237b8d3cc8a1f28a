/*
 * Builds the fixed inputs the fuzz targets wrap around their data: a classic PDF assembled from
 * object texts with an exact cross-reference table, and one seal picture made once per process.
 */
#include "fuzz/FuzzDocuments.h"

#include <cstdio>
#include <memory>

#include "seal/ImageCodec.h"
#include "seal/RgbBitmap.h"

namespace veloris::fuzz {

std::string classicDocument(const std::vector<std::string>& bodies) {
    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        // Offsets are taken before each object is appended, so each one points at that object's "N
        // 0 obj" line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f\r\n";
    for (std::size_t offset : offsets) {
        // Each row is 20 octets, e.g. offset 15 gives "0000000015 00000 n" followed by CR LF; the
        // 21st byte holds snprintf's terminating zero.
        char row[21];
        std::snprintf(row, sizeof row, "%010zu 00000 n\r\n", offset);
        pdf += row;
    }
    pdf += "trailer\n<</Size " + std::to_string(bodies.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

const Norvik::veloris::vlpdf::SigImageObject& fixedSeal() {
    // The static is built on first call and reused, so every run sees the same JPEG bytes.
    static const Norvik::veloris::vlpdf::SigImageObject seal = [] {
        Norvik::veloris::RgbBitmap picture(60, 20, 0x2050C0);
        for (int x = 5; x < 25; ++x) picture.at(x, 8) = 0xFFFF00;
        auto jpeg = std::make_shared<const std::vector<std::uint8_t>>(Norvik::veloris::encodeJpeg(picture, 100));
        return Norvik::veloris::vlpdf::SigImageObject::fromPicture(jpeg, 60, 20, 10, 5, 40, 15, 0, -1);
    }();
    return seal;
}

}  // namespace veloris::fuzz
