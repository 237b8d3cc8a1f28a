#pragma once
// A small writer of JSON text (RFC 8259), indented by two spaces, keys in
// the order they are written. Strings are escaped: quote, backslash and the
// control characters below U+0020; bytes that are not well-formed UTF-8
// (names in certificates may be anything) become U+FFFD, so the output is
// always valid UTF-8 and valid JSON.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Norvik::veloris::verify {

class JsonWriter {
public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The key of the next value inside an object.
    void key(std::string_view name);
    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }
    void value(bool flag);
    void value(long long number);
    void null();
    // key(name), then value(v): one member of an object.
    template <typename T>
    void member(std::string_view name, T&& v) {
        key(name);
        value(std::forward<T>(v));
    }

    // The text so far; complete when every object and array is closed.
    const std::string& text() const { return out_; }

private:
    void beforeValue();
    void newLine();
    void close(char bracket);

    std::string out_;
    std::vector<bool> empty_;  // per open object or array: nothing written in it yet
    bool afterKey_ = false;
};

// text as a JSON string literal, quotes included.
std::string jsonString(std::string_view text);

}  // namespace Norvik::veloris::verify
