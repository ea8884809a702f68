// The terminal's layout of a reply: only whitespace between tokens changes, and text that is
// not one well-formed JSON value is left to be shown as received.
#include "json_indent.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using lumo::cli::indentJson;

namespace {

struct Case {
    const char* what;
    std::string in;
    std::optional<std::string> out;  // empty: not well-formed, shown as received
};

// A literal with NULs in it, all of it.
template <size_t N>
std::string bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

TEST(JsonIndent, LaysOutValuesAndKeepsEveryOtherByte) {
    const Case cases[] = {
        {"nesting", R"({"a":{"b":[1,2]},"c":"d"})",
         "{\n  \"a\": {\n    \"b\": [\n      1,\n      2\n    ]\n  },\n  \"c\": \"d\"\n}"},
        {"the device's own whitespace replaced", " {\r\n\t\"a\" :  1 ,\"b\":[ true ,null ] }\n",
         "{\n  \"a\": 1,\n  \"b\": [\n    true,\n    null\n  ]\n}"},
        {"brackets, commas, colons and escaped quotes inside strings",
         R"({"k{[":"a,b:c]}\"x\\","\"":"\u00e9\/"})",
         "{\n  \"k{[\": \"a,b:c]}\\\"x\\\\\",\n  \"\\\"\": \"\\u00e9\\/\"\n}"},
        {"duplicate members in their order", R"({"b":1,"a":2,"b":3})",
         "{\n  \"b\": 1,\n  \"a\": 2,\n  \"b\": 3\n}"},
        {"numbers as written", "[-0.10e+03,1E5,0,-0,12.50,1e-7]",
         "[\n  -0.10e+03,\n  1E5,\n  0,\n  -0,\n  12.50,\n  1e-7\n]"},
        {"8-bit bytes and DEL kept", bytes("{\"n\":\"Caf\xe9\x7f\"}"),
         bytes("{\n  \"n\": \"Caf\xe9\x7f\"\n}")},
        {"empty containers on one line", R"({"o":{ },"a":[],"x":[{}]})",
         "{\n  \"o\": {},\n  \"a\": [],\n  \"x\": [\n    {}\n  ]\n}"},
        {"empty at the top", " [ ] ", "[]"},
        {"a scalar alone", "\"text\"", "\"text\""},

        {"empty", "", std::nullopt},
        {"whitespace only", " \n", std::nullopt},
        {"unbalanced: open", R"({"a":[1,2})", std::nullopt},
        {"unbalanced: close", R"({"a":1}})", std::nullopt},
        {"mismatched brackets", R"([1,2})", std::nullopt},
        {"unterminated string", R"({"a":"b)", std::nullopt},
        {"escape at the end", "[\"a\\", std::nullopt},
        {"unknown escape", R"(["\x41"])", std::nullopt},
        {"short unicode escape", R"(["\u00e"])", std::nullopt},
        {"raw line end in a string", "[\"a\nb\"]", std::nullopt},
        {"NUL in a string", bytes("[\"a\0\"]"), std::nullopt},
        {"trailing garbage", "{\"result\":1} x", std::nullopt},
        {"two documents", "{}{}", std::nullopt},
        {"trailing NUL", bytes("{}\0"), std::nullopt},
        {"trailing comma", "[1,]", std::nullopt},
        {"missing comma", R"({"a":1 "b":2})", std::nullopt},
        {"key without value", R"({"a"})", std::nullopt},
        {"key that is no string", "{1:2}", std::nullopt},
        {"leading zero", "[01]", std::nullopt},
        {"bare minus", "[-]", std::nullopt},
        {"dot without digits", "[1.]", std::nullopt},
        {"exponent without digits", "[1e+]", std::nullopt},
        {"literal run on", "[truex]", std::nullopt},
        {"misspelt literal", "[nul]", std::nullopt},
        {"8-bit byte outside a string", bytes("[1,\xe9]"), std::nullopt},
        {"the simulator's garbage", bytes("\x01\xfe<garbage>\x00\x7f{\"result\":"), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(indentJson(c.in), c.out) << c.what;
}

// Deep nesting is a loop, not a recursion: no stack to run out of; and the indentation stops
// growing, so the shown text stays within a fixed multiple of the reply.
TEST(JsonIndent, DeepNestingNeitherCrashesNorGrowsWithoutBound) {
    constexpr size_t kDepth = 100000;
    const std::string deep = std::string(kDepth, '[') + std::string(kDepth, ']');
    const std::optional<std::string> shown = indentJson(deep);
    ASSERT_TRUE(shown.has_value());
    std::string kept;
    for (const char c : *shown)
        if (c != ' ' && c != '\n') kept += c;
    EXPECT_EQ(kept, deep);
    EXPECT_LT(shown->size(), deep.size() * 100);
    EXPECT_FALSE(indentJson(std::string(kDepth, '[') + std::string(kDepth - 1, ']')));
}

}  // namespace
