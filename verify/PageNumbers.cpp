/*
 * Finds the 1-based page number and the page object for given page objects, and for widget
 * annotations listed in a page's /Annots, by walking the page tree depth first in page order from
 * the catalog's /Pages. PageWalk holds the walk's state: the leaves counted so far, the nodes
 * already visited and the results, which pages and widgets share in one map keyed by object
 * number. The walk stops once as many objects are placed as were asked for, or once the node limit
 * is passed.
 */
#include "verify/PageNumbers.h"

#include <vector>

namespace Norvik::veloris::verify {

namespace {

// Bounds on damaged trees: nodes deeper than this are skipped.
constexpr int kDeepestTree = 64;
// The walk gives up after visiting this many nodes.
constexpr std::size_t kMostNodes = 2000000;

class PageWalk {
public:
    PageWalk(const rawPdf& pdf, const std::set<int>& pages, const std::set<int>& widgets)
        : pdf_(pdf), pages_(pages), widgets_(widgets) {}

    std::map<int, PagePlace> run() {
        const auto catalog = pdf_.object(pdf_.rootNum);
        if (!catalog || !catalog->value.is(PdfValue::Type::Dictionary)) return {};
        const PdfValue* root = catalog->value.get("Pages");
        if (root != nullptr && root->reference()) visit(root->reference()->number, 0);
        return std::move(found_);
    }

private:
    // Pages and widgets fill one map, so the walk is done when its size reaches both requests
    // together.
    bool done() const { return found_.size() >= pages_.size() + widgets_.size() || nodes_ > kMostNodes; }

    void visit(int number, int depth) {
        // Each object is visited only once, so a /Kids cycle cannot recurse forever, and a page
        // reachable twice keeps the number of its first place.
        if (depth > kDeepestTree || done() || !seen_.insert(number).second) return;
        ++nodes_;
        const auto node = pdf_.object(number);
        if (!node || !node->value.is(PdfValue::Type::Dictionary)) return;
        // A node with a /Kids array is an inner node and gets no number. Anything else, whatever
        // its /Type, is counted as a page.
        if (const ResolvedValue kids = pdf_.lookup(node, node->value, "Kids"); kids && kids->is(PdfValue::Type::Array)) {
            for (const PdfValue& kid : kids->items()) {
                if (const auto reference = kid.reference()) visit(reference->number, depth + 1);
                if (done()) return;
            }
            return;
        }
        // count_ grows in visiting order, so the third leaf reached is page 3.
        const int page = ++count_;
        if (pages_.contains(number)) found_[number] = {page, number};
        if (widgets_.empty()) return;
        if (const ResolvedValue annotations = pdf_.lookup(node, node->value, "Annots");
            annotations && annotations->is(PdfValue::Type::Array)) {
            // A widget listed on two pages keeps the first, because emplace does not overwrite.
            for (const PdfValue& item : annotations->items())
                if (const auto reference = item.reference(); reference && widgets_.contains(reference->number))
                    found_.emplace(reference->number, PagePlace{page, number});
        }
    }

    const rawPdf& pdf_;
    const std::set<int>& pages_;
    const std::set<int>& widgets_;
    std::map<int, PagePlace> found_;
    std::set<int> seen_;
    std::size_t nodes_ = 0;
    int count_ = 0;
};

}  // namespace

std::map<int, PagePlace> pageNumbers(const rawPdf& pdf, const std::set<int>& pages, const std::set<int>& widgets) {
    if (pages.empty() && widgets.empty()) return {};
    return PageWalk(pdf, pages, widgets).run();
}

}  // namespace Norvik::veloris::verify
