/*
 * Estimates where a page's content paints, as boxes of the form [x0 y0 x1 y1], for overlap tests
 * through overlaps. The Painter constructor finds the page's /Resources, walking up /Parent. run
 * decodes and joins the page's content streams, and interpret reads them token by token. Along the
 * way it keeps the current matrix, a q/Q stack, the text and line matrices, the font size, the
 * leading and the bounds of the current path. It pushes a box for each painted path, text run,
 * XObject, inline image and shading; clipping is not followed. When the page cannot be read, the
 * result is the single box visibleBox gives for the page, so doubt counts as drawn; a page without
 * /Contents gives no boxes.
 */
#include "verify/PageContentBounds.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "pdf/document/FormFields.h"
#include "pdf/syntax/PdfLexer.h"
#include "pdf/syntax/PdfValue.h"

namespace Norvik::veloris::verify {

namespace {

// An affine matrix [a b c d e f] (8.3.4): x' = a x + c y + e, y' = b x + d y + f.
struct Matrix {
    // Defaults to the identity matrix.
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    // this, then other (the PDF order: the operand of cm comes first).
    Matrix then(const Matrix& o) const {
        // Composition as row vectors: applying the result equals applying this, then o. E.g. a
        // translation by 5 then a scale by 2 gives a = 2, e = 10, so x = 1 maps to (1 + 5) * 2 =
        // 12.
        return {a * o.a + b * o.c,       a * o.b + b * o.d,       c * o.a + d * o.c,
                c * o.b + d * o.d,       e * o.a + f * o.c + o.e, e * o.b + f * o.d + o.f};
    }
    std::array<double, 2> apply(double x, double y) const { return {a * x + c * y + e, b * x + d * y + f}; }
};

Box transformed(const Box& box, const Matrix& m) {
    // Starts inverted so the first corner sets the bounds; all four corners are mapped because
    // rotation or skew can make any of them extreme.
    Box out{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const auto& [x, y] : {std::pair{box[0], box[1]}, std::pair{box[2], box[1]}, std::pair{box[0], box[3]},
                               std::pair{box[2], box[3]}}) {
        const auto [px, py] = m.apply(x, y);
        out = {std::min(out[0], px), std::min(out[1], py), std::max(out[2], px), std::max(out[3], py)};
    }
    return out;
}

class Painter {
public:
    Painter(const rawPdf& pdf, int page) : pdf_(pdf), page_(page), pageBox_(visibleBox(pdf, page)) {
        // /Resources is inheritable (7.7.3.4).
        std::shared_ptr<const IndirectObject> node = pdf.object(page);
        // The depth cap of 64 ends the walk on a /Parent loop.
        for (int depth = 0; node && node->value.is(PdfValue::Type::Dictionary) && depth < 64; ++depth) {
            if (node->value.get("Resources") != nullptr) {
                resources_ = pdf.lookup(node, node->value, "Resources");
                break;
            }
            const ResolvedValue parent = pdf.lookup(node, node->value, "Parent");
            // Parent is followed only when it resolves to the whole value of an indirect object,
            // since node must be such an object.
            if (!parent || parent.value != &parent.holder->value) break;
            node = parent.holder;
        }
    }

