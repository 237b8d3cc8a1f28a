/*
 * Checks a signature's /ByteRange against the file and builds the reader of the signed bytes.
 * checkByteRanges first rejects a missing, odd-length or negative array and returns at once;
 * otherwise it converts the pairs to unsigned ranges, locates /Contents by its opening "<", and
 * then collects every problem it finds instead of stopping at the first. rangesOf returns a
 * closure that checks each range against the source size again when it is called and hands the
 * bytes to the sink in pieces of at most kPiece.
 */
#include "verify/ByteRangeCheck.h"

#include <algorithm>

namespace Norvik::veloris::verify {

namespace {

// Pieces of 1 MiB bound the memory of one read however long a range is.
constexpr std::size_t kPiece = 1024 * 1024;

// [from, to) in words.
std::string bytesText(std::uint64_t from, std::uint64_t to) {
    // Turns a half-open span into inclusive words: from 10 to 20 reads "bytes 10 to 19".
    return "bytes " + std::to_string(from) + " to " + std::to_string(to - 1);
}

}  // namespace

ByteRanges checkByteRanges(const SignatureField& field, const DocumentSource& source) {
    ByteRanges out;
    if (!field.byteRange) {
        out.problems.push_back("the signature has no /ByteRange of integers");
        return out;
    }
    const std::vector<long long>& numbers = *field.byteRange;
    // A usable array holds one or more pairs, such as [0 100 300 50]; one number or three are
    // refused here.
    if (numbers.size() < 2 || numbers.size() % 2 != 0) {
        out.problems.push_back("/ByteRange holds " + std::to_string(numbers.size()) + " numbers, not pairs of offset and length");
        return out;
    }
    // Checked before the casts below, which would turn -1 into a huge offset.
    if (std::ranges::any_of(numbers, [](long long n) { return n < 0; })) {
        out.problems.push_back("/ByteRange holds a negative number");
        return out;
    }
    for (std::size_t i = 0; i < numbers.size(); i += 2)
        out.ranges.emplace_back(static_cast<std::uint64_t>(numbers[i]), static_cast<std::uint64_t>(numbers[i + 1]));

    // Where /Contents really lies: its token must begin with "<" there.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> contents;
    if (field.contentsPosition) {
        // The recorded position counts only when the file really has "<" there; otherwise contents
        // stays empty and the /Contents problem below is reported.
        const std::optional<std::string> first = source.read(*field.contentsPosition, 1);
        if (first && *first == "<")
            contents = std::make_pair(*field.contentsPosition, *field.contentsPosition + field.contentsTokenLength);
    }

    // Reported without returning, so the remaining checks still run.
    if (out.ranges.front().first != 0) out.problems.push_back("the signed ranges do not start at byte 0");
    std::vector<std::pair<std::uint64_t, std::uint64_t>> gaps;
    for (std::size_t i = 0; i < out.ranges.size(); ++i) {
        const auto [offset, length] = out.ranges[i];
        // offset plus length must fit in 64 bits, or end would wrap to a small number.
        if (length > UINT64_MAX - offset) {
            out.problems.push_back("a signed range runs past the largest offset");
            return out;
        }
        const std::uint64_t end = offset + length;
        // Only neighbours are compared, in array order: with [0 100 300 50] the first range ends
        // at 100, the next starts at 300, so the gap (100, 300) is recorded.
        if (i + 1 < out.ranges.size()) {
            const std::uint64_t next = out.ranges[i + 1].first;
            if (next < end)
                out.problems.push_back("the signed ranges overlap at " + bytesText(next, end));
            else if (next > end)
                gaps.emplace_back(end, next);
        }
        // The largest end rather than the last one, so an array out of order still reports how far
        // it reaches.
        out.coveredEnd = std::max(out.coveredEnd, end);
    }
    if (!contents) {
        out.problems.push_back(field.contentsIsString
                                   ? "the /Contents string cannot be located in the file (it lies in an object stream)"
                                   : "the signature has no /Contents string");
    } else {
        // /Contents must equal one gap exactly: at position 100 with a token length of 200, the
        // gap must be (100, 300).
        const bool contentsLeftOut = std::ranges::find(gaps, *contents) != gaps.end();
        if (!contentsLeftOut)
            out.problems.push_back("the signed ranges do not leave out exactly the /Contents string (" +
                                   bytesText(contents->first, contents->second) + ")");
        // Each other gap is unsigned data besides /Contents and is reported on its own.
        for (const auto& gap : gaps)
            if (gap != *contents)
                out.problems.push_back("the signed ranges leave out " + bytesText(gap.first, gap.second) +
                                       ", which is not the /Contents string");
    }
    if (out.coveredEnd > source.size())
        out.problems.push_back("the signed ranges reach byte " + std::to_string(out.coveredEnd) +
                               ", past the end of the file (" + std::to_string(source.size()) + " bytes)");
    return out;
}

SignedBytes rangesOf(std::shared_ptr<const DocumentSource> source,
                     std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges) {
    // The closure holds its own shared_ptr, so the source stays alive as long as the closure does.
    return [source = std::move(source), ranges = std::move(ranges)](const ByteSink& sink) {
        // A FileSource is read into one buffer reused for every piece; other sources return each
        // piece as a new string, and the buffer then stays empty.
        const auto* file = dynamic_cast<const FileSource*>(source.get());
        std::vector<std::uint8_t> buffer(file != nullptr ? kPiece : 0);
        for (const auto& [offset, length] : ranges) {
            // Written so neither side can overflow: the offset is compared first, then the length
            // against what remains after it.
            if (offset > source->size() || length > source->size() - offset) return false;
            for (std::uint64_t done = 0; done < length;) {
                const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, length - done));
                if (file != nullptr) {
                    const std::optional<std::size_t> got = file->readInto(offset + done, std::span(buffer.data(), want));
                    // A short read fails the whole call, though the pieces already passed to the
                    // sink have been seen by it.
                    if (!got || *got != want) return false;
                    sink(std::span<const std::uint8_t>(buffer.data(), want));
                } else {
                    const std::optional<std::string> piece = source->read(offset + done, want);
                    if (!piece || piece->size() != want) return false;
                    sink(std::span(reinterpret_cast<const std::uint8_t*>(piece->data()), piece->size()));
                }
                done += want;
            }
        }
        return true;
    };
}

}  // namespace Norvik::veloris::verify
