// The --json documents of the reporting commands: commas between members
// and elements at every depth, and strings escaped so that any file name a
// volume can hold reads back as itself. The commands' own documents are read
// back with Python's json module in command_test.py.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "cli/json_output.h"

namespace {

TEST(JsonWriterTest, NestsObjectsAndArraysWithCommasOnlyBetween) {
    std::ostringstream out;
    {
        JsonWriter json(out);
        json.BeginObject();
        json.Member("files", 3u);
        json.Member("packed", true);
        json.Key("list").BeginArray();
        json.BeginObject();
        json.Member("name", "a");
        json.EndObject();
        json.BeginArray();
        json.EndArray();
        json.Integer(7);
        json.EndArray();
        json.Key("empty").BeginObject();
        json.EndObject();
        json.Member("ratio", 0.375);
        json.Key("none").Null();
        json.EndObject();
    }
    EXPECT_EQ(out.str(),
              "{\"files\":3,\"packed\":true,\"list\":[{\"name\":\"a\"},[],7],\"empty\":{},\"ratio\":0.375,"
              "\"none\":null}\n");
}

TEST(JsonWriterTest, EscapesWhatJsonForbidsAndKeepsUtf8) {
    const struct {
        std::string text;
        std::string written;
    } cases[] = {
        {"plain.txt", "\"plain.txt\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"line\nfeed\ttab\rreturn", "\"line\\nfeed\\ttab\\rreturn\""},
        {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
        {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        {
            JsonWriter json(out);
            json.String(c.text);
        }
        EXPECT_EQ(out.str(), c.written + "\n") << c.text;
    }
}

TEST(JsonWriterTest, ARatioOfNothingIsNull) {
    std::ostringstream out;
    {
        JsonWriter json(out);
        json.Real(std::nan(""));
    }
    EXPECT_EQ(out.str(), "null\n");
}

}  // namespace
