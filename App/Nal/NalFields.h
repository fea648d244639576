// A tree of named values printed as indented "name: value" text or as JSON.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace Tessellix::Nal {

class NalFields {
public:
    NalFields& Add(const std::string& name, int64_t value);
    NalFields& AddBool(const std::string& name, bool value);
    NalFields& AddText(const std::string& name, const std::string& value);
    template <class Container>
    NalFields& AddList(const std::string& name, const Container& values) {
        std::string joined = "[";
        for (const auto& value : values) {
            joined += (joined.size() > 1 ? ", " : "") + std::to_string(static_cast<int64_t>(value));
        }
        return AddRaw(name, joined + "]");
    }
    // null in JSON, N/A in text.
    NalFields& AddNull(const std::string& name);
    // Seconds with six decimals for microseconds; null (JSON) or N/A (text) for NO_TIME.
    NalFields& AddSeconds(const std::string& name, int64_t microseconds);
    // A nested group; the reference stays valid until the next Add on this object.
    NalFields& AddGroup(const std::string& name);
    // One more group in the list `name` (a JSON array of objects; in text, "name[0]:" and so on).
    // Items of one list must be added one after another. The reference stays valid until the next
    // Add on this object.
    NalFields& AddListItem(const std::string& name);
    // A list of texts (a JSON array of strings).
    NalFields& AddTextList(const std::string& name, const std::vector<std::string>& values);

    void PrintText(std::ostream& out, int indent = 0) const;
    void PrintJson(std::ostream& out, int indent = 0) const;

private:
    struct Entry {
        std::string name;
        std::string value;  // JSON text of a scalar or list
        bool quoted = false;
        std::vector<NalFields> group;  // one element for a group, every item for a list
        bool list = false;
    };
    NalFields& AddRaw(const std::string& name, const std::string& value, bool quoted = false);

    std::vector<Entry> m_entries;
};

}  // namespace Tessellix::Nal
