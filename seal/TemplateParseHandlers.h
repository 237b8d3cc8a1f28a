#pragma once
// SAX handler that fills a SealDescriptor from a seal template. Registered as
// the parser's document and error handler; every problem it sees is logged at
// ERROR and raises hasError(), and parsing goes on.
//
// Grammar: the elements "Description", "Position", "B64bgImage", "Label" and
// "Image" (names compared exactly); any other element is ignored with its
// attributes, and nesting is not checked.

#include <xercesc/sax/HandlerBase.hpp>

#include <string>

#include "seal/SealDescriptor.h"

class TemplateParseHandlers : public xercesc::HandlerBase {
public:
    // The descriptor is filled in place and must outlive the handler.
    explicit TemplateParseHandlers(Norvik::veloris::SealDescriptor& seal);

    bool hasError() const { return error_; }

    void startElement(const XMLCh* const name, xercesc::AttributeList& attributes) override;
    void endElement(const XMLCh* const name) override;
    void characters(const XMLCh* const chars, const XMLSize_t length) override;

    void warning(const xercesc::SAXParseException& e) override;
    void error(const xercesc::SAXParseException& e) override;
    void fatalError(const xercesc::SAXParseException& e) override;

private:
    void startDescription(xercesc::AttributeList& attributes);
    void startPosition(xercesc::AttributeList& attributes);
    void startLabel(xercesc::AttributeList& attributes);
    void startImage(xercesc::AttributeList& attributes);
    void fail(const std::string& message);

    // Reads a value of the given form into target; a malformed value is
    // reported with the given message and leaves target as it was.
    void readNumber(const std::string& text, double& target);
    void readInteger(const std::string& text, std::int32_t& target);
    void readBoolean(const std::string& text, bool& target);
    void readColour(const std::string& text, std::uint32_t& target);
    // Decodes the collected content into target; malformed content is
    // reported and leaves target as it was.
    void decodeContent(std::vector<std::uint8_t>& target);

    Norvik::veloris::SealDescriptor& seal_;
    bool inBackground_ = false;
    bool inLabel_ = false;        // inside a static or dynamic label that was added
    bool inImage_ = false;        // inside an image that was added
    std::string text_;            // collected character content, UTF-8
    bool error_ = false;
};
