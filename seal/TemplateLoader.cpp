#include "seal/TemplateLoader.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>

#include <memory>
#include <new>

#include "infra/LogStream.h"
#include "seal/TemplateParseHandlers.h"
#include "seal/XercesText.h"

namespace Norvik::veloris {

namespace {

// Parser settings for templates: validate only against a grammar the document
// declares itself, and never fetch anything from outside the text: no
// external DTD, no external entity (file or network), and bounded expansion
// of internal entities.
void configure(xercesc::SAXParser& parser, xercesc::SecurityManager& security) {
    parser.setValidationScheme(xercesc::SAXParser::Val_Auto);
    parser.setDoNamespaces(false);
    parser.setDoSchema(false);
    parser.setHandleMultipleImports(true);
    parser.setValidationSchemaFullChecking(false);
    parser.setInputBufferSize(kMaxTemplateSize);
    parser.setLoadExternalDTD(false);
    parser.setDisableDefaultEntityResolution(true);
    parser.setSecurityManager(&security);
}

// Runs the parse; the parser and its input live only inside, so they are
// released before the library reference goes.
int parse(SealDescriptor& seal, std::string_view text, int code) {
    xercesc::SecurityManager security;
    xercesc::SAXParser parser;
    configure(parser, security);
    TemplateParseHandlers handlers(seal);
    parser.setDocumentHandler(&handlers);
    parser.setErrorHandler(&handlers);

    const xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(text.data()), text.size(),
                                           "prodInfo", false);
    try {
        parser.parse(input);
        if (handlers.hasError()) code = kTemplateContentError;
    } catch (const xercesc::OutOfMemoryException&) {
        code = kTemplateOutOfMemory;
    } catch (const std::bad_alloc&) {
        code = kTemplateOutOfMemory;
    } catch (const xercesc::XMLException& e) {
        logError("LibVelorisPdf: LoadFromXml: ", utf8(e.getMessage()));
        code = kTemplateXmlException;
    }
    return code;
}

}  // namespace

int loadSealTemplate(SealDescriptor& seal, std::string_view text, const XercesStarter& startLibrary) {
    seal.labels.clear();
    seal.images.clear();
    seal.background.clear();

    std::optional<XercesLibrary> library = startLibrary();
    if (!library) return kTemplateXmlInitFailed;

    int code = kTemplateOk;
    if (text.size() > kMaxTemplateSize) {
        logError("LibVelorisPdf: Image in signature seal exeeds maximum size");
        code = kTemplateTooLarge;
    }
    code = parse(seal, text, code);
    library.reset();
    logDebug("LibVelorisPdf: LoadFromXml returned with code - ", code);
    return code;
}

}  // namespace Norvik::veloris
