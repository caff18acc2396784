/*
 * Writes JSON straight to the stream as calls arrive, with nothing buffered. A stack of levels
 * records, for each open container, whether it is an object and whether it already holds
 * something; that decides where commas go. `afterKey_` marks that the next value belongs to a key
 * just written. Callers must write Key before each object member and close containers in the order
 * opened; asserts check this in debug builds.
 */
#include "cli/json_output.h"

#include <cassert>
#include <cmath>
#include <cstdio>

JsonWriter::~JsonWriter() {
    assert(levels_.empty() && !afterKey_ && "every object and array is closed before the document ends");
    out_ << "\n";
}

// After a Key, no comma is written, because Key already placed one. At top level there is nothing
// to separate. In an array, every value but the first is preceded by a comma.
void JsonWriter::BeforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (levels_.empty()) {
        return;
    }
    assert(!levels_.back().isObject && "a member of an object is written with Key first");
    if (!levels_.back().empty) {
        out_ << ",";
    }
    levels_.back().empty = false;
}

void JsonWriter::Open(char bracket, bool isObject) {
    BeforeValue();
    out_ << bracket;
    levels_.push_back(Level{isObject});
}

void JsonWriter::Close(char bracket, bool isObject) {
    // The closing bracket must match the innermost open container, and no key may be left waiting
    // for its value.
    assert(!levels_.empty() && levels_.back().isObject == isObject && !afterKey_);
    levels_.pop_back();
    out_ << bracket;
}

void JsonWriter::BeginObject() { Open('{', true); }
void JsonWriter::EndObject() { Close('}', true); }
void JsonWriter::BeginArray() { Open('[', false); }
void JsonWriter::EndArray() { Close(']', false); }

JsonWriter& JsonWriter::Key(std::string_view name) {
    assert(!levels_.empty() && levels_.back().isObject && !afterKey_);
    // The comma for an object member is written here rather than by the value. For {"a":1,"b":2},
    // the second Key sees a non-empty level and writes the comma, and its value, seeing
    // `afterKey_`, writes none.
    if (!levels_.back().empty) {
        out_ << ",";
    }
    levels_.back().empty = false;
    WriteQuoted(name);
    out_ << ":";
    afterKey_ = true;
    return *this;
}

void JsonWriter::WriteQuoted(std::string_view text) {
    out_ << '"';
    for (const char c : text) {
        switch (c) {
            case '"': out_ << "\\\""; break;
            case '\\': out_ << "\\\\"; break;
            case '\n': out_ << "\\n"; break;
            case '\r': out_ << "\\r"; break;
            case '\t': out_ << "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    out_ << escaped;
                } else {
                    out_ << c;
                }
        }
    }
    out_ << '"';
}

void JsonWriter::String(std::string_view text) {
    BeforeValue();
    WriteQuoted(text);
}

void JsonWriter::Integer(ULONGLONG value) {
    BeforeValue();
    out_ << value;
}

void JsonWriter::Real(double value) {
    BeforeValue();
    if (!std::isfinite(value)) {
        out_ << "null";
        return;
    }
    char text[32];
    // Six significant digits: one third prints as 0.333333.
    std::snprintf(text, sizeof text, "%.6g", value);
    out_ << text;
}

void JsonWriter::Bool(bool value) {
    BeforeValue();
    out_ << (value ? "true" : "false");
}

void JsonWriter::Null() {
    BeforeValue();
    out_ << "null";
}
