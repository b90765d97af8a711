// Reading one member of a reply: what each reader gives for a member of
// every kind, a missing member and an object that is no object.

#include "protocol/json_members.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace nivar {
namespace {

// Holds every reader of a reply's members to one table: a row names a member of the sample and
// what each reader gives for it. The sample has a member of each JSON kind and is parsed once, on
// first use, then handed out as a constant reference. The later tests build their own small
// objects for what the table leaves out: values that are no object, integers past 64 signed bits,
// list elements and broken UTF-8.
const Json& Sample() {
  static const Json sample = Json::parse(R"({
    "text": "abc", "empty": "", "number": 7, "negative": -3, "one": 1, "two": 2,
    "wide": 4294967296, "float": 1.5, "numeric_text": " +42 ", "true": true,
    "false": false, "null": null, "array": [1, "x"], "object": {"a": 1}
  })");
  return sample;
}

constexpr std::nullopt_t no = std::nullopt;

TEST(JsonMembers, EachReaderOnEachKindOfMember) {
  struct Row {
    const char* key;
    std::optional<std::string> text;
    // Empty for a missing member, for null and for an empty text alike, so a caller cannot tell
    // these three apart by it.
    std::string shown;
    std::optional<std::int64_t> integer;
    std::optional<bool> boolean;
    // Numbers and numeric text both count here, blanks and sign included (" +42 " gives 42), but
    // 1.5 and true give nothing.
    std::optional<std::int64_t> loose_int;
    std::optional<int> loose_int_as_int;
    // Besides true and false the number 1 reads as true; 2 gives nothing, so not every non-zero
    // number counts.
    std::optional<bool> loose_bool;
  };
  const Row rows[] = {
      {"missing", no, "", no, no, no, no, no},
      {"text", "abc", "abc", no, no, no, no, no},
      {"empty", "", "", no, no, no, no, no},
      {"number", no, "7", 7, no, 7, 7, no},
      {"negative", no, "-3", -3, no, -3, -3, no},
      {"one", no, "1", 1, no, 1, 1, true},
      {"two", no, "2", 2, no, 2, 2, no},
      // Fits 64 bits but no int: ReadLooseIntAsInt gives nothing, not a part.
      {"wide", no, "4294967296", 4294967296LL, no, 4294967296LL, no, no},
      {"float", no, "1.5", no, no, no, no, no},
      {"numeric_text", " +42 ", " +42 ", no, no, 42, 42, no},
      {"true", no, "true", no, true, no, no, true},
      {"false", no, "false", no, false, no, no, false},
      {"null", no, "", no, no, no, no, no},
      {"array", no, R"([1,"x"])", no, no, no, no, no},
      {"object", no, R"({"a":1})", no, no, no, no, no},
  };
  const Json& obj = Sample();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    EXPECT_EQ(TextMember(obj, r.key), r.text);
    EXPECT_EQ(TextOrEmpty(obj, r.key), r.text.value_or(""));
    EXPECT_EQ(ShownText(obj, r.key), r.shown);
    EXPECT_EQ(IntMember(obj, r.key), r.integer);
    EXPECT_EQ(BoolMember(obj, r.key), r.boolean);
    EXPECT_EQ(ReadLooseInt(obj, r.key), r.loose_int);
    EXPECT_EQ(ReadLooseIntAsInt(obj, r.key), r.loose_int_as_int);
    EXPECT_EQ(ReadLooseBool(obj, r.key), r.loose_bool);
    // The object is constant, so indexing it by a missing key is not allowed; contains has to be
    // asked first for the "missing" row.
    EXPECT_EQ(MemberOrNull(obj, r.key), obj.contains(r.key) ? obj[r.key] : Json());
    EXPECT_EQ(ObjectMember(obj, r.key),
              std::string(r.key) == "object" ? obj["object"] : Json::object());
  }
}

TEST(JsonMembers, AnythingButAnObjectHasNoMembers) {
  for (const Json& not_object : {Json(), Json::array({1}), Json("text"), Json(5)}) {
    SCOPED_TRACE(not_object.dump());
    EXPECT_EQ(MemberOrNull(not_object, "a"), Json());
    EXPECT_EQ(ObjectMember(not_object, "a"), Json::object());
    EXPECT_EQ(TextMember(not_object, "a"), std::nullopt);
    EXPECT_EQ(TextOrEmpty(not_object, "a"), "");
    EXPECT_EQ(TextElementOrEmpty(not_object, "a", 0), "");
    EXPECT_EQ(ShownText(not_object, "a"), "");
    EXPECT_EQ(IntMember(not_object, "a"), std::nullopt);
    EXPECT_EQ(BoolMember(not_object, "a"), std::nullopt);
    EXPECT_EQ(ReadLooseInt(not_object, "a"), std::nullopt);
    EXPECT_EQ(ReadLooseBool(not_object, "a"), std::nullopt);
  }
}

TEST(JsonMembers, IntegerBeyondSixtyFourSignedBitsIsNone) {
  const Json obj = Json::parse(R"({"max": 9223372036854775807, "above": 9223372036854775808})");
  // The largest signed value, 2^63 - 1, still reads. One more gives nothing instead of wrapping to
  // a negative number, while ShownText keeps all its digits.
  EXPECT_EQ(IntMember(obj, "max"), INT64_MAX);
  EXPECT_EQ(IntMember(obj, "above"), std::nullopt);
  EXPECT_EQ(ShownText(obj, "above"), "9223372036854775808");
}

TEST(JsonMembers, TextElementOfAList) {
  const Json obj = Json::parse(R"({"dns": ["8.8.8.8", 5], "one": "8.8.4.4"})");
  EXPECT_EQ(TextElementOrEmpty(obj, "dns", 0), "8.8.8.8");
  EXPECT_EQ(TextElementOrEmpty(obj, "dns", 1), "");  // not text
  EXPECT_EQ(TextElementOrEmpty(obj, "dns", 2), "");  // beyond the list
  EXPECT_EQ(TextElementOrEmpty(obj, "one", 0), "");  // not a list
}

TEST(JsonMembers, ShownTextNeverThrowsOnTextThatIsNotUtf8) {
  Json obj;
  // The byte 0xFF cannot occur in UTF-8. Inside a list the value is written out as JSON, where the
  // byte becomes U+FFFD, the three bytes EF BF BD.
  obj["list"] = Json::array({std::string("a\xff")});
  EXPECT_EQ(ShownText(obj, "list"), "[\"a\xEF\xBF\xBD\"]");
  obj["text"] = std::string("a\xff");
  EXPECT_EQ(ShownText(obj, "text"), "a\xff");  // text is shown as it stands
}

}  // namespace
}  // namespace nivar
