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
    // A nested group; the reference stays valid until the next Add on this object.
    NalFields& AddGroup(const std::string& name);

    void PrintText(std::ostream& out, int indent = 0) const;
    void PrintJson(std::ostream& out, int indent = 0) const;

private:
    struct Entry {
        std::string name;
        std::string value;  // JSON text of a scalar or list
        bool quoted = false;
        std::vector<NalFields> group;  // one element for a group
    };
    NalFields& AddRaw(const std::string& name, const std::string& value, bool quoted = false);

    std::vector<Entry> m_entries;
};

}  // namespace Tessellix::Nal