    std::vector<Box> run() {
        const std::shared_ptr<const IndirectObject> page = pdf_.object(page_);
        // A page object that cannot be read counts as drawn everywhere.
        if (!page || !page->value.is(PdfValue::Type::Dictionary)) return {pageBox_};
        const ResolvedValue contents = pdf_.lookup(page, page->value, "Contents");
        // No /Contents: nothing is drawn, so the list is empty.
        if (!contents) return {};
        std::vector<std::shared_ptr<const IndirectObject>> streams;
        if (contents->is(PdfValue::Type::Array)) {
            for (const PdfValue& item : contents->items()) {
                const ResolvedValue stream = pdf_.resolve(contents.holder, &item);
                // Array entries that are not whole indirect objects are skipped.
                if (stream && stream.value == &stream.holder->value) streams.push_back(stream.holder);
            }
        } else if (contents.value == &contents.holder->value) {
            streams.push_back(contents.holder);
        }
        // The streams of a page are one content stream (7.8.2).
        std::string text;
        for (const auto& stream : streams) {
            // An entry that is not a stream or does not decode (non-zero status) makes the whole
            // page count as drawn.
            if (!stream->stream) return {pageBox_};
            const DecodedStream data = pdf_.streamData(*stream);
            if (data.status != 0) return {pageBox_};
            text += data.bytes;
            // The new line keeps the last token of one stream from joining the first token of the
            // next.
            text += '\n';
        }
        if (!interpret(text)) return {pageBox_};
        return std::move(boxes_);
    }

private:
    // fromTop 0 is the last operand; a token that is not a number, or is infinite or NaN, gives
    // nullopt.
    std::optional<double> number(std::size_t fromTop) const {
        if (fromTop >= operands_.size()) return std::nullopt;
        const std::string_view token = operands_[operands_.size() - 1 - fromTop];
        double value = 0;
        const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
        return value;
    }

    std::optional<Matrix> matrixOperands() const {
        std::array<double, 6> v{};
        for (std::size_t i = 0; i < 6; ++i) {
            // number(5 - i) puts the sixth operand from the top in v[0], so "a b c d e f cm" is
            // read in written order.
            const std::optional<double> n = number(5 - i);
            if (!n) return std::nullopt;
            v[i] = *n;
        }
        return Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
    }

    void point(double x, double y) {
        const auto [px, py] = ctm_.apply(x, y);
        path_ = {std::min(path_[0], px), std::min(path_[1], py), std::max(path_[2], px), std::max(path_[3], py)};
    }

    void paintPath() {
        // path_[0] <= path_[2] holds only once a point was added, so an empty path pushes nothing.
        if (path_[0] <= path_[2]) boxes_.push_back(path_);
        clearPath();
    }
    void clearPath() { path_ = {INFINITY, INFINITY, -INFINITY, -INFINITY}; }

    // A run of `bytes` glyphs at the text matrix: half the font size per
    // byte, from a quarter below the baseline to the size above it.
    void showText(std::size_t bytes) {
        // E.g. size 12 and 5 bytes: width 30, box from y = -3 to 12; the text matrix then moves 30
        // units along its own x axis.
        const double width = 0.5 * std::abs(fontSize_) * static_cast<double>(bytes);
        const Box run{0, -0.25 * std::abs(fontSize_), width, std::abs(fontSize_)};
        boxes_.push_back(transformed(run, textMatrix_.then(ctm_)));
        textMatrix_ = Matrix{1, 0, 0, 1, width, 0}.then(textMatrix_);
    }

    static std::size_t stringBytes(std::string_view token) {
        // Counts the bytes after unescaping, so <4142> counts 2; names, numbers and anything else
        // count 0.
        if (token.starts_with("<")) return hexStringBytes(token).size();
        if (token.starts_with("(")) return literalStringBytes(token).size();
        return 0;
    }

    void nextLine(double tx, double ty) {
        // Td: the translation comes first, so it moves along the current line matrix's axes; the
        // text matrix restarts at the new line.
        lineMatrix_ = Matrix{1, 0, 0, 1, tx, ty}.then(lineMatrix_);
        textMatrix_ = lineMatrix_;
    }

