/*
 * Connects the descriptor's loaders to the template parser and the log. Both LoadFromXml overloads
 * hand the text to loadSealTemplate, which fills this descriptor; LoadFromImage replaces the
 * picture content directly; dumpSeal writes every field for diagnosis.
 */
#include "seal/SealDescriptor.h"

#include "infra/LogStream.h"
#include "seal/TemplateLoader.h"

namespace Norvik::veloris {

int SealDescriptor::LoadFromXml(std::string_view text) { return loadSealTemplate(*this, text); }

int SealDescriptor::LoadFromXml(std::span<const std::uint8_t> bytes) {
    // The bytes are viewed as characters without copying, so the span must stay alive for the
    // call; the parser finds the encoding from the XML declaration.
    return loadSealTemplate(*this, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

int SealDescriptor::LoadFromImage(std::span<const std::uint8_t> bytes) {
    // Labels and images are dropped first, so nothing from an earlier template is drawn over the
    // new background.
    labels.clear();
    images.clear();
    background.assign(bytes.begin(), bytes.end());
    return 0;
}

void dumpSeal(const SealDescriptor& seal) {
    logMessage("LibVelorisPdf: author: ", seal.author);
    logMessage("LibVelorisPdf: name: ", seal.name);
    logMessage("LibVelorisPdf: description: ", seal.description);
    // Any nonzero type is logged as absolute, so a stored value other than 0 or 1 shows the same
    // as 1.
    logMessage("LibVelorisPdf: Positiontype: ", seal.positionType != 0 ? "absolut" : "relative");
    logMessage("LibVelorisPdf: x: ", seal.x);
    logMessage("LibVelorisPdf: y: ", seal.y);
    logMessage("LibVelorisPdf: w: ", seal.w);
    logMessage("LibVelorisPdf: h: ", seal.h);
    logMessage("LibVelorisPdf: Page: ", seal.page);
    logMessage("LibVelorisPdf: labels: ", seal.labels.size());
    for (const SealLabel& label : seal.labels)
        logMessage("LibVelorisPdf: lable type ", label.type, " text ", label.text);
    logMessage("LibVelorisPdf: images: ", seal.images.size());
    for (const SealImage& image : seal.images)
        logMessage("LibVelorisPdf: image pos ", image.x, " ", image.y, " ", image.w, " ", image.h);
}

}  // namespace Norvik::veloris
