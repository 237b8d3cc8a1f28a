#pragma once
// Status codes of the signing engine: 0 success, every failure negative.
// Callers outside the engine only tell negative from non-negative. Stream
// decoding may also hand up the negative result codes of zlib.

namespace Norvik::veloris {

inline constexpr int PDF_OK = 0;
inline constexpr int PDFMEMORY_ERROR = -1;
inline constexpr int PDFPARSE_ERROR = -3;
inline constexpr int PDFFORMAT_ERROR = -4;
inline constexpr int PDFUPDATEFULL_ERROR = -5;
inline constexpr int PDFOBJNUM_ERROR = -7;
inline constexpr int PDFENCRYPTED_ERROR = -10;
inline constexpr int PDFOFFSET_ERROR = -12;
inline constexpr int PDFHASH_ERROR = -13;
inline constexpr int PDFPAGE_ERROR = -15;
// The signature to embed is empty or longer than the /Contents placeholder.
inline constexpr int PDFSIGNATURESIZE_ERROR = -16;
// The seal of a visible signature cannot be drawn or encoded.
inline constexpr int PDFSEAL_ERROR = -17;
inline constexpr int PDFXREFSTREAM_ERROR = -24;
inline constexpr int PDFXREFINDEX_ERROR = -25;
inline constexpr int PDFPREDICTOR_ERROR = -26;
inline constexpr int PDFPNGPREDICTOR_ERROR = -27;
inline constexpr int PDFXREFDATA_ERROR = -30;
// The cross-reference data is damaged (a table without its subsection line,
// startxref without a number, offsets that miss their sections or objects).
// Readers repair such files by rebuilding the table; an incremental update
// could only point back to the damaged one, so the file is refused.
inline constexpr int PDFXREFDAMAGED_ERROR = -31;
// The document is certified with DocMDP permissions 1 (no changes allowed,
// ISO 32000-1, 12.8.2.2): any further signature breaks the certification.
inline constexpr int PDFCERTIFIED_ERROR = -32;
// The signature field asked for cannot take the signature: there is none
// of that name, it is no signature field, it is signed or locked already,
// or it requires what the signature cannot give (checkSignatureField says which).
inline constexpr int PDFFIELD_ERROR = -33;

}  // namespace Norvik::veloris