    // The whole content stream; false when it reads more than this takes.
    bool interpret(std::string_view text) {
        std::size_t operators = 0;
        for (std::size_t p = 0; p < text.size();) {
            // Stops once only whitespace or comments remain.
            if (lex::skipFiller(text, p, text.size()) >= text.size()) break;
            // Something the lexer does not take (an unclosed string, a
            // stray delimiter): the page counts as drawn everywhere, rather
            // than reading on from inside it.
            const std::optional<lex::Token> token = lex::nextValue(text, p, text.size());
            if (!token) return false;
            p = token->end;
            // Operands are kept as views into text until the next operator.
            if (token->kind != lex::Kind::Keyword) {
                operands_.push_back(token->text(text));
                continue;
            }
            // Only operators count towards kMostContentOperators; beyond that cap the page counts
            // as drawn.
            if (++operators > kMostContentOperators) return false;
            const std::string_view op = token->text(text);
            if (op == "BI") {
                // An inline image (8.9.7): its data runs up to "EI".
                const std::size_t data = text.find("ID", p);
                // Plain substring search from ID to the next EI; the image is the unit square
                // under the current matrix.
                const std::size_t end = data == std::string_view::npos ? data : text.find("EI", data + 2);
                if (end == std::string_view::npos) return false;
                boxes_.push_back(transformed({0, 0, 1, 1}, ctm_));
                p = end + 2;
            } else {
                apply(op);
            }
            // Cleared after every operator, known or not, so leftovers never feed the next one.
            operands_.clear();
        }
        return true;
    }

    void apply(std::string_view op) {
        if (op == "q") {
            // Saves beyond 256 are ignored, as is Q with nothing saved.
            if (saved_.size() < 256) saved_.push_back(ctm_);
        } else if (op == "Q") {
            if (!saved_.empty()) {
                ctm_ = saved_.back();
                saved_.pop_back();
            }
        } else if (op == "cm") {
            // The new matrix comes before the old current matrix, as cm requires.
            if (const std::optional<Matrix> m = matrixOperands()) ctm_ = m->then(ctm_);
        } else if (op == "BT") {
            textMatrix_ = lineMatrix_ = Matrix{};
        } else if (op == "Tf") {
            fontSize_ = number(0).value_or(fontSize_);
        } else if (op == "TL") {
            leading_ = number(0).value_or(leading_);
        } else if (op == "Td" || op == "TD") {
            const std::optional<double> tx = number(1);
            const std::optional<double> ty = number(0);
            if (tx && ty) {
                // TD also sets the leading to -ty.
                if (op == "TD") leading_ = -*ty;
                nextLine(*tx, *ty);
            }
        } else if (op == "T*") {
            nextLine(0, -leading_);
        } else if (op == "Tm") {
            if (const std::optional<Matrix> m = matrixOperands()) textMatrix_ = lineMatrix_ = *m;
        } else if (op == "Tj" || op == "'" || op == "\"") {
            // ' and " move to the next line first; for " the string is still the last operand,
            // after its two spacing numbers.
            if (op != "Tj") nextLine(0, -leading_);
            if (!operands_.empty()) showText(stringBytes(operands_.back()));
        } else if (op == "TJ") {
            std::size_t bytes = 0;
            if (!operands_.empty()) {
                const std::string_view array = operands_.back();
                // Skips the brackets by starting at 1 and stopping before the last byte; numbers
                // in the array (adjustments) add no width.
                for (std::size_t at = 1; at < array.size();) {
                    const std::optional<lex::Token> item = lex::nextValue(array, at, array.size() - 1);
                    if (!item) break;
                    if (item->kind == lex::Kind::LiteralString || item->kind == lex::Kind::HexString)
                        bytes += stringBytes(item->text(array));
                    at = item->end;
                }
            }
            showText(bytes);
        } else if (op == "m" || op == "l") {
            const std::optional<double> x = number(1);
            const std::optional<double> y = number(0);
            if (x && y) point(*x, *y);
        } else if (op == "c" || op == "v" || op == "y") {
            // Every x y pair counts, control points included, and a curve stays inside the hull of
            // its points: for "1 2 3 4 5 6 c" the pairs are (5,6), (3,4), (1,2).
            for (std::size_t i = 0; i + 1 < operands_.size(); i += 2) {
                const std::optional<double> x = number(i + 1);
                const std::optional<double> y = number(i);
                if (x && y) point(*x, *y);
            }
        } else if (op == "re") {
            const std::optional<double> x = number(3), y = number(2), w = number(1), h = number(0);
            if (x && y && w && h) {
                point(*x, *y);
                point(*x + *w, *y + *h);
            }
        } else if (op == "S" || op == "s" || op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*" ||
                   op == "b" || op == "b*") {
            // Every stroke or fill operator pushes the path bounds and starts a new path; n
            // discards the path unpainted.
            paintPath();
        } else if (op == "n") {
            clearPath();
        } else if (op == "Do") {
            // The XObject's own box goes through its /Matrix, then the current matrix; xObjectBox
            // sets xObjectMatrix_ before then() reads it.
            if (!operands_.empty()) boxes_.push_back(transformed(xObjectBox(operands_.back()), xObjectMatrix_.then(ctm_)));
        } else if (op == "sh") {
            // Shading uses the page box because the clip is not followed.
            boxes_.push_back(pageBox_);  // a shading fills whatever the clip leaves
        }
    }

