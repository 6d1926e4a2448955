#pragma once
// A writer of one JSON value in compact form, for the replies of the advisory link. Strings are
// escaped as JSON requires and always come out as valid UTF-8: a byte sequence that is not UTF-8
// (a file name from another system, say) becomes U+FFFD, so that no reader rejects the reply.
// Numbers that JSON cannot hold (NaN, infinities) are written as null.
#include <string>
#include <string_view>
#include <vector>

namespace orv {

class JsonWriter {
public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    // The name of the next member of the object being written.
    JsonWriter& Key(std::string_view name);
    JsonWriter& String(std::string_view text);
    // The shortest text that reads back as exactly `value`.
    JsonWriter& Number(double value);
    JsonWriter& Integer(long long value);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();
    // A number already formatted by the caller (a count as the data file writes it); it must be
    // a JSON number.
    JsonWriter& RawNumber(std::string_view text);

    // A member: Key(name) and its value.
    JsonWriter& Member(std::string_view name, std::string_view text) { return Key(name).String(text); }
    JsonWriter& Member(std::string_view name, const char* text) { return Key(name).String(text); }
    JsonWriter& Member(std::string_view name, double value) { return Key(name).Number(value); }
    JsonWriter& Member(std::string_view name, int value) { return Key(name).Integer(value); }
    JsonWriter& Member(std::string_view name, bool value) { return Key(name).Bool(value); }

    const std::string& Text() const { return out_; }
    // The text written so far; the writer starts anew.
    std::string Take();

private:
    void BeforeValue();
    // An object or array begun or ended; the bracket is written as given.
    JsonWriter& Open(char bracket);
    JsonWriter& Close(char bracket);

    std::string out_;
    // Per open object or array: whether it has a member or element yet.
    std::vector<bool> hasItem_;
    bool afterKey_ = false;
};

// `text` as a JSON string, quotes included.
std::string JsonQuoted(std::string_view text);

}  // namespace orv
