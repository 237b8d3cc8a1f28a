#include "verify/DocumentVerification.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>

#include "pdf/document/FormFields.h"
#include "verify/ByteRangeCheck.h"
#include "verify/DocumentChanges.h"
#include "verify/DocumentRevisions.h"
#include "verify/DocumentSecurityStore.h"
#include "verify/PageNumbers.h"
#include "verify/SignatureFields.h"
#include "verify/SignatureScan.h"

namespace Norvik::veloris::verify {

namespace {

// Every revision is read once and compared with the one before it; a
// crafted file with thousands of tiny updates would make that quadratic.
constexpr std::size_t kMostRevisions = 1000;
constexpr std::size_t kTailPiece = 64 * 1024;

struct Entry {
    SignatureField field;
    std::vector<std::string> fieldNames;  // every field that names it, in document order
    int firstSeen = 0;  // the revision that shows it first
    int order = 0;      // in the field tree of that revision
    int revision = 0;   // the revision it covers
    ByteRanges ranges;
    std::vector<std::string> rangeProblems;
    bool coversWholeDocument = false;
    bool documentTimestamp = false;
    std::string unreached;  // why the document model does not reach it (found by its bytes); empty: it does
    SignatureValidation result;
};

// What tells one signature apart in every revision that shows it: its
// ranges (no two signatures cover the same bytes), so that a signature
// dictionary copied into a later update is the same signature, and the
// copy a change after it.
std::string identityOf(const SignatureField& field) {
    std::string key;
    if (field.byteRange) {
        key = "ranges";
        for (long long number : *field.byteRange) key += " " + std::to_string(number);
        return key;
    }
    if (field.contentsPosition) return "contents at " + std::to_string(*field.contentsPosition);
    return "object " + std::to_string(field.signatureObject) + " of " + field.fieldName;
}

bool onlyLineEnds(std::string_view bytes) {
    return std::ranges::all_of(bytes, [](char c) { return c == '\r' || c == '\n'; });
}

bool onlyWhiteSpace(std::string_view bytes) {
    return std::ranges::all_of(bytes, [](char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == '\0'; });
}

// The revision whose bytes the signed ranges end with; the end of line
// behind its "%%EOF" may be left out.
std::optional<int> coveredRevision(const std::vector<RevisionSpan>& spans, std::uint64_t coveredEnd,
                                   const DocumentSource& source) {
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const std::uint64_t end = spans[i].end;
        if (end == coveredEnd) return static_cast<int>(i + 1);
        if (coveredEnd < end && end - coveredEnd <= 2) {
            const std::optional<std::string> rest = source.read(coveredEnd, static_cast<std::size_t>(end - coveredEnd));
            if (rest && onlyLineEnds(*rest)) return static_cast<int>(i + 1);
        }
    }
    return std::nullopt;
}

// Where the ranges of a /ByteRange end, as written; none when it is no
// list of pairs.
std::optional<std::uint64_t> rangesEnd(const SignatureField& field) {
    if (!field.byteRange || field.byteRange->size() < 2 || field.byteRange->size() % 2 != 0) return std::nullopt;
    std::uint64_t end = 0;
    for (std::size_t i = 0; i + 1 < field.byteRange->size(); i += 2) {
        const long long offset = (*field.byteRange)[i];
        const long long length = (*field.byteRange)[i + 1];
        if (offset < 0 || length < 0 || length > INT64_MAX - offset) return std::nullopt;
        end = std::max(end, static_cast<std::uint64_t>(offset + length));
    }
    return end;
}

// Whether bytes other than white space follow the last revision.
bool unexplainedTail(const DocumentSource& source, std::uint64_t from) {
    for (std::uint64_t at = from; at < source.size(); at += kTailPiece) {
        const std::optional<std::string> piece = source.read(at, kTailPiece);
        if (!piece || piece->empty()) return true;
        if (!onlyWhiteSpace(*piece)) return true;
    }
    return false;
}

bool allowedBy(int permissions, ChangeKind kind) {
    switch (kind) {
        case ChangeKind::Dss:
        case ChangeKind::DocumentTimestamp: return true;
        case ChangeKind::Signature:
        case ChangeKind::FormFill: return permissions >= 2;
        case ChangeKind::Annotation: return permissions >= 3;
        case ChangeKind::Pages:
        case ChangeKind::Other: return false;
    }
    return false;
}

class DocumentVerifier {
public:
    DocumentVerifier(std::shared_ptr<const DocumentSource> source, const TrustedCertStore& anchors,
                     const ValidationSettings& settings)
        : source_(std::move(source)), anchors_(anchors), settings_(settings) {}