    // What an XObject paints in its own space: an image the unit square
    // (8.9.5), a form its /BBox under its /Matrix (8.10.1); xObjectMatrix_
    // is that matrix.
    Box xObjectBox(std::string_view nameToken) {
        // Reset on each call, so one form's /Matrix never carries over to the next XObject.
        xObjectMatrix_ = Matrix{};
        const Box unit{0, 0, 1, 1};
        // An XObject that cannot be looked up counts as an image, i.e. the unit square.
        if (!resources_ || !resources_->is(PdfValue::Type::Dictionary)) return unit;
        const ResolvedValue list = pdf_.lookup(resources_.holder, *resources_, "XObject");
        if (!list || !list->is(PdfValue::Type::Dictionary)) return unit;
        const ResolvedValue object = pdf_.lookup(list.holder, *list, lex::nameText(nameToken));
        if (!object || !object->is(PdfValue::Type::Dictionary)) return unit;
        const ResolvedValue subtype = pdf_.lookup(object.holder, *object, "Subtype");
        if (!subtype || !subtype->is(PdfValue::Type::Name) || *subtype->name() != "Form") return unit;
        const auto numbers = [&](std::string_view key, std::size_t count) -> std::optional<std::vector<double>> {
            const ResolvedValue array = pdf_.lookup(object.holder, *object, key);
            if (!array || !array->is(PdfValue::Type::Array) || array->items().size() != count) return std::nullopt;
            std::vector<double> out;
            for (const PdfValue& item : array->items()) {
                const ResolvedValue n = pdf_.resolve(array.holder, &item);
                if (!n || !n->isNumber()) return std::nullopt;
                out.push_back(*n->number());
            }
            return out;
        };
        const std::optional<std::vector<double>> box = numbers("BBox", 4);
        // A form without a usable /BBox counts as the whole page box, under the current matrix.
        if (!box) return pageBox_;
        if (const std::optional<std::vector<double>> m = numbers("Matrix", 6))
            xObjectMatrix_ = Matrix{(*m)[0], (*m)[1], (*m)[2], (*m)[3], (*m)[4], (*m)[5]};
        // Normalised because /BBox may give its corners in any order.
        return {std::min((*box)[0], (*box)[2]), std::min((*box)[1], (*box)[3]), std::max((*box)[0], (*box)[2]),
                std::max((*box)[1], (*box)[3])};
    }

    const rawPdf& pdf_;
    int page_;
    Box pageBox_;
    ResolvedValue resources_;
    // Set by xObjectBox and read only by the Do that follows.
    Matrix xObjectMatrix_;
    std::vector<Box> boxes_;
    std::vector<std::string_view> operands_;
    std::vector<Matrix> saved_;
    Matrix ctm_;
    Matrix textMatrix_;
    Matrix lineMatrix_;
    double fontSize_ = 12;
    double leading_ = 0;
    // Inverted (empty) until point adds a first point.
    Box path_{INFINITY, INFINITY, -INFINITY, -INFINITY};
};

}  // namespace

// Each call builds a new Painter, so no state carries over between pages.
std::vector<Box> drawnBoxes(const rawPdf& pdf, int page) { return Painter(pdf, page).run(); }

// Strict comparisons, so boxes that only share an edge do not overlap: [0 0 1 1] and [1 0 2 1]
// give 1 < 1, false.
bool overlaps(const Box& a, const Box& b) { return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3]; }

}  // namespace Norvik::veloris::verify
