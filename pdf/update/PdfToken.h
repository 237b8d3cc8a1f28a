#pragma once
// Generated PDF objects as text: the base of the appearance objects of a
// signature. An object is its body between the "n g obj" line and "endobj".

#include <cstddef>
#include <string>

namespace Norvik::veloris::vlpdf {

class PdfToken {
public:
    PdfToken() = default;
    virtual ~PdfToken() = default;
    PdfToken(const PdfToken&) = default;
    PdfToken& operator=(const PdfToken&) = default;

    virtual std::string text() const { return token_; }

protected:
    std::string token_;  // no generated object uses it
};

class PdfObject : public PdfToken {
public:
    PdfObject() = default;
    PdfObject(std::string body, int number, int generation)
        : body_(std::move(body)), number_(number), generation_(generation) {}

    // "n g obj" CR LF, the body, "endobj" CR LF.
    virtual std::string toString() const;
    virtual void setObjectNumber(int number) { number_ = number; }
    virtual void setGeneration(int generation) { generation_ = generation; }
    // Length of toString() without building it.
    virtual std::size_t length() const;
    virtual int objectNumber() const { return number_; }
    virtual int generation() const { return generation_; }

protected:
    // "n g obj" CR LF
    std::string header() const;

    std::string body_;
    int number_ = 0;
    int generation_ = 0;
};

}  // namespace Norvik::veloris::vlpdf
