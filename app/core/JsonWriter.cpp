/*
 * Builds JSON text by appending to one string, with commas placed automatically. Each value or key
 * first passes through BeforeValue, which consults a stack holding one flag per open bracket and a
 * flag saying that a key has just been written. Calls must therefore follow the document's order,
 * with Key directly before its value, and Take ends the document and hands over the text.
 */
#include "core/JsonWriter.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace orv {

namespace {

void AppendEscaped(std::string& out, std::string_view text) {
    static const char* hex = "0123456789abcdef";
    out.push_back('"');
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (c < 0x20) {
                        out += "\\u00";
                        out.push_back(hex[c >> 4]);
                        out.push_back(hex[c & 15]);
                    } else {
                        out.push_back(static_cast<char>(c));
                    }
            }
            ++i;
            continue;
        }
        // A multi-byte sequence is copied only when it is well-formed UTF-8: no overlong form,
        // no surrogate, nothing above U+10FFFF.
        std::size_t len = 0;
        std::uint32_t min = 0;
        std::uint32_t cp = 0;
        // Stray continuation bytes and the leads C0, C1 and F5 to FF match no branch, so len stays
        // 0 and the byte is rejected. For E2 82 AC, cp starts at 2 and grows to 0x82, then 0x20AC,
        // which is above min 0x800 and accepted.
        if (c >= 0xC2 && c <= 0xDF) len = 2, min = 0x80, cp = c & 0x1Fu;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, min = 0x800, cp = c & 0x0Fu;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, min = 0x10000, cp = c & 0x07u;
        bool ok = len != 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (s[i + k] & 0x3Fu);
        }
        ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (ok) {
            out.append(text.data() + i, len);
            i += len;
        } else {
            // Writes U+FFFD and moves on by one byte only, so a valid character right after a bad
            // byte is kept. A text cut off after E2 82 yields two of them.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    out.push_back('"');
}

}  // namespace

std::string JsonQuoted(std::string_view text) {
    std::string out;
    AppendEscaped(out, text);
    return out;
}

void JsonWriter::BeforeValue() {
    // The value after a key takes no comma, because Key has already placed the one for the pair.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    // At the top level the stack is empty and no comma is written.
    if (!hasItem_.empty()) {
        if (hasItem_.back()) out_.push_back(',');
        hasItem_.back() = true;
    }
}

JsonWriter& JsonWriter::Open(char bracket) {
    // Must run before the push, so that the comma is decided by the enclosing level and not by the
    // new, empty one.
    BeforeValue();
    out_.push_back(bracket);
    hasItem_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::Close(char bracket) {
    // Skips BeforeValue, since no comma may precede a closing bracket.
    out_.push_back(bracket);
    if (!hasItem_.empty()) hasItem_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::BeginObject() { return Open('{'); }
JsonWriter& JsonWriter::EndObject() { return Close('}'); }
JsonWriter& JsonWriter::BeginArray() { return Open('['); }
JsonWriter& JsonWriter::EndArray() { return Close(']'); }

JsonWriter& JsonWriter::Key(std::string_view name) {
    BeforeValue();
    AppendEscaped(out_, name);
    out_.push_back(':');
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
    BeforeValue();
    AppendEscaped(out_, text);
    return *this;
}

JsonWriter& JsonWriter::Number(double value) {
    // JSON has no NaN or infinity. Null calls BeforeValue itself, so this test comes first to
    // avoid a second comma.
    if (!std::isfinite(value)) return Null();
    BeforeValue();
    char buffer[32];
    // Gives the shortest text that reads back as the same double, whatever the locale; it needs at
    // most 24 characters, so the buffer suffices.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, r.ptr);
    return *this;
}

JsonWriter& JsonWriter::Integer(long long value) {
    BeforeValue();
    out_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
    BeforeValue();
    out_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null() {
    BeforeValue();
    out_ += "null";
    return *this;
}

JsonWriter& JsonWriter::RawNumber(std::string_view text) {
    BeforeValue();
    // Copied unchecked and unquoted, so the caller must pass a valid JSON number.
    out_.append(text);
    return *this;
}

std::string JsonWriter::Take() {
    std::string text = std::move(out_);
    // A moved-from string has unspecified content; clearing it and the state readies the writer
    // for another document.
    out_.clear();
    hasItem_.clear();
    afterKey_ = false;
    return text;
}

}  // namespace orv
