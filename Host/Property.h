// Property trees: the host's format tags and statistics.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Host/HostExport.h"

namespace Quillo::Core {

// A node with one value and ordered, named children. A node's value is empty, a string, an int,
// a 64-bit signed or unsigned integer, or a double. Keys are unique among a node's children:
// SetChild replaces the value of an existing child (keeping its place) and appends a new one
// otherwise; Add appends a whole subtree under the subtree's name, even if that name is taken.
class QUILLO_HOST_API Property {
public:
    using Value = std::variant<std::monostate, std::string, int, int64_t, uint64_t, double>;
    using Child = std::pair<std::string, Property>;

    Property() = default;
    // A node whose name, and string value, is `value`.
    explicit Property(const std::string& value);
    Property(const Property&) = default;
    Property(Property&&) noexcept = default;
    Property& operator=(const Property&) = default;
    Property& operator=(Property&&) noexcept = default;

    // The name under which Add appends this node (set by the string constructor and by MakeStatistics).
    const std::string& GetName() const { return m_name; }
    const Value& GetValue() const { return m_value; }
    void SetValue(Value value) { m_value = std::move(value); }

    // Numeric values convert to each other (a double is truncated toward zero); any other value
    // throws Quillo::Exception naming the type that was found, and so does a value that the
    // wanted type cannot hold (a negative one as uint64_t, 1e30 or NaN as an integer): it is
    // refused rather than wrapped.
    int64_t GetInt64() const;
    uint64_t GetUInt64() const;
    int GetInt() const;
    double GetDouble() const;
    // The string value; throws Quillo::Exception when the value is not a string.
    const std::string& GetString() const;

    bool ChildExists(const std::string& key) const;
    // The existing child under `key`; throws Quillo::Exception "No property child: <key>" when
    // there is none.
    const Property& operator[](const std::string& key) const;
    Property& operator[](const std::string& key);

    void SetChild(const std::string& key, const std::string& value);
    void SetChild(const std::string& key, const char* value);
    void SetChild(const std::string& key, int value);
    void SetChild(const std::string& key, int64_t value);
    void SetChild(const std::string& key, uint64_t value);
    void SetChild(const std::string& key, double value);
    void SetChild(const std::string& key, const Property& child);
    void Add(const Property& child);

    const std::vector<Child>& GetChildren() const { return m_children; }
    int64_t GetStatisticsTime() const { return m_statisticsTime; }
    void SetStatisticsTime(int64_t time) { m_statisticsTime = time; }

    // An indented, human-readable text of the tree ("key: value" a line, two spaces a level; the
    // first line is this node's own name and value).
    std::string ToString() const;
    // The tree as JSON: a node with children becomes an object ("value" holds its own value,
    // then one member a child, in order; a repeated key is repeated); a leaf is its value. An
    // empty value, an infinite double and NaN are null. Strings are escaped as RFC 8259 asks
    // (quote, backslash, control characters); other bytes pass through as they are.
    std::string ToJson() const;

private:
    Child* Find(const std::string& key);
    const Child* Find(const std::string& key) const;
    void SetChildValue(const std::string& key, Value value);

    std::string m_name;
    Value m_value;
    int64_t m_statisticsTime = 0;
    std::vector<Child> m_children;
};

// `text` as a JSON string literal, quotes included, with the escapes RFC 8259 requires.
QUILLO_HOST_API std::string JsonQuote(const std::string& text);

// A statistics node named `name`. Its value is the unsigned number, a count of the items that the
// reporting object produced; the signed number, a time in microseconds spent by it (0 when it
// does not measure time), is kept beside it (GetStatisticsTime). Neither becomes a child.
QUILLO_HOST_API Property MakeStatistics(const std::string& name, int64_t time, uint64_t count);

// Keys that statistics nodes use: CODEC is "Codec" (the codec identifier of a stream's input),
// IMPL_NAME is "ImplName" (the name of the implementation at work, a decoder's GetName()).
struct PerformanceTimer {
    QUILLO_HOST_API static const std::string CODEC;
    QUILLO_HOST_API static const std::string IMPL_NAME;
};

}  // namespace Quillo::Core