    void run(FileReport& report);

private:
    bool openNewest(FileReport& report);
    void completeRevisions();
    void readRevisions();
    void findUnreachedSignatures();
    void placeEntries();
    void validateAll();
    void judgeChanges(Entry& entry) const;
    void findPages();

    void addEntry(SignatureField field, int revision, int order, const rawPdf& pdf);
    int revisionHolding(std::uint64_t position) const;
    bool allowed(const Entry& entry, const DocumentChange& change, int revision) const;
    SignatureInput inputOf(const Entry& entry) const;

    std::shared_ptr<const DocumentSource> source_;
    const TrustedCertStore& anchors_;
    const ValidationSettings& settings_;
    std::unique_ptr<rawPdf> newest_;
    std::vector<SignatureField> newestFields_;
    std::vector<RevisionSpan> spans_;
    std::set<int> unreadable_;                             // revisions the model cannot read
    bool damaged_ = false;  // a revision unreadable, or an entry that does not lead to its object
    std::vector<Entry> entries_;
    std::map<std::string, std::size_t> byIdentity_;        // index into entries_
    std::map<int, std::vector<DocumentChange>> updates_;  // by the revision the update made
    std::map<int, ValidationData> storeAt_;                // the /DSS a document timestamp's revision holds
};

// The newest revision through the document model, and where every
// revision of its cross-reference chain ends.
bool DocumentVerifier::openNewest(FileReport& report) {
    newest_ = std::make_unique<rawPdf>(source_);
    if (const int status = newest_->parse(); status != 0) {
        report.problem = "the file cannot be read as a PDF (engine status " + std::to_string(status) + ")";
        return false;
    }
    if (newest_->encrypted) {
        report.problem = "the document is encrypted; its signatures are not verified";
        return false;
    }
    spans_ = revisionSpans(*newest_);
    newestFields_ = signatureFields(*newest_);
    return true;
}

// A signature that ends where the chain shows no revision, right behind a
// "startxref N %%EOF", ends a revision all the same: a chain cut short by a
// /Prev that names nothing, or a full table written without /Prev, hides
// the revisions before it from the chain but not from their signatures.
void DocumentVerifier::completeRevisions() {
    const auto known = [this](std::uint64_t end) {
        return std::ranges::any_of(spans_, [&](const RevisionSpan& span) { return span.end == end; });
    };
    for (const SignatureField& field : newestFields_) {
        const std::optional<std::uint64_t> end = rangesEnd(field);
        if (!end || *end >= spans_.back().end || coveredRevision(spans_, *end, *source_)) continue;
        const std::optional<RevisionSpan> found = revisionEndingAt(*newest_, *end);
        if (!found || known(found->end)) continue;
        // That revision's own chain shows the revisions before it.
        std::vector<RevisionSpan> chain{*found};
        if (const std::unique_ptr<rawPdf> older = openRevision(source_, *found)) {
            for (const RevisionSpan& span : revisionSpans(*older))
                if (span.end < found->end) chain.push_back(span);
        }
        for (const RevisionSpan& span : chain)
            if (!known(span.end)) spans_.insert(std::ranges::upper_bound(spans_, span.end, {}, &RevisionSpan::end), span);
    }
}

void DocumentVerifier::addEntry(SignatureField field, int revision, int order, const rawPdf& pdf) {
    const std::string identity = identityOf(field);
    if (const auto known = byIdentity_.find(identity); known != byIdentity_.end()) {
        std::vector<std::string>& names = entries_[known->second].fieldNames;
        if (!field.fieldName.empty() && std::ranges::find(names, field.fieldName) == names.end())
            names.push_back(field.fieldName);
        return;
    }
    Entry entry;
    entry.documentTimestamp = formatOf(field.subFilter) == SignatureFormat::DocumentTimestamp;
    if (entry.documentTimestamp && !storeAt_.contains(revision)) storeAt_[revision] = documentSecurityStore(pdf);
    if (!field.fieldName.empty()) entry.fieldNames.push_back(field.fieldName);
    entry.field = std::move(field);
    entry.firstSeen = revision;
    entry.order = order;
    byIdentity_.emplace(identity, entries_.size());
    entries_.push_back(std::move(entry));
}

// One pass over the revisions, oldest first: the signatures each shows,
// and what each update changed once a signature is there to judge it.
void DocumentVerifier::readRevisions() {
    const int last = static_cast<int>(spans_.size());
    std::unique_ptr<rawPdf> previous;  // the revision before, when it could be read
    bool previousRead = false;
    for (int revision = 1; revision <= last; ++revision) {
        std::unique_ptr<rawPdf> opened = revision == last ? nullptr : openRevision(source_, spans_[revision - 1]);
        const rawPdf* current = revision == last ? newest_.get() : opened.get();
        const bool signedBefore = !entries_.empty();
        if (current == nullptr) {
            unreadable_.insert(revision);
            damaged_ = true;
            if (signedBefore)
                updates_[revision].push_back({ChangeKind::Other, {}, "revision " + std::to_string(revision) + " cannot be read", {}});
            previous.reset();
            previousRead = false;
            continue;
        }
        if (signedBefore) {
            if (previousRead)
                updates_[revision] = changesBetween(*previous, *current);
            else
                updates_[revision].push_back({ChangeKind::Other, {}, "the revision before it cannot be read", {}});
        }
        std::vector<SignatureField> fields = revision == last ? std::move(newestFields_) : signatureFields(*current);
        int order = 0;
        for (SignatureField& field : fields) addEntry(std::move(field), revision, order++, *current);
        damaged_ = damaged_ || current->xrefDamaged() || (previous && previous->xrefDamaged());
        if (revision < last) {
            previous = std::move(opened);
            previousRead = true;
        }
    }
}

// The revision whose bytes hold a position (the last for anything behind).
int DocumentVerifier::revisionHolding(std::uint64_t position) const {
    for (std::size_t i = 0; i < spans_.size(); ++i)
        if (position < spans_[i].end) return static_cast<int>(i + 1);
    return static_cast<int>(spans_.size());
}

// Signature dictionaries the field walk did not reach: in a revision the
// model cannot read, or an object its cross-reference data does not lead
// to where it stands. A dictionary the model reads where it stands but no
// field names is no signature of the document and stays unreported. The
// file is searched only when the model met such damage: an intact one
// reaches every signature its form names.
void DocumentVerifier::findUnreachedSignatures() {
    if (!damaged_) return;
    std::map<int, std::unique_ptr<rawPdf>> opened;
    for (ScannedSignature& scanned : scanSignatureDictionaries(*source_)) {
        if (byIdentity_.contains(identityOf(scanned.field))) continue;
        const int revision = revisionHolding(scanned.objectPosition);
        const std::string where = "object " + std::to_string(scanned.field.signatureObject) + " at byte " +
                                  std::to_string(scanned.objectPosition);
        std::string why;
        if (unreadable_.contains(revision)) {
            why = "its revision (" + std::to_string(revision) + ") cannot be read";
        } else {
            const rawPdf* pdf = revision == static_cast<int>(spans_.size()) ? newest_.get() : nullptr;
            if (pdf == nullptr) {
                auto& model = opened[revision];
                if (!model) model = openRevision(source_, spans_[static_cast<std::size_t>(revision - 1)]);
                pdf = model.get();
            }
            if (pdf == nullptr) continue;
            const std::vector<xrefEntry>& table = pdf->table();
            const auto number = static_cast<std::size_t>(scanned.field.signatureObject);
            const bool readsHere = number < table.size() && table[number].kind == 'n' && table[number].offset >= 0 &&
                                   static_cast<std::uint64_t>(table[number].offset) == scanned.objectPosition;
            if (readsHere) continue;
            why = "the cross-reference data of revision " + std::to_string(revision) + " does not lead to it";
        }
        Entry entry;
        entry.documentTimestamp = formatOf(scanned.field.subFilter) == SignatureFormat::DocumentTimestamp;
        entry.unreached = "the signature dictionary (" + where + ") is not reached through the document's form: " + why +
                          "; what changed after it cannot be judged";
        entry.field = std::move(scanned.field);
        entry.firstSeen = revision;
        entry.order = static_cast<int>(entries_.size());
        byIdentity_.emplace(identityOf(entry.field), entries_.size());
        entries_.push_back(std::move(entry));
    }
}

// Ranges, covered revision and coverage of each entry; document order.
void DocumentVerifier::placeEntries() {
    const int last = static_cast<int>(spans_.size());
    const bool tail = unexplainedTail(*source_, spans_.back().end);
    if (tail && !entries_.empty())
        updates_[last + 1].push_back({ChangeKind::Other, {},
                                      std::to_string(source_->size() - spans_.back().end) +
                                          " bytes behind the last revision that no update explains",
                                      {}});
    for (Entry& entry : entries_) {
        entry.ranges = checkByteRanges(entry.field, *source_);
        entry.rangeProblems = entry.ranges.problems;
        entry.revision = entry.firstSeen;
        if (entry.ranges.problems.empty()) {
            if (const std::optional<int> covered = coveredRevision(spans_, entry.ranges.coveredEnd, *source_)) {
                entry.revision = *covered;
            } else {
                entry.rangeProblems.push_back("the signed ranges end at byte " + std::to_string(entry.ranges.coveredEnd) +
                                              ", which is not where a revision of the file ends");
            }
        }
        entry.coversWholeDocument = entry.ranges.problems.empty() &&
                                    ((entry.revision == last && !tail) || entry.ranges.coveredEnd == source_->size());
    }
    std::ranges::stable_sort(entries_, [](const Entry& a, const Entry& b) {
        return a.revision != b.revision ? a.revision < b.revision : a.firstSeen != b.firstSeen ? a.firstSeen < b.firstSeen : a.order < b.order;
    });
}

SignatureInput DocumentVerifier::inputOf(const Entry& entry) const {
    SignatureInput input;
    input.subFilter = entry.field.subFilter;
    input.contents = entry.field.contents;
    input.signedBytes = rangesOf(source_, entry.ranges.ranges);
    input.claimedTime = entry.field.claimedTime;
    input.byteRangeProblems = entry.rangeProblems;
    if (!entry.field.contentsIsString) input.byteRangeProblems.push_back("the signature has no /Contents string");
    for (const Entry& other : entries_)
        if (other.documentTimestamp && other.revision > entry.revision &&
            other.result.report.indication == Indication::Valid && other.result.report.timestampTime)
            input.proofsOfExistence.push_back(*other.result.report.timestampTime);
    return input;
}

bool DocumentVerifier::allowed(const Entry& entry, const DocumentChange& change, int revision) const {
    if (change.kind == ChangeKind::Other || change.kind == ChangeKind::Pages) return false;
    // The certification governs every change after it (12.8.2.2).
    for (const Entry& other : entries_) {
        if (other.field.docMdpPermissions && other.revision <= entry.revision &&
            !allowedBy(*other.field.docMdpPermissions, change.kind))
            return false;
    }
    if ((change.kind == ChangeKind::FormFill || change.kind == ChangeKind::Signature) && !change.field.empty()) {
        for (const Entry& other : entries_)
            if (other.field.lock && other.revision <= entry.revision && other.revision < revision &&
                other.field.lock->locks(change.field))
                return false;
    }
    return true;
}

// The changes after the entry's revision with the verdict of its rules,
// one line per revision, kind and verdict; a change not allowed spoils a
// signature that is otherwise valid, pages added or removed fail it.
void DocumentVerifier::judgeChanges(Entry& entry) const {
    SignatureReport& report = entry.result.report;
    std::vector<std::string> disallowed;
    bool pages = false;
    for (const auto& [updateRevision, changes] : updates_) {
        const int revision = updateRevision;  // a binding cannot be captured below
        if (revision <= entry.revision) continue;
        for (const DocumentChange& change : changes) {
            const bool ok = allowed(entry, change, revision);
            if (!ok) disallowed.push_back("revision " + std::to_string(revision) + ": " + change.description);
            pages = pages || change.kind == ChangeKind::Pages;
            if (!change.warning.empty())
                report.warnings.push_back("revision " + std::to_string(revision) + ": " + change.warning);
            const auto same = std::ranges::find_if(report.changesAfter, [&](const ChangeAfter& seen) {
                return seen.revision == revision && seen.kind == change.kind && seen.allowed == ok;
            });
            if (same == report.changesAfter.end())
                report.changesAfter.push_back({revision, change.kind, ok, change.description});
            else if (same->description.find(change.description) == std::string::npos)
                same->description += "; " + change.description;
        }
    }
    if (disallowed.empty()) return;
    std::string line = "the document was changed after signing in a way the signature does not allow (";
    for (std::size_t i = 0; i < disallowed.size(); ++i) line += (i > 0 ? "; " : "") + disallowed[i];
    report.problems.push_back(line + ")");
    if (pages && report.indication != Indication::Invalid) {
        report.indication = Indication::Invalid;
        report.subIndication = SubIndication::FormatFailure;
    } else if (report.indication == Indication::Valid) {
        report.indication = Indication::Indeterminate;
        report.subIndication = SubIndication::SigConstraintsFailure;
    }
}

// Document timestamps first, newest first: each valid one proves that the
// revisions before it existed at its time.
void DocumentVerifier::validateAll() {
    ValidationSession session(anchors_, documentSecurityStore(*newest_), settings_);
    std::vector<Entry*> order;
    for (Entry& entry : entries_) order.push_back(&entry);
    std::ranges::stable_sort(order, [](const Entry* a, const Entry* b) {
        if (a->documentTimestamp != b->documentTimestamp) return a->documentTimestamp;
        return a->documentTimestamp && a->revision > b->revision;
    });
    for (Entry* entry : order) entry->result = session.validate(inputOf(*entry));

    for (Entry& entry : entries_) {
        SignatureValidation& result = entry.result;
        SignatureReport& report = result.report;
        report.field = entry.fieldNames.empty() ? std::string() : entry.fieldNames.front();
        report.fields = entry.fieldNames;
        report.revision = entry.revision;
        report.coversWholeDocument = entry.coversWholeDocument;
        report.signedLength = entry.revision >= 1 ? spans_[static_cast<std::size_t>(entry.revision - 1)].end : 0;
        report.reason = entry.field.reason;
        report.location = entry.field.location;
        report.signerName = entry.field.signerName;
        report.certification = entry.field.docMdpPermissions;
        // The level counts intact document timestamps, trusted or not.
        for (const Entry& other : entries_) {
            if (!other.documentTimestamp || other.revision <= entry.revision || !other.result.report.integrity) continue;
            result.levelFacts.laterDocumentTimestamp = true;
            if (const auto store = storeAt_.find(other.firstSeen);
                store != storeAt_.end() && holdsValidationData(result, store->second))
                result.levelFacts.documentTimestampOverDss = true;
        }
        report.level = report.kind == EntryKind::Signature ? levelOf(result.levelFacts) : Level::None;
        if (!entry.unreached.empty()) {
            report.problems.push_back(entry.unreached);
            if (report.indication == Indication::Valid) {
                report.indication = Indication::Indeterminate;
                report.subIndication = SubIndication::SigConstraintsFailure;
            }
        }
    }
}

void DocumentVerifier::findPages() {
    std::set<int> pages;
    std::set<int> widgets;
    const auto visible = [](const Entry& entry) {
        const auto& rect = entry.field.rect;
        return rect && (*rect)[2] != (*rect)[0] && (*rect)[3] != (*rect)[1];
    };
    for (const Entry& entry : entries_) {
        if (!visible(entry)) continue;
        if (entry.field.pageObject != 0) pages.insert(entry.field.pageObject);
        if (entry.field.widgetObject != 0) widgets.insert(entry.field.widgetObject);
    }
    const std::map<int, PagePlace> found = pageNumbers(*newest_, pages, widgets);
    for (Entry& entry : entries_) {
        if (!visible(entry)) continue;
        auto page = found.find(entry.field.pageObject);
        if (page == found.end()) page = found.find(entry.field.widgetObject);
        if (page == found.end()) continue;
        entry.result.report.page = page->second.number;
        entry.result.report.rect = entry.field.rect;
        entry.result.report.pageRotation = inheritedRotation(*newest_, page->second.object);
        entry.result.report.pageBox = visibleBox(*newest_, page->second.object);
    }
}

void DocumentVerifier::run(FileReport& report) {
    if (!openNewest(report)) return;
    completeRevisions();
    report.revisions = static_cast<int>(spans_.size());
    if (spans_.size() > kMostRevisions) {
        report.problem = "the document has " + std::to_string(spans_.size()) + " revisions, more than the " +
                         std::to_string(kMostRevisions) + " this program compares";
        return;
    }
    report.readable = true;
    readRevisions();
    findUnreachedSignatures();
    placeEntries();
    validateAll();
    // Judged after all are validated: a document timestamp's own verdict
    // must not depend on changes made after it.
    for (Entry& entry : entries_) judgeChanges(entry);
    findPages();
    for (Entry& entry : entries_) report.signatures.push_back(std::move(entry.result.report));
}

}  // namespace

FileReport verifyDocument(std::shared_ptr<const DocumentSource> source, const std::string& name,
                          const TrustedCertStore& anchors, const ValidationSettings& settings) {
    FileReport report;
    report.file = name;
    try {
        DocumentVerifier(std::move(source), anchors, settings).run(report);
    } catch (const std::exception& error) {
        report = FileReport{};
        report.file = name;
        report.problem = std::string("the verification stopped: ") + error.what();
    }
    return report;
}

FileReport verifyFile(const std::string& path, const TrustedCertStore& anchors, const ValidationSettings& settings) {
    int error = 0;
    std::unique_ptr<FileSource> file = FileSource::open(path, &error);
    if (!file) {
        FileReport report;
        report.file = path;
        report.problem = std::string("the file cannot be opened: ") + std::strerror(error);
        return report;
    }
    return verifyDocument(std::move(file), path, anchors, settings);
}

}  // namespace Norvik::veloris::verify
