// What the reporting commands print with --json: one JSON document on
// standard output, written as the report is made, so that a script reads the
// same facts the text shows. Strings are UTF-8 (names come from the volume as
// UTF-16 and are converted before they get here); numbers are exact integers.
#pragma once

#include <ostream>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/types.h"

class JsonWriter {
public:
    explicit JsonWriter(std::ostream& out) : out_(out) {}
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;
    // Ends the document with a newline; every object and array must be closed.
    ~JsonWriter();

    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // The name of the next member of the object being written.
    JsonWriter& Key(std::string_view name);

    void String(std::string_view text);
    void Integer(ULONGLONG value);
    // A ratio or a time; JSON has no NaN or infinity, so those are null.
    void Real(double value);
    void Bool(bool value);
    void Null();

    // Key and value in one call, for the common flat members.
    template <typename Value>
    void Member(std::string_view name, const Value& value) {
        Key(name);
        if constexpr (std::is_same_v<Value, bool>) {
            Bool(value);
        } else if constexpr (std::is_integral_v<Value>) {
            Integer(static_cast<ULONGLONG>(value));
        } else if constexpr (std::is_floating_point_v<Value>) {
            Real(static_cast<double>(value));
        } else {
            String(value);
        }
    }

private:
    // Writes the comma before a value or key when its container already holds one.
    void BeforeValue();
    void Open(char bracket, bool isObject);
    void WriteQuoted(std::string_view text);
    void Close(char bracket, bool isObject);

    struct Level {
        bool isObject;
        bool empty = true;
    };
    std::ostream& out_;
    std::vector<Level> levels_;
    bool afterKey_ = false;
};
