/*
 * Fills a SealDescriptor from SAX callbacks while the parser walks a template. startElement routes
 * Description, Position, Label and Image attributes into the descriptor, and opens a content
 * capture for B64bgImage, static or dynamic labels, and images. characters gathers that content in
 * text_, and endElement hands it to the last label, the last image or the background. Every
 * problem, from unknown attributes and bad values to parser warnings, goes through fail, which
 * logs and sets the flag the loader reads after parsing while the parse goes on.
 */
#include "seal/TemplateParseHandlers.h"

#include <xercesc/sax/AttributeList.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include <optional>

#include "infra/LogStream.h"
#include "seal/TemplateValues.h"
#include "seal/XercesText.h"

using Norvik::veloris::SealImage;
using Norvik::veloris::SealLabel;
using Norvik::veloris::utf8;
namespace value = Norvik::veloris::templateValue;

namespace {

// Name and value of one attribute, both converted to UTF-8 so they compare with plain string
// literals.
struct Attribute {
    std::string name;
    std::string value;
};

// Stores a parsed value; false (target unchanged) when parsing failed.
template <typename T>
bool assignParsed(const std::optional<T>& parsed, T& target) {
    if (parsed) target = *parsed;
    return parsed.has_value();
}

Attribute attributeAt(xercesc::AttributeList& attributes, XMLSize_t i) {
    return {utf8(attributes.getName(i)), utf8(attributes.getValue(i))};
}

}  // namespace

TemplateParseHandlers::TemplateParseHandlers(Norvik::veloris::SealDescriptor& seal) : seal_(seal) {}

// Parsing is not stopped; later elements are still read, and the loader turns the flag into
// kTemplateContentError.
void TemplateParseHandlers::fail(const std::string& message) {
    Norvik::logError(message);
    error_ = true;
}

void TemplateParseHandlers::startElement(const XMLCh* const name, xercesc::AttributeList& attributes) {
    const std::string element = utf8(name);
    // Names are matched exactly; any other element is passed over without an error.
    if (element == "Description")
        startDescription(attributes);
    else if (element == "Position")
        startPosition(attributes);
    else if (element == "B64bgImage")
        inBackground_ = true;
    else if (element == "Label")
        startLabel(attributes);
    else if (element == "Image")
        startImage(attributes);
}

void TemplateParseHandlers::startDescription(xercesc::AttributeList& attributes) {
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
        const Attribute a = attributeAt(attributes, i);
        if (a.name == "author")
            seal_.author = a.value;
        else if (a.name == "name")
            seal_.name = a.value;
        else if (a.name == "description")
            seal_.description = a.value;
        else {
            // Attributes before the unknown one are already stored; those after it are not read.
            fail("TemplateParseHandlers: Invalid attribute in description");
            return;
        }
    }
}

void TemplateParseHandlers::startPosition(xercesc::AttributeList& attributes) {
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
        const Attribute a = attributeAt(attributes, i);
        if (a.name == "type") {
            // An unmapped type value leaves positionType as it was and only records the error.
            if (const auto type = value::positionType(a.value))
                seal_.positionType = *type;
            else
                fail("TemplateParseHandlers: Error while parsing position type");
        } else if (a.name == "x")
            readNumber(a.value, seal_.x);
        else if (a.name == "y")
            readNumber(a.value, seal_.y);
        else if (a.name == "w")
            readNumber(a.value, seal_.w);
        else if (a.name == "h")
            readNumber(a.value, seal_.h);
        else if (a.name == "page")
            readInteger(a.value, seal_.page);
        else {
            fail("TemplateParseHandlers: Invalid attribute in position");
            return;
        }
    }
}

void TemplateParseHandlers::startLabel(xercesc::AttributeList& attributes) {
    SealLabel label;
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
        const Attribute a = attributeAt(attributes, i);
        if (a.name == "type") {
            // A type attribute fixes the kind: static and dynamic clear the text so that only
            // element content fills it, and any other word, such as type="signer", becomes the
            // placeholder text "<<signer>>".
            if (a.value == "static") {
                label.type = Norvik::veloris::kStaticLabel;
                label.text.clear();
            } else if (a.value == "dynamic") {
                label.type = Norvik::veloris::kDynamicLabel;
                label.text.clear();
            } else {
                label.type = Norvik::veloris::kPlaceholderLabel;
                label.text = "<<" + a.value + ">>";
            }
        } else if (a.name == "x")
            readNumber(a.value, label.x);
        else if (a.name == "y")
            readNumber(a.value, label.y);
        else if (a.name == "w")
            readNumber(a.value, label.w);
        else if (a.name == "h")
            readNumber(a.value, label.h);
        else if (a.name == "center")
            readBoolean(a.value, label.center);
        else if (a.name == "wrap")
            readBoolean(a.value, label.wrap);
        else if (a.name == "fgColor")
            readColour(a.value, label.fgColor);
        else if (a.name == "bgColor")
            readColour(a.value, label.bgColor);
        else {
            fail("TemplateParseHandlers: Invalid attribute in label");
            return;  // the label is dropped, and so is its content
        }
    }
    // Only static and dynamic labels take their text from the content.
    inLabel_ = label.type != Norvik::veloris::kPlaceholderLabel;
    // The label is stored before its content arrives, and endElement appends that content to
    // labels.back(). A Label without a type attribute stays a placeholder with empty text.
    seal_.labels.push_back(std::move(label));
}

