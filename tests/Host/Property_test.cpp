/*
 * Exercises a tree node that has a name, a value of varying type and an ordered list of named
 * children. SetChild and Add build the tree, operator[] and GetChildren read it, and ToJson and
 * ToString print it recursively. Getters convert between numeric types only when the result fits,
 * and otherwise throw Exception.
 */
#include "Host/Property.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "Host/Exception.h"

namespace Quillo::Core {
namespace {

// Collects the child names in stored order, duplicates included, so a test can compare order and
// count in one step.
std::vector<std::string> Keys(const Property& node) {
    std::vector<std::string> keys;
    for (const Property::Child& child : node.GetChildren()) {
        keys.push_back(child.first);
    }
    return keys;
}

TEST(PropertyTest, SetChildKeepsOrderAndReplacesInPlace) {
    Property node("root");
    node.SetChild("b", 1);
    node.SetChild("a", std::string("text"));
    node.SetChild("c", 2.5);
    // Setting "b" again overwrites the first entry where it stands, so the order stays b, a, c,
    // and the value may change its integer type.
    node.SetChild("b", int64_t{7});
    EXPECT_EQ(Keys(node), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(node["b"].GetInt64(), 7);
    EXPECT_EQ(node["a"].GetString(), "text");
    EXPECT_TRUE(node.ChildExists("c"));
    EXPECT_FALSE(node.ChildExists("d"));
}

// Unlike SetChild, Add takes the key from the child's own name and does not look for an existing
// one. The copy in the list keeps its value, statistics time and children, while lookup by name
// still finds the earlier entry.
TEST(PropertyTest, AddAppendsUnderTheChildsNameEvenWhenTaken) {
    Property node("root");
    node.SetChild("Stat", 1);
    Property stat = MakeStatistics("Stat", 1500, 42);
    stat.SetChild(PerformanceTimer::CODEC, "hevc");
    node.Add(stat);
    ASSERT_EQ(Keys(node), (std::vector<std::string>{"Stat", "Stat"}));
    const Property& added = node.GetChildren()[1].second;
    EXPECT_EQ(added.GetUInt64(), 42u);
    EXPECT_EQ(added.GetStatisticsTime(), 1500);
    EXPECT_EQ(added[PerformanceTimer::CODEC].GetString(), "hevc");
    EXPECT_EQ(node["Stat"].GetInt(), 1);  // the first of the name
}

TEST(PropertyTest, MissingChildNamesTheKey) {
    Property node("root");
    try {
        static_cast<void>(node["HeifGridWidth"]);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "No property child: HeifGridWidth");
    }
    // The const overload of operator[] must throw as well, since it cannot create the child.
    const Property& constNode = node;
    EXPECT_THROW(static_cast<void>(constNode["x"]), Exception);
}

TEST(PropertyTest, NumericConversions) {
    Property node;
    // Conversion to an integer truncates toward zero, so -2.9 becomes -2 and not -3.
    node.SetValue(-2.9);
    EXPECT_EQ(node.GetInt64(), -2);
    // 2 to the power of 40 fits 64 bits but not an int, so only the narrower getter throws.
    node.SetValue(uint64_t{1} << 40);
    EXPECT_EQ(node.GetInt64(), int64_t{1} << 40);
    EXPECT_THROW(node.GetInt(), Exception);
    node.SetValue(-1);
    EXPECT_THROW(node.GetUInt64(), Exception);
    EXPECT_DOUBLE_EQ(node.GetDouble(), -1.0);
    node.SetValue(std::numeric_limits<uint64_t>::max());
    EXPECT_THROW(node.GetInt64(), Exception);
    node.SetValue(1e30);
    EXPECT_THROW(node.GetInt64(), Exception);
    // NaN fails every range comparison, so a check written only as "too small or too large" would
    // let it through to an undefined cast.
    node.SetValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_THROW(node.GetInt64(), Exception);
    // Text is not parsed as a number, even when it consists of digits, and a number is not turned
    // into text either.
    node.SetValue(std::string("12"));
    EXPECT_THROW(node.GetInt64(), Exception);
    EXPECT_THROW(Property().GetDouble(), Exception);
    node.SetValue(12);
    EXPECT_THROW(node.GetString(), Exception);
}

// A node with children becomes an object with its own value under "value", while a childless one
// is written as the bare value, like 3 here. Keys are escaped as well as strings, and control
// characters without a short form use four hex digits.
TEST(PropertyTest, JsonEscapesStringsAndNestsChildren) {
    Property node("root");
    node.SetChild("quote\"key", std::string("a\\b\n\t\x01"));
    node.SetChild("n", 3);
    Property child("child");
    child.SetChild("x", 1.5);
    node.SetChild("sub", child);
    EXPECT_EQ(node.ToJson(),
              "{\"value\":\"root\",\"quote\\\"key\":\"a\\\\b\\n\\t\\u0001\",\"n\":3,"
              "\"sub\":{\"value\":\"child\",\"x\":1.5}}");
    EXPECT_EQ(Property().ToJson(), "null");
}

// A line shows the key under which the parent holds the node, then its value, so the child appears
// as "sub: child". A node built from a string alone uses it as both name and value, hence "root:
// root".
TEST(PropertyTest, ToStringIndentsChildren) {
    Property node("root");
    Property child("child");
    child.SetChild("x", 1);
    node.SetChild("sub", child);
    EXPECT_EQ(node.ToString(), "root: root\n  sub: child\n    x: 1\n");
}

}  // namespace
}  // namespace Quillo::Core
