/*
 * Parses veloris-sign's arguments into a CliOptions record or a UsageError message. A table of
 * OptionEntry rows drives parseCommandLine: each row has a long name, an optional short letter,
 * and either a flag accessor for a switch or a setter that checks and stores a value and returns
 * its complaint. Arguments are matched by name, with values taken after '=' or the letter, or from
 * the next argument; all other arguments are collected as documents. checkCombination then refuses
 * option sets that parse but conflict, and the first problem found ends parsing.
 */
#include "cli/CliOptions.h"

#include "longterm/LongTermExtension.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <string_view>
#include <utility>

namespace Norvik::veloris::cli {

namespace {

// Whole text as a number in the C locale; nothing for "12abc", "" or overflow.
std::optional<int> wholeInt(std::string_view text) {
    int value = 0;
    // std::from_chars ignores the locale and never throws. Requiring end to reach the end of the
    // text turns "12abc" into no value, and "99999999999" sets result_out_of_range. Leading spaces
    // and '+' are not accepted.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<double> wholeDouble(std::string_view text) {
    double value = 0;
    // from_chars accepts "inf" and "nan", so the isfinite test is what rejects them.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Wants exactly four numbers: each of the first three must be followed by a comma and the fourth
// must not, so "1,2,3" and "1,2,3,4,5" both fail. Every value lies in 0..100 with left < right and
// bottom < top: "10,10,40,20" passes and "40,10,10,20" fails.
std::optional<PercentRect> percentRect(std::string_view text) {
    PercentRect rect{};
    for (std::size_t i = 0; i < rect.size(); ++i) {
        const std::size_t comma = text.find(',');
        const bool last = i + 1 == rect.size();
        if (last != (comma == std::string_view::npos)) return std::nullopt;
        // For the fourth number comma is npos, so substr takes the whole rest of the text.
        const std::optional<double> value = wholeDouble(text.substr(0, comma));
        if (!value || *value < 0 || *value > 100) return std::nullopt;
        rect[i] = *value;
        // On the last number there is no comma to skip, so the prefix is only removed between
        // numbers.
        if (!last) text.remove_prefix(comma + 1);
    }
    if (rect[0] >= rect[2] || rect[1] >= rect[3]) return std::nullopt;
    return rect;
}

// "1.2.840.113549": digits in at least two arcs separated by single dots.
bool isDottedOid(std::string_view text) {
    // "1.2" passes, while "12", ".1", "1." and "1..2" fail.
    if (text.empty() || text.front() == '.' || text.back() == '.' || text.find("..") != std::string_view::npos ||
        text.find('.') == std::string_view::npos)
        return false;
    return text.find_first_not_of("0123456789.") == std::string_view::npos;
}

using ValueSetter = std::function<std::optional<std::string>(CliOptions&, const std::string&)>;

// Each row sets exactly one of flag and setValue; parseCommandLine treats a row with flag as a
// switch and calls setValue otherwise.
struct OptionEntry {
    std::string_view longName;
    char shortName = 0;           // 0: none
    // A plain function pointer from a captureless lambda, returning the address of the switch's
    // bool in the record being filled.
    bool* (*flag)(CliOptions&);   // set for switches
    // Returns a message when the value is rejected, and nothing when it was stored.
    ValueSetter setValue;         // set for options with a value
};

// Built once on first use, and C++ makes that static initialization thread-safe. Lookups scan the
// rows in order.
const std::vector<OptionEntry>& optionEntries() {
    static const std::vector<OptionEntry> entries = {
        {"output", 'o', nullptr, [](CliOptions& o, const std::string& v) -> std::optional<std::string> {
             o.output = v;
             return std::nullopt;
         }},
        {"output-dir", 0, nullptr, [](CliOptions& o, const std::string& v) -> std::optional<std::string> {
             if (v.empty()) return "--output-dir wants a folder";
             o.outputDir = v;
             return std::nullopt;
         }},
        {"force", 0, [](CliOptions& o) { return &o.force; }, {}},
        {"advanced", 0, [](CliOptions& o) { return &o.advanced; }, {}},
        {"reason", 'r', nullptr, [](CliOptions& o, const std::string& v) -> std::optional<std::string> {
             o.reason = v;
             return std::nullopt;
         }},
        {"location", 'l', nullptr, [](CliOptions& o, const std::string& v) -> std::optional<std::string> {
             o.location = v;
             return std::nullopt;
         }},
        {"seal", 0, nullptr, [](CliOptions& o, const std::string& v) -> std::optional<std::string> {
             o.seal = v;
             return std::nullopt;
         }},
        {"page", 0, nullptr, [](CliOptions& o, const std::string& v) -> std::optional<std::string> {
             const std::optional<int> page = wholeInt(v);
             // Accepts 1, 2, ... and -1; 0 and anything below -1 are rejected.
             if (!page || *page == 0 || *page < -1) return "--page wants a page number from 1, or -1 for the last page";
             o.page = *page;
             return std::nullopt;
         }},
        {"rect", 0, nullptr, [](CliOptions& o, const std::string& v) -> std::optional<std::string> {
             // Stored before the check, so a bad text leaves rect empty, and the returned error
             // ends parsing anyway.
             o.rect = percentRect(v);
             if (!o.rect) return "--rect wants L,B,R,T in percent (0 to 100) with L < R and B < T";
             return std::nullopt;
         }},
        {"convert", 0, [](CliOptions& o) { return &o.convert; }, {}},
        {"dpi", 0, nullptr, [](CliOptions& o, const std::string& v) -> std::optional<std::string> {
             const std::optional<int> dpi = wholeInt(v);
             // An accepted dpi becomes a set optional, which checkCombination then ties to
             // --convert.
             if (!dpi || *dpi < 10 || *dpi > 2400) return "--dpi wants a resolution from 10 to 2400";
             o.dpi = *dpi;
             return std::nullopt;
         }},
        {"module", 0, nullptr, [](CliOptions& o, const std::string& v) -> std::optional<std::string> {
             if (v.empty()) return "--module wants the path of a PKCS#11 module";
             o.module = v;
             return std::nullopt;
         }},
        {"slot", 0, nullptr, [](CliOptions& o, const std::string& v) -> std::optional<std::string> {
             const std::optional<int> slot = wholeInt(v);
             if (!slot || *slot < 0) return "--slot wants an index from 0 (see --list)";
             o.slot = *slot;
             return std::nullopt;
         }},
        {"ca-file", 0, nullptr, [](CliOptions& o, const std::string& v) -> std::optional<std::string> {
             o.caFile = v;
             return std::nullopt;
         }},
        {"pin-file", 0, nullptr, [](CliOptions& o, const std::string& v) -> std::optional<std::string> {
             o.pinFile = v;
             return std::nullopt;
         }},
        {"tsa", 0, nullptr, [](CliOptions& o, const std::string& v) -> std::optional<std::string> {
             // Only the scheme is checked; the rest of the address is not parsed.
             if (!v.starts_with("http://") && !v.starts_with("https://"))
                 return "--tsa wants the http:// or https:// address of a timestamp server";
             o.tsaUrl = v;
             return std::nullopt;
         }},
        {"tsa-policy", 0, nullptr, [](CliOptions& o, const std::string& v) -> std::optional<std::string> {
             if (!isDottedOid(v)) return "--tsa-policy wants an object identifier such as 1.2.3.4";
             o.tsaPolicy = v;
             return std::nullopt;
         }},
        {"tsa-user", 0, nullptr, [](CliOptions& o, const std::string& v) -> std::optional<std::string> {
             // HTTP basic authentication joins user and password with ':', so a colon in the name
             // would shift the split.
             if (v.empty() || v.find(':') != std::string::npos) return "--tsa-user wants a user name without ':'";
             o.tsaUser = v;
             return std::nullopt;
         }},
        {"tsa-password-file", 0, nullptr, [](CliOptions& o, const std::string& v) -> std::optional<std::string> {
             o.tsaPasswordFile = v;
             return std::nullopt;
         }},
        {"field", 0, nullptr, [](CliOptions& o, const std::string& v) -> std::optional<std::string> {
             if (v.empty()) return "--field wants the name of a signature field (see --list-fields)";
             o.field = v;
             return std::nullopt;
         }},
        {"list-fields", 0, [](CliOptions& o) { return &o.listFields; }, {}},
        {"level", 0, nullptr, [](CliOptions& o, const std::string& v) -> std::optional<std::string> {
             // Only names that levelNamed accepts are stored, and the text itself is kept, not a
             // parsed level.
             if (!longterm::levelNamed(v)) return "--level wants B-B, B-T, B-LT or B-LTA";
             o.level = v;
             return std::nullopt;
         }},
        {"extend", 0, nullptr, [](CliOptions& o, const std::string& v) -> std::optional<std::string> {
             if (!longterm::levelNamed(v) || v == "B-B") return "--extend wants B-T, B-LT or B-LTA";
             o.extend = v;
             return std::nullopt;
         }},
        {"list", 0, [](CliOptions& o) { return &o.list; }, {}},
        {"help", 'h', [](CliOptions& o) { return &o.help; }, {}},
        {"version", 0, [](CliOptions& o) { return &o.version; }, {}},
    };
    return entries;
}

// Exact match only, so a prefix such as "--forc" is an unknown option.
const OptionEntry* findLong(std::string_view name) {
    for (const OptionEntry& entry : optionEntries())
        if (entry.longName == name) return &entry;
    return nullptr;
}

const OptionEntry* findShort(char name) {
    for (const OptionEntry& entry : optionEntries())
        if (entry.shortName != 0 && entry.shortName == name) return &entry;
    return nullptr;
}

// Combinations that parse but cannot mean anything.
std::optional<std::string> checkCombination(const CliOptions& options, bool pageGiven) {
    // --help and --version skip every check, so "--help --list x.pdf" still prints the help.
    if (options.help || options.version) return std::nullopt;
    if (options.list && options.listFields) return "give either --list or --list-fields";
    // --list and --list-fields return early, so none of the rules below apply to them.
    if (options.list) {
        if (!options.inputs.empty()) return "--list takes no document";
        return std::nullopt;
    }
    if (options.listFields) {
        if (options.inputs.size() != 1) return "--list-fields takes one document";
        return std::nullopt;
    }
    if (options.inputs.empty()) return "no document given";
    if (options.field && (options.rect || pageGiven))
        return "--field puts the seal into the field: --page and --rect cannot be given with it";
    if (options.field && options.convert)
        return "--convert would remove the document's form fields: it cannot be given with --field";
    if (options.extend) {
        // Needs an explicit -o with exactly one input, since with several inputs -o has already
        // been moved into outputDir.
        if (options.inputs.size() != 1 || !options.output) return "--extend takes one signed document and -o OUT";
        if (options.level) return "give either --level (signing) or --extend (a signed document)";
        if (options.seal || options.convert || pageGiven || options.pinFile)
            return "--extend adds no signature: --seal, --page, --convert and --pin-file do not apply";
        if (options.field) return "--extend adds no signature: --field does not apply";
    }
    if (options.output && options.outputDir) return "give either -o or --output-dir";
    if (!options.seal && (options.rect || pageGiven)) return "--page and --rect place a seal: give --seal as well";
    // dpi has no default in the record, so its presence means --dpi was given.
    if (options.dpi && !options.convert) return "--dpi sets the resolution of --convert: give --convert as well";
    if (options.tsaPasswordFile && !options.tsaUser) return "--tsa-password-file belongs to --tsa-user";
    return std::nullopt;
}

}  // namespace

std::variant<CliOptions, UsageError> parseCommandLine(const std::vector<std::string>& arguments) {
    CliOptions options;
    // Tracked separately because page defaults to 1, so the record alone cannot tell an explicit
    // --page 1 from no --page.
    bool pageGiven = false;
    std::vector<std::string> positional;
    // Set by "--"; every later argument is a document even when it starts with '-'.
    bool optionsEnded = false;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" is shorter than two characters and so counts as a document, as does anything
        // not starting with '-'.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }

        const OptionEntry* entry = nullptr;
        std::optional<std::string> attached;  // "--name=value" or "-xvalue"
        std::string shown;
        if (argument[1] == '-') {
            // The name ends at the first '=': "--output=a=b" gives the name "output" and the value
            // "a=b". "--force=" gives an empty attached value, which a switch rejects.
            const std::size_t equals = argument.find('=');
            const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            entry = findLong(name);
            shown = "--" + name;
            if (equals != std::string::npos) attached = argument.substr(equals + 1);
        } else {
            // A short option takes the rest of the argument as its value: "-oout.pdf" sets output
            // to "out.pdf", while "-hx" fails because -h takes no value, so letters cannot be
            // bundled.
            entry = findShort(argument[1]);
            shown = argument.substr(0, 2);
            if (argument.size() > 2) attached = argument.substr(2);
        }
        // shown holds only the name, so the message never repeats an attached value.
        if (!entry) return UsageError{"unknown option " + shown};

        // A switch refuses any attached value; repeating a switch just sets it again.
        if (entry->flag) {
            if (attached) return UsageError{shown + " takes no value"};
            *entry->flag(options) = true;
            continue;
        }
        std::string value;
        if (attached) {
            value = *attached;
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken whatever it looks like, so "-r --force" sets the reason
            // to "--force".
            value = arguments[++i];
        } else {
            return UsageError{shown + " needs a value"};
        }
        // Setters assign, so a repeated option keeps its last value.
        if (std::optional<std::string> problem = entry->setValue(options, value)) return UsageError{*problem};
        // Set only after the setter accepted the value.
        if (entry->longName == "page") pageGiven = true;
    }

