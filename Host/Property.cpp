/*
 * Implements a tree of typed values with checked reads, lookup by key and output as text or JSON.
 * Integer reads share one template that tests the wanted type's range before converting. Children
 * are kept in a vector in insertion order, so a lookup is a linear search, and setting a child
 * either overwrites the match or appends. Both writers walk the tree recursively and append to one
 * output object handed down through the calls.
 */
#include "Host/Property.h"

#include <cmath>
#include <limits>
#include <sstream>

#include "Host/HostThrow.h"

namespace Quillo::Core {

const std::string PerformanceTimer::CODEC = "Codec";
const std::string PerformanceTimer::IMPL_NAME = "ImplName";

namespace {

// The names are picked by the variant's index, so they must stay in the order of the alternatives
// in Property::Value; a new alternative needs its name at the same place.
const char* TypeName(const Property::Value& value) {
    static const char* const kNames[] = {"empty", "string", "int", "int64", "uint64", "double"};
    return kNames[value.index()];
}

// Both are thrown with the location of the failed check, not of the helper.
[[noreturn]] void ThrowNotNumeric(const Property::Value& value, const char* wanted,
                                  const boost::source_location& where) {
    ThrowHostException(std::string("Property value is ") + TypeName(value) + ", not convertible to " + wanted,
                       where);
}

[[noreturn]] void ThrowOutOfRange(const char* wanted, const boost::source_location& where) {
    ThrowHostException(std::string("Property value out of range of ") + wanted, where);
}

// Converts any numeric value to the integer type T; a value that T cannot hold is refused rather
// than wrapped, and a double is truncated toward zero.
template <class T>
T ToInteger(const Property::Value& value, const char* wanted) {
    using Limits = std::numeric_limits<T>;
    if (const auto* d = std::get_if<double>(&value)) {
        // The bounds are powers of two, so they are exact as doubles; NaN fails both tests.
        const double upper = std::ldexp(1.0, Limits::digits);
        // For int, digits is 31, so the truncated value must be at least -2147483648 and below
        // 2147483648: 2147483647.9 passes as 2147483647. The upper bound is exclusive because it
        // is one more than T's maximum. For uint64_t, -0.5 truncates to zero and passes.
        const double lower = Limits::is_signed ? -upper : 0.0;
        const double truncated = std::trunc(*d);
        // This test must precede the cast, since converting a double that T cannot hold is
        // undefined behaviour.
        if (!(truncated >= lower && truncated < upper)) {
            ThrowOutOfRange(wanted, BOOST_CURRENT_LOCATION);
        }
        return static_cast<T>(truncated);
    }
    // Handled apart from the signed types because values above 2^63 - 1 would not fit into
    // signedValue below.
    if (const auto* u = std::get_if<uint64_t>(&value)) {
        if (*u > static_cast<uint64_t>(Limits::max())) {
            ThrowOutOfRange(wanted, BOOST_CURRENT_LOCATION);
        }
        return static_cast<T>(*u);
    }
    int64_t signedValue = 0;
    if (const auto* i = std::get_if<int>(&value)) {
        signedValue = *i;
    } else if (const auto* l = std::get_if<int64_t>(&value)) {
        signedValue = *l;
    } else {
        // Strings and empty values end here; a string such as "42" is not parsed as a number.
        ThrowNotNumeric(value, wanted, BOOST_CURRENT_LOCATION);
    }
    // The signed comparison can't serve for uint64_t: its maximum cast to int64_t becomes -1, and
    // every non-negative value would be refused. There, only the sign needs checking.
    if constexpr (Limits::is_signed) {
        if (signedValue < static_cast<int64_t>(Limits::min()) ||
            signedValue > static_cast<int64_t>(Limits::max())) {
            ThrowOutOfRange(wanted, BOOST_CURRENT_LOCATION);
        }
    } else if (signedValue < 0) {
        ThrowOutOfRange(wanted, BOOST_CURRENT_LOCATION);
    }
    return static_cast<T>(signedValue);
}

// An empty value gives empty text. Doubles come out with the stream's default six significant
// digits, so 0.123456789 reads 0.123457; AppendJsonValue therefore formats doubles itself.
std::string ValueText(const Property::Value& value) {
    std::ostringstream text;
    std::visit(
        [&text](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            // std::monostate has no stream output, so the branch must be dropped at compile time.
            if constexpr (!std::is_same_v<V, std::monostate>) {
                text << v;
            }
        },
        value);
    return text.str();
}

void AppendJsonString(std::string& out, const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control characters; as unsigned they are copied unchanged, which keeps UTF-8 sequences
        // whole.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

void AppendJsonValue(std::string& out, const Property::Value& value) {
    if (std::holds_alternative<std::monostate>(value)) {
        out += "null";
    } else if (const auto* s = std::get_if<std::string>(&value)) {
        AppendJsonString(out, *s);
    } else if (const auto* d = std::get_if<double>(&value)) {
        if (std::isfinite(*d)) {
            std::ostringstream text;
            // With max_digits10 digits, reading the number back gives the same double; 0.1 is
            // written as 0.10000000000000001.
            text.precision(std::numeric_limits<double>::max_digits10);
            text << *d;
            out += text.str();
        } else {
            // JSON has no infinities or NaN.
            out += "null";
        }
    } else {
        out += ValueText(value);
    }
}

// A leaf holding 5 is written as 5; with a child a holding 1 it becomes {"value":5,"a":1}. The
// value member is written even when empty, so a comma can precede each child without a special
// case for the first.
void AppendJson(std::string& out, const Property& node) {
    if (node.GetChildren().empty()) {
        AppendJsonValue(out, node.GetValue());
        return;
    }
    out += "{\"value\":";
    AppendJsonValue(out, node.GetValue());
    for (const Property::Child& child : node.GetChildren()) {
        out += ',';
        AppendJsonString(out, child.first);
        out += ':';
        AppendJson(out, child.second);
    }
    out += '}';
}

// Writes the node's descendants but not the node itself. ToString writes the root's line and
// starts at depth 1, so children are indented by two spaces and grandchildren by four.
void AppendText(std::ostringstream& out, const Property& node, int depth) {
    for (const Property::Child& child : node.GetChildren()) {
        out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << child.first << ": "
            << ValueText(child.second.GetValue()) << '\n';
        AppendText(out, child.second, depth + 1);
    }
}

}  // namespace

Property::Property(const std::string& value) : m_name(value), m_value(value) {}

int64_t Property::GetInt64() const {
    return ToInteger<int64_t>(m_value, "int64");
}

uint64_t Property::GetUInt64() const {
    return ToInteger<uint64_t>(m_value, "uint64");
}

int Property::GetInt() const {
    return ToInteger<int>(m_value, "int");
}

// Needs no range check, as every integer type here lies within a double's range, but 64-bit
// integers beyond 2^53 may be rounded.
double Property::GetDouble() const {
    return std::visit(
        [this](const auto& v) -> double {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_arithmetic_v<V>) {
                return static_cast<double>(v);
            } else {
                ThrowNotNumeric(m_value, "double", BOOST_CURRENT_LOCATION);
            }
        },
        m_value);
}

// Numbers are not turned into text. The reference points into this node, so it must not be used
// after the value is replaced or the node is gone.
const std::string& Property::GetString() const {
    const auto* text = std::get_if<std::string>(&m_value);
    if (text == nullptr) {
        QUILLO_HOST_THROW(std::string("Property value is ") + TypeName(m_value) + ", not a string");
    }
    return *text;
}

bool Property::ChildExists(const std::string& key) const {
    return Find(key) != nullptr;
}

// A missing key throws and is not inserted as std::map would do; new children come from SetChild
// or Add.
const Property& Property::operator[](const std::string& key) const {
    const Child* child = Find(key);
    if (child == nullptr) {
        QUILLO_HOST_THROW("No property child: " + key);
    }
    return child->second;
}

Property& Property::operator[](const std::string& key) {
    // Reuses the const lookup; casting const away is allowed because this overload is only chosen
    // for a non-const node.
    return const_cast<Property&>(static_cast<const Property&>(*this)[key]);
}

void Property::SetChild(const std::string& key, const std::string& value) {
    SetChildValue(key, value);
}
// The value must not be null, since a std::string cannot be built from a null pointer.
void Property::SetChild(const std::string& key, const char* value) {
    SetChildValue(key, std::string(value));
}
void Property::SetChild(const std::string& key, int value) {
    SetChildValue(key, value);
}
void Property::SetChild(const std::string& key, int64_t value) {
    SetChildValue(key, value);
}
void Property::SetChild(const std::string& key, uint64_t value) {
    SetChildValue(key, value);
}
void Property::SetChild(const std::string& key, double value) {
    SetChildValue(key, value);
}

// Replaces the whole subtree, unlike the overloads for plain values. The copy keeps its own name,
// so GetName may differ from the key it is stored under.
void Property::SetChild(const std::string& key, const Property& child) {
    if (Child* existing = Find(key)) {
        existing->second = child;
    } else {
        m_children.emplace_back(key, child);
    }
}

void Property::Add(const Property& child) {
    m_children.emplace_back(child.GetName(), child);
}

std::string Property::ToString() const {
    std::ostringstream text;
    text << m_name << ": " << ValueText(m_value) << '\n';
    AppendText(text, *this, 1);
    return text.str();
}

std::string Property::ToJson() const {
    std::string out;
    AppendJson(out, *this);
    return out;
}

Property::Child* Property::Find(const std::string& key) {
    return const_cast<Child*>(static_cast<const Property&>(*this).Find(key));
}

// Returns the first match, so when Add has repeated a name, only the earliest child is reachable
// by key. The pointer leads into m_children and may dangle once a child is appended.
const Property::Child* Property::Find(const std::string& key) const {
    for (const Child& child : m_children) {
        if (child.first == key) {
            return &child;
        }
    }
    return nullptr;
}

// On an existing child only the value changes; its own children and statistics time stay.
void Property::SetChildValue(const std::string& key, Value value) {
    if (Child* existing = Find(key)) {
        existing->second.SetValue(std::move(value));
    } else {
        Property child;
        // Giving the child its key as name lets a later Add of it elsewhere use the same key.
        child.m_name = key;
        child.m_value = std::move(value);
        m_children.emplace_back(key, std::move(child));
    }
}

// The constructor stores the name as the value too, so the count has to be set afterwards to
// replace it.
Property MakeStatistics(const std::string& name, int64_t time, uint64_t count) {
    Property node(name);
    node.SetValue(count);
    node.SetStatisticsTime(time);
    return node;
}

std::string JsonQuote(const std::string& text) {
    std::string out;
    AppendJsonString(out, text);
    return out;
}

}  // namespace Quillo::Core