void TemplateParseHandlers::startImage(xercesc::AttributeList& attributes) {
    SealImage image;
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
        const Attribute a = attributeAt(attributes, i);
        if (a.name == "x")
            readNumber(a.value, image.x);
        else if (a.name == "y")
            readNumber(a.value, image.y);
        else if (a.name == "w")
            readNumber(a.value, image.w);
        else if (a.name == "h")
            readNumber(a.value, image.h);
        else {
            fail("TemplateParseHandlers: Invalid attribute in image");
            return;  // the image is dropped; its content must not reach another image
        }
    }
    // Every accepted image captures content, even one whose box attributes failed to parse; those
    // failures only set the error flag.
    inImage_ = true;
    seal_.images.push_back(std::move(image));
}

void TemplateParseHandlers::characters(const XMLCh* const chars, const XMLSize_t length) {
    // Content can arrive in several chunks, so it is appended. Outside the three capturing states,
    // character data such as whitespace between elements is dropped.
    if (inBackground_ || inLabel_ || inImage_) text_ += utf8(chars, length);
}

void TemplateParseHandlers::endElement(const XMLCh* const name) {
    const std::string element = utf8(name);
    if (element == "B64bgImage") {
        // Invalid base64 leaves the background bytes as they were and records an error.
        decodeContent(seal_.background);
        text_.clear();
        inBackground_ = false;
    } else if (element == "Label") {
        // Content goes to the last stored label. text_ is cleared at every Label end, so content
        // never carries over to the next element.
        if (inLabel_ && !seal_.labels.empty()) seal_.labels.back().text += text_;
        text_.clear();
        inLabel_ = false;
    } else if (element == "Image") {
        if (inImage_ && !seal_.images.empty()) decodeContent(seal_.images.back().bytes);
        text_.clear();
        inImage_ = false;
    }
}

// On success the decoded bytes replace the target wholly; on failure the target keeps its bytes.
void TemplateParseHandlers::decodeContent(std::vector<std::uint8_t>& target) {
    if (auto bytes = value::base64(text_))
        target = std::move(*bytes);
    else
        fail("TemplateParseHandlers: Error while parsing b64 image");
}

// Each reader stores only a parsed value, so a bad attribute leaves the field's default or earlier
// value and flags the error.
void TemplateParseHandlers::readNumber(const std::string& text, double& target) {
    if (!assignParsed(value::number(text), target)) fail("TemplateParseHandlers: Error while parsing double");
}

void TemplateParseHandlers::readInteger(const std::string& text, std::int32_t& target) {
    if (!assignParsed(value::integer(text), target)) fail("TemplateParseHandlers: Error while parsing int");
}

void TemplateParseHandlers::readBoolean(const std::string& text, bool& target) {
    if (!assignParsed(value::boolean(text), target)) fail("TemplateParseHandlers: Error while parsing bool");
}

void TemplateParseHandlers::readColour(const std::string& text, std::uint32_t& target) {
    if (!assignParsed(value::colour(text), target)) fail("TemplateParseHandlers: Error while parsing color");
}

// Warnings count as errors too, so a template that draws any parser warning loads with
// kTemplateContentError even though its data is kept.
void TemplateParseHandlers::warning(const xercesc::SAXParseException& e) {
    fail("TemplateParseHandlers: SAXParseException warning" + utf8(e.getMessage()));
}

void TemplateParseHandlers::error(const xercesc::SAXParseException& e) {
    fail("TemplateParseHandlers: SAXParseException error: " + utf8(e.getMessage()));
}

void TemplateParseHandlers::fatalError(const xercesc::SAXParseException& e) {
    fail("TemplateParseHandlers: SAXParseException fatalError" + utf8(e.getMessage()));
}