    // The leftover arguments become the inputs. With more than one, std::exchange below moves -o
    // into outputDir and empties output, so "-o signed a.pdf b.pdf" writes both into the folder
    // signed.
    options.inputs = std::move(positional);
    // With several documents -o names the folder of the signed files.
    if (options.inputs.size() > 1 && options.output) options.outputDir = std::exchange(options.output, std::nullopt);
    // Checked only after the inputs are known, since several rules depend on their count.
    if (std::optional<std::string> problem = checkCombination(options, pageGiven)) return UsageError{*problem};
    return options;
}

std::string usageText() {
    return "Usage: veloris-sign [options] INPUT.pdf...\n"
           "       veloris-sign --extend B-T|B-LT|B-LTA [--tsa URL] [--ca-file PATH] -o OUT INPUT.pdf\n"
           "       veloris-sign --list [--advanced] [--module PATH]\n"
           "       veloris-sign --list-fields INPUT.pdf\n"
           "Signs PDF documents with the key on a smart card (PAdES, ETSI.CAdES.detached).\n"
           "Several documents are signed in one run with one PIN entry.\n"
           "\n"
           "  -o, --output PATH   signed file (default: INPUT without its extension + \"-signed.pdf\");\n"
           "                      with several documents the folder of the signed files\n"
           "      --output-dir DIR  folder of the signed files, named as by default (created when missing)\n"
           "      --force         replace an existing output file\n"
           "      --advanced      advanced signature with the RSA key (default: qualified, ECDSA)\n"
           "  -r, --reason TEXT   reason for signing\n"
           "  -l, --location TEXT place of signing\n"
           "      --seal PATH     visible signature with this seal (PNG, JPEG or XML seal template)\n"
           "      --page N        page of the seal, 1-based; -1 is the last page (default 1)\n"
           "      --rect L,B,R,T  seal rectangle in percent of the page from its lower-left corner\n"
           "                      (default: where the desktop program would place it)\n"
           "      --field NAME    sign into the document's empty signature field NAME (see\n"
           "                      --list-fields); a seal is fitted into the field's rectangle\n"
           "      --convert       convert the document to PDF/A before signing\n"
           "                      (refused for a signed or certified document)\n"
           "      --dpi N         image resolution of the conversion (default: the setting, 180)\n"
           "      --module PATH   PKCS#11 module of the card\n"
           "      --slot N        signer to use, as numbered by --list from 0 (default 0)\n"
           "      --ca-file PATH  trusted CA certificates (default: the per-user CAs.pem)\n"
           "      --pin-file PATH read the PIN from the first line of this file\n"
           "                      (otherwise it is asked on the terminal when the card needs one)\n"
           "      --tsa URL       add an RFC 3161 timestamp from this server (PAdES B-T;\n"
           "                      default: the setting TsaUrl, empty for none)\n"
           "      --tsa-policy OID  policy asked of the timestamp server\n"
           "      --tsa-user NAME user name at the timestamp server (HTTP basic authentication)\n"
           "      --tsa-password-file PATH  its password, the first line of this file\n"
           "                      (otherwise the environment variable VELORIS_TSA_PASSWORD)\n"
           "      --level LEVEL   PAdES level: B-B, B-T (a signature timestamp), B-LT (and the\n"
           "                      validation data: chains, OCSP answers, CRLs), B-LTA (and a\n"
           "                      document timestamp over them); default B-T with a timestamp\n"
           "                      server, else B-B\n"
           "      --extend LEVEL  bring the signed INPUT to B-T, B-LT or B-LTA without the card\n"
           "                      (-o OUT required); on a B-LTA document B-LTA renews it\n"
           "      --list          list the signers on the card and exit\n"
           "      --list-fields   list the document's signature fields and exit: name, page,\n"
           "                      rectangle in points (left bottom right top), signed or empty,\n"
           "                      separated by tabs\n"
           "  -h, --help          show this text\n"
           "      --version       show the version\n"
           "\n"
           "Exit status: 0 signed, 1 usage error, 2 document could not be prepared,\n"
           "3 card, PIN or timestamp failure (for B-LT and B-LTA also: no revocation data,\n"
           "a revoked certificate), 4 output could not be written. With several documents:\n"
           "0 when every one was signed, else the highest status of the run.\n"
           "\n"
           "Environment: VELORIS_PKCS11_MODULE the card's module when --module is not given\n"
           "(else the setting Token/Module, libvelorisp11.so; when that is not installed,\n"
           "p11-kit's proxy module, which reaches every module registered on the system);\n"
           "VELORIS_TSA_PASSWORD the timestamp server's password; VELORIS_LOG_STDERR=1 every\n"
           "log line on standard error as well. More in veloris-sign(1).\n";
}

}  // namespace Norvik::veloris::cli
