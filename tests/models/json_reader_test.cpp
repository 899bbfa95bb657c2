/*
 * Runs texts through parse_json and parse_json_kept and compares the outcome with a known answer:
 * a tree, or a fault's exact wording, line and column. Fault tables flatten the outcome to one
 * string, so a changed description or a position off by one byte shows up as a plain text
 * difference. The tree tests first assert that parsing succeeded, since the accessors they then
 * dereference return null for another type. Two further tests go beyond fixed tables: a sweep over
 * short and random texts that checks only what holds for any fault, and a run over vectors loaded
 * from a file. The tests share helpers but no mutable state, so they can run in any order.
 */
#include "models/json_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/json_vector_file.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace pellwick::models {
namespace {

// Folds both outcomes into one string, so a table needs a single comparison per row. An input that
// is wrongly accepted yields "(no fault)", which cannot equal a fault's text because that ends in
// a line and column.
std::string fault_text(std::string_view text) {
    const auto value = parse_json(text);
    return value ? "(no fault)" : to_text(value.error());
}

// Owns its strings because several inputs are joined at run time from repeated pieces. An input
// given as a plain literal ends at its first zero byte, so a text holding one needs an explicit
// length.
struct FaultCase {
    std::string input;
    std::string fault;
};

// The reader itself does not trim: positions count from the first byte given.
TEST(JsonReader, NamesEveryFaultAndTheByteWhereItWasFound) {
    const FaultCase cases[] = {
        {.input = "", .fault = "EOF while parsing a value at line 1 column 0"},
        {.input = "  \n ", .fault = "EOF while parsing a value at line 2 column 1"},
        {.input = "[1,\n", .fault = "EOF while parsing a value at line 2 column 0"},
        {.input = "{\"k\":", .fault = "EOF while parsing a value at line 1 column 5"},
        {.input = "fals", .fault = "EOF while parsing a value at line 1 column 4"},
        {.input = "-", .fault = "EOF while parsing a value at line 1 column 1"},
        {.input = "[\n  1", .fault = "EOF while parsing a list at line 2 column 3"},
        {.input = "[[[", .fault = "EOF while parsing a list at line 1 column 3"},
        {.input = "{\"k\"", .fault = "EOF while parsing an object at line 1 column 4"},
        {.input = "{\"k\":\n1", .fault = "EOF while parsing an object at line 2 column 1"},
        {.input = "\"\xC3\xA9\xC3\xA9", .fault = "EOF while parsing a string at line 1 column 5"},
        {.input = "\"\\uD800\\u", .fault = "EOF while parsing a string at line 1 column 9"},
        {.input = "\t\tx", .fault = "expected value at line 1 column 3"},
        {.input = "[1,\n\t\xC3\xA9]", .fault = "expected value at line 2 column 2"},
        {.input = "{\"a\":}", .fault = "expected value at line 1 column 6"},
        {.input = "[nul]", .fault = "expected ident at line 1 column 5"},
        {.input = "[\n tru\n]", .fault = "expected ident at line 3 column 0"},
        {.input = "{\n\"\xE2\x82\xAC\"\t1}", .fault = "expected `:` at line 2 column 7"},
        {.input = "{\r\n\"a\"}", .fault = "expected `:` at line 2 column 4"},
        {.input = "[\"\xF0\x9F\x98\x80\" 1]", .fault = "expected `,` or `]` at line 1 column 9"},
        {.input = "{\"a\":1\n\n\t\"b\":2}", .fault = "expected `,` or `}` at line 3 column 2"},
        {.input = "{,}", .fault = "key must be a string at line 1 column 2"},
        {.input = "{\"a\":1,\n\xC3\xA9:2}", .fault = "key must be a string at line 2 column 1"},
        {.input = "[1,\n\t]", .fault = "trailing comma at line 2 column 2"},
        {.input = "{\"a\":1,\t}", .fault = "trailing comma at line 1 column 9"},
        {.input = "[]\n\t\xC3\xA9", .fault = "trailing characters at line 2 column 2"},
        {.input = "1.5.5", .fault = "trailing characters at line 1 column 4"},
        {.input = "\"\\\xC3\xA9\"", .fault = "invalid escape at line 1 column 3"},
        {.input = "\"\xC3\xA9\\u00G0\"", .fault = "invalid escape at line 1 column 8"},
        {.input = "\"\\u123\"", .fault = "invalid escape at line 1 column 7"},
        {.input = "-x", .fault = "invalid number at line 1 column 2"},
        {.input = "[0.\n]", .fault = "invalid number at line 2 column 0"},
        {.input = "007", .fault = "invalid number at line 1 column 2"},
        {.input = "[1,\n2e400]", .fault = "number out of range at line 2 column 5"},
        {.input = "-1" + std::string(309, '0'),
         .fault = "number out of range at line 1 column 311"},
        // An exponent beyond 32 bits is out of range at the digit that
        // overflows, not at the end of the number.
        {.input = "1e99999999990", .fault = "number out of range at line 1 column 12"},
        {.input = "[\n\"\\uDC01\"]",
         .fault = "lone leading surrogate in hex escape at line 2 column 7"},
        {.input = "\"\\uD83D\\uD83D\"",
         .fault = "lone leading surrogate in hex escape at line 1 column 13"},
        {.input = "\"\\uDBFF\\t\"", .fault = "unexpected end of hex escape at line 1 column 9"},
        {.input = "\"\\uDBFF\xC3\xA9\"",
         .fault = "unexpected end of hex escape at line 1 column 8"},
        {.input = "\"\t\"",
         .fault = "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
                  "column 2"},
        {.input = "[\"\xC3\xA9\x1F\"]",
         .fault = "control character (\\u0000-\\u001F) found while parsing a string "
                  "at line 1 column 5"},
        {.input = std::string(127, '[') + "{",
         .fault = "recursion limit exceeded at line 1 column 128"},
        {.input = "{\"a\":\n" + std::string(127, '['),
         .fault = "recursion limit exceeded at line 2 column 127"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the trace names
    // the input that failed.
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(fault_text(c.input), c.fault);
    }
}

// After "\u", fewer than four bytes left before the end is the string ending
// too early, whatever those bytes are; with four or more, the first that is
// no hex digit is the fault.
TEST(JsonReader, ShortHexEscapeAtTheEndIsTheStringEndingTooEarly) {
    const FaultCase cases[] = {
        {.input = R"("\uZZZ)", .fault = "EOF while parsing a string at line 1 column 6"},
        {.input = R"("\u12")", .fault = "EOF while parsing a string at line 1 column 6"},
        {.input = R"("abc\u")", .fault = "EOF while parsing a string at line 1 column 7"},
        {.input = R"("\uD83D\u")", .fault = "EOF while parsing a string at line 1 column 10"},
        // One, two and three bytes left, hex digits or not.
        {.input = R"("\u1)", .fault = "EOF while parsing a string at line 1 column 4"},
        {.input = R"("\u\)", .fault = "EOF while parsing a string at line 1 column 4"},
        {.input = R"("\uAB)", .fault = "EOF while parsing a string at line 1 column 5"},
        {.input = R"(["\u"])", .fault = "EOF while parsing a string at line 1 column 6"},
        {.input = "\"\\u\n\n\n", .fault = "EOF while parsing a string at line 4 column 0"},
        // Four bytes left: the digits are looked at one by one.
        {.input = R"("\uZZZZ")", .fault = "invalid escape at line 1 column 4"},
        {.input = R"("\u12"])", .fault = "invalid escape at line 1 column 6"},
        {.input = R"("\u123")", .fault = "invalid escape at line 1 column 7"},
        {.input = "\"\\u\n\n\n\n", .fault = "invalid escape at line 2 column 0"},
        // The second half of a surrogate pair.
        {.input = R"("\uD800\uDC)", .fault = "EOF while parsing a string at line 1 column 11"},
        {.input = R"("\uD800\uDCZ)", .fault = "EOF while parsing a string at line 1 column 12"},
        {.input = R"("\uD800\uDCZ")", .fault = "invalid escape at line 1 column 12"},
        // In an object's key.
        {.input = R"({"\u12)", .fault = "EOF while parsing a string at line 1 column 6"},
        {.input = R"({"a\u1":)", .fault = "EOF while parsing a string at line 1 column 8"},
        {.input = R"({"a\u1":1})", .fault = "invalid escape at line 1 column 7"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(fault_text(c.input), c.fault);
    }
}

// One text holds all six kinds of value, so a kind stored as the wrong alternative of the variant
// is noticed here.
TEST(JsonReader, BuildsTheValueTree) {
    // The leading space and the trailing "\r\n" check that white space around the value is
    // accepted.
    const auto value = parse_json(
        " {\"list\":[1,-2.5e1,true,false,null,\"x\",[],{}],\"empty\":{},\"s\":\"\"}\r\n");
    ASSERT_TRUE(value) << to_text(value.error());
    ASSERT_NE(value->as_object(), nullptr);
    EXPECT_EQ(value->as_object()->size(), 3u);

    const JsonValue* list = value->member("list");
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->as_array(), nullptr);
    const JsonValue::Array& items = *list->as_array();
    // Has to stop the test on a mismatch, because the lines below index elements 0 to 7 unchecked.
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(*items[0].as_number(), 1.0);
    // -2.5e1 is -2.5 times 10, and -25 has an exact double, so plain equality is enough.
    EXPECT_EQ(*items[1].as_number(), -25.0);
    EXPECT_EQ(*items[2].as_bool(), true);
    EXPECT_EQ(*items[3].as_bool(), false);
    EXPECT_TRUE(items[4].is_null());
    EXPECT_EQ(*items[5].as_string(), "x");
    // An empty array and an empty object must stay different kinds: as_array and as_object each
    // return null for the other.
    EXPECT_TRUE(items[6].as_array()->empty());
    EXPECT_TRUE(items[7].as_object()->empty());

    EXPECT_TRUE(value->member("empty")->as_object()->empty());
    EXPECT_EQ(*value->member("s")->as_string(), "");
    // A name that is absent gives a null pointer, unlike a member whose value is JSON null, which
    // gives a pointer to a JsonNull value.
    EXPECT_EQ(value->member("missing"), nullptr);
    EXPECT_EQ(items[0].member("list"), nullptr);  // not an object
}

// The first "k" is a number and the last an object, so the later value has to replace the earlier
// one whole, type included.
TEST(JsonReader, ObjectKeepsTheLastValueOfARepeatedName) {
    const auto value = parse_json(R"({"k":1,"j":true,"k":{"k":2,"k":3,"i":0},"a":null})");
    ASSERT_TRUE(value) << to_text(value.error());
    // Four members are written and three remain: "a", "j" and one "k".
    EXPECT_EQ(value->as_object()->size(), 3u);
    const JsonValue* k = value->member("k");
    ASSERT_NE(k, nullptr);
    ASSERT_NE(k->as_object(), nullptr);
    // Repeats are settled within one object: the inner "k" goes from 2 to 3 and does not touch the
    // outer "k" that holds it.
    EXPECT_EQ(k->as_object()->size(), 2u);
    EXPECT_EQ(*k->member("k")->as_number(), 3.0);
    EXPECT_EQ(*k->member("i")->as_number(), 0.0);
    EXPECT_EQ(*value->member("j")->as_bool(), true);
    EXPECT_TRUE(value->member("a")->is_null());
}

TEST(JsonReader, DecodesEveryEscape) {
    const struct {
        std::string input;
        std::string text;
    } cases[] = {
        {.input = R"("\"\\\/\b\f\n\r\t")", .text = "\"\\/\b\f\n\r\t"},
        {.input = R"("\u0041\u00e9\u20AC\uFFFF")", .text = "A\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBF"},
        {.input = R"("\uD83D\uDE00\ud800\udc00\uDBFF\uDFFF")",
         .text = "\xF0\x9F\x98\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {.input = R"("a\u0000b")", .text = std::string("a\0b", 3)},
        // Bytes outside ASCII and DEL pass through unchanged.
        {.input = "\"\x7F\xC3\xA9\xEF\xBF\xBD\"", .text = "\x7F\xC3\xA9\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto value = parse_json(c.input);
        ASSERT_TRUE(value) << to_text(value.error());
        ASSERT_NE(value->as_string(), nullptr);
        EXPECT_EQ(*value->as_string(), c.text);
    }
}

TEST(JsonReader, ReadsNumbersIncludingHugeIntegersAndUnderflow) {
    // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer holds, so it has to
    // be read as a double. Digits and exponent must be combined before the range is judged: 400
    // zeros after the point, then "1e401", is 10^-401 * 10^401 = 1. A zero mantissa stays zero
    // under any exponent, even one too long for 32 bits, and leading zeros in an exponent do not
    // count towards its size.
    const struct {
        std::string input;
        double number;
    } cases[] = {
        {.input = "0", .number = 0.0},
        {.input = "-0", .number = -0.0},
        {.input = "-1.5E+2", .number = -150.0},
        {.input = "2e-3", .number = 0.002},
        {.input = "18446744073709551616", .number = 18446744073709551616.0},
        {.input = "-9223372036854775809", .number = -9223372036854775808.0},
        {.input = "123456789012345678901234567890", .number = 1.2345678901234568e29},
        {.input = "1.7976931348623157e308", .number = 1.7976931348623157e308},
        {.input = "1" + std::string(308, '0'), .number = 1e308},
        {.input = "4.9e-324", .number = 4.9e-324},
        {.input = "1e-400", .number = 0.0},
        {.input = "-1e-400", .number = -0.0},
        {.input = "0e400", .number = 0.0},
        {.input = "0.0e99999999999999999999", .number = 0.0},
        {.input = "1e-99999999999999999999", .number = 0.0},
        {.input = "1e0000000000000000000002", .number = 100.0},
        {.input = "0." + std::string(400, '0') + "1e401", .number = 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto value = parse_json(c.input);
        ASSERT_TRUE(value) << to_text(value.error());
        ASSERT_NE(value->as_number(), nullptr);
        EXPECT_EQ(*value->as_number(), c.number);
        // -0.0 equals 0.0 under ==, so only the sign bit shows that "-0" and the underflowing
        // "-1e-400" keep their minus.
        EXPECT_EQ(std::signbit(*value->as_number()), std::signbit(c.number));
    }
}

// Pins the accepted side of the limit: 127 levels pass, for arrays and objects alike, where level
// 128 is refused.
TEST(JsonReader, NestsUpTo127Levels) {
    const std::string arrays = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(parse_json(arrays));
    std::string objects;
    for (int i = 0; i < 127; ++i)
        objects += "{\"a\":";
    objects += "1" + std::string(127, '}');
    EXPECT_TRUE(parse_json(objects));
    // Siblings do not add depth.
    std::string siblings = std::string(126, '[');
    // The 126 open arrays put each "[]" at level 127. If closing one did not give its level back,
    // the second would already count as level 128 and be refused.
    for (int i = 0; i < 300; ++i)
        siblings += "[],";
    siblings += "[]" + std::string(126, ']');
    EXPECT_TRUE(parse_json(siblings));
}

// Sizes of 10 MiB bring out limits or slow paths that short texts would not reach.
TEST(JsonReader, ReadsLargeInputs) {
    const std::size_t ten_mib = 10u << 20;
    const std::string text = "\"" + std::string(ten_mib, 'x') + "\"";
    const auto string = parse_json(text);
    ASSERT_TRUE(string);
    EXPECT_EQ(string->as_string()->size(), ten_mib);

    std::string array = "[";
    // Leaves a comma after the last object, which the final "0" needs in order not to be a
    // trailing comma. An object with its comma takes 23 bytes, so the array gets about 455,900 of
    // them, well above the count checked below.
    while (array.size() < ten_mib)
        array += "{\"k\":[1.5,\"v\\n\",null]},";
    array += "0]";
    const auto value = parse_json(array);
    ASSERT_TRUE(value) << to_text(value.error());
    EXPECT_GT(value->as_array()->size(), 100000u);

    // The column is that of the last digit: the number is read to its end before it is found too
    // large.
    const auto digits = parse_json("1" + std::string(ten_mib, '0'));
    ASSERT_FALSE(digits);
    EXPECT_EQ(to_text(digits.error()),
              "number out of range at line 1 column " + std::to_string(ten_mib + 1));
}

TEST(JsonReader, RefusesDeepNestingWithoutExhaustingTheStack) {
    const std::string open(1'000'000, '[');
    EXPECT_EQ(fault_text(open), "recursion limit exceeded at line 1 column 128");
    // Closing the brackets properly changes nothing, since the fault is found at the 128th "[",
    // long before the first "]".
    EXPECT_EQ(fault_text(open + std::string(1'000'000, ']')),
              "recursion limit exceeded at line 1 column 128");
    std::string objects;
    for (int i = 0; i < 200'000; ++i)
        objects += "{\"a\":";
    // A level takes the five bytes {"a": so 127 levels fill 635 bytes and the refused 128th "{" is
    // byte 636.
    EXPECT_EQ(fault_text(objects), "recursion limit exceeded at line 1 column 636");
}

// Whatever the bytes, the answer is a value or a fault that points into the text.
TEST(JsonReader, AnswersAnyBytesWithAValueOrAFaultInsideTheText) {
    // A fault worded in a way not listed here fails the sweep, so a new or reworded description
    // has to be entered here too.
    const std::set<std::string> descriptions = {
        "EOF while parsing a value",
        "EOF while parsing a list",
        "EOF while parsing an object",
        "EOF while parsing a string",
        "expected value",
        "expected ident",
        "expected `:`",
        "expected `,` or `]`",
        "expected `,` or `}`",
        "key must be a string",
        "trailing comma",
        "trailing characters",
        "invalid escape",
        "invalid number",
        "number out of range",
        "lone leading surrogate in hex escape",
        "unexpected end of hex escape",
        "control character (\\u0000-\\u001F) found while parsing a string",
        "recursion limit exceeded",
    };
    // Returns nothing, as the ASSERT inside requires; when that one fails it leaves only this
    // lambda, and the sweep goes on with the next text.
    const auto check = [&descriptions](const std::string& text) {
        const auto value = parse_json(text);
        if (value) return;
        const JsonFault& fault = value.error();
        EXPECT_TRUE(descriptions.contains(fault.description)) << fault.description;
        // Line and column name one byte of the text (none only when it is empty).
        std::size_t line_start = 0;
        // Steps past one newline per line before the fault. Running out of newlines means that the
        // fault names a line the text does not have.
        for (std::size_t line = 1; line < fault.line; ++line) {
            line_start = text.find('\n', line_start);
            ASSERT_NE(line_start, std::string::npos) << text;
            ++line_start;
        }
        // The column includes the faulty byte, so this is the offset just past it and may equal
        // the size of the text, but not exceed it.
        const std::size_t end = line_start + fault.column;
        EXPECT_LE(end, text.size()) << text;
        // A newline within the counted bytes would mean that the column runs on into the next
        // line.
        EXPECT_EQ(text.substr(line_start, fault.column).find('\n'), std::string::npos) << text;
        // Column 0 is still allowed on a later line: there the offset is just past the newline,
        // which is the byte being named.
        EXPECT_TRUE(text.empty() || end >= 1u) << text;
    };
    // Covers all 256 texts of one byte and all 65,536 of two, zero bytes and broken UTF-8
    // included.
    for (int a = 0; a < 256; ++a) {
        check(std::string(1, static_cast<char>(a)));
        for (int b = 0; b < 256; ++b)
            check(std::string{static_cast<char>(a), static_cast<char>(b)});
    }
    // Mostly characters that JSON gives a meaning, so that random texts get further into the
    // grammar than evenly drawn bytes would. The two bytes of \xC3\xA9 are drawn separately and so
    // also turn up alone or in the wrong order.
    const std::string alphabet = "[]{}\",:-+.0123456789eEtrufalsn \n\t\\u\x01\xC3\xA9xDdBb";
    // The fixed seed makes a failing text come up again on the next run with the same standard
    // library.
    std::mt19937 random(12345);
    // Both bounds are inclusive, hence the -1; without it the pick could index one past the last
    // character.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(1, 24);
    for (int i = 0; i < 50'000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n)
            text += alphabet[pick(random)];
        check(text);
    }
}

// The curated answers: each input decoded with U+FFFD replacement and
// trimmed of Unicode white space, as the policy reads the settings reader's
// reply; "ok true" is an object whose "notification_allowed" is true.
TEST(JsonReader, ReaderVectors) {
    const auto vectors = testing::load_json_vectors("reader.jsonl");
    // Without this, an empty list of vectors would let the loop, and so the test, pass without
    // checking anything.
    ASSERT_FALSE(vectors.empty());
    for (const auto& v : vectors) {
        SCOPED_TRACE("reader.jsonl line " + std::to_string(v.line) + ": " + v.why);
        const std::string decoded = utf8::decode_lossy(v.input);
        // Expected positions refer to the decoded and trimmed text, not the raw input: an
        // ill-formed byte replaced by U+FFFD takes up three bytes here and moves later columns
        // along.
        const auto value = parse_json(unicode::trim(decoded));
        if (!value) {
            EXPECT_EQ("err " + to_text(value.error()), v.expect);
            continue;
        }
        const JsonValue* member = value->member("notification_allowed");
        // Only a JSON true counts. A reply that is no object, a missing member, and a value such
        // as 1 or "true" all end in a null pointer and so in "ok false".
        const bool* flag = member != nullptr ? member->as_bool() : nullptr;
        EXPECT_EQ(flag != nullptr && *flag ? "ok true" : "ok false", v.expect);
    }
}

// Keeps only "k" of the top-level object, and everything deeper in it.
bool keep_k(std::size_t level, std::string_view name) {
    // Saying yes below the top level does not bring back members inside a dropped "x": that value
    // is left out whole, whatever is in it.
    return level > 1 || name == "k";
}

TEST(JsonReader, KeptReadKeepsRepeatedNamesInOrder) {
    const auto value =
        parse_json_kept(R"({"x":1,"k":{"b":2,"a":1,"b":3},"y":[],"k":null})", keep_k);
    ASSERT_TRUE(value) << to_text(value.error());
    const JsonValue::Object& top = *value->as_object();
    // Both members named "k" survive, the object and the null, while "x" and "y" are gone.
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].name, "k");
    EXPECT_EQ(top[1].name, "k");
    EXPECT_TRUE(value->member("k")->is_null());  // the last of the name
    // Reaches the first "k" by index, since member("k") would return the last one, which is null.
    const JsonValue::Object& inner = *top[0].value.as_object();
    ASSERT_EQ(inner.size(), 3u);
    // Members are ordered by name, and equal names keep the order of the text: b=2, a=1, b=3
    // becomes a=1, b=2, b=3.
    EXPECT_EQ(inner[0].name, "a");
    EXPECT_EQ(*inner[1].value.as_number(), 2.0);
    EXPECT_EQ(*inner[2].value.as_number(), 3.0);
    EXPECT_EQ(*top[0].value.member("b")->as_number(), 3.0);
}

// A value the reader drops nests to any depth, with numbers of any size and
// surrogate halves unpaired, but its syntax counts; the names and the values
// kept have every check.
TEST(JsonReader, KeptReadChecksWhatItDropsForItsSyntaxOnly) {
    // A million levels, against the 127 a kept value may have, so a depth limit applied to dropped
    // values would show.
    const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
    const FaultCase cases[] = {
        {.input = R"({"x":)" + deep + "}", .fault = "(no fault)"},
        {.input = R"({"x":"\uD800x","y":1e99999999999,"z":{"\uDC00":[)" + deep + "]}}",
         .fault = "(no fault)"},
        {.input = R"({"x":)" + std::string(1'000'000, '[') + "1}",
         .fault = "expected `,` or `]` at line 1 column 1000007"},
        {.input = R"({"x":[1,],"k":1})", .fault = "trailing comma at line 1 column 9"},
        {.input = R"({"x":{"a" 1}})", .fault = "expected `:` at line 1 column 11"},
        {.input = R"({"x":"\u12"})", .fault = "invalid escape at line 1 column 11"},
        {.input = R"({"x":"\uD800\u12G4"})", .fault = "invalid escape at line 1 column 17"},
        {.input = R"({"x":01})", .fault = "invalid number at line 1 column 7"},
        {.input = R"({"x":tru})", .fault = "expected ident at line 1 column 9"},
        {.input = "{\"x\":\"a\tb\"}",
         .fault = "control character (\\u0000-\\u001F) found while parsing a string "
                  "at line 1 column 8"},
        {.input = R"({"\uDC00":1})",
         .fault = "lone leading surrogate in hex escape at line 1 column 8"},
        {.input = R"({"k":1e400})", .fault = "number out of range at line 1 column 10"},
        {.input = R"({"k":["\uD800"]})",
         .fault = "unexpected end of hex escape at line 1 column 14"},
        {.input = R"({"k":)" + std::string(127, '['),
         .fault = "recursion limit exceeded at line 1 column 132"},
    };
    for (const FaultCase& c : cases) {
        // Cut to 40 bytes because some inputs run to two million, which would swamp the report of
        // a failure.
        SCOPED_TRACE(c.input.substr(0, 40));
        const auto kept = parse_json_kept(c.input, keep_k);
        // Spelled out rather than left to fault_text, which calls parse_json and would apply the
        // full checks to the dropped values as well.
        EXPECT_EQ(kept ? "(no fault)" : to_text(kept.error()), c.fault);
    }
}

}  // namespace
}  // namespace pellwick::models
